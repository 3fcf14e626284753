#pragma once

#include <httplib.h>

#include <memory>

namespace lumendesk::testing {

// An HTTPS server whose certificate for 127.0.0.1 is signed by nobody the
// system trusts: made afresh (EC P-256, one day) for every server.
std::unique_ptr<httplib::Server> make_self_signed_https_server();

} // namespace lumendesk::testing
