#pragma once

#include "facilities/facility.h"
#include "host/link_opener.h"

namespace lumendesk {

// The link opener:
//   open_url {url}            → null; the address must match the opener scope
//                               (mailto:, tel:, http://, https://)
//   reveal_item_in_dir {path} → null; the path must lie in the fs scope
class OpenerFacility final : public Facility {
public:
    OpenerFacility(LinkOpener* links, const ScopeSet* fs_scope);
    void call(FacilityCall call, Reply reply) override;

private:
    LinkOpener* m_links;
    const ScopeSet* m_fs_scope;
};

} // namespace lumendesk
