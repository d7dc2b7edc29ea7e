// Entry names and whether they are safe, one table for the launcher's check and the packing
// tool's, so that both are held to the same rules.
#pragma once

#include <string_view>

namespace osvari::testing {

struct EntryNameCase {
  std::u16string_view name;
  bool safe;
};

inline constexpr EntryNameCase entry_name_cases[] = {
    // Ordinary names, and near misses of the refused ones.
    {u"main.dll", true},
    {u"a\\b\\c.txt", true},
    {u".hidden", true},
    {u"..data", true},
    {u"a\\..b\\c", true},
    {u"a b.txt", true},
    {u"\u0416\\\u00e9.txt", true},
    {u"CONSOLE.txt", true},
    {u"NULL", true},
    {u"nul_x", true},
    {u"x.NUL", true},
    {u"COM10", true},
    {u"LPT", true},
    {u"COM\u2074", true},  // superscript four is no port
    // Reaching outside the unpack directory.
    {u"..", false},
    {u"..\\..\\x.dll", false},
    {u"a\\..", false},
    {u"\\x.dll", false},
    {u"C:x.dll", false},
    {u"x.dll:stream", false},
    // Empty and "." components.
    {u"", false},
    {u"a\\\\b", false},
    {u"a\\", false},
    {u".\\x", false},
    {u"a\\.\\b", false},
    // A forward slash: names use backslashes only.
    {u"a/b.txt", false},
    {u"/x.dll", false},
    {u"a/../../x.dll", false},
    // Devices, in any case, with an extension, trailing spaces or dots, in any component.
    {u"NUL", false},
    {u"nul.txt", false},
    {u"sub\\NUL", false},
    {u"CON\\x.txt", false},
    {u"AUX", false},
    {u"PRN", false},
    {u"COM1", false},
    {u"com1.log", false},
    {u"COM0", false},
    {u"Lpt9", false},
    {u"LPT1.txt", false},
    {u"NUL .txt", false},
    {u"nul.tar.gz", false},
    {u"CONIN$", false},
    {u"conout$.txt", false},
    {u"COM\u00b9", false},
    {u"lpt\u00b2.x", false},
    {u"Com\u00b3", false},
    // Names Windows would change: a trailing dot or space is dropped.
    {u"trail.", false},
    {u"trail ", false},
    {u"d.\\f", false},
    {u"x..", false},
    {u"...", false},
    // Characters Windows refuses in names.
    {u"a<b", false},
    {u"a>b", false},
    {u"a\"b", false},
    {u"a|b", false},
    {u"a?b", false},
    {u"a*b", false},
    {u"tab\tname", false},
    {u"\u0001", false},
    {u"x\u001f", false},
};

// Pairs of names and whether Windows takes them for one file, beyond the Latin letters.
struct LetterCasePair {
  const char* label;
  std::u16string_view first;
  std::u16string_view second;
  bool one_file;
};

inline constexpr LetterCasePair letter_case_pairs[] = {
    {"Vietnamese A with dot below", u"\u1ea0.txt", u"\u1ea1.txt", true},
    {"Greek alpha with tonos", u"\u0386.txt", u"\u03ac.txt", true},
    {"Greek extended", u"\u1f00\u1f70", u"\u1f08\u1fba", true},
    {"Armenian", u"\u0531\u0532.txt", u"\u0561\u0562.txt", true},
    {"Georgian Nuskhuri", u"\u10a0", u"\u2d00", true},
    {"Glagolitic", u"\u2c00", u"\u2c30", true},
    {"Coptic", u"\u2c80", u"\u2c81", true},
    {"Cyrillic beyond the basic letters", u"\u04c1\u0524", u"\u04c2\u0525", true},
    {"Latin Extended-B and Additional", u"\u01cd\u1e00", u"\u01ce\u1e01", true},
    {"titlecase digraph and its small letter", u"\u01c5", u"\u01c6", true},
    {"circled letters", u"\u24b6", u"\u24d0", true},
    {"fullwidth", u"\uff21", u"\uff41", true},
    {"sharp s is not SS", u"\u00df", u"SS", false},
    {"capital I with dot is not i", u"\u0130", u"i", false},
    {"Kelvin sign is not k", u"\u212a", u"k", false},
    {"letters beyond the BMP keep their case", u"\U00010400", u"\U00010428", false},
    {"Han characters have no case", u"\u4e2d", u"\u4e2e", false},
    {"Greek letters that only look alike", u"\u0391", u"A", false},
};

}  // namespace osvari::testing
