/*
 * Owns the facilities and routes each "plugin:" key to one of them. invoke() and invoke_raw() wrap
 * the reply and catch exceptions around dispatch(), which splits the key, checks the grant and
 * only then looks up the facility by name. The facilities share one resource table, and the
 * dialogs pass the paths the user chose to the file system through one ChosenPaths object. Members
 * are built in the order they are declared and lean on earlier ones, so that order matters.
 */
#include "facilities/facility_host.h"

#include "database/migrations.h"
#include "facilities/app_facility.h"
#include "facilities/dialog_facility.h"
#include "facilities/fs_facility.h"
#include "facilities/http_facility.h"
#include "facilities/opener_facility.h"
#include "facilities/path_facility.h"
#include "facilities/resource_table.h"
#include "facilities/secrets_facility.h"
#include "facilities/shell_facility.h"
#include "facilities/sql_facility.h"
#include "facilities/window_facility.h"
#include "facilities/work_queue.h"

#include <exception>
#include <map>

namespace lumendesk {

namespace {

constexpr std::string_view KEY_PREFIX = "plugin:";

// Answers for the facilities the page may address but that this platform
// does not have (event, menu, tray, image) and for the keys that name no
// operation.
class UnsupportedFacility final : public Facility {
public:
    void call(FacilityCall call, Reply reply) override { reply(not_supported(call.key)); }
};

// resources|close: releases an open file or HTTP request by its number.
class ResourcesFacility final : public Facility {
public:
    explicit ResourcesFacility(ResourceTable& resources) : m_resources(resources) {}
    void call(FacilityCall call, Reply reply) override
    {
        auto rid = call.args.is_object() ? call.args.find("rid") : call.args.end();
        if (!call.args.is_object() || rid == call.args.end() || !rid->is_number_integer())
            return reply.fail("command " + call.key + " missing required key rid");
        auto id = rid->get<std::int64_t>();
        // The range is checked before narrowing, because 4294967297 would otherwise become 1 and
        // close someone else's resource. A number out of range still gets the null answer.
        if (id > 0 && id <= UINT32_MAX)
            m_resources.close(static_cast<std::uint32_t>(id));
        reply.ok(nullptr);
    }

private:
    ResourceTable& m_resources;
};

class StandardFacilityHost final : public FacilityHost {
public:
    // The picked_files pointer is dereferenced here and must not be null. Several facilities keep
    // references to the workers, the resource table and the chosen paths, which is why those are
    // declared before them.
    StandardFacilityHost(PlatformServices& services, FacilityHostOptions options)
        : m_grants(GrantTable::standard(options.hosts))
        , m_workers(std::make_unique<WorkQueue>(WORKER_THREADS))
        , m_sql(database_migrations(), std::move(options.database_path))
        , m_fs(*m_workers, m_resources, *options.picked_files, &m_chosen)
        , m_http(m_resources)
        , m_dialogs(services.dialogs, &m_chosen)
        , m_opener(services.links, m_grants.global_scope("fs"))
        , m_window(services.window)
        , m_secrets(services.secrets, *m_workers)
        , m_resources_facility(m_resources)
    {
        // The map holds plain pointers to members, so it owns nothing. Both "window" and "webview"
        // lead to the same facility.
        m_routes = {
            { "app", &m_app }, { "dialog", &m_dialogs }, { "fs", &m_fs }, { "http", &m_http },
            { "opener", &m_opener }, { "path", &m_path }, { "resources", &m_resources_facility },
            { "shell", &m_shell }, { "sql", &m_sql }, { "window", &m_window }, { "webview", &m_window },
            { "event", &m_unsupported }, { "menu", &m_unsupported }, { "tray", &m_unsupported },
            { "image", &m_unsupported }, { "secrets", &m_secrets },
        };
    }

    ~StandardFacilityHost() override
    {
        // Resources are closed first, then the workers are shut down by hand. Left to the normal
        // order of destruction, the workers would go after the facilities whose queued tasks still
        // point at them.
        m_resources.close_all();
        m_workers.reset();
    }

