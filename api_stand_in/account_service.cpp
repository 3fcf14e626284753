/*
 * Serves the account requests under /ny-orvane: a request enters through add_routes, dispatch
 * matches its path and method, parses the body and, for signed routes, turns the bearer token into
 * an account name, and the chosen handler returns a Reply that becomes the JSON envelope. Users,
 * sessions and pending codes are shared between requests under m_mutex, and methods ending in
 * _locked expect the caller to hold it. Slow password hashing runs outside the lock, so password
 * login and password change look the user up a second time. The stored state is loaded inside
 * open, without the lock, before requests can reach the service.
 */
#include "account_service.h"

#include "common/clock.h"
#include "common/paths.h"
#include "console.h"
#include "http_support.h"
#include "hub_catalogue.h"
#include "private_files.h"
#include "secrets.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace lumendesk::api {

namespace {

// The envelope code is finer than the HTTP status: bad input and wrong credentials both go out
// with 400, and a bad access token and a bad refresh token both with 401, so a client has to tell
// them apart by this number.
constexpr int CODE_OK = 0;
constexpr int CODE_BAD_INPUT = 100422;
constexpr int CODE_WRONG_CREDENTIALS = 100403;
constexpr int CODE_NOT_FOUND = 100404;
constexpr int CODE_SESSION_INVALID = 100401;
constexpr int CODE_REFRESH_INVALID = 100402;
constexpr int CODE_CONFLICT = 100409;
constexpr int CODE_TOO_MANY = 100429;
constexpr int CODE_METHOD = 100405;
constexpr int CODE_INTERNAL = 100500;

// send_code prints "valid for 5 minutes" as fixed text, so a change here needs the same change
// there.
constexpr long long CODE_LIFETIME_MS = 5 * 60 * 1000;
constexpr long long CODE_RESEND_MS = 60 * 1000;
constexpr int CODE_MAX_FAILURES = 5;
// Measured on the whole data URL, not on the decoded image: base64 turns 3 bytes into 4
// characters, so 5 MiB of text holds an image of about 3.75 MiB.
constexpr size_t MAX_AVATAR_CHARS = 5 * 1024 * 1024 + 1024;

const char* const SESSION_INVALID_MESSAGE = "登录状态已失效";

long long now_seconds() { return now_unix_ms() / 1000; }

// Strips blanks at both ends and keeps those inside: for "  a b" plus a newline, begin is 2 and
// end is 4, so three characters from index 2 give "a b".
std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    // Text of blanks alone has no first character to keep; substr with npos as its start would
    // throw.
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

bool valid_account_name(const std::string& account)
{
    if (account.size() < 3 || account.size() > 64)
        return false;
    // The parameter is unsigned char because isalnum is undefined for negative values, which the
    // bytes of non-ASCII text can be where char is signed.
    return std::all_of(account.begin(), account.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c == '@' || c == '-';
    });
}

// Accepts 6 to 15 digits after an optional plus. The plus is left out of the count but stays in
// the caller's string, so "+123456" and "123456" both pass and are different keys in m_codes and
// in the user lookup.
bool valid_mobile(const std::string& mobile)
{
    std::string_view digits = mobile;
    if (digits.starts_with("+"))
        digits.remove_prefix(1);
    return digits.size() >= 6 && digits.size() <= 15
        && std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool valid_password(const std::string& password) { return password.size() >= 6 && password.size() <= 128; }

const char* const PASSWORD_RULE_MESSAGE = "密码长度需为 6 到 128 个字符";

} // namespace

AccountService::AccountService(ServerContext& context, Json installation)
    : m_context(context), m_file(context.config.state_dir / "accounts.json"), m_installation(std::move(installation))
{
}

