// The sandbox's exchange: session, typed answers, decisions and faults.
#include "SandboxTestSupport.h"

#include <set>

namespace harvolen::sandbox::test {
namespace {

// Account 501 has full access and owns placements 9001 and 9002 with no status, which the tests
// below find waiting. It also owns 9003 with status OK, which is not waiting. Account 502 has
// standard access and owns placement 9101 under URL 211. Only 501 has a site and new prices.
const char* kScenario = R"({
  "accounts": [
    {"id": 501, "login": "seller one", "password": "пароль", "full": true, "balance": 1234.5,
     "projects": [
       {"id": 11, "name": "Мебель", "urls": [
         {"id": 111, "url": "http://shop.test/sofa.html", "placements": [
           {"id": 9001, "site_url": "http://donor.test", "page_uri": "/a.html"},
           {"id": 9002, "site_url": "http://donor.test", "page_uri": "/b.html"},
           {"id": 9003, "site_url": "http://www.other.test", "page_uri": "/c.html", "status": "OK"}
         ]}
       ]},
       {"id": 12, "urls": [{"id": 121, "url": "http://shop.test/bed.html"}]}
     ],
     "sites": [{"id": 71, "url": "http://мой-сайт.рф", "comment_admin": "Проверен"}],
     "newPrices": [
       {"id": 9001, "project_id": 11, "price": 1.2, "price_new": 1.5},
       {"id": 9002, "project_id": 11, "price": 1.2, "price_new": 1.8}
     ]},
    {"id": 502, "login": "basic", "password": "basic", "full": false,
     "projects": [{"id": 21, "urls": [{"id": 211, "url": "http://b.test/", "placements": [
       {"id": 9101, "site_url": "http://donor.test", "page_uri": "/z.html"}]}]}]}
  ]
})";

// MD5 of the Windows-1251 bytes of "пароль" ("\xEF\xE0\xF0\xEE\xEB\xFC").
std::string PasswordDigest() {
    // The bytes are written as escapes so that they do not depend on the source file's encoding.
    // The UTF-8 spelling gives a different digest, which login rejects.
    return Md5HexLower(std::string("\xEF\xE0\xF0\xEE\xEB\xFC"));
}

// The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values, which
// is undefined. It is used to produce an upper-case hex digest.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

class SandboxExchange : public ::testing::Test {
protected:
    // Same construction order as the engine fixture: the sandbox is built before the client that
    // needs its port.
    SandboxExchange() : sandbox_(kScenario), client_(sandbox_.Port()) {}

    // Posts to the extended address. It relies on the session cookie that client_ kept from Login,
    // since calls without it fault with code 2.
    std::string Call(const std::string& method, const std::vector<Param>& params = {}) {
        return client_.Post("/xmlrpc/?v=extended", CallXml(method, params)).body;
    }
    // Logs in on the plain address, where even the standard account answers its own id (502).
    // Because ASSERT_EQ sits inside a helper, a failure only returns from Login, and the calling
    // test carries on.
    void Login(const std::string& login = "seller one") {
        const auto answer = client_.Post(
            "/xmlrpc/",
            CallXml("sape.login",
                    {login, login == "basic" ? Md5HexLower("basic") : PasswordDigest(), "1"}));
        ASSERT_EQ(Scalar(answer.body),
                  (std::pair<std::string, std::string>{"int", login == "basic" ? "502" : "501"}));
    }
    // Gathers the "id" member of each placement that the WAIT_SEO filter lists. A set makes the
    // comparison ignore the order of the answer.
    std::set<std::string> WaitingIds(const std::string& urlId) {
        pugi::xml_document doc;
        std::set<std::string> ids;
        for (const auto& item : ArrayItems(doc, Call("sape.get_url_links", {urlId, "WAIT_SEO"}))) {
            for (const auto& [name, value] : Members(item)) {
                if (name == "id") {
                    ids.insert(value.second);
                }
            }
        }
        return ids;
    }

    RunningSandbox sandbox_;
    HttpClient client_;
};

TEST_F(SandboxExchange, HeadAnswersSuccessOnBothAddresses) {
    EXPECT_EQ(client_.Head("/xmlrpc/").status, 200);
    EXPECT_EQ(client_.Head("/xmlrpc/?v=extended").status, 200);
}

