#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// The regular files on this machine that a text/uri-list names, as absolute
// paths in the list's order: each line a file: address of this host (no host,
// "localhost" or this machine's name), percent-escapes decoded. Comment and
// blank lines, other schemes, other hosts, and addresses of missing files,
// folders or other non-regular files are left out.
std::vector<std::string> local_files_in_uri_list(std::string_view uri_list);

} // namespace lumendesk