// Builds a service that is ready for use: the installation keys are read or created first, then
// the accounts are loaded, and a failure at either step returns the error instead of a half-filled
// object.
Result<std::unique_ptr<AccountService>> AccountService::open(ServerContext& context)
{
    auto installation_file = context.config.state_dir / "installation.json";
    auto stored = read_state_file(installation_file);
    if (!stored)
        return stored.error();
    Json installation = *stored;
    // Both keys must be present as strings. If one is missing the whole record is made anew, so
    // the other key and the installation_id change too.
    bool complete = installation.is_object() && string_member(installation, "text_api_key")
        && string_member(installation, "image_api_key");
    if (!complete) {
        // Keys belong to this installation alone: made once, never shipped.
        installation = Json {
            { "installation_id", random_hex(16) },
            { "text_api_key", "sk-ld-" + random_hex(24) },
            { "image_api_key", "sk-ld-" + random_hex(24) },
            { "created_at", rfc3339_utc(now()) },
        };
        // Written before the service exists, so a key that could not be stored, and would differ
        // after a restart, is not handed to a client.
        if (auto written = write_private_json(installation_file, installation); !written)
            return written.error();
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    std::unique_ptr<AccountService> service(new AccountService(context, std::move(installation)));
    if (auto loaded = service->load(); !loaded)
        return loaded.error();
    return service;
}

// Fills m_users and m_sessions from accounts.json by appending, so it must run once, on an empty
// service. It takes no lock because open has not yet handed the object out.
VoidResult AccountService::load()
{
    auto stored = read_state_file(m_file);
    if (!stored)
        return stored.error();
    const Json& state = *stored;
    // State that is not an object counts as a fresh start with no users and no sessions, not as an
    // error.
    if (!state.is_object())
        return {};
    for (const Json& item : state.value("users", Json::array())) {
        // The account name is the key for lookups and sessions, so an entry without one is
        // skipped; other absent fields fall back to empty or zero.
        if (!item.is_object() || !string_member(item, "account"))
            continue;
        User user;
        user.account = item.value("account", "");
        user.password_hash = item.value("password_hash", "");
        user.mobile = item.value("mobile", "");
        user.nickname = item.value("nickname", "");
        user.avatar = item.value("avatar", "");
        user.created_at = item.value("created_at", 0LL);
        user.last_login_time = item.value("last_login_time", 0LL);
        m_users.push_back(std::move(user));
    }
    // Expired sessions are loaded as well. They do no harm to lookups, which compare the expiry
    // times themselves, and the next save removes them.
    for (const Json& item : state.value("sessions", Json::array())) {
        if (!item.is_object())
            continue;
        Session session;
        session.access_hash = item.value("access_hash", "");
        session.refresh_hash = item.value("refresh_hash", "");
        session.account = item.value("account", "");
        session.access_expires_ms = item.value("access_expires_ms", 0LL);
        session.refresh_expires_ms = item.value("refresh_expires_ms", 0LL);
        m_sessions.push_back(std::move(session));
    }
    return {};
}

// Writes the complete state, not a difference, so a change to any user or session is stored by the
// same call. It may erase from m_sessions on the way, which invalidates iterators and references
// into that vector. Pending codes are left out and end with the process.
VoidResult AccountService::save_locked()
{
    drop_expired_sessions_locked();
    Json users = Json::array();
    for (const User& user : m_users) {
        users.push_back(Json {
            { "account", user.account },
            { "password_hash", user.password_hash },
            { "mobile", user.mobile },
            { "nickname", user.nickname },
            { "avatar", user.avatar },
            { "created_at", user.created_at },
            { "last_login_time", user.last_login_time },
        });
    }
    Json sessions = Json::array();
    for (const Session& session : m_sessions) {
        sessions.push_back(Json {
            { "access_hash", session.access_hash },
            { "refresh_hash", session.refresh_hash },
            { "account", session.account },
            { "access_expires_ms", session.access_expires_ms },
            { "refresh_expires_ms", session.refresh_expires_ms },
        });
    }
    return write_private_json(m_file, Json { { "users", users }, { "sessions", sessions } });
}

// Goes by the refresh expiry, because a session whose access token has run out can still be
// renewed through refresh. The test is the exact opposite of the one there: a session expiring at
// this very millisecond is already gone.
void AccountService::drop_expired_sessions_locked()
{
    long long current = now_unix_ms();
    std::erase_if(m_sessions, [&](const Session& session) { return session.refresh_expires_ms <= current; });
}

void AccountService::add_routes(RouteTable& routes)
{
    // The captured part keeps its leading slash, so /ny-orvane/auth/login reaches dispatch as
    // "/auth/login", the form used in the route table. The handler holds this, so the service must
    // outlive the route table's use of it.
    routes.any(R"(/ny-orvane(/.*))", [this](const httplib::Request& request, httplib::Response& response) {
        Reply reply = dispatch(request, request.matches[1].str());
        reply_json(response, reply.status, Json { { "code", reply.code }, { "message", reply.message }, { "data", reply.data } });
    });
}

AccountService::Reply AccountService::dispatch(const httplib::Request& request, const std::string& path)
{
    enum class Access { Open, Signed };
    struct Route {
        const char* method;
        const char* path;
        Access access;
    };
    // Each path here also needs a branch in the chain of name tests below. /package-release/latest
    // has none and takes the final return, so a new entry without a branch would get that same
    // answer.
    static constexpr Route ROUTES[] = {
        { "POST", "/auth/send-code", Access::Open },
        { "POST", "/auth/login", Access::Open },
        { "POST", "/auth/register", Access::Open },
        { "POST", "/auth/refresh", Access::Open },
        { "POST", "/auth/change-password", Access::Open },
        { "GET", "/auth/me", Access::Signed },
        { "POST", "/auth/logout", Access::Signed },
        { "POST", "/auth/profile", Access::Signed },
        { "GET", "/client/bootstrap", Access::Signed },
        { "POST", "/models/refresh-quota", Access::Signed },
        { "GET", "/skills/available", Access::Signed },
        { "GET", "/package-release/latest", Access::Signed },
    };
    const Route* route = nullptr;
    bool path_known = false;
    for (const Route& candidate : ROUTES) {
        if (path != candidate.path)
            continue;
        // Remembered apart from the route, so that a known path with the wrong method gives 405
        // and an unknown path 404.
        path_known = true;
        if (request.method == candidate.method)
            route = &candidate;
    }
    if (!route)
        return path_known ? Reply { 405, CODE_METHOD, "Method not allowed", nullptr }
                          : Reply { 404, CODE_NOT_FOUND, "Unknown account service path: " + path, nullptr };

    // Parsed before the session check, so a malformed body on a signed route is answered with 400
    // even when the token is invalid too.
    auto body = json_body(request);
    if (!body)
        return Reply { 400, CODE_BAD_INPUT, body.error().message(), nullptr };

    std::string account;
    if (route->access == Access::Signed) {
        auto signed_in = authenticated_account(request);
        if (!signed_in)
            return Reply { 401, CODE_SESSION_INVALID, SESSION_INVALID_MESSAGE, nullptr };
        account = *signed_in;
    }

    std::string_view name = route->path;
    if (name == "/auth/send-code")
        return send_code(*body);
    if (name == "/auth/login")
        return login(*body);
    if (name == "/auth/register")
        return register_account(*body);
    if (name == "/auth/refresh")
        return refresh(*body);
    if (name == "/auth/change-password")
        return change_password(*body);
    if (name == "/auth/me")
        return me(account);
    if (name == "/auth/logout")
        return logout(account, request, *body);
    if (name == "/auth/profile")
        return update_profile(account, *body);
    if (name == "/client/bootstrap")
        return bootstrap(account);
    if (name == "/models/refresh-quota")
        return refresh_quota();
    if (name == "/skills/available")
        return Reply { 200, CODE_OK, "ok", Json { { "skills", hub_skills(m_context.base_url()) } } };
    // No release newer than this build is published by the stand-in.
    return Reply { 200, CODE_OK, "ok", Json { { "record", nullptr } } };
}

// Hashes the presented token and looks for a live session with that digest, since the token itself
// is not stored. The result is a copy of the account name: the lock is released on return, so
// handlers that need the user must find it again under their own lock.
std::optional<std::string> AccountService::authenticated_account(const httplib::Request& request)
{
    std::string header = request.get_header_value("Authorization");
    constexpr std::string_view SCHEME = "Bearer ";
    // Rejects a header with nothing after the scheme. logout relies on this check when it cuts off
    // the first seven characters without testing the length.
    if (header.size() <= SCHEME.size())
        return std::nullopt;
    std::string scheme = header.substr(0, SCHEME.size());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "bearer ")
        return std::nullopt;
    std::string digest = sha256_hex(trimmed(header.substr(SCHEME.size())));
    long long current = now_unix_ms();
    std::lock_guard lock(m_mutex);
    for (const Session& session : m_sessions) {
        // All three conditions must hold: the digest matches, the access lifetime has not run out,
        // and the account still exists among the loaded users.
        if (equal_in_constant_time(session.access_hash, digest) && session.access_expires_ms > current
            && find_user_locked(session.account))
            return session.account;
    }
    return std::nullopt;
}

