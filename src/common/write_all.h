#pragma once

#include <string_view>

namespace lumendesk {

// Writes every byte to the descriptor, resuming after interruptions and
// short writes. False with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

} // namespace lumendesk
