#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumendesk::api {

// A ZIP archive of the given files (name, bytes), stored without compression.
// Names use "/" between folders; sizes stay below 4 GiB (no ZIP64).
std::string make_stored_zip(const std::vector<std::pair<std::string, std::string>>& files);

} // namespace lumendesk::api