// The pointer leads into m_users, so it is good only while m_mutex stays held and no user is
// added, since push_back may move the elements.
AccountService::User* AccountService::find_user_locked(const std::string& account)
{
    for (User& user : m_users) {
        if (user.account == account)
            return &user;
    }
    return nullptr;
}

AccountService::User* AccountService::find_user_by_mobile_locked(const std::string& mobile)
{
    for (User& user : m_users) {
        // A mobile is optional at registration, so many users may have an empty one; without the
        // first test an empty search would return the first of them.
        if (!user.mobile.empty() && user.mobile == mobile)
            return &user;
    }
    return nullptr;
}

// This is the view of a user that clients receive, so password_hash is left out on purpose and
// must not be added. Callers hold m_mutex while the user is read.
Json AccountService::user_json(const User& user) const
{
    return Json {
        { "nickname", user.nickname },
        { "avatar", user.avatar },
        { "account", user.account },
        { "mobile", user.mobile },
        { "last_login_time", user.last_login_time },
    };
}

// Adds a session for the user and saves. That save also stores what the caller changed beforehand,
// such as last_login_time or a user just created, so callers make their changes first. The raw
// tokens exist only in the reply; the session keeps their digests.
AccountService::Reply AccountService::issue_tokens_locked(User& user)
{
    std::string access = random_hex(32);
    std::string refresh = random_hex(32);
    long long current = now_unix_ms();
    Session session;
    session.access_hash = sha256_hex(access);
    session.refresh_hash = sha256_hex(refresh);
    session.account = user.account;
    // The configured lifetimes count seconds, as expires_in reports them, while deadlines are in
    // milliseconds: a lifetime of 3600 gives current + 3600000.
    session.access_expires_ms = current + m_context.config.access_ttl.count() * 1000;
    session.refresh_expires_ms = current + m_context.config.refresh_ttl.count() * 1000;
    m_sessions.push_back(session);
    if (auto saved = save_locked(); !saved) {
        // Takes the unsaved session out again, so tokens the client never received are not left
        // valid. It is found by its digest because save_locked may have shifted the positions.
        std::erase_if(m_sessions, [&](const Session& kept) { return kept.access_hash == session.access_hash; });
        return Reply { 500, CODE_INTERNAL, saved.error().message(), nullptr };
    }
    return Reply { 200, CODE_OK, "ok",
                   Json {
                       { "access_token", access },
                       { "refresh_token", refresh },
                       { "token_type", "Bearer" },
                       { "expires_in", m_context.config.access_ttl.count() },
                       { "refresh_expires_in", m_context.config.refresh_ttl.count() },
                       { "user", user_json(user) },
                   } };
}

