// Letter case in entry names as Windows compares file names: one rule, pure and header-only, so
// that the launcher and the packing tool take the same names for one file.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "payload/upper_case_pairs.h"

namespace osvari {

// `unit` in upper case, by the table of small letters and their capitals that the build makes
// from the Unicode data (see cmake/OsvariCaseTable.cmake for what it keeps from Windows' rule).
constexpr char16_t upper_case_name_unit(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
  const auto* const end = std::end(upper_case_pairs);
  const auto* const found = std::lower_bound(std::begin(upper_case_pairs), end, unit,
                                             [](const UpperCasePair& pair, char16_t small) { return pair.small < small; });
  return found != end && found->small == unit ? found->capital : unit;
}

// `name` (UTF-16 code units, also when held in 32-bit wchar_t) with every unit in upper case,
// into `folded`, whose room is kept for the next name.
template <typename Char>
void fold_entry_name(std::basic_string_view<Char> name, std::u16string& folded) {
  folded.resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) folded[i] = upper_case_name_unit(static_cast<char16_t>(name[i]));
}

}  // namespace osvari
