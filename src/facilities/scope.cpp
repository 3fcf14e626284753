/*
 * Decides whether a path, a web address, a link or a program may be used, by comparing it with the
 * allow and deny entries of a scope. A matching deny entry wins over a matching allow entry, and
 * what nothing allows is refused. For paths, the patterns are compiled when the FsScope is built,
 * and each request is resolved to its real path before it is matched. For file operations run()
 * then opens the folder and hands it to the operation, starting again when the path changed
 * meanwhile. The other checks work on text alone.
 */
#include "facilities/scope.h"

#include "common/beneath.h"
#include "common/paths.h"
#include "common/text_case.h"
#include "http_client/curl_handles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

namespace lumendesk {

namespace {

bool has_control_character(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The folder with its symlinks resolved as far as it exists.
fs::path real_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : real;
}

// Null means the name is unknown, while a pointer to an empty optional means the folder could not
// be found on this system; compile() gives no pattern in both cases.
const std::optional<fs::path>* variable_folder(const PathVariables& variables, std::string_view name)
{
    if (name == "HOME")
        return &variables.home;
    if (name == "TEMP")
        return &variables.temp;
    if (name == "DOWNLOAD")
        return &variables.download;
    if (name == "DESKTOP")
        return &variables.desktop;
    if (name == "DOCUMENT")
        return &variables.document;
    return nullptr;
}

const std::string* entry_text(const Json& entry, const char* key)
{
    if (entry.is_string())
        return entry.get_ptr<const std::string*>();
    if (entry.is_object()) {
        auto found = entry.find(key);
        if (found != entry.end() && found->is_string())
            return found->get_ptr<const std::string*>();
    }
    return nullptr;
}

long default_port(std::string_view scheme)
{
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return 0;
}

// Any allow entry admits, no deny entry refuses.
bool scope_admits(const ScopeSet& scope, const std::function<bool(const Json&)>& matches)
{
    bool allowed = std::any_of(scope.allow.begin(), scope.allow.end(), matches);
    return allowed && std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

} // namespace

PathVariables PathVariables::current()
{
    PathVariables variables;
    variables.home = home_dir();
    variables.temp = temp_dir();
    variables.download = downloads_dir();
    variables.desktop = desktop_dir();
    variables.document = documents_dir();
    return variables;
}

FsScope::FsScope(const ScopeSet& scope, const PathVariables& variables)
{
    for (const auto& entry : scope.allow) {
        if (auto pattern = compile(entry, variables))
            m_allow.push_back(std::move(*pattern));
    }
    for (const auto& entry : scope.deny) {
        if (auto pattern = compile(entry, variables))
            m_deny.push_back(std::move(*pattern));
    }
    for (const auto* folder : { &variables.home, &variables.temp, &variables.download, &variables.desktop, &variables.document }) {
        if (*folder)
            m_roots.push_back(real_folder(**folder));
    }
    for (const std::string& path : scope.exact) {
        if (path.empty() || path.front() != '/')
            continue;
        // Bypasses compile(), so a "*" or "$" in such a path stands for itself.
        m_allow.push_back({ { Token::Kind::Literal, path } });
    }
}

std::optional<FsScope::Pattern> FsScope::compile(const Json& entry, const PathVariables& variables)
{
    const std::string* text = entry_text(entry, "path");
    if (!text || text->empty())
        return std::nullopt;
    std::string_view rest = *text;
    Pattern pattern;
    if (rest.front() == '$') {
        size_t end = 1;
        while (end < rest.size() && (std::isupper(static_cast<unsigned char>(rest[end])) || rest[end] == '_'))
            ++end;
        const auto* folder = variable_folder(variables, rest.substr(1, end - 1));
        if (!folder || !*folder)
            return std::nullopt;
        // Requests are matched by their real path, so the variable must stand for the real folder
        // too; otherwise a home reached through a symlink would not match.
        std::string base = real_folder(**folder).native();
        rest.remove_prefix(end);
        // A base of "/" followed by "/x" would give "//x", which no cleaned path contains.
        if (!base.empty() && base.back() == '/' && !rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        pattern.push_back({ Token::Kind::Literal, base });
    } else if (rest.front() != '/') {
        return std::nullopt;
    }
    std::string literal;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '*') {
            literal.push_back(rest[i]);
            continue;
        }
        if (!literal.empty())
            pattern.push_back({ Token::Kind::Literal, std::move(literal) });
        literal.clear();
        bool glob_star = i + 1 < rest.size() && rest[i + 1] == '*';
        pattern.push_back({ glob_star ? Token::Kind::GlobStar : Token::Kind::Star, {} });
        if (glob_star)
            ++i;
    }
    if (!literal.empty())
        pattern.push_back({ Token::Kind::Literal, std::move(literal) });
    return pattern;
}

// Tries the tokens from left to right and backtracks: a wildcard offers ever longer stretches
// until the rest of the pattern fits. The whole path must be used up, so a pattern that fits only
// its beginning does not count. `position` does not pass the end, since a literal moves it on only
// after it was found there.
bool FsScope::matches(const Pattern& pattern, std::string_view path)
{
    std::function<bool(size_t, size_t)> match = [&](size_t token, size_t position) -> bool {
        if (token == pattern.size())
            return position == path.size();
        const Token& current = pattern[token];
        switch (current.kind) {
        case Token::Kind::Literal:
            return path.compare(position, current.text.size(), current.text) == 0
                && match(token + 1, position + current.text.size());
        case Token::Kind::Star:
            for (size_t end = position;; ++end) {
                if (match(token + 1, end))
                    return true;
                if (end == path.size() || path[end] == '/')
                    return false;
            }
        case Token::Kind::GlobStar:
            for (size_t end = position; end <= path.size(); ++end) {
                if (match(token + 1, end))
                    return true;
            }
            return false;
        }
        return false;
    };
    return match(0, 0);
}

Error FsScope::forbidden(std::string_view path)
{
    return Error("forbidden path: " + std::string(path));
}

namespace {

constexpr int MAX_LINKS = 40;
constexpr int MAX_ATTEMPTS = 8;

void push_front_components(std::deque<std::string>& pending, std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// Follows the links of an absolute, lexically normal path the way the
// kernel would, dangling ones included, so the answer names the entry that
// an operation would reach (or create). What does not exist is taken as
// written. Answers 0 or an errno.
int real_path_of(const fs::path& path, FinalComponent final, fs::path& out)
{
    std::deque<std::string> pending;
    push_front_components(pending, path.native());
    fs::path real = "/";
    bool missing = false;
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            // Comes from a link's target, as the path itself is already normal. The links leading
            // to `real` have been followed, so its textual parent is its true parent; the parent
            // of "/" is "/".
            real = real.parent_path();
            continue;
        }
        // Checked here because below a missing folder the system is no longer asked and could not
        // report it.
        if (part.size() > NAME_MAX)
            return ENAMETOOLONG;
        fs::path candidate = real / part;
        if (candidate.native().size() >= PATH_MAX)
            return ENAMETOOLONG;
        if (missing) {
            real = std::move(candidate);
            continue;
        }
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            missing = true;
            real = std::move(candidate);
            continue;
        }
        bool last = pending.empty();
        // A link in the middle is followed in either mode, as the kernel does; only the last part
        // depends on `final`, so that NoFollow can name the link itself.
        if (S_ISLNK(info.st_mode) && (!last || final == FinalComponent::Follow)) {
            // Ends loops: with "a" pointing to "b" and "b" to "a", the 41st link gives ELOOP.
            if (++links > MAX_LINKS)
                return ELOOP;
            std::string target(PATH_MAX, '\0');
            ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
            if (length < 0)
                return errno;
            // readlink() cuts a long target without telling, so a full buffer may hold only part
            // of it.
            if (static_cast<size_t>(length) >= target.size())
                return ENAMETOOLONG;
            target.resize(static_cast<size_t>(length));
            // An absolute target starts over from the root. A relative one goes on from the link's
            // folder, which `real` still is: "/a/l" pointing to "../b" gives "/b".
            if (!target.empty() && target.front() == '/')
                real = "/";
            push_front_components(pending, target);
            continue;
        }
        if (!last && !S_ISDIR(info.st_mode))
            return ENOTDIR;
        real = std::move(candidate);
    }
    out = std::move(real);
    return 0;
}