// Creates a login code for a mobile whether or not a user has it; login_with_code makes the user
// if needed.
AccountService::Reply AccountService::send_code(const Json& body)
{
    std::string mobile = trimmed(string_member(body, "mobile").value_or(""));
    if (!valid_mobile(mobile))
        return Reply { 400, CODE_BAD_INPUT, "请输入正确的手机号", nullptr };
    if (string_member(body, "biz_type").value_or("login") != "login")
        return Reply { 400, CODE_BAD_INPUT, "不支持的验证码用途", nullptr };
    long long current = now_unix_ms();
    std::string code;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_codes.find(mobile);
        // With a code sent at time 0, a request at 59999 ms is refused and one at 60000 ms gets a
        // new code. The check and the store below share one lock, so two requests at once cannot
        // both pass.
        if (it != m_codes.end() && current - it->second.sent_ms < CODE_RESEND_MS)
            return Reply { 429, CODE_TOO_MANY, "验证码发送过于频繁，请稍后再试", nullptr };
        code = random_digits(6);
        // Replaces an earlier code for this mobile, which stops working at once, and starts the
        // count of failed attempts at zero again.
        m_codes[mobile] = PendingCode { code, current, current + CODE_LIFETIME_MS, 0 };
    }
    // Printed after the lock is released, so slow console output does not hold up other requests.
    print_line("[API] [sms] Login code for " + mobile + ": " + code + " (valid for 5 minutes)");
    return Reply {};
}

