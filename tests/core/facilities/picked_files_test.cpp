/*
 * Checks how files the user picked are remembered and later copied on request. The first two tests
 * drive PickedFiles and ChosenPaths directly through a clock that reads a local variable, so
 * expiry is reached by moving that variable instead of sleeping. The fixture tests go through a
 * FacilityHost that holds a pointer to the fixture's picks: SetUp writes and records a source
 * file, args_for describes it by name, size and time, and copy sends the command. A file has to
 * exist before it is recorded, and its time has to be read after its last write.
 */
#include "facilities/facility_host.h"
#include "facilities/picked_files.h"
#include "facility_calls.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <set>

using namespace lumendesk;
using lumendesk::testing::error_text;
using lumendesk::testing::invoke_and_wait;
using lumendesk::testing::read_file;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Cuts the file's time down to whole milliseconds: 5 s and 678900000 ns give 5678. The seconds are
// widened to 64 bits before the multiplication, so a narrower time_t cannot overflow.
std::int64_t mtime_ms(const fs::path& file)
{
    struct stat info {};
    ::stat(file.c_str(), &info);
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Sets access and modification time together, in whole seconds, so the millisecond part of the
// modification time becomes zero.
void set_mtime(const fs::path& file, time_t seconds)
{
    struct utimbuf times { seconds, seconds };
    ::utime(file.c_str(), &times);
}

// Gives a set because directory_iterator promises no order; subfolders are named but not entered.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// Bytes that a copy cut short or shifted would not reproduce.
std::string pattern_bytes(size_t size)
{
    std::string bytes(size, '\0');
    // The shifts and xors below turn zero into zero, so the start must not be zero. A fixed start
    // gives the same bytes on every run.
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

} // namespace

TEST(PickedFiles, KeepsTheNewestPicksForALimitedTime)
{
    TempHome home;
    auto now = PickedFiles::Clock::now();
    PickedFiles picks([&] { return now; });
    const fs::path folder = home.path();
    // The bound is <=, so this makes CAPACITY + 1 files, one more than fits, and recording them
    // all pushes out f0.
    for (size_t i = 0; i <= PickedFiles::CAPACITY; ++i)
        write_file(folder / ("f" + std::to_string(i) + ".txt"), "x");
    for (size_t i = 0; i <= PickedFiles::CAPACITY; ++i)
        ASSERT_TRUE(picks.record((folder / ("f" + std::to_string(i) + ".txt")).native()));
    // Looks a pick up as the page would, by bare name, size and time; the size is 1 because every
    // file holds just "x".
    const auto find = [&](size_t i) {
        const fs::path file = folder / ("f" + std::to_string(i) + ".txt");
        return picks.find(file.filename().native(), 1, mtime_ms(file));
    };
    EXPECT_TRUE(find(0).empty()) << "the oldest pick makes room";
    ASSERT_EQ(find(1).size(), 1u);
    EXPECT_EQ(find(1)[0].path, (folder / "f1.txt").native());

    // The clock has not moved since the first round, so this second record does not postpone the
    // expiry tested next.
    EXPECT_TRUE(picks.record((folder / "f1.txt").native()));
    EXPECT_EQ(find(1).size(), 1u) << "a file picked twice is recorded once";

    // The clock lambda captures now by reference, so this moves the time picks sees. An age of
    // exactly LIFETIME already counts as expired.
    now += PickedFiles::LIFETIME;
    EXPECT_TRUE(find(1).empty()) << "picks are forgotten after a while";

    fs::create_directory(folder / "folder");
    EXPECT_FALSE(picks.record((folder / "folder").native()));
    EXPECT_FALSE(picks.record((folder / "missing.txt").native()));
    EXPECT_FALSE(picks.record("relative.txt"));
}

TEST(ChosenPaths, KeepsRealPathsOfTheNewestChoicesForALimitedTime)
{
    TempHome home;
    auto now = ChosenPaths::Clock::now();
    ChosenPaths chosen([&] { return now; });
    // The temporary home may itself lie behind a link, so the expected paths are built from its
    // resolved form.
    const fs::path real = fs::weakly_canonical(home.path());
    fs::create_directory(real / "docs");
    fs::create_directory_symlink(real / "docs", real / "link");
    // new.json does not exist yet, as with a file about to be saved. The link in front of it is
    // still resolved, so this choice and the next become one entry.
    chosen.record(real / "link" / "new.json");
    chosen.record(real / "docs" / "new.json");
    chosen.record("relative.json");
    EXPECT_EQ(chosen.paths(), std::vector<std::string> { (real / "docs" / "new.json").native() })
        << "by the real path, once, and never a relative one";
    // docs/new.json holds one place already, so CAPACITY further choices push out exactly that one
    // and leave f0 in front.
    for (size_t i = 0; i < ChosenPaths::CAPACITY; ++i)
        chosen.record(real / ("f" + std::to_string(i)));
    EXPECT_EQ(chosen.paths().size(), ChosenPaths::CAPACITY);
    EXPECT_EQ(chosen.paths().front(), (real / "f0").native()) << "the oldest choice makes room";
    now += ChosenPaths::LIFETIME;
    EXPECT_TRUE(chosen.paths().empty());
}

class CopyPickedFileTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on the
    // source being recorded.
    void SetUp() override
    {
        fs::create_directories(picked_folder);
        fs::create_directories(target_folder);
        write_file(source, contents);
        ASSERT_TRUE(picks.record(source.native()));
    }

    Result<OrderedJson> copy(Json args) { return invoke_and_wait(*host, "plugin:fs|copy_picked_file", args); }

    // Reads the time when called, so later changes to the source are not reflected. The mode is
    // octal and travels as the plain number 384.
    Json args_for(const fs::path& to) const
    {
        return { { "name", source.filename().native() }, { "size", contents.size() }, { "lastModified", mtime_ms(source) },
                 { "toPath", to.native() }, { "mode", 0600 } };
    }

    TempHome home;
    fs::path root = fs::weakly_canonical(home.path());
    fs::path picked_folder = root / "Documents";
    fs::path target_folder = root / ".lumendesk" / "uploads";
    fs::path source = picked_folder / "big paper.pdf";
    // 3145728 + 17 = 3145745 bytes: an odd length, so a copy made in even-sized blocks has to
    // handle a short last one.
    std::string contents = pattern_bytes((3 << 20) + 17);
    // Declared before the host, which keeps its address: members are built in this order and
    // destroyed in reverse, so the picks outlive the host.
    PickedFiles picks;
    PlatformServices services;
    std::unique_ptr<FacilityHost> host = make_facility_host(services, [this] {
        FacilityHostOptions options;
        options.picked_files = &picks;
        return options;
    }());
};

