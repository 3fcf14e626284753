/*
 * Opens links and reveals files for the page, but only once the request has passed its scope.
 * Arguments are read first, then the scope is checked, and only then is a missing platform service
 * reported, so a forbidden target is refused whether or not the service exists.
 */
#include "facilities/opener_facility.h"

#include "facilities/facility_args.h"

namespace lumendesk {

OpenerFacility::OpenerFacility(LinkOpener* links, const ScopeSet* fs_scope)
    : m_links(links)
    , m_fs_scope(fs_scope)
{
}

void OpenerFacility::call(FacilityCall call, Reply reply)
{
    FacilityArgs args(call.args, call.key);
    // Holds its own copy of the reply, so the opener may call back after call() has returned.
    auto answer = [reply](VoidResult done) {
        if (!done)
            return reply(done.error());
        reply.ok(nullptr);
    };
    if (call.command == "open_url") {
        auto url = args.text("url");
        if (!url)
            return reply(url.error());
        static const ScopeSet NOTHING;
        if (auto allowed = check_opener_url(call.global_scope ? *call.global_scope : NOTHING, *url); !allowed)
            return reply(allowed.error());
        if (!m_links)
            return reply(not_supported(call.key));
        return m_links->open_uri(std::move(*url), answer);
    }
    if (call.command == "reveal_item_in_dir") {
        auto path = args.text("path");
        if (!path)
            return reply(path.error());
        static const ScopeSet NOTHING;
        FsScope scope(m_fs_scope ? *m_fs_scope : NOTHING, PathVariables::current());
        // A final symlink is not followed, so the link itself is revealed, not its target.
        auto real = scope.check(*path, FinalComponent::NoFollow);
        if (!real)
            return reply(real.error());
        if (!m_links)
            return reply(not_supported(call.key));
        return m_links->reveal(std::move(*real), answer);
    }
    reply(not_supported(call.key));
}

} // namespace lumendesk
