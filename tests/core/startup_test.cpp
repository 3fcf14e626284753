/*
 * Checks the parts that make up program startup: the list of facilities to register, the
 * application context built on a thread of its own, and the rule for which addresses a page may
 * open. The callbacks given to the registrations are called back through the settings, to show
 * that they arrive in the right place. The context tests pass their own builder to create_context,
 * which lets them look at the thread from inside or make it fail.
 */
#include "startup/context_creation.h"
#include "startup/default_navigation.h"
#include "startup/facility_registrations.h"
#include "web_bundle/embedded_assets.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

using namespace lumendesk;

TEST(FacilityRegistrations, TheEightFacilitiesInOrderWithTheDatabaseForSql)
{
    bool second_instance_called = false;
    auto registrations = facility_registrations(
        [&](const std::vector<std::string>&, const std::string&) { second_instance_called = true; },
        [](const std::string& url, bool) { return url == "ok"; }, database_migrations());
    std::vector<std::string_view> names;
    for (const auto& registration : registrations)
        names.push_back(registration.name);
    // The order matters below too, where the settings are picked by position.
    EXPECT_EQ(names, (std::vector<std::string_view> { "single-instance", "external-navigation-guard", "opener", "dialog", "fs", "shell", "http", "sql" }));

    // std::get throws when the variant holds another type, so this also checks the kind of
    // settings.
    std::get<SingleInstanceSettings>(registrations[0].settings).on_second_instance({ "--x" }, "/");
    EXPECT_TRUE(second_instance_called);
    EXPECT_TRUE(std::get<NavigationGuardSettings>(registrations[1].settings).on_navigation("ok", false));
    // Positions 2 to 6 are opener, dialog, fs, shell and http, which carry no settings of their
    // own.
    for (std::size_t i = 2; i < 7; ++i)
        EXPECT_TRUE(std::holds_alternative<DefaultFacilitySettings>(registrations[i].settings)) << names[i];
    const auto& sql = std::get<SqlFacilitySettings>(registrations[7].settings);
    EXPECT_EQ(sql.database_url, "sqlite:lumendesk.db");
    // Adding a migration means raising this number.
    EXPECT_EQ(sql.migrations.size(), 7u);
}

TEST(ContextCreation, RunsOnANamedThreadWithAnEightMebibyteStack)
{
    std::size_t stack_size = 0;
    // Linux thread names take at most 16 bytes with the closing NUL; "gen-app-context" has 15
    // characters and just fits.
    char name[16] = {};
    pthread_t main_thread = pthread_self();
    bool other_thread = false;
    auto context = create_context(AssetStore({}, {}, {}), [&](AssetStore assets) {
        pthread_attr_t attributes;
        // Reads the attributes of the running thread, not the defaults, and fills an object that
        // must be destroyed afterwards.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
        other_thread = !pthread_equal(pthread_self(), main_thread);
        return build_context_on_thread(std::move(assets), embedded_global_script);
    });
    ASSERT_TRUE(context);
    EXPECT_EQ(context->package.name, "Lumendesk");
    EXPECT_TRUE(other_thread);
    // At least, because the system may give a thread more stack than was asked for.
    EXPECT_GE(stack_size, CONTEXT_THREAD_STACK_SIZE);
    EXPECT_STREQ(name, "gen-app-context");
}

TEST(ContextCreation, AFailureOnTheThreadBecomesTheStartupError)
{
    // An exception that leaves a thread's function would end the process, so it has to be caught
    // there and returned as an error. The expected message is fixed and does not carry the text
    // thrown. The lambda names its return type because a body that only throws would otherwise
    // return void.
    auto context = create_context(AssetStore({}, {}, {}), [](AssetStore) -> AppContext { throw std::logic_error("broken build"); });
    ASSERT_FALSE(context);
    EXPECT_STREQ(context.error().message().c_str(), "the generated application context panicked during creation");
}

TEST(DefaultNavigation, OwnPagesLocalDocumentsAndLoopbackLoadOthersStop)
{
    const std::pair<const char*, bool> cases[] = {
        { "lumendesk://localhost/task?taskId=1", true },
        { "about:blank", true },
        { "blob:lumendesk://localhost/0d1e", true },
        { "data:text/html,<p>x</p>", true },
        { "http://localhost:2620/health", true },
        { "http://127.0.0.1:5173/", true },
        { "https://127.1.2.3/", true },
        { "http://[::1]:8080/", true },
        { "http://user@localhost/", true },
        { "HTTP://LOCALHOST/", true },
        { "https://example.com/", false },
        { "http://localhost.evil.example/", false },
        { "http://127.evil.example/", false },
        { "http://127.0.0.256/", false },
        { "http://evil.example/?next=http://localhost/", false },
        { "http://localhost@evil.example/", false },
        { "mailto:someone@example.com", false },
        { "file:///etc/passwd", false },
        { "lumendesk://localhost.evil/", false },
        { "", false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(allow_navigation_by_default(url), allowed) << url;
}
