#pragma once

#include "facilities/dialog_service.h"
#include "facilities/facility.h"
#include "facilities/picked_files.h"

namespace lumendesk {

// The dialog facility, on the system's dialogs (answered on the main thread):
//   open {title?, defaultPath?, filters?: [{name, extensions: ["zip"]}],
//         directory?, multiple?}   → path text, or a list with multiple; null when cancelled
//   save {title?, defaultPath?, filters?}                → path text or null
//   ask {message, title?, kind?: "info"|"warning"|"error", okLabel?, cancelLabel?}
//                                                        → boolean (Yes/No)
//   confirm {same as ask}                                → boolean (OK/Cancel)
//   message {message, title?, kind?, okLabel?}           → null once dismissed
// A save or folder dialog without a defaultPath starts in the home folder
// (a file dialog on the recent files); a relative defaultPath is taken
// inside the home folder.
// The paths chosen in open and save go into `chosen`, which the file system
// admits each alone.
class DialogFacility final : public Facility {
public:
    explicit DialogFacility(DialogService* dialogs, ChosenPaths* chosen = nullptr);
    void call(FacilityCall call, Reply reply) override;

private:
    DialogService* m_dialogs;
    ChosenPaths* m_chosen;
};

} // namespace lumendesk
