#pragma once

#include <string_view>

namespace lumendesk {

// When the web process collects its script heap in full (which frees the DOM
// a closed page left) and hands the free pages of its C allocator back to the
// system. A task page's previews and long answers leave most of what the
// process frees, and glibc keeps freed pages resident in its arenas (those of
// ended worker threads too) until it is asked to trim them. The trim runs
// once the page has left a task page for a page of another kind and stayed
// there a while, so it never falls into the first seconds of a task page,
// where the user scrolls; opening a task page before it runs drops it.
// Plain logic without a clock: the web process's extension keeps the timer.
class WebTrimTrigger {
public:
    enum class Step {
        Keep,   // nothing changes
        Arm,    // start the wait before a trim
        Disarm, // drop the trim that was waiting
    };

    // The page's address changed to `uri` (a load or a same-document
    // navigation).
    Step navigated(std::string_view uri);
    // The wait ran out and the trim was started.
    void fired() { m_armed = false; }

private:
    bool m_on_task_page = false;
    bool m_armed = false;
};

// True when `uri` (scheme://host/path?query#fragment) is a task page.
bool is_task_page(std::string_view uri);

} // namespace lumendesk
