/*
 * Exercises the account, bootstrap, profile, skill and release routes over HTTP against a running
 * server process, and looks at the files it leaves in its data folder. Most calls go through
 * envelope, which returns the JSON reply and, if asked, the HTTP status. Calling start() within a
 * test brings up the server again, with other settings or to see what outlasts a restart.
 */
#include "stand_in_fixture.h"

#include <thread>

namespace lumendesk::api::testing {

namespace {

class AccountTest : public StandInTest {
protected:
    // Any method other than "GET" is sent as POST, and the body is ignored for GET. An empty token
    // sends no Authorization header, which is how the tests act as a visitor without a session.
    Json envelope(const std::string& method, const std::string& path, const Json& body = Json::object(),
                  const std::string& token = "", int* status = nullptr)
    {
        auto http = client();
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        auto [code, reply] = method == "GET" ? get_json(http, "/ny-orvane" + path, headers)
                                             : post_json(http, "/ny-orvane" + path, body, headers);
        if (status)
            *status = code;
        return reply;
    }

    // Returns the data member of the login reply, with both tokens and the user. The checks are
    // EXPECT because the fatal ASSERT forms need a function that returns void, so after a failure
    // the test carries on with whatever came back.
    Json register_and_login(const std::string& account, const std::string& password)
    {
        Json registered = envelope("POST", "/auth/register",
                                   { { "account", account }, { "password", password }, { "client_app", "lumendesk" },
                                     { "client_version", "1.6.16" } });
        EXPECT_EQ(registered["code"], 0) << registered.dump();
        Json login = envelope("POST", "/auth/login",
                              { { "login_type", "account_password" }, { "account", account }, { "password", password },
                                { "device_id", "lumendesk-test" } });
        EXPECT_EQ(login["code"], 0) << login.dump();
        return login["data"];
    }
};

} // namespace

TEST_F(AccountTest, PasswordLoginChecksASaltedHashAndNeverStoresThePassword)
{
    Json tokens = register_and_login("researcher", "correct horse");
    for (const char* member : { "access_token", "refresh_token", "token_type", "expires_in", "refresh_expires_in" })
        EXPECT_TRUE(tokens.contains(member)) << member;
    EXPECT_EQ(tokens["user"]["account"], "researcher");

    int status = 0;
    Json wrong = envelope("POST", "/auth/login",
                          { { "login_type", "account_password" }, { "account", "researcher" }, { "password", "wrong horse" } }, "", &status);
    EXPECT_NE(wrong["code"], 0);
    // 401 is what an expired token gets, so a wrong password must answer with something else, or a
    // client could not tell the two apart.
    EXPECT_NE(status, 401) << "a failed login is no expired session";
    EXPECT_EQ(wrong["message"], "账号或密码错误");
    Json unknown = envelope("POST", "/auth/login",
                            { { "login_type", "account_password" }, { "account", "nobody" }, { "password", "correct horse" } });
    // An unknown account gives the same message as a wrong password, so the reply does not reveal
    // which accounts exist.
    EXPECT_EQ(unknown["message"], wrong["message"]);

    Json again = envelope("POST", "/auth/register", { { "account", "researcher" }, { "password", "another one" } });
    EXPECT_NE(again["code"], 0);

    fs::path accounts = data() / "stand-in" / "accounts.json";
    std::string stored = read_text(accounts);
    // Neither the password nor the access token may appear in clear in the file, and the scheme
    // prefix shows that a hash was stored instead.
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);
    EXPECT_EQ(stored.find(tokens["access_token"].get<std::string>()), std::string::npos);
    EXPECT_NE(stored.find("pbkdf2_sha256$"), std::string::npos);
    EXPECT_EQ(file_mode(accounts), 0600u);
    EXPECT_EQ(file_mode(data() / "stand-in"), 0700u);
}