AccountService::Reply AccountService::login(const Json& body)
{
    // There is no default here, unlike biz_type in send_code: a missing login_type is refused as
    // unsupported.
    std::string type = string_member(body, "login_type").value_or("");
    if (type == "account_password")
        return login_with_password(body);
    if (type == "phone_code")
        return login_with_code(body);
    return Reply { 400, CODE_BAD_INPUT, "不支持的登录方式", nullptr };
}

// Works in two locked steps with the slow verification between them: copy the stored hash, verify
// against the copy, then lock again and issue tokens. The password is not trimmed, as blanks may
// belong to it.
AccountService::Reply AccountService::login_with_password(const Json& body)
{
    std::string account = trimmed(string_member(body, "account").value_or(""));
    std::string password = string_member(body, "password").value_or("");
    if (account.empty() || password.empty())
        return Reply { 400, CODE_BAD_INPUT, "请输入账号和密码", nullptr };
    std::string stored;
    {
        std::lock_guard lock(m_mutex);
        if (User* user = find_user_locked(account))
            stored = user->password_hash;
    }
    // An unknown account costs the same hash as a known one, so timing does
    // not tell which accounts exist.
    static const std::string UNKNOWN_ACCOUNT_HASH = hash_password(random_hex(16));
    // The empty test comes last so that verification runs in every case. It is still needed: users
    // made by phone login have no hash, and a match against the substitute hash must not sign
    // anyone in.
    bool matches = verify_password(password, stored.empty() ? UNKNOWN_ACCOUNT_HASH : stored) && !stored.empty();
    if (!matches)
        return Reply { 400, CODE_WRONG_CREDENTIALS, "账号或密码错误", nullptr };
    std::lock_guard lock(m_mutex);
    User* user = find_user_locked(account);
    // The password may have been changed while the lock was free; comparing the hashes keeps the
    // old password from opening a new session after that.
    if (!user || user->password_hash != stored)
        return Reply { 400, CODE_WRONG_CREDENTIALS, "账号或密码错误", nullptr };
    user->last_login_time = now_seconds();
    return issue_tokens_locked(*user);
}

// Holds one lock from the code check to the new session, so a code cannot be used by two requests
// at once and a new mobile cannot produce two users.
AccountService::Reply AccountService::login_with_code(const Json& body)
{
    std::string mobile = trimmed(string_member(body, "mobile").value_or(""));
    std::string code = trimmed(string_member(body, "code").value_or(""));
    if (!valid_mobile(mobile) || code.empty())
        return Reply { 400, CODE_BAD_INPUT, "请输入手机号和验证码", nullptr };
    std::lock_guard lock(m_mutex);
    auto it = m_codes.find(mobile);
    if (it == m_codes.end() || it->second.expires_ms <= now_unix_ms())
        return Reply { 400, CODE_WRONG_CREDENTIALS, "验证码错误或已过期", nullptr };
    // Wrong guesses one to four leave the code usable and the fifth removes it. After that the
    // right code fails too, with the same message, until a new one is sent.
    if (!equal_in_constant_time(it->second.code, code)) {
        // A few guesses only: six digits would otherwise fall to a quick loop.
        if (++it->second.failed_attempts >= CODE_MAX_FAILURES)
            m_codes.erase(it);
        return Reply { 400, CODE_WRONG_CREDENTIALS, "验证码错误或已过期", nullptr };
    }
    // A code works once. The iterator is invalid from here on.
    m_codes.erase(it);
    User* user = find_user_by_mobile_locked(mobile);
    if (!user) {
        User created;
        // The mobile serves as the account name unless someone registered those digits as a name.
        // A mobile with a plus gives a name that valid_account_name would refuse, so stored names
        // need not follow that rule.
        created.account = find_user_locked(mobile) ? "user_" + random_hex(4) : mobile;
        created.mobile = mobile;
        // valid_mobile guarantees at least six characters, so the subtraction cannot wrap.
        // 13800001234 gives 用户1234.
        created.nickname = "用户" + mobile.substr(mobile.size() - 4);
        created.created_at = now_seconds();
        m_users.push_back(std::move(created));
        // Taken after push_back, which may have moved the whole vector.
        user = &m_users.back();
    }
    user->last_login_time = now_seconds();
    return issue_tokens_locked(*user);
}

