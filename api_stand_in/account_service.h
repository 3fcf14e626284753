#pragma once

#include "common/json_text.h"
#include "common/result.h"
#include "server_config.h"

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk::api {

class RouteTable;

// The offline account service behind /ny-orvane/{path}. Replies are the
// envelope {code, message, data}: code 0 is success; an invalid or expired
// session is HTTP 401 with code 100401 (access token) or 100402 (refresh
// token). Users and sessions live in accounts.json of the state folder
// (0600): passwords only as salted PBKDF2 hashes, tokens only as SHA-256
// digests. Phone login codes are printed on standard output, as a
// development message gateway would send them.
class AccountService {
public:
    static Result<std::unique_ptr<AccountService>> open(ServerContext& context);

    void add_routes(RouteTable& routes);

private:
    struct User {
        std::string account;
        std::string password_hash; // empty for users made by phone login
        std::string mobile;
        std::string nickname;
        std::string avatar;
        long long created_at = 0;      // Unix seconds
        long long last_login_time = 0; // Unix seconds
    };
    struct Session {
        std::string access_hash;
        std::string refresh_hash;
        std::string account;
        long long access_expires_ms = 0;
        long long refresh_expires_ms = 0;
    };
    struct PendingCode {
        std::string code;
        long long sent_ms = 0;
        long long expires_ms = 0;
        int failed_attempts = 0;
    };
    struct Reply {
        int status = 200;
        int code = 0;
        std::string message = "ok";
        Json data = nullptr;
    };

    AccountService(ServerContext& context, Json installation);

    VoidResult load();
    VoidResult save_locked();
    Reply dispatch(const httplib::Request& request, const std::string& path);

    Reply send_code(const Json& body);
    Reply login(const Json& body);
    Reply login_with_password(const Json& body);
    Reply login_with_code(const Json& body);
    Reply register_account(const Json& body);
    Reply refresh(const Json& body);
    Reply change_password(const Json& body);
    Reply logout(const std::string& account, const httplib::Request& request, const Json& body);
    Reply me(const std::string& account);
    Reply update_profile(const std::string& account, const Json& body);
    Reply bootstrap(const std::string& account);
    Reply refresh_quota();

    std::optional<std::string> authenticated_account(const httplib::Request& request);
    Reply issue_tokens_locked(User& user);
    User* find_user_locked(const std::string& account);
    User* find_user_by_mobile_locked(const std::string& mobile);
    Json user_json(const User& user) const;
    Json model_catalogue() const;
    Json quota_json() const;
    void drop_expired_sessions_locked();

    ServerContext& m_context;
    fs::path m_file;
    Json m_installation; // per-installation model keys
    std::mutex m_mutex;
    std::vector<User> m_users;
    std::vector<Session> m_sessions;
    std::map<std::string, PendingCode> m_codes; // by mobile; memory only
};

} // namespace lumendesk::api
