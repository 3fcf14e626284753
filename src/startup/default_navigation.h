#pragma once

#include <string_view>

namespace lumendesk {

// The navigation rule in force until the navigation guard is wired in: our own
// pages, documents without a network origin (about:, blob:, data:) and
// loopback servers load; every other address is stopped.
bool allow_navigation_by_default(std::string_view url);

} // namespace lumendesk
