#pragma once

#include "database/database.h"
#include "dispatch/invoke.h"
#include "facilities/grants.h"
#include "facilities/picked_files.h"
#include "facilities/platform_services.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace lumendesk {

struct FacilityHostOptions {
    ScopeHosts hosts = ScopeHosts::build_settings();
    // Where "sqlite:lumendesk.db" lives; the per-user configuration folder.
    std::function<Result<std::filesystem::path>()> database_path = default_database_path;
    // The files the user picked, which "plugin:fs|copy_picked_file" copies.
    const PickedFiles* picked_files = &PickedFiles::shared();
};

// The page facilities behind the bridge. Every "plugin:" key goes through the
// grant check (the key in the table, window "main", the application's own
// origin) and then to its facility, with the scopes of the grant. Besides the
// table, "plugin:secrets|get/set/delete" reach the protected storage, for the
// same window and origin only. Commands the table admits that this platform
// does not provide answer "<key>: not supported on this platform".
//
// invoke() may be called from any thread and never blocks on slow work: files,
// secrets, SQL statements and HTTP transfers run on worker threads, dialogs
// and window queries answer through the platform's main-thread callbacks.
// Destroying the host closes every open file and request and waits for the
// workers.
std::unique_ptr<FacilityHost> make_facility_host(PlatformServices& services, FacilityHostOptions options = {});

} // namespace lumendesk