TEST_F(AccountTest, RefreshedTokenWorksAndAnExpiredOneGets401)
{
    // The one-second lifetime applies to tokens issued after this start, so it has to come before
    // the login. The first request must then arrive within that second.
    start({ { "LUMENDESK_API_ACCESS_TTL_SECONDS", "1" } });
    Json tokens = register_and_login("reader", "secret-pass");
    EXPECT_EQ(tokens["expires_in"], 1);
    int status = 0;
    Json me = envelope("GET", "/auth/me", {}, tokens["access_token"], &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(me["data"]["account"], "reader");

    // 1300 ms leaves a margin of 300 ms over the lifetime, so the same token that just worked must
    // now be refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    Json expired = envelope("GET", "/auth/me", {}, tokens["access_token"], &status);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(expired["code"], 100401);

    Json refreshed = envelope("POST", "/auth/refresh", { { "refresh_token", tokens["refresh_token"] } });
    ASSERT_EQ(refreshed["code"], 0);
    Json fresh = envelope("GET", "/auth/me", {}, refreshed["data"]["access_token"], &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fresh["data"]["account"], "reader");

    // A refresh token is good for one refresh only.
    envelope("POST", "/auth/refresh", { { "refresh_token", tokens["refresh_token"] } }, "", &status);
    // This token already bought the refresh above, so the second use is refused although its own
    // lifetime has not run out.
    EXPECT_EQ(status, 401);
    envelope("GET", "/client/bootstrap", {}, "", &status);
    EXPECT_EQ(status, 401);
}

TEST_F(AccountTest, SessionsSurviveARestartAndEndAtLogoutOrPasswordChange)
{
    Json tokens = register_and_login("keeper", "first-pass");
    // The new process can know the token only from what the previous one saved, so a 200 below
    // shows that sessions are stored on disk.
    start();
    int status = 0;
    envelope("GET", "/auth/me", {}, tokens["access_token"], &status);
    EXPECT_EQ(status, 200);

    // The request carries no access token: the account name and old password identify the user.
    // The token from the first login must stop working afterwards, although its lifetime has not
    // ended.
    Json changed = envelope("POST", "/auth/change-password",
                            { { "account", "keeper" }, { "old_password", "first-pass" }, { "new_password", "second-pass" },
                              { "new_password_confirm", "second-pass" } });
    EXPECT_EQ(changed["code"], 0);
    envelope("GET", "/auth/me", {}, tokens["access_token"], &status);
    EXPECT_EQ(status, 401);

    Json login = envelope("POST", "/auth/login", { { "login_type", "account_password" }, { "account", "keeper" }, { "password", "second-pass" } });
    ASSERT_EQ(login["code"], 0);
    std::string access = login["data"]["access_token"];
    // Logout names the session by its refresh token, and the check below shows that the access
    // token of the same login ends with it.
    Json out = envelope("POST", "/auth/logout", { { "refresh_token", login["data"]["refresh_token"] } }, access);
    EXPECT_EQ(out["code"], 0);
    envelope("GET", "/auth/me", {}, access, &status);
    EXPECT_EQ(status, 401);
}

TEST_F(AccountTest, ABrokenAccountStoreIsKeptAsideAndTheServerStillStarts)
{
    // The damaged file is in place before the restart, so the new process meets it while loading.
    // The registration that follows shows that the server then works with a usable store.
    write_text(data() / "stand-in" / "accounts.json", "{ broken");
    start();
    register_and_login("fresh", "fresh-pass");
    // The name is matched by its beginning because the rest is not fixed. The content must be
    // unchanged, so that the old data can still be recovered by hand.
    auto kept = file_named_like(data() / "stand-in", "accounts.json.broken-");
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_text(*kept), "{ broken");
}

TEST_F(AccountTest, PhoneLoginUsesTheCodePrintedOnStandardOutput)
{
    Json sent = envelope("POST", "/auth/send-code", { { "mobile", "13800000000" }, { "biz_type", "login" } });
    ASSERT_EQ(sent["code"], 0);
    auto line = server().wait_for_line("Login code for 13800000000: ");
    ASSERT_TRUE(line);
    // Skips the ": " after the number and takes the six digits of the code.
    std::string code = line->substr(line->find(": ") + 2, 6);

    int status = 0;
    // Comes right after the first request, so it falls within the waiting time. The first code
    // must survive this refusal, since the login below still uses it.
    envelope("POST", "/auth/send-code", { { "mobile", "13800000000" }, { "biz_type", "login" } }, "", &status);
    EXPECT_EQ(status, 429) << "one code a minute";

    // The wrong code is picked to differ from the real one: "111111" if that happens to be
    // "000000", otherwise "000000". The correct login afterwards shows that one failed try does
    // not use up the code.
    Json wrong = envelope("POST", "/auth/login", { { "login_type", "phone_code" }, { "mobile", "13800000000" }, { "code", code == "000000" ? "111111" : "000000" } });
    EXPECT_NE(wrong["code"], 0);
    Json login = envelope("POST", "/auth/login", { { "login_type", "phone_code" }, { "mobile", "13800000000" }, { "code", code } });
    ASSERT_EQ(login["code"], 0) << login.dump();
    EXPECT_EQ(login["data"]["user"]["mobile"], "13800000000");
    Json reused = envelope("POST", "/auth/login", { { "login_type", "phone_code" }, { "mobile", "13800000000" }, { "code", code } });
    EXPECT_NE(reused["code"], 0) << "a code works once";
}