// The folder a pattern's matches lie in: its literal start up to the last
// "/" before a wildcard, or the parent of an exact path.
fs::path pattern_root(const std::string& literal, bool exact)
{
    if (exact)
        return fs::path(literal).lexically_normal().parent_path();
    // "/srv/da" in front of a wildcard gives "/srv/", because the last piece may be only the start
    // of a name.
    size_t slash = literal.rfind('/');
    return fs::path(literal.substr(0, slash == std::string::npos ? 0 : slash + 1)).lexically_normal();
}

} // namespace

// Asks the deny patterns first, then answers the first allow pattern that fits; open_scoped()
// derives its root folder from it. The pointer refers into this FsScope.
const FsScope::Pattern* FsScope::admitting(std::string_view path) const
{
    if (std::any_of(m_deny.begin(), m_deny.end(), [&](const Pattern& p) { return matches(p, path); }))
        return nullptr;
    for (const auto& pattern : m_allow) {
        if (matches(pattern, path))
            return &pattern;
    }
    return nullptr;
}

// Answers 0 with the real path in `real`, an errno, or REFUSED. The scope is asked about the
// resolved path, so a followed link that leads out of an allowed folder is refused unless its
// target is admitted too.
int FsScope::resolve(std::string_view text, FinalComponent final, fs::path& real) const
{
    // A null byte would end the text early in the system calls, which would then see another path
    // than the scope did.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos)
        return REFUSED;
    fs::path path = fs::path(std::string(text)).lexically_normal();
    // "/a/b/" keeps its last slash in normal form; taking the parent gives "/a/b". "/" has no
    // relative part and is left alone.
    if (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    if (int error = real_path_of(path, final, real); error != 0) {
        // Inside the scope the user learns the system's reason; outside it
        // the refusal says no more than that.
        return admitting(path.native()) ? error : REFUSED;
    }
    return admitting(real.native()) ? 0 : REFUSED;
}

Result<fs::path> FsScope::check(std::string_view text, FinalComponent final) const
{
    fs::path real;
    int outcome = resolve(text, final, real);
    if (outcome == REFUSED)
        return forbidden(text);
    if (outcome != 0)
        return Error("Failed to resolve " + std::string(text) + ": " + std::strerror(outcome));
    return real;
}

int FsScope::open_scoped(std::string_view text, FinalComponent final, ScopedPath& out) const
{
    if (int outcome = resolve(text, final, out.real); outcome != 0)
        return outcome;
    const Pattern* pattern = admitting(out.real.native());
    if (!pattern)
        return REFUSED;
    const Token& first = pattern->front();
    fs::path root = first.kind == Token::Kind::Literal ? pattern_root(first.text, pattern->size() == 1) : fs::path("/");
    fs::path relative = out.real.lexically_relative(root);
    // The path is the root itself or lies outside it, so its own parent serves as root.
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        root = out.real.parent_path();
        relative = out.real.filename();
    }
    out.relative = relative.native();
    if (out.relative.empty() || out.relative == ".") {
        // Only "/" itself: its "folder" is the folder itself.
        out.relative.clear();
        int fd = beneath::open_real_folder("/");
        if (fd < 0)
            return -fd;
        out.root = UniqueFd(fd);
        out.folder = UniqueFd(::dup(fd));
        out.name = ".";
        return 0;
    }
    int fd = beneath::open_real_folder(root);
    if (fd < 0)
        return -fd;
    out.root = UniqueFd(fd);
    beneath::Parent parent;
    int opened = beneath::open_parent(out.root.get(), out.relative, parent);
    // A missing parent folder still counts as success and is left to the operation, which must not
    // rely on the parent existing.
    if (opened < 0 && opened != -ENOENT)
        return -opened;
    out.folder = std::move(parent.folder);
    size_t slash = out.relative.rfind('/');
    out.name = slash == std::string::npos ? out.relative : out.relative.substr(slash + 1);
    return 0;
}

