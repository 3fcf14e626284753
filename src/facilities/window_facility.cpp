/*
 * Answers the page's window and webview commands for one main window. A call is checked for its
 * label, turned into a name such as "window|title", and then takes one of three paths: a fixed
 * answer, an action on the window, or a lookup in a table of state queries. For the table, the
 * window is asked for a WindowState, and the chosen function turns that snapshot into JSON in the
 * callback. The queries read nothing but the snapshot and the arguments, so a new one needs only a
 * table entry.
 */
#include "facilities/window_facility.h"

#include "facilities/facility_args.h"
#include "facilities/grants.h"

#include <functional>
#include <map>

namespace lumendesk {

namespace {

OrderedJson size_json(const PhysicalSize& size)
{
    OrderedJson out = OrderedJson::object();
    out["width"] = size.width;
    out["height"] = size.height;
    return out;
}

OrderedJson position_json(const PhysicalPosition& position)
{
    OrderedJson out = OrderedJson::object();
    out["x"] = position.x;
    out["y"] = position.y;
    return out;
}

// Gives null for an absent index and also for one past the end of the list: with two monitors,
// index 2 yields null rather than an out-of-range read. Callers can therefore pass the optional
// indices of the state straight through.
OrderedJson monitor_json(const WindowState& state, std::optional<size_t> index)
{
    if (!index || *index >= state.monitors.size())
        return nullptr;
    const auto& monitor = state.monitors[*index];
    OrderedJson out = OrderedJson::object();
    out["name"] = monitor.name;
    out["size"] = size_json(monitor.size);
    out["position"] = position_json(monitor.position);
    out["scaleFactor"] = monitor.scale_factor;
    return out;
}

using StateQuery = std::function<Result<OrderedJson>(const WindowState&, const Json& args)>;

// Keys are the facility and the command without the "plugin:" prefix, the form call() builds, so a
// key spelled with the prefix would never match. The map is built on first use and then shared.
// The webview entries have no state of their own: the size is the window's inner size, the
// position a default-constructed one.
const std::map<std::string, StateQuery, std::less<>>& state_queries()
{
    static const std::map<std::string, StateQuery, std::less<>> queries = {
        { "window|title", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.title); } },
        { "window|inner_size", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return size_json(s.inner_size); } },
        { "window|outer_size", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return size_json(s.outer_size); } },
        { "window|inner_position", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return position_json(s.inner_position); } },
        { "window|outer_position", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return position_json(s.outer_position); } },
        { "window|scale_factor", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.scale_factor); } },
        { "window|is_maximized", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.maximized); } },
        { "window|is_minimized", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.minimized); } },
        { "window|is_fullscreen", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.fullscreen); } },
        { "window|is_focused", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.focused); } },
        { "window|is_visible", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.visible); } },
        { "window|is_decorated", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.decorated); } },
        { "window|is_resizable", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.resizable); } },
        { "window|is_maximizable", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.maximizable); } },
        { "window|is_minimizable", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.minimizable); } },
        { "window|is_closable", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.closable); } },
        { "window|is_always_on_top", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.always_on_top); } },
        { "window|is_enabled", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return OrderedJson(s.enabled); } },
        { "window|theme", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return s.theme ? OrderedJson(*s.theme) : OrderedJson(nullptr); } },
        { "window|current_monitor", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return monitor_json(s, s.current_monitor); } },
        { "window|primary_monitor", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return monitor_json(s, s.primary_monitor); } },
        { "window|available_monitors", [](const WindowState& s, const Json&) -> Result<OrderedJson> {
             OrderedJson list = OrderedJson::array();
             // Each index is in range here, so no entry is null; without monitors the answer is an
             // empty list.
             for (size_t i = 0; i < s.monitors.size(); ++i)
                 list.push_back(monitor_json(s, i));
             return list;
         } },
        { "window|monitor_from_point", [](const WindowState& s, const Json& args) -> Result<OrderedJson> {
             FacilityArgs reader(args, "plugin:window|monitor_from_point");
             auto x = reader.integer("x");
             auto y = reader.integer("y");
             // Both coordinates are read before either is checked; when both fail, the error for x
             // is the one answered.
             if (!x)
                 return x.error();
             if (!y)
                 return y.error();
             // The first match wins, so for monitors that overlap the order of the list decides.
             for (size_t i = 0; i < s.monitors.size(); ++i) {
                 const auto& m = s.monitors[i];
                 // The right and bottom edges are exclusive. A monitor at x 0 with width 1920
                 // covers 0 to 1919, and x 1920 belongs to a neighbour starting there, so a point
                 // on the border matches just one of the two.
                 if (*x >= m.position.x && *x < m.position.x + m.size.width && *y >= m.position.y && *y < m.position.y + m.size.height)
                     return monitor_json(s, i);
             }
             // A point outside every monitor is a successful null, not an error.
             return OrderedJson(nullptr);
         } },
        { "webview|webview_size", [](const WindowState& s, const Json&) -> Result<OrderedJson> { return size_json(s.inner_size); } },
        { "webview|webview_position", [](const WindowState&, const Json&) -> Result<OrderedJson> { return position_json({}); } },
    };
    return queries;
}

} // namespace

// The pointer is kept without ownership and may be null; call() then still gives the fixed lists
// but refuses the rest. A non-null window has to stay valid while calls can arrive.
WindowFacility::WindowFacility(WindowQueries* window)
    : m_window(window)
{
}

void WindowFacility::call(FacilityCall call, Reply reply)
{
    FacilityArgs args(call.args, call.key);
    auto label = args.optional_text("label");
    if (!label)
        return reply(label.error());
    // An absent label passes and means the main window; any other label ends the call before the
    // command is looked at.
    if (*label && **label != MAIN_WINDOW_LABEL)
        return reply.fail("window not found: " + **label);

    // Cuts out the part between the prefix and the bar: in "plugin:window|title" the bar is at 13
    // and the prefix is 7 long, so 6 characters from 7 give "window". The key must be at least as
    // long as the prefix, or substr throws.
    std::string facility = call.key.substr(std::string_view("plugin:").size(), call.key.find('|') - std::string_view("plugin:").size());
    std::string name = facility + "|" + call.command;
    if (name == "window|get_all_windows")
        return reply.ok(OrderedJson::array({ MAIN_WINDOW_LABEL }));
    if (name == "webview|get_all_webviews") {
        OrderedJson view = OrderedJson::object();
        view["label"] = MAIN_WINDOW_LABEL;
        view["windowLabel"] = MAIN_WINDOW_LABEL;
        return reply.ok(OrderedJson::array({ view }));
    }

    // Turns the outcome of an action into a reply: the error if it failed, else null, as there is
    // no value to report.
    auto answer = [reply](VoidResult done) {
        if (!done)
            return reply(done.error());
        reply.ok(nullptr);
    };
    // With a null window, both toggles fall through to the lookup, where they have no entry, and
    // end as not supported.
    if (name == "window|internal_toggle_maximize" && m_window)
        return m_window->toggle_maximize(answer);
    if (name == "webview|internal_toggle_devtools" && m_window)
        return m_window->toggle_devtools(answer);

    auto query = state_queries().find(name);
    if (query == state_queries().end() || !m_window)
        return reply(not_supported(call.key));
    // The callback holds the reply, the query function and the arguments by value, so it does not
    // depend on this call's locals. The arguments are moved out of `call`, so nothing after this
    // may read them there.
    m_window->state([reply, run = query->second, args = std::move(call.args)](Result<WindowState> state) {
        if (!state)
            return reply(state.error());
        reply(run(*state, args));
    });
}

} // namespace lumendesk