TEST_F(AccountTest, BootstrapCarriesModelsWithKeysOfThisInstallation)
{
    Json tokens = register_and_login("modeler", "model-pass");
    std::string access = tokens["access_token"];
    Json first = envelope("GET", "/client/bootstrap", {}, access);
    ASSERT_EQ(first["code"], 0);
    // A reference into first, so first must stay alive and unchanged while models is in use.
    const Json& models = first["data"]["models"];
    ASSERT_GE(models["groups"]["text"].size(), 1u);
    ASSERT_GE(models["groups"]["image"].size(), 1u);
    ASSERT_EQ(models["tokens"].size(), 2u);
    std::string text_key = models["tokens"][0]["api_key"];
    EXPECT_TRUE(text_key.starts_with("sk-ld-"));
    // The groups inside a token must name the same model as the general list, so that a client can
    // match a key to its model.
    EXPECT_EQ(models["tokens"][0]["groups"]["text"][0]["model_code"], models["groups"]["text"][0]["model_code"]);
    EXPECT_TRUE(first["data"]["quota"]["balance"].is_number());

    fs::path installation = data() / "stand-in" / "installation.json";
    EXPECT_EQ(file_mode(installation), 0600u);
    // The access token from before the restart is used again here, so this part also relies on
    // sessions being kept.
    start();
    Json later = envelope("GET", "/client/bootstrap", {}, access);
    EXPECT_EQ(later["data"]["models"]["tokens"][0]["api_key"], text_key) << "keys are made once per installation";

    // A second server with a home of its own, but the same account name and password. As only the
    // installation differs, a different key shows that keys do not depend on the account. The
    // folder is declared before the process, so it is destroyed after it.
    TempFolder other_home;
    auto other = StandInProcess::start(other_home.path());
    ASSERT_TRUE(other);
    auto http = other->client();
    post_json(http, "/ny-orvane/auth/register", { { "account", "modeler" }, { "password", "model-pass" } });
    auto [status, login] = post_json(http, "/ny-orvane/auth/login", { { "login_type", "account_password" }, { "account", "modeler" }, { "password", "model-pass" } });
    auto [bootstrap_status, bootstrap] = get_json(http, "/ny-orvane/client/bootstrap",
                                                  { { "Authorization", "Bearer " + login["data"]["access_token"].get<std::string>() } });
    EXPECT_NE(bootstrap["data"]["models"]["tokens"][0]["api_key"], text_key);

    Json quota = envelope("POST", "/models/refresh-quota", {}, access);
    EXPECT_EQ(quota["code"], 0);
    EXPECT_TRUE(quota["data"]["balance"].is_number());
    EXPECT_TRUE(quota["data"]["tokens"].is_array());
}

TEST_F(AccountTest, ProfileHubAndReleaseReplies)
{
    std::string access = register_and_login("profiled", "profile-pass")["access_token"];
    // The nickname is sent with spaces around it and must come back trimmed, whereas the avatar
    // text must come back unchanged.
    Json profile = envelope("POST", "/auth/profile", { { "nickname", "  新昵称 " }, { "avatar_data", "data:image/png;base64,AAAA" } }, access);
    ASSERT_EQ(profile["code"], 0);
    EXPECT_EQ(profile["data"]["nickname"], "新昵称");
    EXPECT_EQ(profile["data"]["avatar"], "data:image/png;base64,AAAA");
    // A nickname of only spaces is refused. In the next request the nickname is valid, so its
    // refusal can only come from the avatar, which is not image data.
    EXPECT_NE(envelope("POST", "/auth/profile", { { "nickname", " " } }, access)["code"], 0);
    EXPECT_NE(envelope("POST", "/auth/profile", { { "nickname", "x" }, { "avatar_data", "javascript:alert(1)" } }, access)["code"], 0);

    Json hub = envelope("GET", "/skills/available", {}, access);
    ASSERT_GE(hub["data"]["skills"].size(), 1u);
    const Json& skill = hub["data"]["skills"][0];
    for (const char* member : { "id", "skill_code", "name", "description", "version", "package_url" })
        EXPECT_TRUE(skill.contains(member)) << member;
    std::string url = skill["package_url"];
    auto http = client();
    // The client already knows the host, so the address is cut down to its path. If
    // "/hub-packages/" were missing, substr would throw and the test would fail.
    auto package = http.Get(url.substr(url.find("/hub-packages/")));
    ASSERT_TRUE(package);
    EXPECT_EQ(package->status, 200);
    // These four bytes open the first entry of a ZIP file. Entry names stand uncompressed in the
    // archive, so a plain text search finds SKILL.md in the skill's folder.
    EXPECT_TRUE(package->body.starts_with("PK\x03\x04"));
    EXPECT_NE(package->body.find(skill["skill_code"].get<std::string>() + "/SKILL.md"), std::string::npos);

    Json release = envelope("GET", "/package-release/latest?platform=windows&arch=x64", {}, access);
    EXPECT_EQ(release["code"], 0);
    // Having no release is a normal answer: the code is 0 and the record is null.
    EXPECT_TRUE(release["data"]["record"].is_null());

    int status = 0;
    envelope("GET", "/auth/unknown", {}, "", &status);
    EXPECT_EQ(status, 404);
}

} // namespace lumendesk::api::testing
