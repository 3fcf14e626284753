#pragma once

#include "facilities/secret_store.h"

#include <memory>

namespace lumendesk {

// The Secret Service (GNOME Keyring, KWallet...) through libsecret, in the
// default collection, under a schema of ours with one attribute "name".
std::unique_ptr<SecretStore> make_linux_secret_store();

} // namespace lumendesk
