/*
 * Fakes of the application, its window and its web view, so that command bodies can run in a test
 * without a real window or event loop. FakeApp hands out its one window, which owns the web view;
 * requests made to them are recorded in public fields that the test reads afterwards. Other public
 * fields are switches that the test sets beforehand to make a call fail. Answers is the receiving
 * end: its reply callback goes to the dispatcher and stores what the command returns.
 */
#pragma once

#include "dispatch/invoke.h"
#include "host/app_handle.h"
#include "host/web_view.h"
#include "host/window.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumendesk::testing {

class FakeWebView final : public WebView {
public:
    std::string uri() const override { return m_uri; }
    // Only stores the address and does not ask the navigation handler; a test that wants its
    // verdict calls m_handler itself.
    void load_uri(const std::string& uri) override { m_uri = uri; }
    void set_navigation_handler(NavigationHandler handler) override { m_handler = std::move(handler); }

    std::string m_uri = "lumendesk://localhost/";
    NavigationHandler m_handler;
};

class FakeWindow final : public Window {
public:
    const std::string& label() const override { return m_label; }
    WebView& web_view() override { return m_view; }
    VoidResult set_always_on_top(bool value) override
    {
        // A failing request is not recorded, so is_always_on_top keeps its former answer.
        if (!m_fail_text.empty())
            return Error(m_fail_text);
        always_on_top_requests.push_back(value);
        return {};
    }
    // The last accepted request decides: after true and then false it is off, and with none it is
    // off too.
    bool is_always_on_top() const override { return !always_on_top_requests.empty() && always_on_top_requests.back(); }
    VoidResult restore() override { return front_request("restore"); }
    VoidResult show() override { return front_request("show"); }
    VoidResult focus() override { return front_request("focus"); }
    void hide() override {}
    void set_close_request_handler(std::function<CloseDecision()> handler) override { close_handler = std::move(handler); }
    // Acts as if the first load were already over.
    void when_first_load_ends(std::function<void()> then) override { then(); }

    std::string m_label = "main";
    std::string m_fail_text;
    std::vector<bool> always_on_top_requests;
    FakeWebView m_view;
    // restore / show / focus in the order asked; the one named in
    // failing_request fails.
    std::vector<std::string> front_requests;
    std::string failing_request;
    std::function<CloseDecision()> close_handler;

private:
    // Records the request before it may fail, so a failed one still shows in the order of calls.
    VoidResult front_request(const std::string& name)
    {
        front_requests.push_back(name);
        if (name == failing_request)
            return Error(name + " failed");
        return {};
    }
};

// The application as command bodies see it; main-thread work runs at once on
// the calling thread.
class FakeApp final : public AppHandle {
public:
    void request_exit(int code) override
    {
        std::lock_guard lock(mutex);
        exit_requests.push_back(code);
    }
    VoidResult run_on_main_thread(std::function<void()> work) override
    {
        if (loop_ended)
            return Error("the event loop is no longer running");
        // The mutex is held while the work runs and is not recursive, so the work must not call
        // request_exit or run_on_main_thread on this object.
        std::lock_guard lock(mutex);
        work();
        return {};
    }
    Window* window(std::string_view label) override { return has_window && label == main_window.label() ? &main_window : nullptr; }

    std::mutex mutex;
    std::vector<int> exit_requests;
    bool loop_ended = false;
    bool has_window = true;
    FakeWindow main_window;
};

// Collects the answers given through an InvokeReply.
class Answers {
public:
    InvokeReply reply()
    {
        // Keeps a plain pointer to this object, which must therefore outlive every copy of the
        // callback.
        return [this](Result<OrderedJson> result) {
            std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_results.size();
    }
    // The only answer: its JSON text (as the command wrote it, when it did),
    // or "error: <text>".
    std::string only()
    {
        std::lock_guard lock(m_mutex);
        // A wrong number of answers comes back as text, such as "answered 0 times", so the
        // caller's comparison fails and shows the count.
        if (m_results.size() != 1)
            return "answered " + std::to_string(m_results.size()) + " times";
        const auto& result = m_results.front();
        if (!result)
            return "error: " + result.error().message();
        if (std::string_view written = answered_json_text(*result); !written.empty())
            return std::string(written);
        return result->dump();
    }

private:
    std::mutex m_mutex;
    std::vector<Result<OrderedJson>> m_results;
};

} // namespace lumendesk::testing
