/*
 * Starts a POSIX thread with a chosen stack size, waits for it and reports how it ended. A
 * ThreadJob on the caller's stack carries the name and body in and the failure flag out, which
 * relies on the join before returning.
 */
#include "startup/large_stack_thread.h"

#include <pthread.h>

#include <string>

namespace lumendesk {

namespace {

struct ThreadJob {
    std::string name;
    const std::function<void()>* body;
    bool failed = false;
};

void* thread_main(void* argument)
{
    auto* job = static_cast<ThreadJob*>(argument);
    pthread_setname_np(pthread_self(), job->name.c_str());
    // An exception leaving the thread's start function would end the process, so it is reduced to
    // a flag.
    try {
        (*job->body)();
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

} // namespace

ThreadOutcome run_on_thread_with_stack(std::string_view name, std::size_t stack_size, const std::function<void()>& body)
{
    // A longer name would be refused and not set; "gen-app-context" just fits with 15 characters.
    ThreadJob job { std::string(name.substr(0, 15)), &body };
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return ThreadOutcome::NotStarted;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0
        && pthread_create(&thread, &attributes, thread_main, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return ThreadOutcome::NotStarted;
    if (pthread_join(thread, nullptr) != 0)
        return ThreadOutcome::Failed;
    // Read after the join, so the flag needs no lock.
    return job.failed ? ThreadOutcome::Failed : ThreadOutcome::Finished;
}

} // namespace lumendesk
