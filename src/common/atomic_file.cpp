/*
 * Replaces a file by filling a temporary one and renaming it over the target. The three public
 * functions share write_then_rename and differ in who names the temporary file, whether a failure
 * removes it, how its mode is set and how the error is worded. An Outcome carries the failed step
 * and its errno up to them, so later system calls cannot blur the reason.
 */
#include "common/atomic_file.h"

#include "common/paths.h"
#include "common/stale_temporaries.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumendesk {

namespace {

// Write stands for each step before the rename: open, fchmod, write, fsync and close.
enum class Step { Done, Write, Rename };

struct Outcome {
    Step failed = Step::Done;
    int error = 0;
};

// How the temporary file's mode is set: as open() sets it for a new file
// (less the umask), or exactly, also for a leftover of an earlier crash.
enum class ModeRule { OnCreate, Exact };

Outcome write_then_rename(const std::filesystem::path& target, std::string_view bytes,
                          const std::filesystem::path& temporary, mode_t mode, ModeRule rule)
{
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, instead of
    // truncating the file it points to.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return { Step::Write, errno };
    // The flush comes before the rename; otherwise a crash could leave the target's name on
    // contents that never reached the disk.
    if ((rule == ModeRule::Exact && ::fchmod(fd, mode) != 0) || !write_all(fd, bytes) || ::fsync(fd) != 0) {
        // close may overwrite errno, so the reason is kept first.
        int saved = errno;
        ::close(fd);
        return { Step::Write, saved };
    }
    if (::close(fd) != 0)
        return { Step::Write, errno };
    // rename works within one file system only, so a caller's own temporary path must lie on the
    // target's.
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return { Step::Rename, errno };
    return {};
}

std::filesystem::path temporary_beside(const std::filesystem::path& target)
{
    return target.parent_path() / process_temporary_name(target.filename().native());
}

// A temporary file of our own naming is not left behind: no one else would
// reuse it, and the name is this process's until it ends.
Outcome write_beside_then_rename(const std::filesystem::path& target, std::string_view bytes, mode_t mode, ModeRule rule,
                                 std::filesystem::path& temporary)
{
    // Set before anything can fail, because the callers put this path into their messages.
    temporary = temporary_beside(target);
    Outcome outcome = write_then_rename(target, bytes, temporary, mode, rule);
    if (outcome.failed != Step::Done)
        ::unlink(temporary.c_str());
    return outcome;
}

} // namespace

VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                             const std::filesystem::path& temporary, mode_t mode)
{
    Outcome outcome = write_then_rename(target, bytes, temporary, mode, ModeRule::OnCreate);
    if (outcome.failed == Step::Write)
        return Error("Failed to write " + path_text(temporary) + ": " + std::strerror(outcome.error));
    if (outcome.failed == Step::Rename)
        return Error("Failed to rename " + path_text(temporary) + " to " + path_text(target) + ": " + std::strerror(outcome.error));
    return {};
}

VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    std::filesystem::path temporary;
    Outcome outcome = write_beside_then_rename(target, bytes, mode, ModeRule::OnCreate, temporary);
    if (outcome.failed == Step::Write)
        return Error("Failed to write " + path_text(temporary) + ": " + std::strerror(outcome.error));
    if (outcome.failed == Step::Rename)
        return Error("Failed to rename " + path_text(temporary) + " to " + path_text(target) + ": " + std::strerror(outcome.error));
    return {};
}

std::error_code replace_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    std::filesystem::path temporary;
    Outcome outcome = write_beside_then_rename(target, bytes, mode, ModeRule::Exact, temporary);
    if (outcome.failed == Step::Done)
        return {};
    return std::error_code(outcome.error, std::generic_category());
}

} // namespace lumendesk