    void invoke(const std::string& key, Json args, const InvokeContext& context, InvokeReply raw_reply) override
    {
        // Made outside the try block so that the handlers below can still answer the page.
        Reply reply(std::move(raw_reply), key);
        try {
            dispatch(key, std::move(args), context, reply, nullptr);
        } catch (const std::exception& error) {
            reply.fail(key + " failed: " + error.what());
        } catch (...) {
            reply.fail(key + " failed");
        }
    }

    void invoke_raw(const std::string& key, Json args, const InvokeContext& context, std::shared_ptr<RawFileBytes> raw,
        InvokeReply raw_reply) override
    {
        Reply reply(std::move(raw_reply), key);
        // Only these two commands know what to do with raw bytes; other keys are refused before
        // any grant check.
        if (key != "plugin:fs|read_file" && key != "plugin:fs|write_file")
            return reply(GrantTable::refusal(key));
        try {
            dispatch(key, std::move(args), context, reply, std::move(raw));
        } catch (const std::exception& error) {
            reply.fail(key + " failed: " + error.what());
        } catch (...) {
            reply.fail(key + " failed");
        }
    }

    void prepare() override { m_sql.open_ahead(); }

    void connect_storage_ahead() override { m_secrets.connect_ahead(); }

private:
    static constexpr size_t WORKER_THREADS = 3;

    void dispatch(const std::string& key, Json args, const InvokeContext& context, const Reply& reply,
        std::shared_ptr<RawFileBytes> raw)
    {
        size_t bar = key.find('|');
        // The first test asks whether the key starts with the prefix. The prefix has no bar, so a
        // bar found after it cannot make the length below negative.
        if (key.rfind(KEY_PREFIX, 0) != 0 || bar == std::string::npos)
            return reply(GrantTable::refusal(key));
        // For "plugin:fs|read_file" the prefix is 7 long and the bar sits at 9, which gives the 2
        // characters "fs".
        std::string facility = key.substr(KEY_PREFIX.size(), bar - KEY_PREFIX.size());
        std::string command = key.substr(bar + 1);

        // Stays at its defaults for secrets, which are not looked up in the table.
        GrantMatch grant;
        if (facility == "secrets") {
            // Our own facility beside the table: the same window and origin rule.
            if (!SecretsFacility::is_command(command) || context.window_label != MAIN_WINDOW_LABEL || !is_own_page(context.page_url))
                return reply(GrantTable::refusal(key));
        } else {
            auto admitted = m_grants.check(key, context);
            if (!admitted)
                return reply(admitted.error());
            grant = *admitted;
        }
        auto route = m_routes.find(facility);
        // A key can be admitted and still name a facility that has no route.
        if (route == m_routes.end())
            return reply(not_supported(key));
        // The arguments and raw bytes are moved into the call, so they cannot be used after this.
        route->second->call(FacilityCall { key, command, std::move(args), grant.command_scope, grant.global_scope, context, std::move(raw) },
            reply);
    }

    GrantTable m_grants;
    ResourceTable m_resources;
    // A pointer, so that the destructor can end the workers before the other members go.
    std::unique_ptr<WorkQueue> m_workers;
    AppFacility m_app;
    SqlFacility m_sql;
    // What the user chose in the dialogs, which the file system admits.
    ChosenPaths m_chosen;
    FsFacility m_fs;
    PathFacility m_path;
    HttpFacility m_http;
    DialogFacility m_dialogs;
    OpenerFacility m_opener;
    WindowFacility m_window;
    ShellFacility m_shell;
    SecretsFacility m_secrets;
    ResourcesFacility m_resources_facility;
    UnsupportedFacility m_unsupported;
    std::map<std::string, Facility*, std::less<>> m_routes;
};

} // namespace

std::unique_ptr<FacilityHost> make_facility_host(PlatformServices& services, FacilityHostOptions options)
{
    return std::make_unique<StandardFacilityHost>(services, std::move(options));
}

} // namespace lumendesk