TEST_F(CopyPickedFileTest, CopiesAMatchingPickWholeWithTheGivenMode)
{
    const fs::path target = target_folder / "1-abc.pdf";
    auto copied = copy(args_for(target));
    ASSERT_TRUE(copied.has_value()) << error_text(copied);
    EXPECT_EQ(read_file(target), contents);
    // The mask drops the special bits such as set-user-ID, leaving the nine permission bits to
    // compare with 0600.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The web view's File shows the time in whole seconds.
    Json seconds = args_for(target_folder / "2-def.pdf");
    // Integer division drops the milliseconds: 1234567 becomes 1234000. The pick must still be
    // found.
    seconds["lastModified"] = mtime_ms(source) / 1000 * 1000;
    copied = copy(seconds);
    ASSERT_TRUE(copied.has_value()) << error_text(copied);
    EXPECT_EQ(read_file(target_folder / "2-def.pdf"), contents);
    // Comparing the whole listing also shows that no temporary file stayed beside the copies.
    EXPECT_EQ(names_in(target_folder), (std::set<std::string> { "1-abc.pdf", "2-def.pdf" }));
}

TEST_F(CopyPickedFileTest, RefusesWhatWasNotPickedAsItIsAndWritesNothing)
{
    const fs::path target = target_folder / "kept.pdf";
    write_file(target, "the old copy");
    const std::string name = source.filename().native();
    fs::path unpicked = picked_folder / "other.pdf";
    // The same bytes as the picked file, so the size matches too and nothing but the missing pick
    // can cause the refusal.
    write_file(unpicked, contents);

    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        std::string error;
    };
    // Every row starts from arguments that would succeed. The time is moved by a full 1000 ms
    // because one merely cut to whole seconds is accepted. The missing folder and the folder as
    // target lie inside the scope, so their errors come from the copying itself.
    const Case cases[] = {
        { "another name", [](Json& a) { a["name"] = "big paper.PDF"; }, "not a picked file: big paper.PDF" },
        { "another size", [](Json& a) { a["size"] = a["size"].get<std::int64_t>() - 1; }, "not a picked file: " + name },
        { "another time", [](Json& a) { a["lastModified"] = a["lastModified"].get<std::int64_t>() + 1000; }, "not a picked file: " + name },
        { "a file never picked", [&](Json& a) {
              a["name"] = "other.pdf";
              a["lastModified"] = mtime_ms(unpicked);
          }, "not a picked file: other.pdf" },
        { "outside the scope", [](Json& a) { a["toPath"] = "/etc/lumendesk-copy.pdf"; }, "forbidden path: /etc/lumendesk-copy.pdf" },
        { "a relative target", [](Json& a) { a["toPath"] = "copy.pdf"; }, "forbidden path: copy.pdf" },
        { "no folder", [&](Json& a) { a["toPath"] = (target_folder / "missing" / "x.pdf").native(); },
          "Failed to copy " + name + " to " + (target_folder / "missing" / "x.pdf").native() + ": No such file or directory" },
        { "a folder as target", [&](Json& a) { a["toPath"] = target_folder.native(); },
          "Failed to copy " + name + " to " + target_folder.native() + ": Is a directory" },
        { "no name", [](Json& a) { a.erase("name"); }, "command plugin:fs|copy_picked_file missing required key name" },
    };
    for (const auto& row : cases) {
        Json args = args_for(target);
        row.change(args);
        EXPECT_EQ(error_text(copy(args)), row.error) << row.what;
    }
    EXPECT_EQ(read_file(target), "the old copy");
    EXPECT_EQ(names_in(target_folder), std::set<std::string> { "kept.pdf" }) << "no temporary is left behind";
    EXPECT_FALSE(fs::exists("/etc/lumendesk-copy.pdf"));
}

