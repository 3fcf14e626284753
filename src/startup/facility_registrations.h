#pragma once

#include "database/migrations.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumendesk {

// A second start of the program hands its arguments and working folder here.
using SecondInstanceHook = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// Called before a web view navigates, and again with `top_level` when the
// address answers as the window's own document; true lets it go ahead.
using NavigationHook = std::function<bool(const std::string& url, bool top_level)>;

struct DefaultFacilitySettings {};

struct SingleInstanceSettings {
    SecondInstanceHook on_second_instance;
};

struct NavigationGuardSettings {
    NavigationHook on_navigation;
};

struct SqlFacilitySettings {
    std::string database_url;
    std::vector<SqlMigration> migrations;
};

using FacilitySettings = std::variant<DefaultFacilitySettings, SingleInstanceSettings, NavigationGuardSettings, SqlFacilitySettings>;

struct FacilityRegistration {
    std::string_view name;
    FacilitySettings settings;
};

inline constexpr std::string_view SINGLE_INSTANCE_FACILITY = "single-instance";
inline constexpr std::string_view NAVIGATION_GUARD_FACILITY = "external-navigation-guard";
inline constexpr std::string_view OPENER_FACILITY = "opener";
inline constexpr std::string_view DIALOG_FACILITY = "dialog";
inline constexpr std::string_view FS_FACILITY = "fs";
inline constexpr std::string_view SHELL_FACILITY = "shell";
inline constexpr std::string_view HTTP_FACILITY = "http";
inline constexpr std::string_view SQL_FACILITY = "sql";

// The desktop layer's facilities in registration order; the grants' permission
// identifiers are prefixed with these names.
std::vector<FacilityRegistration> facility_registrations(SecondInstanceHook on_second_instance, NavigationHook navigation_guard,
    std::vector<SqlMigration> migrations);

} // namespace lumendesk
