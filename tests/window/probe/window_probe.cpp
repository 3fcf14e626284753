// Acts on the program's native windows from outside, the way a user or the
// desktop would, for the window tests: closes the window through the window
// manager protocol, presses dialog buttons through the accessibility bus,
// clicks tray items through the tray's D-Bus menu, and tells which window is
// in front. Prints its answer on standard output; exit code 1 on failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The window tests' time factor (LUMENDESK_TEST_TIME_FACTOR, a positive
// number) stretches every wait of the probe on a slow machine.
double time_factor()
{
    const char* text = std::getenv("LUMENDESK_TEST_TIME_FACTOR");
    // An empty value counts as unset. Text with anything after the number, such as "2x", and zero
    // or negative numbers also fall back to factor 1, so a bad setting never shortens the waits to
    // nothing.
    if (!text || !*text)
        return 1;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    return end && *end == '\0' && factor > 0 ? factor : 1;
}

// Multiplies in floating point and cuts off the fraction of a millisecond: 5 s with factor 1.5 is
// 5000 * 1.5 = 7500 ms.
std::chrono::milliseconds scaled(std::chrono::milliseconds base)
{
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * time_factor()));
}

// How long retry_until keeps trying. It is computed once, before main runs, so the environment
// variable has to be set when the probe is started.
const auto PATIENCE = scaled(10s);
// The object path at which tray_owners looks for the icon. The menu is addressed below it, at the
// same path plus "/Menu", so both follow a change made here.
constexpr const char* TRAY_PATH = "/org/ayatana/NotificationItem/lumendesk";

// Ends the process through std::exit, which does not unwind the stack: callers need no return
// after it, but their open display, bus connection and references are left for the process end to
// release.
[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "window-probe: " << message << std::endl;
    std::exit(1);
}

// Polls until the attempt succeeds or PATIENCE has passed. The pause is a fixed 100 ms, so with
// the default 10 s there are at most about 100 attempts. The deadline is checked between attempts
// only, so a slow attempt can run past it.
bool retry_until(const std::function<bool()>& attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (attempt())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// --- X11 -------------------------------------------------------------------

struct TopLevel {
    Window id;
    std::string title;
    // Width times height in pixels; main_window compares windows by it.
    int area;
};

// A null name makes Xlib take the display from the DISPLAY variable. The caller closes the result.
Display* open_display()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the display");
    return display;
}

// Reads the process id the window itself declares in _NET_WM_PID. A window without the property
// gives nullopt, which top_levels treats as belonging to no requested process.
std::optional<unsigned long> window_pid(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success || !data)
        return std::nullopt;
    std::optional<unsigned long> pid;
    // A property of another type is returned with a count of 0, so both count and format are
    // checked before the data is read as a number. The data is freed below in either case.
    if (count == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return pid;
}