// The Set-Cookie session carries the login into later calls. A second client with no cookie gets
// fault code 2.
TEST_F(SandboxExchange, LoginSetsTheCookieThatLaterCallsNeed) {
    const auto login =
        client_.Post("/xmlrpc/", CallXml("sape.login", {"seller one", PasswordDigest(), "1"}));
    EXPECT_NE(login.headers.find("Set-Cookie: sandbox_session="), std::string::npos);
    EXPECT_EQ(Scalar(Call("sape.get_balance")),
              (std::pair<std::string, std::string>{"double", "1234.5"}));

    HttpClient stranger(sandbox_.Port());
    const std::string answer =
        stranger.Post("/xmlrpc/?v=extended", CallXml("sape.get_balance")).body;
    EXPECT_TRUE(IsFault(answer));
    EXPECT_EQ(FaultCode(answer), 2);
}

// Login must match exactly: the login with its case and blanks, and the lower-case hex MD5 of the
// windows-1251 password. Each mismatch gives fault 1.
TEST_F(SandboxExchange, LoginRejectsEveryWrongCredential) {
    struct Case {
        const char* name;
        std::string login;
        std::string digest;
    };
    const Case cases[] = {
        {"wrong password", "seller one", Md5HexLower("password")},
        {"digest of UTF-8 bytes", "seller one", Md5HexLower("пароль")},
        {"upper-case digest", "seller one", Upper(PasswordDigest())},
        {"login without its blank", "sellerone", PasswordDigest()},
        {"login with a trailing blank", "seller one ", PasswordDigest()},
        {"login in other case", "Seller One", PasswordDigest()},
    };
    for (const Case& c : cases) {
        const std::string answer =
            client_.Post("/xmlrpc/", CallXml("sape.login", {c.login, c.digest, "1"})).body;
        EXPECT_TRUE(IsFault(answer)) << c.name;
        EXPECT_EQ(FaultCode(answer), 1) << c.name;
    }
    // No attempt succeeded, so there is still no session.
    EXPECT_TRUE(IsFault(Call("sape.get_balance")));
}

// On the extended address a full account answers its id and a standard account answers int 0.
TEST_F(SandboxExchange, ExtendedLoginTellsFullAccessFromStandard) {
    const auto full = client_.Post("/xmlrpc/?v=extended",
                                   CallXml("sape.login", {"seller one", PasswordDigest(), "1"}));
    EXPECT_EQ(Scalar(full.body).second, "501");
    const auto standard = client_.Post("/xmlrpc/?v=extended",
                                       CallXml("sape.login", {"basic", Md5HexLower("basic"), "1"}));
    EXPECT_EQ(Scalar(standard.body), (std::pair<std::string, std::string>{"int", "0"}));
}

