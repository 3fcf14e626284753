/*
 * Finds the processes that listen on a TCP port and kills them with their descendants, working
 * from /proc and pidfds. A sweep reads the inodes of the listening sockets, takes a snapshot of
 * the running processes, maps the inodes to the pids that hold them, and judges each holder before
 * killing its tree. The snapshot must be complete before the first kill, because its start times
 * later show whether a pid still names the same process. An exception ends the sweep silently, and
 * a fixed pause follows either way.
 */
#include "sidecar/port_sweep.h"

#include "platform/pidfd.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumendesk {

namespace {

constexpr auto PAUSE_AFTER_SWEEP = std::chrono::milliseconds(500);
constexpr std::string_view TCP_LISTEN_STATE = "0A";

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    unsigned long long start_time = 0; // distinguishes a recycled pid
    // Stays empty when the status file could not be read or parsed; refusal() then spares the
    // process.
    std::optional<uid_t> real_uid;
};

// Splits on runs of whitespace, so the column padding in /proc tables yields no empty fields.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// The whole text must be a number: "12a", an empty text and a value too large for Number all give
// none. all_pids() relies on this to skip the entries of /proc that are not processes.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, int base = 10)
{
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Socket inodes of the TCP listeners on exactly `port` (IPv4 and IPv6).
std::vector<unsigned long> listening_sockets(std::uint16_t port)
{
    std::vector<unsigned long> inodes;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // column titles
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            auto fields = fields_of(line);
            // The inode is read from index 9, so a row needs at least ten fields.
            if (fields.size() < 10 || fields[3] != TCP_LISTEN_STATE)
                continue;
            const std::string& local = fields[1];
            auto colon = local.rfind(':');
            if (colon == std::string::npos)
                continue;
            // The port is written in hexadecimal: "0100007F:1F90" gives 0x1F90, which is 8080.
            auto local_port = parse_number<unsigned>(std::string_view(local).substr(colon + 1), 16);
            auto inode = parse_number<unsigned long>(fields[9]);
            if (local_port && *local_port == port && inode && *inode != 0)
                inodes.push_back(*inode);
        }
    }
    return inodes;
}

// Reads one process from /proc; none when it has ended or its stat line does not parse. An
// unreadable uid does not fail the call, it only leaves real_uid empty.
std::optional<ProcessInfo> read_process(pid_t pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat))
        return std::nullopt;
    // The command name may hold spaces and parentheses: fields start after
    // the last ')'. After it: state(3) ppid(4) ... starttime(22).
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    auto fields = fields_of(stat.substr(close + 1));
    // Index 0 is now field 3 of the stat line, so field n sits at n - 3: the parent (4) at 1 and
    // the start time (22) at 19.
    if (fields.size() < 20)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    auto parent = parse_number<pid_t>(fields[1]);
    auto start = parse_number<unsigned long long>(fields[19]);
    if (!parent || !start)
        return std::nullopt;
    info.parent = *parent;
    info.start_time = *start;

    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        // The line lists the real, effective, saved and filesystem uid in that order; only the
        // first is kept.
        auto uids = fields_of(line.substr(4));
        if (!uids.empty())
            info.real_uid = parse_number<uid_t>(uids[0]);
        break;
    }
    return info;
}

// Gives an empty list when /proc cannot be opened; the sweep then finds no holders and kills
// nothing.
std::vector<pid_t> all_pids()
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (dirent* entry = ::readdir(proc)) {
        if (auto pid = parse_number<pid_t>(entry->d_name))
            pids.push_back(*pid);
    }
    ::closedir(proc);
    return pids;
}

// For every wanted socket inode, the processes holding a descriptor of it.
// Processes whose descriptors we may not read are not seen.
std::map<unsigned long, std::vector<pid_t>> socket_holders(const std::vector<pid_t>& pids, const std::set<unsigned long>& inodes)
{
    std::map<unsigned long, std::vector<pid_t>> holders;
    for (pid_t pid : pids) {
        std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = ::opendir(folder.c_str());
        if (!fds)
            continue;
        std::set<unsigned long> seen;
        while (dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[64];
            // readlinkat writes no terminating zero, so the view below is built from the returned
            // length.
            ssize_t length = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target - 1);
            if (length <= 0)
                continue;
            std::string_view link(target, static_cast<size_t>(length));
            constexpr std::string_view PREFIX = "socket:[";
            if (link.substr(0, PREFIX.size()) != PREFIX || link.back() != ']')
                continue;
            // "socket:[48213]" has 14 characters; without the 8 of the prefix and the closing
            // bracket, the 5 digits remain.
            auto inode = parse_number<unsigned long>(link.substr(PREFIX.size(), link.size() - PREFIX.size() - 1));
            // A process may hold one socket through several descriptors; `seen` lists it once per
            // inode.
            if (inode && inodes.count(*inode) && seen.insert(*inode).second)
                holders[*inode].push_back(pid);
        }
        ::closedir(fds);
    }
    return holders;
}

// Follows the parent links upwards from our parent until pid 0 or a process that cannot be read.
// The insert check also ends the walk at a pid met before, so recycled pids cannot make it loop
// forever.
std::set<pid_t> ancestors_of_self()
{
    std::set<pid_t> ancestors;
    pid_t current = ::getppid();
    while (current > 0 && ancestors.insert(current).second) {
        auto info = read_process(current);
        if (!info)
            break;
        current = info->parent;
    }
    return ancestors;
}

