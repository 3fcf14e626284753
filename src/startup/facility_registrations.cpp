/*
 * Builds the ordered list of facilities, pairing each name with its kind of settings. The hooks
 * and migrations are taken by value and moved into their entries.
 */
#include "startup/facility_registrations.h"

namespace lumendesk {

namespace {

void add(std::vector<FacilityRegistration>& registrations, std::string_view name, FacilitySettings settings)
{
    registrations.emplace_back();
    // Only a view is stored, so the name must outlive the list; the constants passed here do.
    registrations.back().name = name;
    registrations.back().settings = std::move(settings);
}

} // namespace

std::vector<FacilityRegistration> facility_registrations(SecondInstanceHook on_second_instance, NavigationHook navigation_guard,
    std::vector<SqlMigration> migrations)
{
    std::vector<FacilityRegistration> registrations;
    // Two entries with hooks, five with default settings and one for SQL make 8; the number only
    // saves regrowth.
    registrations.reserve(8);
    add(registrations, SINGLE_INSTANCE_FACILITY, SingleInstanceSettings { std::move(on_second_instance) });
    add(registrations, NAVIGATION_GUARD_FACILITY, NavigationGuardSettings { std::move(navigation_guard) });
    for (std::string_view name : { OPENER_FACILITY, DIALOG_FACILITY, FS_FACILITY, SHELL_FACILITY, HTTP_FACILITY })
        add(registrations, name, DefaultFacilitySettings {});
    add(registrations, SQL_FACILITY, SqlFacilitySettings { DATABASE_URL, std::move(migrations) });
    return registrations;
}

} // namespace lumendesk