// Members are compared as an ordered list of name and type pairs, so any reordering, extra member
// or missing member fails. Only the first item of each array is checked.
TEST_F(SandboxExchange, StructuresCarryEveryMemberWithItsType) {
    Login();
    struct Case {
        const char* method;
        std::vector<Param> params;
        std::vector<std::pair<std::string, std::string>> members;  // name, type element
    };
    const Case cases[] = {
        {"sape.get_projects",
         {"0"},
         {{"id", "int"},
          {"name", "string"},
          {"flag_cancel_links_yabl", "boolean"},
          {"nof_ext_links_max_l1", "int"},
          {"nof_ext_links_max_l2", "int"},
          {"nof_ext_links_max_l3", "int"},
          {"flag_ext_links_max_no_wl", "boolean"},
          {"nof_days_to_keep_errors", "int"},
          {"flag_allow_nonunique_urls", "boolean"},
          {"date_created", "dateTime.iso8601"},
          {"amount_today", "double"},
          {"amount_yesterday", "double"},
          {"amount_total", "double"}}},
        {"sape.get_urls",
         {"11", "0"},
         {{"id", "int"},
          {"project_id", "int"},
          {"url", "string"},
          {"name", "string"},
          {"flag_require_confirm", "boolean"},
          {"flag_auto", "boolean"},
          {"date_created", "dateTime.iso8601"},
          {"amount_today", "double"},
          {"amount_yesterday", "double"},
          {"amount_total", "double"},
          {"nof_links", "int"}}},
        {"sape.get_url_links",
         {"111"},
         {{"id", "int"},
          {"status", "string"},
          {"site_id", "int"},
          {"page_uri", "string"},
          {"site_cy", "int"},
          {"page_id", "int"},
          {"page_pr", "int"},
          {"page_level", "int"},
          {"page_nof_ext_links", "int"},
          {"txt", "string"},
          {"price", "double"},
          {"price_new", "double"},
          {"date_placed", "dateTime.iso8601"},
          {"flag_context", "boolean"},
          {"filter_auto_id", "int"},
          {"site_url", "string"},
          {"date_price_changed", "dateTime.iso8601"},
          {"date_blocked", "dateTime.iso8601"},
          {"url_id", "int"},
          {"nof_yandex", "int"},
          {"nof_google", "int"}}},
        {"sape.get_placements_new_prices",
         {"11"},
         {{"id", "int"},
          {"date", "dateTime.iso8601"},
          {"price", "double"},
          {"date_price_changed", "dateTime.iso8601"},
          {"price_new", "double"}}},
        {"sape.get_sites",
         {},
         {{"id", "int"},
          {"url", "string"},
          {"cy", "int"},
          {"pr", "int"},
          {"category_id", "int"},
          {"date_created", "dateTime.iso8601"},
          {"status", "string"},
          {"comment_admin", "string"},
          {"domain_level", "int"},
          {"flag_auto", "boolean"},
          {"mpp_1", "double"},
          {"mpp_2", "double"},
          {"mpp_3", "double"},
          {"flag_blocked_in_yandex", "boolean"},
          {"flag_hide_url", "boolean"},
          {"links_delimiter", "string"},
          {"links_css_class", "string"},
          {"links_css_class_context", "string"},
          {"stop_words", "string"},
          {"flag_use_unprintable_words_stop_list", "boolean"},
          {"flag_use_adult_words_stop_list", "boolean"},
          {"flag_not_for_sale", "boolean"},
          {"amount_today", "double"},
          {"amount_yesterday", "double"},
          {"amount_total", "double"},
          {"in_yaca", "boolean"},
          {"in_dmoz", "boolean"},
          {"nof_yandex", "int"},
          {"nof_google", "int"},
          {"date_last_mpp_changed", "dateTime.iso8601"}}},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        // A test that gets no items at all stops at the ASSERT instead of comparing against
        // nothing.
        const auto items = ArrayItems(doc, Call(c.method, c.params));
        ASSERT_FALSE(items.empty()) << c.method;
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& [name, value] : Members(items[0])) {
            seen.emplace_back(name, value.first);
        }
        EXPECT_EQ(seen, c.members) << c.method;
    }
}

// The indexes follow the member order fixed above: sites [1] url, [5] date_created, [7]
// comment_admin; links [0] id, [15] site_url, [18] url_id.
TEST_F(SandboxExchange, ValuesComeFromTheScenario) {
    Login();
    pugi::xml_document doc;
    const auto sites = ArrayItems(doc, Call("sape.get_sites"));
    ASSERT_EQ(sites.size(), 1u);
    const auto members = Members(sites[0]);
    EXPECT_EQ(members[1].second.second, "http://мой-сайт.рф");
    EXPECT_EQ(members[7].second.second, "Проверен");
    // The scenario gives no creation date, so this value comes from the sandbox itself.
    EXPECT_EQ(members[5].second.second, "20090301T12:00:00");

    pugi::xml_document links;
    const auto placements = ArrayItems(links, Call("sape.get_url_links", {"111"}));
    ASSERT_EQ(placements.size(), 3u);
    const auto first = Members(placements[0]);
    EXPECT_EQ(first[0].second.second, "9001");
    EXPECT_EQ(first[15].second.second, "http://donor.test");
    EXPECT_EQ(first[18].second.second, "111");  // url_id

    // Projects and URLs of another account are not visible.
    pugi::xml_document other;
    // URL 211 and project 21 belong to account 502, so the logged-in account 501 sees empty
    // arrays.
    EXPECT_TRUE(ArrayItems(other, Call("sape.get_url_links", {"211"})).empty());
    EXPECT_TRUE(ArrayItems(other, Call("sape.get_urls", {"21", "0"})).empty());
}

