/*
 * Runs the builder on a large-stack thread and maps the thread's outcome to a context or an error
 * text.
 */
#include "startup/context_creation.h"

#include "startup/large_stack_thread.h"

#include <optional>

namespace lumendesk {

Result<AppContext> create_context(AssetStore assets, const ContextBuilder& build)
{
    std::optional<AppContext> context;
    // Capturing locals by reference works because the call below joins the thread before
    // returning.
    const std::function<void()> body = [&] { context.emplace(build(std::move(assets))); };
    switch (run_on_thread_with_stack(CONTEXT_THREAD_NAME, CONTEXT_THREAD_STACK_SIZE, body)) {
    case ThreadOutcome::NotStarted:
        return Error(CONTEXT_THREAD_NOT_STARTED_TEXT);
    case ThreadOutcome::Failed:
        return Error(CONTEXT_PANICKED_TEXT);
    case ThreadOutcome::Finished:
        break;
    }
    return std::move(*context);
}

} // namespace lumendesk