// Runs `operation` on a freshly resolved and opened path, at most eight times. ELOOP and EXDEV
// lead to a new attempt whether they come from the resolving or from the operation, so the
// operation must be repeatable after answering one of them. After the last attempt that errno is
// the result.
int FsScope::run(std::string_view text, FinalComponent final, const std::function<int(ScopedPath&)>& operation) const
{
    int outcome = ELOOP;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        ScopedPath path;
        outcome = open_scoped(text, final, path);
        if (outcome == 0)
            outcome = operation(path);
        // A link where the resolution saw none: the path changed under us.
        if (outcome != ELOOP && outcome != EXDEV)
            return outcome;
    }
    return outcome;
}

bool FsScope::is_variable_root(const fs::path& real_path) const
{
    return std::find(m_roots.begin(), m_roots.end(), real_path) != m_roots.end();
}

// Splits an address into lower-case scheme and host, a port and a decoded path, so that different
// spellings of one address compare alike. Control characters and spaces are refused before curl
// sees them.
Result<UrlParts> parse_http_url(std::string_view url)
{
    Error invalid("invalid url: " + std::string(url));
    if (url.empty() || has_control_character(url) || url.find(' ') != std::string_view::npos)
        return invalid;
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return invalid;
    UrlParts parts;
    auto scheme = curl_url_part(handle.get(), CURLUPART_SCHEME, 0);
    auto host = curl_url_part(handle.get(), CURLUPART_HOST, 0);
    auto port = curl_url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = curl_url_part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE);
    if (!scheme || !host || host->empty() || !port || !path)
        return invalid;
    parts.scheme = ascii_lower(*scheme);
    if (parts.scheme != "http" && parts.scheme != "https")
        return invalid;
    parts.host = ascii_lower(*host);
    parts.port = std::strtol(port->c_str(), nullptr, 10);
    parts.path = path->empty() ? "/" : *path;
    // A dot segment that only appears after decoding ("%2e%2e") would be
    // taken as one by many servers: refuse it rather than guess.
    size_t start = 0;
    while (start <= parts.path.size()) {
        size_t end = parts.path.find('/', start);
        // Splitting happens after decoding, so an encoded slash cannot hide a dot segment:
        // "/a%2F..%2Fb" is cut as "/a/../b" and refused.
        std::string_view segment = std::string_view(parts.path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "." || segment == "..")
            return invalid;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// Matches without recursion. On a mismatch it goes back to the last "*" and lets it take one more
// character; earlier stars need no second try. For "a*bc" and "abbc" the star first takes nothing,
// fails at the second "b", then takes one "b" and fits. Here "*" also runs over "/", unlike a
// single star in FsScope.
bool wildcard_matches(std::string_view pattern, std::string_view text)
{
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool url_pattern_matches(std::string_view pattern, const UrlParts& url)
{
    size_t separator = pattern.find("://");
    if (separator == std::string_view::npos)
        return false;
    std::string scheme = ascii_lower(std::string(pattern.substr(0, separator)));
    std::string_view rest = pattern.substr(separator + 3);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // A pattern without a path admits only "/", not the whole host.
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);

    std::string host(authority);
    long port = default_port(scheme);
    size_t colon = authority.rfind(':');
    // A colon with "]" after it belongs to an IPv6 address and does not start a port.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = std::string(authority.substr(0, colon));
        port = std::strtol(std::string(authority.substr(colon + 1)).c_str(), nullptr, 10);
    }
    host = ascii_lower(host);

    // A pattern without a port stands for its scheme's default, so "http" on port 8080 needs a
    // pattern that names the port.
    if (scheme != url.scheme || port != url.port)
        return false;
    if (host.rfind("*.", 0) == 0) {
        std::string domain = host.substr(1); // ".example.com"
        // The leading dot is part of the comparison: ".example.com" fits "a.example.com" but
        // neither "badexample.com" nor the bare domain, which is too short.
        if (url.host.size() <= domain.size() || url.host.compare(url.host.size() - domain.size(), domain.size(), domain) != 0)
            return false;
    } else if (host != "*" && host != url.host) {
        return false;
    }
    return wildcard_matches(path, url.path);
}

