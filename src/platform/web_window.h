#pragma once

#include "assets/asset_response.h"
#include "bridge/file_bytes.h"
#include "common/result.h"
#include "dispatch/invoke.h"
#include "facilities/platform_services.h"
#include "host/web_view.h"
#include "host/window.h"
#include "manifest/app_context.h"
#include "manifest/manifest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace lumendesk {

// A message of the page script with the context the view adds; `reply`
// settles the page's call (from any thread, exactly once).
using BridgeMessageHandler = std::function<void(const std::string& message, const InvokeContext& context, InvokeReply reply)>;

// Answers a request of the application's own scheme for `path` on `host`.
using AssetHandler = std::function<AssetResponse(std::string_view host, std::string_view path)>;

// Answers a request of the page's byte path (paths below FILE_BYTES_PREFIX);
// `respond` may be called from any thread, exactly once.
using FileBytesHandler = std::function<void(FileBytesRequest request, FileBytesResponder respond)>;

enum class Automation { Off, On };

struct WebWindowOptions {
    WindowSettings settings;
    AssetHandler serve_asset;              // the application's own scheme
    FileBytesHandler serve_file_bytes;     // its byte path, when set
    BridgeMessageHandler on_message;       // the page's command messages
    GlobalScript page_script;              // main world: window.__LUMENDESK_IPC__
    GlobalScript relay_script;             // bridge world: the message channel
    std::filesystem::path data_dir;        // persistent web data (local storage, IndexedDB)
    std::filesystem::path cache_dir;
    std::string_view icon_png;             // the application icon, a PNG; none when empty
    Automation automation = Automation::Off; // accept a WebDriver session
    std::function<void()> on_destroyed;    // the window has closed
};

// Creates, shows and loads a window with its web view. Main thread only.
Result<std::unique_ptr<Window>> create_web_window(WebWindowOptions options);

// The services the page facilities use, bound to one window made by
// create_web_window (dialogs parented to it, window queries about it). Keep
// the owner alive longer than the facility host it is lent to.
class WindowFacilityServices {
public:
    virtual ~WindowFacilityServices() = default;
    virtual PlatformServices& services() = 0;
};
Result<std::unique_ptr<WindowFacilityServices>> create_window_facility_services(Window& window);

} // namespace lumendesk