// Reads only the UTF-8 _NET_WM_NAME, not the older WM_NAME. A window without it yields an empty
// title rather than a failure.
std::string window_title(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::string title;
    // The length is counted in 32-bit units, so 1024 units fetch at most 4096 bytes of title;
    // anything longer is cut off.
    if (XGetWindowProperty(display, window, name_atom, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Mapped, ordinary top-level windows in stacking order, bottom first; all of
// them, or those of one process.
std::vector<TopLevel> top_levels(Display* display, std::optional<unsigned long> pid)
{
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<TopLevel> result;
    // The server lists the root's children from bottom to top, and the loop keeps that order.
    // command_front relies on it when it takes the last entry as the topmost window.
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return result;
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes;
        // Windows with override_redirect bypass the window manager, as menus and tooltips do.
        // Leaving them out keeps a tooltip from counting as the topmost window or as the main one.
        if (!XGetWindowAttributes(display, children[index], &attributes) || attributes.map_state != IsViewable || attributes.override_redirect)
            continue;
        // Both sides are optionals: a window that declares no process id compares unequal to a
        // requested one and is skipped. Without a requested pid the property is not even read.
        if (pid && window_pid(display, children[index]) != pid)
            continue;
        result.push_back({ children[index], window_title(display, children[index]), attributes.width * attributes.height });
    }
    if (children)
        XFree(children);
    return result;
}

// The program's main window: its largest top-level window.
std::optional<TopLevel> main_window(Display* display, unsigned long pid)
{
    std::optional<TopLevel> best;
    for (const TopLevel& window : top_levels(display, pid)) {
        // The strict comparison keeps the first of two equally large windows, which is the lower
        // one in the stack. An 800x600 window (480000) wins over a 400x200 dialog (80000)
        // whichever is on top.
        if (!best || window.area > best->area)
            best = window;
    }
    return best;
}

// Asks the window to close with a WM_DELETE_WINDOW client message. This is a request the program
// handles itself, so it may first show a dialog or stay open, unlike a window that is destroyed
// from outside.
void send_delete(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask and no propagation the server delivers the event to the client that
    // created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib only queues the request, so it is flushed here to be on its way before the caller
    // reports "sent".
    XFlush(display);
}

// Waits for a main window to appear before sending. The answer "sent" means the request went out,
// not that the window has closed; a test has to observe that separately, for example with
// command_count.
int command_close_main(unsigned long pid)
{
    Display* display = open_display();
    std::optional<TopLevel> window;
    if (!retry_until([&] { return (window = main_window(display, pid)).has_value(); }))
        fail("no window of process " + std::to_string(pid));
    send_delete(display, window->id);
    XCloseDisplay(display);
    std::cout << "sent" << std::endl;
    return 0;
}

// Closes the process's window with this title the way the title bar's close
// button does.
int command_close_titled(unsigned long pid, const std::string& title)
{
    Display* display = open_display();
    std::optional<Window> found;
    // The search does not stop at the first match, so among several windows with the same title
    // the topmost one is closed. The title has to match exactly.
    auto find = [&] {
        for (const TopLevel& window : top_levels(display, pid)) {
            if (window.title == title)
                found = window.id;
        }
        return found.has_value();
    };
    if (!retry_until(find))
        fail("no window \"" + title + "\" of process " + std::to_string(pid));
    send_delete(display, *found);
    XCloseDisplay(display);
    std::cout << "sent" << std::endl;
    return 0;
}

// Answers for this moment without retrying, because 0 is a valid answer: a caller waiting for a
// window to appear or vanish has to ask repeatedly.
int command_count(unsigned long pid, const std::string& title)
{
    Display* display = open_display();
    int count = 0;
    for (const TopLevel& window : top_levels(display, pid))
        count += window.title == title ? 1 : 0;
    XCloseDisplay(display);
    std::cout << count << std::endl;
    return 0;
}

// "yes" when the process's main window is the topmost window and has the
// input focus.
int command_front(unsigned long pid)
{
    Display* display = open_display();
    // Lists the windows of every process, so that another program's window lying above the main
    // window turns the answer into "no".
    auto all = top_levels(display, std::nullopt);
    auto window = main_window(display, pid);
    Window focused = 0;
    int revert = 0;
    // The focus can also be None or PointerRoot, and neither equals a window's id. The focus must
    // be on the top-level window itself; a focused child window of it does not count.
    XGetInputFocus(display, &focused, &revert);
    const bool top = window && !all.empty() && all.back().id == window->id;
    std::cout << (top && window && focused == window->id ? "yes" : "no") << std::endl;
    XCloseDisplay(display);
    return 0;
}

// The images of the main window's _NET_WM_ICON, one line each: width,
// height and how many of its pixels are not fully transparent.
int command_icon(unsigned long pid)
{
    Display* display = open_display();
    std::optional<TopLevel> window;
    // Only the window is waited for. The icon property is read once afterwards, and its absence is
    // a failure.
    if (!retry_until([&] { return (window = main_window(display, pid)).has_value(); }))
        fail("process " + std::to_string(pid) + " has no window");
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    const Atom icon_atom = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window->id, icon_atom, 0, 1L << 24, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success
        || !data || format != 32)
        fail("the main window has no _NET_WM_ICON");
    // Format-32 properties come as longs, whatever their size.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // The images follow one another as width, height, then width * height pixels. A 16x16 image
    // takes 2 + 256 = 258 values, so the next one starts at index 258. The condition ensures both
    // size values are there before they are read.
    for (unsigned long at = 0; at + 2 <= count;) {
        const unsigned long width = values[at];
        const unsigned long height = values[at + 1];
        at += 2;
        // Here `at` is already past the two size values and no greater than count, so the
        // subtraction cannot wrap. A zero size or an image larger than the remaining data ends the
        // listing; lines already printed stay.
        if (width == 0 || height == 0 || width * height > count - at)
            break;
        unsigned long visible = 0;
        // Alpha is the top byte of the 32-bit pixel: 0x80ffffff gives 0x80 and counts, 0x00ffffff
        // gives 0 and does not. The mask drops whatever lies above 32 bits where a long is wider.
        for (unsigned long pixel = 0; pixel < width * height; ++pixel)
            visible += ((values[at + pixel] >> 24) & 0xff) != 0;
        std::cout << width << ' ' << height << ' ' << visible << std::endl;
        at += width * height;
    }
    XFree(data);
    XCloseDisplay(display);
    return 0;
}

// A plain window above everything, holding the focus, until standard input
// ends.
int command_cover()
{
    Display* display = open_display();
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 1000, 0, BlackPixel(display, screen),
        WhitePixel(display, screen));
    XStoreName(display, window, "probe-cover");
    // Selected before the window is mapped; otherwise MapNotify could be missed and the loop below
    // would wait for ever.
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    // The server rejects focus on a window that is not viewable, which is why the MapNotify loop
    // comes first.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // Waits until the server has processed the focus request, so it has been dealt with by the
    // time the caller reads "ready".
    XSync(display, False);
    std::cout << "ready" << std::endl;
    std::string line;
    // Input lines are discarded; only the end of input matters. The caller keeps the window up by
    // holding the pipe open and removes it by closing the pipe.
    while (std::getline(std::cin, line)) {
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

// --- Accessibility ---------------------------------------------------------

std::string accessible_name(AtspiAccessible* accessible)
{
    // The returned string belongs to the caller. A failed call gives null, which becomes an empty
    // name, and g_free accepts null.
    gchar* name = atspi_accessible_get_name(accessible, nullptr);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

// The first descendant of `node` with `role` and `name`.
AtspiAccessible* find_named(AtspiAccessible* node, AtspiRole role, const std::string& name, int depth)
{
    // Bounds the recursion on deep trees: the starting node has depth 0, so nodes down to depth 16
    // are examined.
    if (depth > 16)
        return nullptr;
    // The node itself is tested before its children. The role is compared first, so the name is
    // asked for only where the role fits. The match is returned with a reference of its own, which
    // the caller must release.
    if (atspi_accessible_get_role(node, nullptr) == role && accessible_name(node) == name)
        return static_cast<AtspiAccessible*>(g_object_ref(node));
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int index = 0; index < count; ++index) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, index, nullptr);
        if (!child)
            continue;
        AtspiAccessible* found = find_named(child, role, name, depth + 1);
        // The child can be released even if it is the match or an ancestor of it, since `found`
        // holds its own reference.
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

// The label must equal the button's accessible name exactly. The caller releases the returned
// reference.
AtspiAccessible* find_button(AtspiAccessible* node, const std::string& label)
{
    return find_named(node, ATSPI_ROLE_PUSH_BUTTON, label, 0);
}

// Limits the search to dialogs, so a button with the same label in the main window is not pressed
// by mistake. File choosers have a role of their own and are included.
bool is_dialog(AtspiAccessible* window)
{
    const AtspiRole role = atspi_accessible_get_role(window, nullptr);
    return role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_FILE_CHOOSER;
}

// Presses the button in one of the process's dialogs (GTK names a message
// dialog's accessible after its kind, not its title).
bool press_once(unsigned long pid, const std::string& label)
{
    // Walks from the desktop through its applications to their windows, afresh on every call, so a
    // dialog that opens between two attempts is found by the next one.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    bool pressed = false;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int a = 0; a < apps && !pressed; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == pid) {
            const int windows = atspi_accessible_get_child_count(app, nullptr);
            for (int w = 0; w < windows && !pressed; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window)
                    continue;
                if (is_dialog(window)) {
                    if (AtspiAccessible* button = find_button(window, label)) {
                        if (AtspiAction* action = atspi_accessible_get_action_iface(button)) {
                            // Runs the button's first action. If that fails, `pressed` stays false
                            // and the search goes on with the remaining dialogs; once it succeeds,
                            // all loops stop, so only one button is pressed.
                            pressed = atspi_action_do_action(action, 0, nullptr);
                            g_object_unref(action);
                        }
                        g_object_unref(button);
                    }
                }
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return pressed;
}

// Selects the row of the file chooser's file list that names `file`.
bool select_in_table(AtspiAccessible* table, const std::string& file)
{
    AtspiTable* rows = atspi_accessible_get_table_iface(table);
    if (!rows)
        return false;
    bool selected = false;
    const int count = atspi_accessible_get_child_count(table, nullptr);
    for (int index = 0; index < count && !selected; ++index) {
        AtspiAccessible* cell = atspi_accessible_get_child_at_index(table, index, nullptr);
        if (!cell)
            continue;
        // The search starts at the child itself, so it matches both a cell with the file's name
        // and a cell nested inside another one.
        if (AtspiAccessible* named = find_named(cell, ATSPI_ROLE_TABLE_CELL, file, 0)) {
            // The table's children are cells, not rows, so the child index has to be translated
            // into a row. A negative row means the child belongs to none and is passed over.
            const int row = atspi_table_get_row_at_index(rows, index, nullptr);
            selected = row >= 0 && atspi_table_add_row_selection(rows, row, nullptr);
            g_object_unref(named);
        }
        g_object_unref(cell);
    }
    g_object_unref(rows);
    return selected;
}

// Selects `file` in the list of the process's file chooser (the chooser
// opens on its recent files, where a file just saved is listed).
bool pick_once(unsigned long pid, const std::string& file)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    bool picked = false;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int a = 0; a < apps && !picked; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == pid) {
            const int windows = atspi_accessible_get_child_count(app, nullptr);
            for (int w = 0; w < windows && !picked; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window)
                    continue;
                if (is_dialog(window)) {
                    // The same walk as in press_once, but it looks for the table by its accessible
                    // name "Files", so other tables in the dialog are left alone.
                    if (AtspiAccessible* table = find_named(window, ATSPI_ROLE_TABLE, "Files", 0)) {
                        picked = select_in_table(table, file);
                        g_object_unref(table);
                    }
                }
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return picked;
}

// Only selects the row; the chooser stays open until one of its buttons is pressed, for example by
// command_press in a further run.
int command_pick(unsigned long pid, const std::string& file)
{
    atspi_init();
    if (!retry_until([&] { return pick_once(pid, file); }))
        fail("no file \"" + file + "\" listed in a file chooser of process " + std::to_string(pid));
    std::cout << "picked" << std::endl;
    return 0;
}

int command_press(unsigned long pid, const std::string& label)
{
    // The accessibility library has to be initialised before press_once makes its first call.
    atspi_init();
    if (!retry_until([&] { return press_once(pid, label); }))
        fail("no button \"" + label + "\" in a dialog of process " + std::to_string(pid));
    std::cout << "pressed" << std::endl;
    return 0;
}

// --- Tray over D-Bus -------------------------------------------------------

GDBusConnection* session_bus()
{
    GError* error = nullptr;
    // GLib hands out one shared connection per process. The commands never release it, since the
    // probe ends right after its answer.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        fail(std::string("no session bus: ") + (error ? error->message : "?"));
    return bus;
}

// Makes one blocking call of at most 5 s times the time factor. Any failure, including a reply of
// another type than reply_type, is reported only as null. Floating arguments are consumed; the
// caller releases the reply. A null reply_type accepts any reply.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method, GVariant* args,
    const char* reply_type)
{
    return g_dbus_connection_call_sync(bus, name, path, interface, method, args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(scaled(5s).count()), nullptr, nullptr);
}

