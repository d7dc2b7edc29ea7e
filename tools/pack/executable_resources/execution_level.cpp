/*
 * Reads and rewrites the level attribute of the requestedExecutionLevel element in an application
 * manifest by scanning the text, not by parsing XML. level_value finds the span of the quoted
 * value. requested_execution_level copies that value out. with_execution_level splices a new level
 * into it or, when no such element exists, adds a trustInfo block before the last "</assembly>".
 */
#include "tools/pack/executable_resources/execution_level.h"

namespace osvari::pack {
namespace {

// Where the value of the level attribute lies in the manifest's text.
struct ValueSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<ValueSpan> level_value(std::string_view manifest) {
  // The element name may carry a namespace prefix ("<asmv3:requestedExecutionLevel").
  constexpr std::string_view element = "requestedExecutionLevel";
  for (std::size_t found = manifest.find(element); found != std::string_view::npos;
       found = manifest.find(element, found + 1)) {
    const std::size_t open = manifest.rfind('<', found);
    const std::size_t tag_end = manifest.find('>', found);
    const std::size_t after_name = found + element.size();
    // The '<' before the name and the '>' after it bound the tag; a name with nothing after it
    // inside the tag is skipped.
    if (open == std::string_view::npos || tag_end == std::string_view::npos || after_name >= tag_end) continue;
    if (manifest.find('>', open) < found || !is_space(manifest[after_name])) continue;  // a closing tag or a longer name
    const std::string_view tag = manifest.substr(0, tag_end);
    // Only the text up to the tag's '>' is searched, so a "level" in a later element is never
    // taken; at is past the element name, so tag[at - 1] is always inside the text.
    for (std::size_t at = tag.find("level", after_name); at != std::string_view::npos; at = tag.find("level", at + 1)) {
      if (!is_space(tag[at - 1])) continue;  // part of another attribute's name
      std::size_t next = at + 5;
      while (next < tag.size() && is_space(tag[next])) ++next;
      if (next >= tag.size() || tag[next] != '=') continue;
      ++next;
      while (next < tag.size() && is_space(tag[next])) ++next;
      // An unquoted value ends the search with none rather than guessing where it stops.
      if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\'')) return std::nullopt;
      // The value ends at the next quote of the same kind, e.g. level='asInvoker' gives the span
      // of asInvoker.
      const std::size_t close = tag.find(tag[next], next + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return ValueSpan{next + 1, close};
    }
    // The first real element without a level attribute ends the search; later occurrences are not
    // tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> requested_execution_level(std::string_view manifest) {
  const std::optional<ValueSpan> value = level_value(manifest);
  if (!value) return std::nullopt;
  return std::string(manifest.substr(value->begin, value->end - value->begin));
}

std::optional<std::string> with_execution_level(std::string_view manifest, std::string_view level) {
  if (const std::optional<ValueSpan> value = level_value(manifest)) {
    std::string result(manifest.substr(0, value->begin));
    result += level;
    result += manifest.substr(value->end);
    return result;
  }
  // When the element is there but its level cannot be read, nothing is added, so the manifest
  // never gets a second element.
  if (manifest.find("requestedExecutionLevel") != std::string_view::npos) return std::nullopt;
  // The last "</assembly>" is used, so the block lands just before the closing tag of the
  // document.
  const std::size_t end = manifest.rfind("</assembly>");
  if (end == std::string_view::npos) return std::nullopt;
  std::string result(manifest.substr(0, end));
  result += "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
            "<requestedExecutionLevel level=\"";
  result += level;
  result += "\" uiAccess=\"false\"/></requestedPrivileges></security></trustInfo>";
  result += manifest.substr(end);
  return result;
}

}  // namespace osvari::pack
