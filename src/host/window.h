#pragma once

#include "common/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumendesk {

class WebView;

// How a top-level window looks and behaves (the manifest names the one
// window of the application). Settings not listed keep the neutral
// value: unset, empty or off.
struct WindowSettings {
    std::string_view label;
    std::string_view url;   // the page, served from the embedded assets
    std::string_view title; // empty
    int width = 0;          // inner size, logical pixels
    int height = 0;
    bool centered = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool decorated = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool zoom_hotkeys = false;
    bool incognito = false;
    bool drag_drop = true; // file drops are taken by the desktop layer
};

enum class CloseDecision { Close, KeepOpen };

// A top-level window of the application. Main thread only.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual WebView& web_view() = 0;

    virtual VoidResult set_always_on_top(bool always_on_top) = 0;
    virtual bool is_always_on_top() const = 0;

    // The three requests that bring the window to the front; each one is
    // sent on its own, so a failing one does not hold back the others.
    virtual VoidResult restore() = 0; // un-minimize
    virtual VoidResult show() = 0;
    virtual VoidResult focus() = 0;
    // Takes the window off the screen while the program ends.
    virtual void hide() = 0;

    // Called for every close request (title-bar button, keyboard, window
    // manager). Without a handler, or when it answers Close, the window closes
    // and, being the last one, ends the program with exit code 0.
    virtual void set_close_request_handler(std::function<CloseDecision()> handler) = 0;
    // Calls `then` once on the main thread when the window's first page load
    // has ended, loaded or failed (at once when it already has). Dropped
    // uncalled when the window goes first.
    virtual void when_first_load_ends(std::function<void()> then) = 0;
};

} // namespace lumendesk
