/*
 * Turns address changes into timer steps by comparing the kind of page left with the kind entered.
 */
#include "platform/web_trim_trigger.h"

namespace lumendesk {

bool is_task_page(std::string_view uri)
{
    const size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos)
        return false;
    const size_t path_start = uri.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos)
        return false;
    std::string_view path = uri.substr(path_start);
    path = path.substr(0, path.find_first_of("?#"));
    return path == "/task" || path == "/task/";
}

WebTrimTrigger::Step WebTrimTrigger::navigated(std::string_view uri)
{
    const bool left_task_page = m_on_task_page;
    m_on_task_page = is_task_page(uri);
    if (m_on_task_page) {
        if (!m_armed)
            return Step::Keep;
        m_armed = false;
        return Step::Disarm;
    }
    // Moving between two other pages leaves a running wait alone instead of restarting it.
    if (!left_task_page)
        return Step::Keep;
    m_armed = true;
    return Step::Arm;
}

} // namespace lumendesk
