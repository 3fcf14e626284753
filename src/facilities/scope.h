#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "common/unique_fd.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumendesk {

// Allow and deny lists of scope values: objects ("path", "url", or "name"
// with "sidecar"), or plain texts. A value is admitted when it matches an
// allow entry and no deny entry.
struct ScopeSet {
    std::vector<Json> allow;
    std::vector<Json> deny;
    // Real paths admitted as they are, each alone (no wildcard, no folder
    // below it): the paths the user chose in the program's own dialogs.
    std::vector<std::string> exact;
};

// The folders that the variables of a file-system scope stand for; a
// variable without a folder makes its entries match nothing.
struct PathVariables {
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> temp;
    std::optional<std::filesystem::path> download;
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> document;

    // The current user's folders.
    static PathVariables current();
};

enum class FinalComponent {
    Follow,   // the operation reaches the file a final symlink points to
    NoFollow, // the operation acts on the entry itself (lstat, remove, rename)
};

// A path the scope admitted, held open so that the operation reaches the
// entry the scope judged and nothing else.
struct ScopedPath {
    std::filesystem::path real; // the real path that the scope admitted
    UniqueFd root;              // the scope's folder that the path lies in
    std::string relative;       // the path below `root` (plain components)
    UniqueFd folder;            // the folder holding the entry, opened below `root`;
                                // not open when that folder does not exist
    std::string name;           // the entry's name in `folder`
};

// The file-system scope applied to one path: the path must be absolute, its
// ".." parts are resolved first, then its symlinks are followed (dangling
// ones too, as far as they lead), and the resulting real path is what must
// match the scope (so a symlink inside the scope cannot lead out of it).
class FsScope {
public:
    FsScope(const ScopeSet& scope, const PathVariables& variables);

    // The real path the scope admits. A refusal reads "forbidden path:
    // {path}"; a path inside the scope that cannot be resolved (a looping
    // link, an over-long name) gives "Failed to resolve {path}: {reason}".
    Result<std::filesystem::path> check(std::string_view path, FinalComponent final = FinalComponent::Follow) const;

    // What `run` answers when the scope refused the path.
    static constexpr int REFUSED = -1;

    // Checks the path, opens the scope's folder it lies in and the folder
    // that holds it below that (no link followed on the way), and runs the
    // operation on them; the operation answers 0 or an errno and acts on
    // `folder` and `name` without following a final link. When a link
    // turns up where the check saw none (ELOOP), the path was changed
    // meanwhile: it is resolved and checked again, a few times. Answers 0,
    // REFUSED, or the errno of the resolution or the operation.
    int run(std::string_view path, FinalComponent final, const std::function<int(ScopedPath&)>& operation) const;

    // True for the folders the variables name themselves (the home folder,
    // the temporary folder...): whole-folder removal of those is refused.
    bool is_variable_root(const std::filesystem::path& real_path) const;

    static Error forbidden(std::string_view path);

private:
    struct Token {
        enum class Kind { Literal, Star, GlobStar } kind;
        std::string text;
    };
    using Pattern = std::vector<Token>;

    static std::optional<Pattern> compile(const Json& entry, const PathVariables& variables);
    static bool matches(const Pattern& pattern, std::string_view path);
    // The first allow pattern that admits the path when no deny pattern
    // refuses it.
    const Pattern* admitting(std::string_view path) const;
    // Resolution of the text: 0 with the real path, REFUSED, or an errno
    // (for a path inside the scope that cannot be resolved).
    int resolve(std::string_view text, FinalComponent final, std::filesystem::path& real) const;
    int open_scoped(std::string_view text, FinalComponent final, ScopedPath& out) const;

    std::vector<Pattern> m_allow;
    std::vector<Pattern> m_deny;
    std::vector<std::filesystem::path> m_roots;
};

// The parts of an absolute http(s) address that a scope compares.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case
    long port = 0;       // the effective port (the scheme's default when none is given)
    std::string path;    // percent-decoded, dot segments removed, at least "/"
};

// Parses an absolute http or https address; anything else is an error.
Result<UrlParts> parse_http_url(std::string_view url);

// One address pattern "scheme://host[:port]/path": a host "*.domain" admits
// every subdomain of domain (not domain itself), a pattern without a port
// admits only the scheme's default port, "*" in the path admits any run of
// characters.
bool url_pattern_matches(std::string_view pattern, const UrlParts& url);

// The HTTP facility's check of a request address (every redirect hop too).
VoidResult check_http_url(const ScopeSet& scope, std::string_view url);

// The link opener's check: the entries are "scheme:" patterns where "*"
// admits any run of characters ("mailto:*", "https://*").
VoidResult check_opener_url(const ScopeSet& scope, std::string_view url);

// The shell's check of a program start: an allow entry must name the program,
// agree on "sidecar", and, having no argument rule, admits no argument.
VoidResult check_shell_program(const ScopeSet* command_scope, const ScopeSet* global_scope,
                               std::string_view program, bool sidecar, const std::vector<std::string>& arguments);

// Matches `text` against a pattern where '*' stands for any run of
// characters (slashes included).
bool wildcard_matches(std::string_view pattern, std::string_view text);

} // namespace lumendesk