// Creates a user with a password but no session; the client signs in afterwards through login. The
// mobile may be empty, and an empty nickname falls back to the account name.
AccountService::Reply AccountService::register_account(const Json& body)
{
    std::string account = trimmed(string_member(body, "account").value_or(""));
    std::string password = string_member(body, "password").value_or("");
    std::string mobile = trimmed(string_member(body, "mobile").value_or(""));
    std::string nickname = trimmed(string_member(body, "nickname").value_or(""));
    if (!valid_account_name(account))
        return Reply { 400, CODE_BAD_INPUT, "账号需为 3 到 64 位字母、数字或 _ . @ -", nullptr };
    if (!valid_password(password))
        return Reply { 400, CODE_BAD_INPUT, PASSWORD_RULE_MESSAGE, nullptr };
    if (!mobile.empty() && !valid_mobile(mobile))
        return Reply { 400, CODE_BAD_INPUT, "请输入正确的手机号", nullptr };
    // Hashed before the lock is taken, because it is slow; the two conflict checks and the
    // insertion then share one lock, so a name or mobile cannot be taken in between.
    std::string hash = hash_password(password);
    std::lock_guard lock(m_mutex);
    if (find_user_locked(account))
        return Reply { 409, CODE_CONFLICT, "账号已存在", nullptr };
    if (!mobile.empty() && find_user_by_mobile_locked(mobile))
        return Reply { 409, CODE_CONFLICT, "该手机号已绑定其他账号", nullptr };
    User user;
    user.account = account;
    user.password_hash = hash;
    user.mobile = mobile;
    user.nickname = nickname.empty() ? account : nickname;
    user.created_at = now_seconds();
    m_users.push_back(std::move(user));
    if (auto saved = save_locked(); !saved) {
        // The lock has been held since push_back and saving does not touch m_users, so the last
        // element is still the new user.
        m_users.pop_back();
        return Reply { 500, CODE_INTERNAL, saved.error().message(), nullptr };
    }
    return Reply { 200, CODE_OK, "ok", Json { { "account", account } } };
}

// Exchanges a refresh token for a new pair. Both tokens of a pair live in one Session, so erasing
// it also ends the old access token, even if that had time left.
AccountService::Reply AccountService::refresh(const Json& body)
{
    std::string token = trimmed(string_member(body, "refresh_token").value_or(""));
    if (token.empty())
        return Reply { 401, CODE_REFRESH_INVALID, SESSION_INVALID_MESSAGE, nullptr };
    std::string digest = sha256_hex(token);
    long long current = now_unix_ms();
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session& session) {
        return equal_in_constant_time(session.refresh_hash, digest) && session.refresh_expires_ms > current;
    });
    // The user is found before the session is erased, since the erase invalidates the iterator.
    // The pointer leads into m_users and stays good.
    User* user = it == m_sessions.end() ? nullptr : find_user_locked(it->account);
    if (!user)
        return Reply { 401, CODE_REFRESH_INVALID, SESSION_INVALID_MESSAGE, nullptr };
    // A refresh token is good for one refresh: the pair is replaced.
    m_sessions.erase(it);
    return issue_tokens_locked(*user);
}