VoidResult check_http_url(const ScopeSet& scope, std::string_view url)
{
    Error refused("url not allowed on the configured scope: " + std::string(url));
    auto parts = parse_http_url(url);
    if (!parts)
        return refused;
    bool admitted = scope_admits(scope, [&](const Json& entry) {
        const std::string* pattern = entry.is_object() ? entry_text(entry, "url") : nullptr;
        return pattern && url_pattern_matches(*pattern, *parts);
    });
    if (!admitted)
        return refused;
    return {};
}

// Cuts the address and the pattern at their first colon and compares the schemes without regard to
// case, then the rest as text: "mailto:*" admits "MAILTO:a".
VoidResult check_opener_url(const ScopeSet& scope, std::string_view url)
{
    Error refused("url not allowed on the configured scope: " + std::string(url));
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || has_control_character(url))
        return refused;
    std::string scheme = ascii_lower(std::string(url.substr(0, colon)));
    bool scheme_ok = std::isalpha(static_cast<unsigned char>(scheme.front()))
        && std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
    if (!scheme_ok)
        return refused;
    if ((scheme == "http" || scheme == "https") && !parse_http_url(url))
        return refused;
    std::string_view rest = url.substr(colon + 1);
    bool admitted = scope_admits(scope, [&](const Json& entry) {
        const std::string* pattern = entry.is_object() ? entry_text(entry, "url") : nullptr;
        if (!pattern)
            return false;
        size_t pattern_colon = pattern->find(':');
        if (pattern_colon == std::string::npos || ascii_lower(pattern->substr(0, pattern_colon)) != scheme)
            return false;
        return wildcard_matches(std::string_view(*pattern).substr(pattern_colon + 1), rest);
    });
    if (!admitted)
        return refused;
    return {};
}

