#include "web_origin/own_origin.h"

#include <string>

namespace lumendesk {

bool is_own_page(std::string_view url)
{
    const std::string prefix = std::string(OWN_ORIGIN);
    if (!url.starts_with(prefix))
        return false;
    std::string_view rest = url.substr(prefix.size());
    // After the host only the path, the query or the fragment may follow; a
    // ":" (port), "." or anything else would make it another host.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace lumendesk
