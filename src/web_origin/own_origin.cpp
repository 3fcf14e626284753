#include "web_origin/own_origin.h"

namespace lumendesk {

bool is_own_page(std::string_view url)
{
    if (!url.starts_with(OWN_ORIGIN))
        return false;
    std::string_view rest = url.substr(OWN_ORIGIN.size());
    // After the host only the path, the query or the fragment may follow; a
    // ":" (port), "." or anything else would make it another host.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace lumendesk
