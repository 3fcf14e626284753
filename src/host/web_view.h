#pragma once

#include <functional>
#include <string>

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

// How hard the web engine works to keep a page's process small. It measures
// the process every `poll_seconds`; above `conservative` × `limit_mb` it lets
// go of what it can rebuild at once (caches of fonts, styles, unused
// resources), above `strict` × `limit_mb` also of decoded images, compiled
// scripts and the freed pages of its allocator, and it hastens a full
// collection of the script heap. Fractions lie in (0, 1), the conservative
// one below the strict one; a zero keeps the engine's own value.
struct WebMemoryPolicy {
    unsigned limit_mb = 0;
    double conservative = 0;
    double strict = 0;
    double poll_seconds = 0;
};

// The web view inside a window. Main thread only.
class WebView {
public:
    virtual ~WebView() = default;

    virtual std::string uri() const = 0;
    virtual void load_uri(const std::string& uri) = 0;
    virtual void set_navigation_handler(NavigationHandler handler) = 0;
};

} // namespace lumendesk