TEST_F(CopyPickedFileTest, AFileChangedSincePickedIsRefused)
{
    const fs::path target = target_folder / "copy.pdf";
    const Json args = args_for(target); // what the page's File still says
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        { "rewritten in place", [&] {
              std::string other = contents;
              // Flipping one bit keeps the size, so a check of the size alone would miss this
              // change.
              other[0] ^= 1;
              write_file(source, other);
              set_mtime(source, 1000000000);
          } },
        { "replaced by another file of the same size and time", [&] {
              struct stat info {};
              ::stat(source.c_str(), &info);
              const fs::path other = picked_folder / "replacement";
              write_file(other, contents);
              // Takes over the times with their nanoseconds. Name, size and modification time then
              // all match the pick, and the refusal has to rest on something else about the file.
              const struct timespec times[2] = { info.st_atim, info.st_mtim };
              ::utimensat(AT_FDCWD, other.c_str(), times, 0);
              fs::rename(other, source);
          } },
        { "removed", [&] { fs::remove(source); } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The row before has altered or replaced the source, so each row begins with a new file
        // and a new pick.
        fs::remove(source);
        write_file(source, contents);
        ASSERT_TRUE(picks.record(source.native()));
        Json now = args;
        // Read before the change, so the arguments match the pick and the refusal is "has
        // changed", not "not a picked file".
        now["lastModified"] = mtime_ms(source);
        row.change();
        EXPECT_EQ(error_text(copy(now)), "the picked file has changed: big paper.pdf");
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_TRUE(names_in(target_folder).empty());
}