// An allow entry must fit the name, the sidecar flag and the arguments; a deny entry refuses by
// name and flag, whatever the arguments. Both scopes count together: either can admit the program
// and either can deny it.
VoidResult check_shell_program(const ScopeSet* command_scope, const ScopeSet* global_scope,
                               std::string_view program, bool sidecar, const std::vector<std::string>& arguments)
{
    auto names_program = [&](const Json& entry) {
        if (!entry.is_object())
            return false;
        auto name = entry.find("name");
        auto is_sidecar = entry.find("sidecar");
        return name != entry.end() && name->is_string() && *name == program
            && (is_sidecar != entry.end() && is_sidecar->is_boolean() ? is_sidecar->get<bool>() : false) == sidecar;
    };
    auto admits = [&](const Json& entry) {
        if (!names_program(entry))
            return false;
        auto rule = entry.find("args");
        // "args" absent or false admits only a call without arguments, true admits any arguments,
        // and a value of another kind admits nothing.
        if (rule == entry.end() || (rule->is_boolean() && !rule->get<bool>()))
            return arguments.empty();
        return rule->is_boolean() && rule->get<bool>();
    };
    bool admitted = false;
    bool denied = false;
    for (const ScopeSet* scope : { command_scope, global_scope }) {
        if (!scope)
            continue;
        admitted = admitted || std::any_of(scope->allow.begin(), scope->allow.end(), admits);
        denied = denied || std::any_of(scope->deny.begin(), scope->deny.end(), names_program);
    }
    if (!admitted || denied)
        return Error("program not allowed on the configured shell scope: " + std::string(program));
    return {};
}

} // namespace lumendesk
