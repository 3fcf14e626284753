#pragma once

#include "common/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumendesk {

struct PromptDocumentsContext {
    std::optional<std::filesystem::path> home;          // none: home unknown
    Result<std::filesystem::path> resource_dir = Error("resource directory not set");
    std::function<void(const std::string&)> print_stdout;
    std::function<void(const std::string&)> print_stderr;
};

// Copies AGENTS.md and SOUL.md from the bundled defaults into the data
// folder where they are missing or blank; a document the user wrote is never
// replaced. A document that exists but cannot be read as UTF-8 text is left
// alone and reported on standard error.
VoidResult init_prompt_documents(const PromptDocumentsContext& context);

// The same with the current home folder, the executable's folder and the
// process's standard streams.
VoidResult init_prompt_documents();

} // namespace lumendesk
