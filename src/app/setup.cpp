#include "app/setup.h"

#include "logging/log.h"
#include "prompt_documents/prompt_documents.h"

#include <iostream>

namespace lumendesk {

VoidResult setup_app(AppHandle&)
{
    write_log_event(LogLevel::Info, "DesktopApp", "setup.started", "Lumendesk setup started");
    write_log_manifest();
    if (auto seeded = init_prompt_documents(); !seeded)
        std::cerr << "[PromptDocuments] Failed to initialize prompt documents: " << seeded.error().message() << std::endl;
    return {};
}

} // namespace lumendesk