// The bus names of the process that export its tray icon.
std::vector<std::string> tray_owners(GDBusConnection* bus, unsigned long pid)
{
    std::vector<std::string> owners;
    GVariant* names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
    if (!names)
        return owners;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
        // Only unique names, which start with a colon, are looked at. Well-known names are further
        // names of the same connections and would list an owner twice.
        if (name[0] != ':')
            continue;
        GVariant* owner_pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", name), "(u)");
        // A connection can vanish between the listing and this question; it is then skipped.
        if (!owner_pid)
            continue;
        guint32 value = 0;
        g_variant_get(owner_pid, "(u)", &value);
        g_variant_unref(owner_pid);
        if (value != pid)
            continue;
        // One process may hold several connections, so the matching pid is not enough: only a
        // connection that answers for the tray item's Id at TRAY_PATH is taken.
        GVariant* probe = call(bus, name, TRAY_PATH, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"),
            "(v)");
        if (probe) {
            owners.emplace_back(name);
            g_variant_unref(probe);
        }
    }
    g_variant_iter_free(iter);
    // `name` points into this variant, so it is released only after the loop; `owners` holds
    // copies.
    g_variant_unref(names);
    return owners;
}

// Finds the menu item with the label in a dbusmenu layout node (ia{sv}av).
std::optional<gint32> find_item(GVariant* node, const std::string& label)
{
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // The "@" formats return new references to the properties and the children, which are released
    // at the end on every path.
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    std::optional<gint32> found;
    const gchar* text = nullptr;
    // Items without a label, such as separators, simply do not match. The label is compared
    // exactly as the program sends it, including any underscore that marks an access key.
    if (g_variant_lookup(properties, "label", "&s", &text) && label == text)
        found = id;
    // Searches depth first and stops at the first match. Each child is wrapped in a variant, so it
    // is unboxed before the recursion, and both references are released.
    for (gsize index = 0; !found && index < g_variant_n_children(children); ++index) {
        GVariant* boxed = g_variant_get_child_value(children, index);
        GVariant* child = g_variant_get_variant(boxed);
        found = find_item(child, label);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return found;
}

std::string wait_for_tray(GDBusConnection* bus, unsigned long pid)
{
    std::vector<std::string> owners;
    // Retries because the icon may be registered only some time after the program starts. If
    // several connections export one, the first is used.
    if (!retry_until([&] { return !(owners = tray_owners(bus, pid)).empty(); }))
        fail("process " + std::to_string(pid) + " has no tray icon on the bus");
    return owners.front();
}

// "yes" when the process shows a tray icon on the bus now.
int command_tray_present(unsigned long pid)
{
    GDBusConnection* bus = session_bus();
    // Asks once without waiting, so that "no" is an immediate answer and not a failure.
    std::cout << (tray_owners(bus, pid).empty() ? "no" : "yes") << std::endl;
    return 0;
}

int command_tray_item(unsigned long pid, const std::string& label)
{
    GDBusConnection* bus = session_bus();
    const std::string owner = wait_for_tray(bus, pid);
    const std::string menu_path = std::string(TRAY_PATH) + "/Menu";
    // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty list asks for all
    // properties. The layout is read once, after the icon has appeared.
    GVariant* layout = call(bus, owner.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!layout)
        fail("the tray menu has no layout");
    // Child 0 of the reply is the layout's revision, child 1 the root node.
    GVariant* root = g_variant_get_child_value(layout, 1);
    const auto id = find_item(root, label);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!id)
        fail("the tray menu has no item \"" + label + "\"");
    // The id was copied out of the layout, so it is still valid after the release above. A reply
    // shows that the program took the event, not that the action behind the item has finished.
    GVariant* done = call(bus, owner.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", *id, "clicked", g_variant_new_string(""), 0u), nullptr);
    if (!done)
        fail("the tray menu refused the click");
    g_variant_unref(done);
    std::cout << "clicked" << std::endl;
    return 0;
}

int command_tray_secondary(unsigned long pid)
{
    GDBusConnection* bus = session_bus();
    const std::string owner = wait_for_tray(bus, pid);
    // The two arguments are screen coordinates; this call always passes 0, 0.
    GVariant* done = call(bus, owner.c_str(), TRAY_PATH, "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0), nullptr);
    if (!done)
        fail("the tray icon refused the secondary activation");
    g_variant_unref(done);
    std::cout << "activated" << std::endl;
    return 0;
}

// The tray icon's image as its host finds it: the icon name, then the
// folder it is looked up in, one line each.
int command_tray_icon(unsigned long pid)
{
    GDBusConnection* bus = session_bus();
    const std::string owner = wait_for_tray(bus, pid);
    // The order of this list is the order of the output lines.
    for (const char* property : { "IconName", "IconThemePath" }) {
        GVariant* reply = call(bus, owner.c_str(), TRAY_PATH, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
        if (!reply)
            fail(std::string("the tray icon has no ") + property);
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A value that is not a string prints as an empty line, so the second line remains the
        // folder.
        std::cout << (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "") << std::endl;
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    return 0;
}

unsigned long pid_argument(const char* text)
{
    char* end = nullptr;
    const unsigned long pid = std::strtoul(text, &end, 10);
    // "12ab" stops at the "a" and is refused. An empty text has nothing left over but gives 0,
    // which is refused as well.
    if (!end || *end != '\0' || pid == 0)
        fail(std::string("not a process id: ") + text);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    // Leaves out the program name, so args[1] is argv[2], the pid, and args[2] is the title, label
    // or file. Each command demands its exact number of arguments; "front" without a pid falls
    // through to the usage text.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "close-main")
        return command_close_main(pid_argument(argv[2]));
    if (args.size() == 3 && args[0] == "close")
        return command_close_titled(pid_argument(argv[2]), args[2]);
    if (args.size() == 3 && args[0] == "count")
        return command_count(pid_argument(argv[2]), args[2]);
    if (args.size() == 2 && args[0] == "front")
        return command_front(pid_argument(argv[2]));
    if (args.size() == 2 && args[0] == "icon")
        return command_icon(pid_argument(argv[2]));
    if (args.size() == 1 && args[0] == "cover")
        return command_cover();
    if (args.size() == 3 && args[0] == "press")
        return command_press(pid_argument(argv[2]), args[2]);
    if (args.size() == 3 && args[0] == "pick")
        return command_pick(pid_argument(argv[2]), args[2]);
    if (args.size() == 2 && args[0] == "tray-present")
        return command_tray_present(pid_argument(argv[2]));
    if (args.size() == 3 && args[0] == "tray-item")
        return command_tray_item(pid_argument(argv[2]), args[2]);
    if (args.size() == 2 && args[0] == "tray-icon")
        return command_tray_icon(pid_argument(argv[2]));
    if (args.size() == 2 && args[0] == "tray-secondary")
        return command_tray_secondary(pid_argument(argv[2]));
    std::cerr << "usage: window-probe close-main PID | close PID TITLE | count PID TITLE | front PID | icon PID | cover | press PID BUTTON | pick PID FILE"
                 " | tray-present PID | tray-item PID LABEL | tray-icon PID | tray-secondary PID"
              << std::endl;
    // Distinct from the 1 that fail() uses, so a caller can tell a wrong call from a failed
    // action.
    return 2;
}
