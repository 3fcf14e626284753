#include "web_origin/content_security_policy.h"

#include "build_settings.h"

namespace lumendesk {

std::vector<PolicyDirective> content_security_policy_directives()
{
    return {
        { "default-src", { "'self'" } },
        { "connect-src",
            { "'self'", "http://localhost:*", "ws://localhost:*", "wss://localhost:*",
                "https://" + std::string(ACCOUNT_SERVICE_HOST), "https://*." + std::string(ACCOUNT_SERVICE_DOMAIN) } },
        { "script-src", { "'self'", "'unsafe-inline'", "'unsafe-eval'" } },
        { "style-src", { "'self'", "'unsafe-inline'" } },
        { "img-src", { "'self'", "data:", "blob:", "https:" } },
        { "font-src", { "'self'", "data:" } },
        // The audio and video previews hand the player the file's bytes as
        // an object URL; a media element cannot send the header the byte
        // path asks for. Only media, nothing else, may come from blob:.
        { "media-src", { "'self'", "blob:" } },
        // The live preview shows the development server that the local API
        // server runs on a loopback port.
        { "frame-src", { "'self'", "blob:", "data:", "http://localhost:*", "http://127.0.0.1:*" } },
    };
}

std::string format_policy(const std::vector<PolicyDirective>& directives)
{
    std::string text;
    for (const PolicyDirective& directive : directives) {
        if (!text.empty())
            text += ' ';
        text += directive.name;
        for (const std::string& source : directive.sources) {
            text += ' ';
            text += source;
        }
        text += ';';
    }
    return text;
}

std::string policy_for_page(const std::vector<std::string>& script_hashes)
{
    auto directives = content_security_policy_directives();
    for (PolicyDirective& directive : directives) {
        if (directive.name == "script-src")
            directive.sources.insert(directive.sources.end(), script_hashes.begin(), script_hashes.end());
    }
    return format_policy(directives);
}

} // namespace lumendesk
