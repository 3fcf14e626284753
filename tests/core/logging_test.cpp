#include "common/clock.h"
#include "common/paths.h"
#include "logging/log.h"
#include "support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

using namespace lumendesk;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;

namespace {

class Logging : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_clock_for_testing([] {
            return TimePoint(std::chrono::seconds(1797362460) + std::chrono::milliseconds(250));
        });
    }
    void TearDown() override { reset_clock_for_testing(); }
    TempHome home;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(Logging, RecordIsOneCompactLineWithKeysInAlphabeticalOrder)
{
    write_log_event(LogLevel::Info, "DesktopApp", "setup.started", "说 \"hi\"\nnext", Json { { "b", 1 }, { "a", "x" } });
    write_log_event(LogLevel::Info, "DesktopSidecar", "sidecar.spawned", "no data");
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(read_file(home.data() / "logs" / "app.log"),
        "{\"data\":{\"a\":\"x\",\"b\":1},\"event\":\"setup.started\",\"level\":\"info\",\"message\":\"说 \\\"hi\\\"\\nnext\","
        "\"module\":\"DesktopApp\",\"pid\":" + pid + ",\"timestamp\":\"2026-12-15T19:21:00.250+00:00\"}\n"
        "{\"data\":null,\"event\":\"sidecar.spawned\",\"level\":\"info\",\"message\":\"no data\","
        "\"module\":\"DesktopSidecar\",\"pid\":" + pid + ",\"timestamp\":\"2026-12-15T19:21:00.250+00:00\"}\n");
    struct stat info {};
    ASSERT_EQ(stat((home.data() / "logs" / "app.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Logging, EachLevelHasItsFile)
{
    const std::pair<LogLevel, const char*> rows[] = {
        { LogLevel::Debug, "debug.log" }, { LogLevel::Info, "app.log" }, { LogLevel::Warn, "warn.log" },
        { LogLevel::Error, "error.log" }, { LogLevel::Crash, "crash.log" },
    };
    for (auto [level, file] : rows) {
        write_log_event(level, "DesktopApp", "e", "m");
        auto record = nlohmann::json::parse(read_file(home.data() / "logs" / file));
        EXPECT_EQ(record["level"], std::string(log_level_name(level)));
    }
}

TEST_F(Logging, ManifestListsExistingLevelFilesButNeverDebug)
{
    write_log_event(LogLevel::Debug, "DesktopApp", "e", "m");
    write_log_event(LogLevel::Info, "DesktopApp", "e", "m");
    write_log_event(LogLevel::Error, "DesktopApp", "e", "m");
    write_log_manifest();
    auto logs = (home.data() / "logs").string();
    auto size = [&](const char* name) { return std::to_string(std::filesystem::file_size(home.data() / "logs" / name)); };
    EXPECT_EQ(read_file(home.data() / "logs" / "manifest.json"),
        "{\n"
        "  \"config\": {\n"
        "    \"debugEnabled\": true,\n"
        "    \"format\": \"json\"\n"
        "  },\n"
        "  \"files\": {\n"
        "    \"app.log\": {\n"
        "      \"path\": \"" + logs + "/app.log\",\n"
        "      \"sizeBytes\": " + size("app.log") + "\n"
        "    },\n"
        "    \"error.log\": {\n"
        "      \"path\": \"" + logs + "/error.log\",\n"
        "      \"sizeBytes\": " + size("error.log") + "\n"
        "    }\n"
        "  },\n"
        "  \"logDir\": \"" + logs + "\",\n"
        "  \"updatedAt\": \"2026-12-15T19:21:00.250+00:00\",\n"
        "  \"version\": 1\n"
        "}");
}

TEST_F(Logging, ConcurrentWritersNeverInterleaveLinesOrManifests)
{
    constexpr int PER_THREAD = 400;
    std::string long_message(3000, 'x');
    auto writer = [&](const char* module) {
        for (int i = 0; i < PER_THREAD; ++i) {
            write_log_event(LogLevel::Info, module, "load.test", long_message, Json { { "i", i } });
            if (i % 20 == 0)
                write_log_manifest();
        }
    };
    std::thread first(writer, "ApiSidecarStdout");
    std::thread second(writer, "DesktopApp");
    first.join();
    second.join();
    auto lines = lines_of(read_file(home.data() / "logs" / "app.log"));
    ASSERT_EQ(lines.size(), 2u * PER_THREAD);
    for (const auto& line : lines) {
        auto record = nlohmann::json::parse(line);
        EXPECT_EQ(record["message"], long_message);
    }
    EXPECT_NO_THROW(nlohmann::json::parse(read_file(home.data() / "logs" / "manifest.json")));
    for (const auto& entry : std::filesystem::directory_iterator(home.data() / "logs"))
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::HasSubstr(".tmp")));
}

TEST_F(Logging, ARecordCutShortByAFullDiskLeavesOnlyWholeLines)
{
    write_log_event(LogLevel::Info, "DesktopApp", "before", "kept");
    // The disk fills up part-way through the next two records: the first
    // half of each line reaches the file, then the write fails.
    int failures = 2;
    set_log_record_writer_for_testing([&failures](int fd, std::string_view line) {
        if (failures == 0)
            return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        --failures;
        EXPECT_EQ(::write(fd, line.data(), line.size() / 2), static_cast<ssize_t>(line.size() / 2));
        errno = ENOSPC;
        return false;
    });
    ::testing::internal::CaptureStderr();
    write_log_event(LogLevel::Info, "DesktopApp", "cut", "first lost");
    write_log_event(LogLevel::Info, "DesktopApp", "cut", "second lost");
    write_log_event(LogLevel::Info, "DesktopApp", "after", "kept");
    std::string stderr_text = ::testing::internal::GetCapturedStderr();
    set_log_record_writer_for_testing({});

    std::vector<std::string> events;
    for (const auto& line : lines_of(read_file(home.data() / "logs" / "app.log")))
        events.push_back(nlohmann::json::parse(line)["event"]);
    EXPECT_EQ(events, (std::vector<std::string> { "before", "after" }));
    EXPECT_EQ(stderr_text,
        "[Log] A record for app.log could not be written whole (No space left on device) and was left out; later failures are not reported\n");
}

TEST(PrivateTempFolder, IsCreatedPrivateAndRefusesAPlantedLink)
{
    TempHome temp_root;
    const char* old_tmp = std::getenv("TMPDIR");
    std::string saved_tmp = old_tmp ? old_tmp : "";
    setenv("TMPDIR", temp_root.path().c_str(), 1);
    auto private_dir = temp_root.path() / ("lumendesk-" + std::to_string(getuid()));

    auto made = user_temp_dir();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made.value(), private_dir);
    struct stat info {};
    ASSERT_EQ(lstat(private_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::filesystem::remove(private_dir);
    std::filesystem::create_directory(temp_root.path() / "elsewhere");
    std::filesystem::create_directory_symlink(temp_root.path() / "elsewhere", private_dir);
    EXPECT_FALSE(user_temp_dir().has_value());

    if (old_tmp) setenv("TMPDIR", saved_tmp.c_str(), 1); else unsetenv("TMPDIR");
}