// 9003 already has status OK, so only 9001 and 9002 are waiting, while the unfiltered list still
// holds all three.
TEST_F(SandboxExchange, WaitSeoListsOnlyWaitingPlacements) {
    Login();
    EXPECT_EQ(WaitingIds("111"), (std::set<std::string>{"9001", "9002"}));
    pugi::xml_document doc;
    EXPECT_EQ(ArrayItems(doc, Call("sape.get_url_links", {"111"})).size(), 3u);
}

// The batch answer lists only the placements actually accepted. Delete also takes 9003 even though
// it is not waiting, so it answers two.
TEST_F(SandboxExchange, BatchDecisionsAnswerArraysAndLeaveTheWaitingList) {
    Login();
    pugi::xml_document doc;
    // 9003 is not waiting and 777 does not exist: only 9001 is accepted.
    const auto accepted = ArrayItems(
        doc, Call("sape.placements_accept_seo", {std::vector<std::string>{"9001", "9003", "777"}}));
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(WaitingIds("111"), (std::set<std::string>{"9002"}));

    pugi::xml_document deleted;
    EXPECT_EQ(ArrayItems(deleted,
                         Call("sape.placements_delete", {std::vector<std::string>{"9002", "9003"}}))
                  .size(),
              2u);
    EXPECT_TRUE(WaitingIds("111").empty());
    pugi::xml_document all;
    EXPECT_EQ(ArrayItems(all, Call("sape.get_url_links", {"111"})).size(), 1u);  // 9001, now OK

    // Five decisions are recorded, three accepts then two deletes, including those not applied:
    // [0] is 9001 (applied), [1] is 9003 (not applied).
    const nlohmann::json state = sandbox_->State();
    EXPECT_EQ(state["accounts"][0]["accepted"], nlohmann::json::array({9001}));
    EXPECT_EQ(state["accounts"][0]["deleted"], nlohmann::json::array({9002, 9003}));
    ASSERT_EQ(state["decisions"].size(), 5u);
    EXPECT_EQ(state["decisions"][0]["kind"], "accept");
    EXPECT_EQ(state["decisions"][0]["applied"], true);
    EXPECT_EQ(state["decisions"][1]["applied"], false);
}

// A single decision answers 1 or 0. A second accept of 9001 gives 0 because the first one took it
// off the waiting list.
TEST_F(SandboxExchange, SingleDecisionsAndBlacklistAnswerIntegers) {
    Login();
    EXPECT_EQ(Scalar(Call("sape.placement_accept_seo", {"9001"})),
              (std::pair<std::string, std::string>{"int", "1"}));
    EXPECT_EQ(Scalar(Call("sape.placement_accept_seo", {"9001"})).second,
              "0");  // no longer waiting
    EXPECT_EQ(Scalar(Call("sape.placement_delete", {"9002"})).second, "1");
    EXPECT_TRUE(WaitingIds("111").empty());

    // The answer counts only new blacklist entries, so repeating donor.test adds 0. The blacklist
    // keeps insertion order.
    EXPECT_EQ(Scalar(Call("sape.urls_gbl_add",
                          {std::vector<std::string>{"http://donor.test", "http://other.test"}})),
              (std::pair<std::string, std::string>{"int", "2"}));
    EXPECT_EQ(
        Scalar(Call("sape.urls_gbl_add", {std::vector<std::string>{"http://donor.test"}})).second,
        "0");
    EXPECT_EQ(sandbox_->State()["accounts"][0]["blacklist"],
              nlohmann::json::array({"http://donor.test", "http://other.test"}));
}

// Accepting a new price removes it from the list, leaving 9002, and the state records 9001 as
// accepted.
TEST_F(SandboxExchange, AcceptedPricesLeaveTheNewPriceList) {
    Login();
    EXPECT_EQ(Scalar(Call("sape.placements_new_price_accept", {std::vector<std::string>{"9001"}})),
              (std::pair<std::string, std::string>{"int", "1"}));
    pugi::xml_document doc;
    const auto left = ArrayItems(doc, Call("sape.get_placements_new_prices", {"11"}));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Members(left[0])[0].second.second, "9002");
    // A call without any id (no params at all) accepts nothing.
    EXPECT_EQ(Scalar(Call("sape.placements_new_price_accept")).second, "0");
    EXPECT_EQ(sandbox_->State()["accounts"][0]["pricesAccepted"], nlohmann::json::array({9001}));
}

