// 1,000 small selects through the SQL facility (each a whole round trip:
// invoke, the connection worker, the JSON answer as text) against the same
// queries through the sqlite3 command-line tool on the same database, in
// alternating pairs; prints the medians with their spread (lowest to
// highest) and the median of the pairs' ratios.
#include "common/paths.h"
#include "facilities/facility_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

using namespace lumendesk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SELECTS = 1000;
// The selects cycle through these rows by i % TASKS, so each row is read 10 times in a run.
constexpr int TASKS = 100;
constexpr int RUNS = 7;

// Turns the host's callback into a blocking call, so selects run strictly one after another. The
// callback holds the promise by reference; that works because get() keeps this frame alive until
// the result has been set.
Result<OrderedJson> invoke(FacilityHost& host, const std::string& key, const Json& args)
{
    std::promise<Result<OrderedJson>> promise;
    auto future = promise.get_future();
    host.invoke(key, args, { "main", "lumendesk://localhost/index.html" },
        [&promise](Result<OrderedJson> result) { promise.set_value(std::move(result)); });
    return future.get();
}

// Takes a copy, since sorting must not disturb the run order that the ratios rely on. With an even
// count it averages the middle two: 1, 2, 4, 9 gives 3. The values must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "12.3 ms (11.9–13.0)"
std::string spread(const std::vector<double>& values, const char* unit = " ms")
{
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.2f%s (%.2f–%.2f)", median(values), unit, *low, *high);
    return text;
}

} // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumendesk-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name from here on.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path home(pattern);
    // Set before the host is made, so the database is created below the temporary folder and not
    // in the user's own home. A set XDG_CONFIG_HOME would lead away from the .config path used for
    // the command-line tool below.
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    PlatformServices services;
    auto host = make_facility_host(services);
    const Json db = DATABASE_URL;
    if (auto loaded = invoke(*host, "plugin:sql|load", { { "db", db } }); !loaded) {
        std::cerr << "load failed: " << loaded.error().message() << "\n";
        return 1;
    }
    for (int i = 0; i < TASKS; ++i) {
        auto inserted = invoke(*host, "plugin:sql|execute",
            { { "db", db }, { "query", "INSERT INTO tasks (id, prompt) VALUES ($1, $2)" },
              { "values", { "t" + std::to_string(i), "prompt number " + std::to_string(i) } } });
        if (!inserted) {
            std::cerr << "insert failed: " << inserted.error().message() << "\n";
            return 1;
        }
    }

    auto database = home / ".config" / APP_IDENTIFIER / DATABASE_FILE_NAME;
    auto script = home / "queries.sql";
    {
        // The block closes the stream, so the whole script is on disk before sqlite3 reads it. It
        // asks for the same ids in the same order as the facility run.
        std::ofstream out(script);
        out << ".mode json\n";
        for (int i = 0; i < SELECTS; ++i)
            out << "SELECT * FROM tasks WHERE id = 't" << i % TASKS << "';\n";
    }
    std::string command = "sqlite3 -batch '" + database.native() + "' < '" + script.native() + "' > /dev/null";
    // Checked ahead of the timed runs, so a missing tool gets its own message.
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        std::cerr << "the sqlite3 command-line tool is not installed\n";
        return 1;
    }

    std::vector<double> facility_ms, cli_ms;
    size_t answer_bytes = 0;
    // Times one batch of selects through the host. The time is recorded only when every answer
    // passed the check, which is part of the measured work.
    auto facility_run = [&]() -> bool {
        auto started = Clock::now();
        for (int i = 0; i < SELECTS; ++i) {
            auto rows = invoke(*host, "plugin:sql|select",
                { { "db", db }, { "query", "SELECT * FROM tasks WHERE id = $1" }, { "values", { "t" + std::to_string(i % TASKS) } } });
            // The rows come as the JSON text the page reads: one row, one object.
            std::string_view text = rows ? answered_json_text(*rows) : std::string_view();
            // Exactly one row is expected: an empty result "[]" fails the first test, and a second
            // row would show up as "},{".
            if (!text.starts_with("[{") || text.find("},{") != std::string_view::npos) {
                std::cerr << "select failed\n";
                return false;
            }
            answer_bytes += text.size();
        }
        facility_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        return true;
    };
    // Runs the whole script in one sqlite3 process, so shell and process start count once per
    // batch, not once per select.
    auto cli_run = [&]() -> bool {
        auto started = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::cerr << "sqlite3 failed\n";
            return false;
        }
        cli_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        return true;
    };
    for (int run = 0; run < RUNS; ++run) {
        // Even runs start with the facility, odd ones with the tool, so a drift in machine speed
        // does not always favour the same side. A failure in the first half skips the second.
        bool ran = run % 2 == 0 ? facility_run() && cli_run() : cli_run() && facility_run();
        if (!ran)
            return 1;
    }
    // The host goes before the folder that holds its database is removed. A failed removal is
    // ignored, as the measurements are already taken.
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);

    std::vector<double> ratios;
    // Both lists gain one entry per completed pair, so equal indexes belong to the same pair.
    // Dividing within a pair cancels slowness that hit both halves.
    for (size_t run = 0; run < facility_ms.size(); ++run)
        ratios.push_back(facility_ms[run] / cli_ms[run]);
    // The total covers all runs, so it is divided by 7 * 1000 selects; the division drops any
    // fraction.
    std::printf("selects per run: %d, alternating pairs: %d, answer size: %zu bytes per select; median (lowest–highest)\n", SELECTS, RUNS,
        answer_bytes / (RUNS * SELECTS));
    // Milliseconds per batch become microseconds per select: a median of 25 ms is 25 * 1000 / 1000
    // = 25 us.
    std::printf("SQL facility round trips: %s (%.1f us per select)\n", spread(facility_ms).c_str(), median(facility_ms) * 1000 / SELECTS);
    std::printf("sqlite3 command-line tool: %s (%.1f us per select, process start included)\n", spread(cli_ms).c_str(),
        median(cli_ms) * 1000 / SELECTS);
    // Above 1 the facility took longer than the tool. This is the median of the ratios, which can
    // differ from the ratio of the two medians above.
    std::printf("ratio facility / sqlite3: %s\n", spread(ratios, "").c_str());
    return 0;
}
