#pragma once

#include "facilities/dialog_service.h"
#include "facilities/facility.h"

namespace lumendesk {

// The dialog facility, on the system's dialogs (answered on the main thread):
//   open {title?, defaultPath?, filters?: [{name, extensions: ["zip"]}],
//         directory?, multiple?}   → path text, or a list with multiple; null when cancelled
//   save {title?, defaultPath?, filters?}                → path text or null
//   ask {message, title?, kind?: "info"|"warning"|"error", okLabel?, cancelLabel?}
//                                                        → boolean (Yes/No)
//   confirm {same as ask}                                → boolean (OK/Cancel)
//   message {message, title?, kind?, okLabel?}           → null once dismissed
class DialogFacility final : public Facility {
public:
    explicit DialogFacility(DialogService* dialogs);
    void call(FacilityCall call, Reply reply) override;

private:
    DialogService* m_dialogs;
};

} // namespace lumendesk
