#pragma once

#include "common/result.h"
#include "manifest/app_context.h"

#include <cstddef>
#include <functional>

namespace lumendesk {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;
inline constexpr const char* CONTEXT_THREAD_NAME = "gen-app-context";
inline constexpr const char* CONTEXT_THREAD_NOT_STARTED_TEXT = "unable to create thread with 8MiB stack";
inline constexpr const char* CONTEXT_PANICKED_TEXT = "the generated application context panicked during creation";

using ContextBuilder = std::function<AppContext(AssetStore)>;

// Creates the application context on a thread of its own with an 8 MiB stack
// and waits for it; the error is the line start-up prints before it ends the
// process with exit code 101.
Result<AppContext> create_context(AssetStore assets, const ContextBuilder& build);

} // namespace lumendesk