// Needs no session, as the old password proves the caller's right. Cheap input checks come first,
// then verification and hashing outside the lock, then the change under it.
AccountService::Reply AccountService::change_password(const Json& body)
{
    std::string account = trimmed(string_member(body, "account").value_or(""));
    std::string old_password = string_member(body, "old_password").value_or("");
    std::string new_password = string_member(body, "new_password").value_or("");
    // The confirmation is optional: when absent it takes the value of new_password and the
    // comparison passes.
    std::string confirm = string_member(body, "new_password_confirm").value_or(new_password);
    if (new_password != confirm)
        return Reply { 400, CODE_BAD_INPUT, "两次输入的新密码不一致", nullptr };
    if (!valid_password(new_password))
        return Reply { 400, CODE_BAD_INPUT, PASSWORD_RULE_MESSAGE, nullptr };
    if (new_password == old_password)
        return Reply { 400, CODE_BAD_INPUT, "新旧密码不能相同", nullptr };
    std::string stored;
    {
        std::lock_guard lock(m_mutex);
        if (User* user = find_user_locked(account))
            stored = user->password_hash;
    }
    // An empty hash means an unknown account or one made by phone login. Neither can set a first
    // password here.
    if (stored.empty() || !verify_password(old_password, stored))
        return Reply { 400, CODE_WRONG_CREDENTIALS, "账号或原密码错误", nullptr };
    std::string hash = hash_password(new_password);
    std::lock_guard lock(m_mutex);
    User* user = find_user_locked(account);
    // If another request changed the password during the hashing, this one was checked against an
    // outdated hash and must not overwrite the newer password.
    if (!user || user->password_hash != stored)
        return Reply { 400, CODE_WRONG_CREDENTIALS, "账号或原密码错误", nullptr };
    user->password_hash = hash;
    // Every device signs in again with the new password.
    std::erase_if(m_sessions, [&](const Session& session) { return session.account == account; });
    if (auto saved = save_locked(); !saved)
        return Reply { 500, CODE_INTERNAL, saved.error().message(), nullptr };
    return Reply {};
}

AccountService::Reply AccountService::logout(const std::string& account, const httplib::Request& request,
                                             const Json& body)
{
    // Seven is the length of "Bearer ". The call cannot run past the end because dispatch has
    // already accepted this header through authenticated_account.
    std::string access = trimmed(request.get_header_value("Authorization").substr(7));
    std::string access_digest = sha256_hex(access);
    std::string refresh = trimmed(string_member(body, "refresh_token").value_or(""));
    // Kept empty when no refresh token was sent, and tested below: a session loaded without a
    // refresh_hash has an empty one, which must not count as a match.
    std::string refresh_digest = refresh.empty() ? std::string() : sha256_hex(refresh);
    std::lock_guard lock(m_mutex);
    // Removes the session of the access token and, if it is another one, that of the refresh
    // token. The account test keeps a refresh token of a different account from ending that
    // account's session.
    std::erase_if(m_sessions, [&](const Session& session) {
        return session.account == account
            && (session.access_hash == access_digest || (!refresh_digest.empty() && session.refresh_hash == refresh_digest));
    });
    if (auto saved = save_locked(); !saved)
        return Reply { 500, CODE_INTERNAL, saved.error().message(), nullptr };
    return Reply {};
}

AccountService::Reply AccountService::me(const std::string& account)
{
    std::lock_guard lock(m_mutex);
    User* user = find_user_locked(account);
    if (!user)
        return Reply { 401, CODE_SESSION_INVALID, SESSION_INVALID_MESSAGE, nullptr };
    return Reply { 200, CODE_OK, "ok", user_json(*user) };
}