// One sweep of one port. run() fills m_processes and m_ancestors before the first holder is
// judged, since refusal() and tree_of() read them.
class Sweep {
public:
    explicit Sweep(std::uint16_t port) : m_port(port) {}

    void run()
    {
        auto inodes = listening_sockets(m_port);
        if (inodes.empty())
            return;
        auto pids = all_pids();
        for (pid_t pid : pids) {
            if (auto info = read_process(pid))
                m_processes[pid] = *info;
        }
        auto holders = socket_holders(pids, std::set<unsigned long>(inodes.begin(), inodes.end()));
        m_ancestors = ancestors_of_self();
        // One pass per listener, even when two of them (IPv4 and IPv6) are
        // held by the same process.
        for (unsigned long inode : inodes) {
            auto found = holders.find(inode);
            if (found == holders.end()) {
                std::cerr << "[API] Leaving listener on port " << m_port
                          << " alone: its process cannot be inspected (another user's?)" << std::endl;
                continue;
            }
            for (pid_t pid : found->second)
                handle_holder(pid);
        }
    }

private:
    // Why a process must not be killed; none when it may be.
    std::optional<std::string> refusal(pid_t pid) const
    {
        if (pid == 1)
            return "it is the init process";
        if (pid == ::getpid())
            return "it is this program";
        if (m_ancestors.count(pid))
            return "it started this program";
        auto found = m_processes.find(pid);
        // Covers both a process missing from the snapshot and one whose uid could not be read:
        // without a known owner it is left alone.
        if (found == m_processes.end() || !found->second.real_uid)
            return "its owner cannot be determined";
        // This holds for root too: run as root, the sweep kills only processes whose real uid is
        // root's.
        if (*found->second.real_uid != ::getuid())
            return "it belongs to another user";
        return std::nullopt;
    }

    // When the holder itself is refused, its children are not visited through it either. A process
    // holding two listeners comes here twice; a repeated SIGKILL changes nothing.
    void handle_holder(pid_t pid)
    {
        if (auto reason = refusal(pid)) {
            std::cerr << "[API] Leaving process on port " << m_port << " alone: PID " << pid << " (" << *reason << ")" << std::endl;
            return;
        }
        std::cout << "[API] Killing existing process on port " << m_port << ": PID " << pid << std::endl;
        kill_tree(pid);
    }

    // Lists the root and its descendants as of the snapshot, parents before children. The vector
    // is also the work queue: it grows while the loop walks it by index. If 10 started 11 and 12,
    // and 11 started 13, the result is 10, 11, 12, 13. `visited` keeps inconsistent parent links
    // from causing an endless loop.
    std::vector<pid_t> tree_of(pid_t root) const
    {
        std::multimap<pid_t, pid_t> children;
        for (const auto& [pid, info] : m_processes)
            children.emplace(info.parent, pid);
        std::vector<pid_t> tree { root };
        std::set<pid_t> visited { root };
        for (size_t i = 0; i < tree.size(); ++i) {
            auto [begin, end] = children.equal_range(tree[i]);
            for (auto it = begin; it != end; ++it) {
                if (visited.insert(it->second).second)
                    tree.push_back(it->second);
            }
        }
        return tree;
    }

    void kill_tree(pid_t root)
    {
        // Take hold of every member first (a pidfd pins the process), then
        // signal: killing the root first must not let a child's pid be
        // recycled before we reach it.
        std::vector<int> pidfds;
        for (pid_t pid : tree_of(root)) {
            // Members are judged one by one, as a descendant may run under another user. Skipping
            // one does not skip its own children, which are already in the list.
            if (refusal(pid))
                continue;
            int pidfd = open_pidfd(pid);
            if (pidfd < 0)
                continue;
            // The pid may have been recycled since the scan.
            auto now = read_process(pid);
            // The order matters: with the pidfd already open, an equal start time proves that it
            // refers to the process from the snapshot. Reading the time first would leave a gap in
            // which the pid could change hands. at() finds its entry because refusal() turned away
            // pids outside the snapshot.
            if (!now || now->start_time != m_processes.at(pid).start_time) {
                ::close(pidfd);
                continue;
            }
            pidfds.push_back(pidfd);
        }
        for (int pidfd : pidfds) {
            signal_pidfd(pidfd, SIGKILL);
            ::close(pidfd);
        }
    }

    std::uint16_t m_port;
    std::map<pid_t, ProcessInfo> m_processes;
    std::set<pid_t> m_ancestors;
};

class LinuxPortSweeper final : public PortSweeper {
public:
    void kill_process_on_port(std::uint16_t port) override
    {
        try {
            Sweep(port).run();
        } catch (...) {
            // The sweep is best effort; the launch goes on either way.
        }
        // Signalling does not wait for the targets to exit, so the port can stay taken for a
        // moment. The pause also runs when nothing was killed, so each call blocks its thread for
        // at least half a second.
        std::this_thread::sleep_for(PAUSE_AFTER_SWEEP);
    }
};

} // namespace

std::unique_ptr<PortSweeper> make_port_sweeper()
{
    return std::make_unique<LinuxPortSweeper>();
}

} // namespace lumendesk
