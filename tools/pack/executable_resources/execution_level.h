// The execution level an application manifest asks for (requestedExecutionLevel), read from a
// program's manifest and written into the launcher's, so that Windows asks for elevation once,
// when the onefile executable starts, and the program it starts inherits it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osvari::pack {

// The level attribute of the manifest's requestedExecutionLevel element ("asInvoker",
// "highestAvailable", "requireAdministrator"); none when it has no such element or attribute.
std::optional<std::string> requested_execution_level(std::string_view manifest);

// `manifest` with that level attribute's value set to `level`, or with a trustInfo element asking
// for `level` added before its closing </assembly> when it has no requestedExecutionLevel; none
// when it has one without a level attribute, or no closing </assembly>.
std::optional<std::string> with_execution_level(std::string_view manifest, std::string_view level);

}  // namespace osvari::pack
