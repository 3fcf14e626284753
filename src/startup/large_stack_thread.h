#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace lumendesk {

enum class ThreadOutcome {
    Finished,      // the body returned
    NotStarted,    // the thread could not be created
    Failed,        // the body threw
};

// Runs `body` on a new thread with a stack of `stack_size` bytes and the given
// name (cut to the 15 characters the system keeps) and waits for it.
ThreadOutcome run_on_thread_with_stack(std::string_view name, std::size_t stack_size, const std::function<void()>& body);

} // namespace lumendesk
