#include "app/desktop_app.h"

#include "facilities/facility_host.h"

#include "app/web_memory_policy.h"
#include "assets/asset_response.h"
#include "bridge/bridge_channel.h"
#include "bridge/file_bytes.h"
#include "bridge/invoke_message.h"
#include "bridge/long_reply.h"
#include "bridge/settle_once.h"
#include "common/paths.h"
#include "common/secret_token.h"
#include "platform/web_window.h"
#include "startup/exit_codes.h"
#include "web_origin/own_origin.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace lumendesk {

namespace {

constexpr const char* AUTOMATION_VARIABLE = "LUMENDESK_AUTOMATION";
constexpr std::chrono::milliseconds EXIT_GRACE { 200 };

Automation automation_from_environment()
{
    const char* value = std::getenv(AUTOMATION_VARIABLE);
    return value && std::string_view(value) == "1" ? Automation::On : Automation::Off;
}

std::size_t worker_count()
{
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

// Web data (local storage, IndexedDB) lives in the application's per-user data
// folder; without a home folder, in our private temporary folder.
fs::path web_data_root()
{
    if (auto data = app_data_dir())
        return *data;
    if (auto temporary = user_temp_dir())
        return *temporary / APP_IDENTIFIER;
    return temp_dir() / APP_IDENTIFIER;
}

GlobalScript script_named(const AppContext& context, std::string_view name)
{
    for (const GlobalScript& script : context.global_scripts) {
        if (script.name == name)
            return script;
    }
    return { name, {} };
}

// The web view's answers of our own scheme: an asset, or one of the byte path.
SchemeResponse scheme_response(AssetResponse asset)
{
    SchemeResponse response;
    response.status = asset.status;
    response.reason = std::move(asset.reason);
    response.content_type = std::move(asset.content_type);
    response.headers = std::move(asset.headers);
    response.body = std::move(asset.body);
    response.misses = std::move(asset.misses);
    return response;
}

SchemeResponse scheme_response(FileBytesResponse bytes)
{
    SchemeResponse response;
    response.status = bytes.status;
    response.reason = std::move(bytes.reason);
    response.headers = std::move(bytes.headers);
    response.body = std::move(bytes.body);
    if (bytes.file)
        response.file = std::move(bytes.file->read_file);
    response.offset = bytes.offset;
    response.length = bytes.length;
    return response;
}

// A request of the byte path from the window `label`.
FileBytesRequest file_bytes_request(SchemeRequest request, const std::string& label)
{
    FileBytesRequest bytes;
    bytes.method = std::move(request.method);
    bytes.path = std::move(request.path);
    bytes.query = std::move(request.query);
    bytes.headers = std::move(request.headers);
    bytes.body = std::move(request.body);
    bytes.context = InvokeContext { label, std::move(request.page_uri) };
    bytes.still_wanted = std::move(request.still_wanted);
    return bytes;
}

} // namespace

Result<std::unique_ptr<DesktopApp>> DesktopApp::create(AppContext context, AppParts parts, int& argc, char**& argv)
{
    auto loop = EventLoop::create(argc, argv);
    if (!loop)
        return loop.error();
    return std::unique_ptr<DesktopApp>(new DesktopApp(std::move(context), std::move(parts), std::move(*loop)));
}

DesktopApp::DesktopApp(AppContext context, AppParts parts, std::unique_ptr<EventLoop> loop)
    : m_context(std::move(context))
    , m_parts(std::move(parts))
    , m_loop(std::move(loop))
    , m_workers(worker_count())
    , m_commands(
          *this, [this](std::function<void()> work) { m_workers.spawn(std::move(work)); },
          [this](std::function<void()> work) { m_skills_queue.spawn(std::move(work)); })
    , m_router(m_commands, m_unavailable_facilities)
{
    if (m_parts.commands)
        m_parts.commands(m_commands);
}

void DesktopApp::set_facility_host(std::unique_ptr<FacilityHost> host)
{
    m_facilities = std::move(host);
    m_router.set_facility_host(m_facilities ? *m_facilities : static_cast<FacilityHost&>(m_unavailable_facilities));
}

void DesktopApp::run(RunEventHandler on_run_event)
{
    m_on_run_event = std::move(on_run_event);
    const int code = m_loop->run([this] { on_ready(); });
    if (m_on_run_event)
        m_on_run_event(*this, RunEvent { RunEventKind::Exit, code });
    // The answer to quit_application (and any other answer already sent) is
    // still on its way to the page; let it through before the views go.
    for (const auto& window : m_windows)
        window->hide();
    m_loop->deliver_pending(EXIT_GRACE);
    m_windows.clear();
    std::cout.flush();
    std::cerr.flush();
    // Workers (task commands, facility transfers) may still be running; they
    // end with the process. Static destructors must not run under them, so
    // the process ends without them: every file of ours is already written
    // whole and every database statement committed.
    std::_Exit(code);
}

void DesktopApp::on_ready()
{
    // Building the window holds the main thread for a while (the web engine's
    // own start); the file work's disk flushes wait beside it instead of
    // after it, where they would hold the web process's first messages.
    std::thread files;
    if (m_parts.setup_files)
        files = std::thread(m_parts.setup_files);
    auto created = create_main_window();
    if (files.joinable())
        files.join();
    if (!created)
        fail("error while running application: " + created.error().message());
    if (m_parts.setup) {
        if (auto setup = m_parts.setup(*this); !setup)
            fail("Failed to setup app: " + setup.error().message());
    }
    // The setup has run the start-up migration of earlier data, which may
    // still move the database's folder: only now may it be opened.
    if (m_facilities)
        m_facilities->prepare();
    // The connection to the protected storage (the session bus, the secret
    // service's session; without a bus, dbus-launch starting one, and the
    // keyring daemon it activates) is made once the first page has loaded.
    // Made here, it ran beside the web process's start, which it held back
    // 13 to 18 ms on two processors; the page asks the storage only once its
    // script has run, some 40 ms after the load, and its first reads were not
    // slower for the later start.
    if (Window* main = window(m_context.manifest->main_window.label)) {
        main->when_first_load_ends([this] {
            if (m_facilities)
                m_facilities->connect_storage_ahead();
        });
    }
    if (m_on_run_event)
        m_on_run_event(*this, RunEvent { RunEventKind::Ready });
}

VoidResult DesktopApp::create_main_window()
{
    const fs::path data_root = web_data_root();
    const WindowSettings& settings = m_context.manifest->main_window;
    const std::string label(settings.label);
    const SemanticVersion& version = m_context.package.version;
    // A new secret at each start: the page script posts it with every
    // message, and the window refuses any message without it.
    const std::string bridge_token = random_secret_hex(BRIDGE_TOKEN_BYTES);
    WebWindowOptions options {
        .settings = settings,
        .scheme = {
            .name = std::string(OWN_SCHEME),
            .serve = [this](std::string_view host, std::string_view path) {
                return scheme_response(respond_with_asset(m_context.assets, host, path));
            },
            .streamed = [](std::string_view host, std::string_view path) { return host == OWN_HOST && is_file_bytes_path(path); },
            .serve_streamed = [this, label](SchemeRequest request, SchemeResponder respond) {
                serve_file_bytes(m_facilities ? *m_facilities : static_cast<FacilityHost&>(m_unavailable_facilities),
                    file_bytes_request(std::move(request), label),
                    [respond = std::move(respond)](FileBytesResponse response) { respond(scheme_response(std::move(response))); });
            },
            .body_header = std::string(FILE_BYTES_HEADER),
            .text_answer = [](int status, std::string reason, std::string text) {
                return scheme_response(file_bytes_text_response(status, std::move(reason), std::move(text)));
            },
        },
        .channel = {
            .handler_name = std::string(BRIDGE_HANDLER_NAME),
            .page_script = bridge_page_script(script_named(m_context, BRIDGE_PAGE_SCRIPT).source, bridge_token),
            .token = bridge_token,
            .pages = std::string(OWN_START_URL) + "*",
            .refusal = std::string(BRIDGE_REFUSAL),
            .unanswered_reply = invoke_reply_text(Error(NO_ANSWER_TEXT)),
            .on_message = [this, label](const std::string& message, const std::string& page_uri, ScriptReply reply) {
                m_router.handle(message, InvokeContext { label, page_uri },
                    [reply = std::move(reply)](Result<OrderedJson> result) { reply(invoke_reply_text(result)); });
            },
            .long_reply_body = long_reply_body,
        },
        .application = { std::string(m_context.package.name), version.major, version.minor, version.patch },
        .data_dir = data_root / "webview",
        .cache_dir = data_root / "webview-cache",
        .memory = WEB_PROCESS_MEMORY,
        .icon_png = m_context.window_icon_png,
        .automation = automation_from_environment(),
        // The program ends with its last window, as long as no close handler
        // keeps it open.
        .on_destroyed = [this] { request_exit(EXIT_REQUESTED); },
    };
    auto window = create_web_window(std::move(options));
    if (!window)
        return window.error();

    for (const FacilityRegistration& facility : m_parts.facilities) {
        const auto* guard = std::get_if<NavigationGuardSettings>(&facility.settings);
        if (!guard || !guard->on_navigation)
            continue;
        (*window)->web_view().set_navigation_handler([hook = guard->on_navigation](const std::string& url, NavigationKind kind) {
            return hook(url, kind == NavigationKind::TopLevel) ? NavigationDecision::Allow : NavigationDecision::Block;
        });
    }
    // The page facilities work with the main window's dialogs and queries.
    auto services = create_window_facility_services(**window);
    if (!services)
        return services.error();
    m_facility_services = std::move(*services);
    set_facility_host(make_facility_host(m_facility_services->services()));
    m_windows.push_back(std::move(*window));
    return {};
}

void DesktopApp::fail(const std::string& line)
{
    std::cerr << line << std::endl;
    std::exit(EXIT_STARTUP_FAILED);
}

void DesktopApp::request_exit(int code)
{
    m_loop->request_exit(code);
}

VoidResult DesktopApp::run_on_main_thread(std::function<void()> work)
{
    return m_loop->post(std::move(work));
}

Window* DesktopApp::window(std::string_view label)
{
    for (const auto& window : m_windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

} // namespace lumendesk