// Checks all input before touching the user, so a refused request changes nothing. The nickname is
// required even when only the avatar is to change.
AccountService::Reply AccountService::update_profile(const std::string& account, const Json& body)
{
    auto nickname = string_member(body, "nickname");
    if (!nickname || trimmed(*nickname).empty())
        return Reply { 400, CODE_BAD_INPUT, "昵称不能为空", nullptr };
    std::string name = trimmed(*nickname);
    if (name.size() > 128)
        return Reply { 400, CODE_BAD_INPUT, "昵称过长", nullptr };
    std::string avatar = string_member(body, "avatar_data").value_or("");
    if (!avatar.empty()) {
        // Looks at the form only, as in "data:image/png;base64,...": the base64 part is not
        // decoded.
        if (!avatar.starts_with("data:image/") || avatar.find(";base64,") == std::string::npos)
            return Reply { 400, CODE_BAD_INPUT, "头像格式不正确", nullptr };
        if (avatar.size() > MAX_AVATAR_CHARS)
            return Reply { 400, CODE_BAD_INPUT, "头像图片过大，请更换后重试", nullptr };
    }
    std::lock_guard lock(m_mutex);
    User* user = find_user_locked(account);
    if (!user)
        return Reply { 401, CODE_SESSION_INVALID, SESSION_INVALID_MESSAGE, nullptr };
    user->nickname = name;
    // An absent or empty avatar_data keeps the current picture, so this call cannot remove one.
    if (!avatar.empty())
        user->avatar = avatar;
    if (auto saved = save_locked(); !saved)
        return Reply { 500, CODE_INTERNAL, saved.error().message(), nullptr };
    return Reply { 200, CODE_OK, "ok", user_json(*user) };
}

// Describes the gateway, its models and the keys for them. It needs no lock, as m_installation is
// not changed after construction.
Json AccountService::model_catalogue() const
{
    std::string gateway = m_context.base_url() + "/model-gateway";
    Json text_models = Json::array({
        Json { { "id", 1 }, { "model_code", "claude-stand-in" }, { "model_name", "Claude Stand-in" } },
        Json { { "id", 2 }, { "model_code", "lumen-text" }, { "model_name", "Lumen Text" } },
    });
    Json image_models = Json::array({
        Json { { "id", 3 }, { "model_code", "lumen-image" }, { "model_name", "Lumen Image" } },
    });
    // Reduces a model list to its codes for the token entries below, so a model added to a group
    // is also covered by that group's key.
    auto codes = [](const Json& models) {
        Json list = Json::array();
        for (const Json& model : models)
            list.push_back(Json { { "model_code", model["model_code"] } });
        return list;
    };
    std::string text_key = m_installation.value("text_api_key", "");
    std::string image_key = m_installation.value("image_api_key", "");
    Json quota = quota_json();
    return Json {
        { "base_url", gateway + "/v1" },
        { "vendor",
          Json {
              { "base_url", gateway + "/v1" },
              { "vendor_code", "lumendesk-stand-in" },
              { "name", "Lumendesk Stand-in" },
              { "api_config", Json { { "claude_code_base_url", gateway + "/anthropic" } } },
          } },
        { "groups", Json { { "text", text_models }, { "image", image_models } } },
        { "tokens",
          Json::array({
              Json { { "api_key", text_key }, { "groups", Json { { "text", codes(text_models) } } } },
              Json { { "api_key", image_key }, { "groups", Json { { "image", codes(image_models) } } } },
          }) },
        { "api_keys", Json::array({ text_key, image_key }) },
        { "balance", quota["balance"] },
        { "total_balance", quota["total_balance"] },
        { "quota_sync_time", quota["quota_sync_time"] },
    };
}

// The amounts are fixed and no use is deducted; only the time moves.
Json AccountService::quota_json() const
{
    return Json { { "total_balance", 100.0 }, { "balance", 100.0 }, { "quota_sync_time", now_seconds() } };
}

AccountService::Reply AccountService::bootstrap(const std::string& account)
{
    // Copied under the lock so that the rest of the answer can be built without it.
    Json user;
    {
        std::lock_guard lock(m_mutex);
        User* found = find_user_locked(account);
        if (!found)
            return Reply { 401, CODE_SESSION_INVALID, SESSION_INVALID_MESSAGE, nullptr };
        user = user_json(*found);
    }
    return Reply { 200, CODE_OK, "ok", Json { { "user", user }, { "models", model_catalogue() }, { "quota", quota_json() } } };
}

AccountService::Reply AccountService::refresh_quota()
{
    Json models = model_catalogue();
    Json reply = quota_json();
    // Only these catalogue parts are copied, and the names must match keys in model_catalogue. The
    // balance fields already come from quota_json.
    for (const char* name : { "base_url", "api_keys", "groups", "tokens" })
        reply[name] = models[name];
    return Reply { 200, CODE_OK, "ok", reply };
}

} // namespace lumendesk::api