// The standard account can read its waiting placement 9101, but each decision and blacklist method
// faults with code 5.
TEST_F(SandboxExchange, StandardAccountReadsButCannotDecide) {
    Login("basic");
    pugi::xml_document doc;
    EXPECT_EQ(ArrayItems(doc, Call("sape.get_url_links", {"211", "WAIT_SEO"})).size(), 1u);
    for (const char* method : {"sape.placements_delete", "sape.placements_accept_seo",
                               "sape.urls_gbl_add", "sape.placements_new_price_accept"}) {
        EXPECT_EQ(FaultCode(Call(method, {std::vector<std::string>{"9101"}})), 5) << method;
    }
    EXPECT_EQ(FaultCode(Call("sape.placement_delete", {"9101"})), 5);
}

// An unknown method gives fault 3. A missing, non-numeric or non-array parameter gives fault 4.
TEST_F(SandboxExchange, BadCallsGetFaultsAndTheServerGoesOn) {
    Login();
    EXPECT_EQ(FaultCode(Call("sape.no_such_method")), 3);
    EXPECT_EQ(FaultCode(Call("sape.placement_delete")), 4);
    EXPECT_EQ(FaultCode(Call("sape.placement_delete", {"abc"})), 4);
    EXPECT_EQ(FaultCode(Call("sape.placements_delete", {"9001"})), 4);  // not an array
    // Bodies that are empty, not XML, cut off, or flooded with '<' each get an HTTP 200 answer
    // carrying a fault.
    const std::string hostile[] = {
        "",
        "not xml at all",
        "<methodCall><methodName>x</methodName><params><param>",
        "<methodCall/>",
        std::string(200, '<'),
        "<methodCall><methodName>sape.get_urls</methodName><params><param><value>" +
            std::string(100, 'a') + std::string(60, '<') +
            "</value></param></params></methodCall>"};
    for (const std::string& body : hostile) {
        const auto answer = client_.Post("/xmlrpc/?v=extended", body);
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(IsFault(answer.body)) << body;
    }
    // 200 nested array levels, never closed, must fault with -32700.
    std::string deep = "<methodCall><methodName>sape.get_urls</methodName><params><param>";
    for (int i = 0; i < 200; ++i)
        deep += "<value><array><data>";
    EXPECT_EQ(FaultCode(client_.Post("/xmlrpc/?v=extended", deep + "</methodCall>").body), -32700);
    // The session and the balance survive all of the bad calls above.
    EXPECT_EQ(Scalar(Call("sape.get_balance")).second, "1234.5");
}

// Two calls are recorded: login on the plain address (extended false), then the delete, with its
// array parameter kept nested and with the account login and a string time.
TEST_F(SandboxExchange, StateRecordsCallsAndResetRestoresTheWorld) {
    Login();
    Call("sape.placements_delete", {std::vector<std::string>{"9001"}});
    const nlohmann::json state = sandbox_->State();
    ASSERT_EQ(state["calls"].size(), 2u);
    EXPECT_EQ(state["calls"][0]["method"], "sape.login");
    EXPECT_EQ(state["calls"][0]["extended"], false);
    EXPECT_EQ(state["calls"][1]["method"], "sape.placements_delete");
    EXPECT_EQ(state["calls"][1]["params"], nlohmann::json::parse(R"([["9001"]])"));
    EXPECT_EQ(state["calls"][1]["account"], "seller one");
    EXPECT_TRUE(state["calls"][1]["time"].is_string());

    // The same state over HTTP, from any host; then a reset over HTTP.
    HttpClient proxied(sandbox_.Port());
    // Through the proxy the state address answers for any host name.
    proxied.UseProxy();
    const auto shown =
        nlohmann::json::parse(proxied.Get("http://any.host.test/__sandbox/state").body);
    EXPECT_EQ(shown["decisions"], state["decisions"]);
    // The reset clears calls, decisions and sessions and restores the scenario, so both placements
    // are waiting again after a new login.
    EXPECT_EQ(client_.Post("/__sandbox/reset", "").status, 200);
    EXPECT_TRUE(sandbox_->State()["calls"].empty());
    EXPECT_TRUE(sandbox_->State()["decisions"].empty());
    EXPECT_TRUE(IsFault(Call("sape.get_balance")));  // sessions are gone too
    Login();
    EXPECT_EQ(WaitingIds("111"), (std::set<std::string>{"9001", "9002"}));
}

}  // namespace
}  // namespace harvolen::sandbox::test
