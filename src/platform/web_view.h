#pragma once

#include "assets/asset_response.h"
#include "bridge/file_bytes.h"
#include "dispatch/invoke.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumendesk {

enum class NavigationKind {
    SameWindow, // the view (or one of its frames) is about to load the address
    TopLevel,   // the address answered, after any redirects, as the view's own new document
    NewWindow,  // the page asked for a new window (target=_blank, window.open)
};

enum class NavigationDecision { Allow, Block };

// Decides every navigation before it starts. New windows are never opened
// (the application has one window), whatever the answer; the handler may act
// on the address itself, for example hand it to the system's browser.
using NavigationHandler = std::function<NavigationDecision(const std::string& url, NavigationKind kind)>;

// A message of the page script with the context the view adds; `reply`
// settles the page's call (from any thread, exactly once).
using BridgeMessageHandler = std::function<void(const std::string& message, const InvokeContext& context, InvokeReply reply)>;

// Answers a request of the application's own scheme for `path` on `host`.
using AssetHandler = std::function<AssetResponse(std::string_view host, std::string_view path)>;

// Answers a request of the page's byte path (paths below FILE_BYTES_PREFIX);
// `respond` may be called from any thread, exactly once.
using FileBytesHandler = std::function<void(FileBytesRequest request, FileBytesResponder respond)>;

// The web view inside a window. Main thread only.
class WebView {
public:
    virtual ~WebView() = default;

    virtual std::string uri() const = 0;
    virtual void load_uri(const std::string& uri) = 0;
    virtual void set_navigation_handler(NavigationHandler handler) = 0;
};

} // namespace lumendesk
