# The upper-case table that file names are compared with, made from the Unicode Character
# Database as Debian's unicode-data package ships it (scripts/setup.sh installs it).
#
# Windows compares file names one UTF-16 code unit at a time through its file system's
# upper-case table: each small letter of the Basic Multilingual Plane maps to one capital.
# The table here is that rule over the database's simple upper-case mappings, with what
# Windows keeps apart from Unicode:
#   - only one-to-one mappings within the Basic Multilingual Plane: no special casing
#     (German sharp s stays, never "SS"), and surrogate halves, so letters beyond that plane,
#     keep their case;
#   - capitals map to nothing: the Kelvin sign and the capital I with dot stay apart from k
#     and i;
#   - Unicode's later and locale-bound mappings (dotless i to I, long s to S, Georgian small
#     letters to the capitals added in Unicode 11, Cherokee) are kept although some Windows
#     versions' tables lack them: two names that one table folds together and another keeps
#     apart are one file somewhere, and refusing such a pair costs a rename where missing it
#     would write one file over the other.
set(OSVARI_UNICODE_DATA /usr/share/unicode/UnicodeData.txt CACHE FILEPATH
    "UnicodeData.txt of the Unicode Character Database (Debian: unicode-data)")

# Writes the table as a C++ header at `output`, again whenever the data changes.
function(osvari_generate_upper_case_table output)
  if(NOT EXISTS "${OSVARI_UNICODE_DATA}")
    message(FATAL_ERROR "${OSVARI_UNICODE_DATA} is missing: install Debian's unicode-data (scripts/setup.sh does)")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OSVARI_UNICODE_DATA}")
  # Fields: 0 code, 1-11 name to decomposition and numbers, 12 simple upper-case mapping.
  set(field "[^;]*;")
  set(hex4 "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]")
  file(STRINGS "${OSVARI_UNICODE_DATA}" lines REGEX
       "^${hex4};${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${hex4};")
  set(pairs "")
  set(count 0)
  foreach(line IN LISTS lines)
    string(SUBSTRING "${line}" 0 4 small)
    string(REGEX REPLACE
           "^${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}(${hex4});.*"
           "\\1" capital "${line}")
    if(NOT small STREQUAL capital)
      string(APPEND pairs "    {0x${small}, 0x${capital}},\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count LESS 1000)
    message(FATAL_ERROR "${OSVARI_UNICODE_DATA} gave only ${count} upper-case pairs")
  endif()
  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT
"// Made by cmake/OsvariCaseTable.cmake from ${OSVARI_UNICODE_DATA}: do not edit.
#pragma once

namespace osvari {

struct UpperCasePair {
  char16_t small;
  char16_t capital;
};

// Every code unit that Windows' file name comparison takes as a small letter, in ascending order,
// with its capital.
inline constexpr UpperCasePair upper_case_pairs[] = {
${pairs}};

}  // namespace osvari
")
endfunction()
