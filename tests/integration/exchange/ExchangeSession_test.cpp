/*
 * Tests of the exchange wrappers (login, full-access probe, balance and the sape:: method calls)
 * against FakeExchange, a loopback HTTP server that returns a settable XML-RPC answer and records
 * every request. ReadCall parses each posted body with pugixml, so tests can compare the method
 * name and parameters. The tests pin down several things: the digest is sent in lower case,
 * failures map to -1, a scaled -10000 or false, login goes to "/xmlrpc/" while every other call
 * goes to "/xmlrpc/?v=extended", and the session cookie set by a login is what later calls carry.
 */
#include "exchange/ExchangeSession.h"

#include "exchange/HttpTransport.h"
#include "exchange/XmlRpc.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace harvolen::test {
namespace {

// The value may be bare text or a typed element such as "<int>…</int>", which lets tests probe
// both readings.
std::string ScalarAnswer(const std::string& value) {
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value>" + value +
           "</value></param></params></methodResponse>";
}

// A complete XML-RPC fault answer with code 1; every wrapper under test should treat it as
// failure.
const std::string kFault =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
    "<value><int>1</int></value></member><member><name>faultString</name><value><string>denied"
    "</string></value></member></struct></value></fault></methodResponse>";

// The method and parameters of a posted request; an array parameter is
// listed as its items.
struct PostedCall {
    std::string method;
    std::vector<std::string> params;
    // True when any parameter was an XML-RPC array; its items are then flattened into params.
    bool array = false;
};

// A body that fails to parse records a test failure and yields an empty call, since child lookups
// on a missing node give empty nodes and empty text.
PostedCall ReadCall(const std::string& body) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(body.c_str())) << body;
    PostedCall call;
    const pugi::xml_node root = doc.child("methodCall");
    call.method = root.child("methodName").text().get();
    for (const auto param : root.child("params").children("param")) {
        const pugi::xml_node value = param.child("value");
        // An array's data children become one item each; any other parameter contributes its
        // value's own text.
        if (const pugi::xml_node data = value.child("array").child("data")) {
            call.array = true;
            for (const auto item : data.children("value")) {
                call.params.push_back(item.text().get());
            }
        } else {
            call.params.push_back(value.text().get());
        }
    }
    return call;
}

// An exchange stand-in that answers every POST with the current answer text.
class FakeExchange {
public:
    // The handler runs on the server's thread, so answer_ and login_ are read under the mutex.
    // Only the login address "/xmlrpc/" sets the SID cookie, named after the current login_, which
    // is how the session test tells logins apart.
    FakeExchange()
        : server_([this](const httplib::Request& req, httplib::Response& res) {
              if (req.method != "POST") {
                  return;
              }
              std::lock_guard<std::mutex> lock(mutex_);
              if (req.target == "/xmlrpc/") {
                  res.set_header("Set-Cookie", "SID=" + login_ + "; Path=/");
              }
              res.set_content(answer_, "text/xml");
          }) {
        settings.ConnectTimeout = 5000;
        settings.hosts.Exchange = server_.Host();
        // Tests later change settings and expect the transport to act on the change, such as an
        // unreachable host or a bad proxy port.
        http = std::make_unique<HttpTransport>(settings, ui);
    }

    // The login name takes effect at the next request to "/xmlrpc/", where it becomes the SID
    // cookie value.
    void Answer(std::string answer, std::string login = "user") {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
        login_ = std::move(login);
    }
    std::vector<SeenRequest> Posts() const {
        std::vector<SeenRequest> posts;
        for (const SeenRequest& r : server_.Seen()) {
            if (r.method == "POST") {
                posts.push_back(r);
            }
        }
        return posts;
    }
    // Needs at least one POST to have been seen.
    PostedCall LastCall() const { return ReadCall(Posts().back().body); }

    Settings settings;
    RecordingUi ui;
    std::unique_ptr<HttpTransport> http;

private:
    std::mutex mutex_;
    std::string answer_;
    std::string login_ = "user";
    // Declared last, the server is built after the state its handler uses and destroyed before it.
    LoopbackServer server_;
};

// The digest is passed in upper case but must go out in lower case, followed by "1". The int
// answer becomes the returned user id.
TEST(ExchangeLogin, SendsTheDigestInLowerCaseAndReadsTheUserId) {
    FakeExchange exchange;
    exchange.Answer(ScalarAnswer("<int>12345</int>"));
    EXPECT_EQ(ExchangeLogin(*exchange.http, "Иван", "0CC175B9C0F1B6A831C399E269772661"), 12345);
    const auto posts = exchange.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/xmlrpc/");
    const PostedCall call = exchange.LastCall();
    EXPECT_EQ(call.method, "sape.login");
    EXPECT_EQ(call.params,
              (std::vector<std::string>{"Иван", "0cc175b9c0f1b6a831c399e269772661", "1"}));
}

// A fault, a string, a bare non-integer, an empty body and an HTML page all give -1.
TEST(ExchangeLogin, EveryFailureIsMinusOne) {
    FakeExchange exchange;
    for (const std::string& answer :
         {kFault, ScalarAnswer("<string>abc</string>"), ScalarAnswer("12.5"), std::string(),
          std::string("<html>503</html>")}) {
        exchange.Answer(answer);
        EXPECT_EQ(ExchangeLogin(*exchange.http, "user", "ABC"), -1) << answer;
    }

    // The reserved .invalid domain never resolves, so the request itself fails.
    exchange.settings.hosts.Exchange = "unreachable.invalid";
    exchange.Answer(ScalarAnswer("7"));
    EXPECT_EQ(ExchangeLogin(*exchange.http, "user", "ABC"), -1);

    // With a non-numeric proxy port, the helpers return their failure values (-1, a scaled -10000
    // and false), while the raw wrapper GetSites lets ProxyPortError escape.
    exchange.settings.ProxyUse = true;
    exchange.settings.ProxyPort = "eighty";
    EXPECT_EQ(ExchangeLogin(*exchange.http, "user", "ABC"), -1);
    EXPECT_EQ(ExchangeBalance(*exchange.http), Currency{-10000});
    EXPECT_FALSE(ExchangeFullAccessProbe(*exchange.http, "user", "ABC"));
    EXPECT_THROW(sape::GetSites(*exchange.http), ProxyPortError);
}

// Any nonzero int and a boolean 1 mean full access; 0, a fault and bare text mean none. The probe
// posts to the extended address rather than the login one.
TEST(ExchangeFullAccessProbe, PostsTheLoginToTheCallAddress) {
    FakeExchange exchange;
    struct Case {
        std::string answer;
        bool full;
    };
    for (const Case& c :
         {Case{ScalarAnswer("<int>1</int>"), true}, Case{ScalarAnswer("<int>12345</int>"), true},
          Case{ScalarAnswer("<int>0</int>"), false},
          Case{ScalarAnswer("<boolean>1</boolean>"), true}, Case{kFault, false},
          Case{ScalarAnswer("yes"), false}}) {
        exchange.Answer(c.answer);
        EXPECT_EQ(ExchangeFullAccessProbe(*exchange.http, "user", "ABCDEF"), c.full) << c.answer;
        EXPECT_EQ(exchange.Posts().back().target, "/xmlrpc/?v=extended");
        EXPECT_EQ(exchange.LastCall().params, (std::vector<std::string>{"user", "abcdef", "1"}));
    }
}

// The amount is scaled by 10000 and rounded, so 2.123456 gives 21235. Unreadable text such as
// "1.2.3", "abc" or an empty value gives the failure value -1, that is -10000.
TEST(ExchangeBalance, ReadsTheAmountWithFourDecimals) {
    FakeExchange exchange;
    struct Case {
        std::string value;
        int64_t scaled;  // -10000: the failure value -1
    };
    for (const Case& c :
         {Case{"1234.5", 12345000}, Case{"<double>1234.5</double>", 12345000}, Case{"100", 1000000},
          Case{"<string>0.01</string>", 100}, Case{"-3.25", -32500},
          Case{"<double>2.123456</double>", 21235}, Case{"1.2.3", -10000},
          Case{"12,5", 125000},  // a comma reads as the separator too
          Case{"abc", -10000}, Case{"", -10000}}) {
        exchange.Answer(ScalarAnswer(c.value));
        EXPECT_EQ(ExchangeBalance(*exchange.http).scaled, c.scaled) << c.value;
        EXPECT_EQ(exchange.LastCall().method, "sape.get_balance");
        EXPECT_TRUE(exchange.LastCall().params.empty());
    }
    exchange.Answer(kFault);
    EXPECT_EQ(ExchangeBalance(*exchange.http).scaled, -10000);
    exchange.Answer("");  // an empty body
    EXPECT_EQ(ExchangeBalance(*exchange.http).scaled, -10000);
}

// A login's session stays in force for the calls that follow, whichever
// address they go to, until the next login replaces it.
TEST(ExchangeSession, CallsAfterALoginActForThatAccount) {
    // The login answer sets SID=first, and the following GetSites, sent to the extended address,
    // carries that cookie.
    FakeExchange exchange;
    exchange.Answer(ScalarAnswer("<int>1</int>"), "first");
    ASSERT_EQ(ExchangeLogin(*exchange.http, "first", "AA"), 1);
    sape::GetSites(*exchange.http);
    EXPECT_EQ(exchange.Posts().back().Header("Cookie"), "SID=first");
    EXPECT_EQ(exchange.Posts().back().target, "/xmlrpc/?v=extended");

    exchange.Answer(ScalarAnswer("<int>2</int>"), "second");
    ASSERT_EQ(ExchangeLogin(*exchange.http, "second", "BB"), 2);
    // The second login's own request still carries the old cookie, because the new one arrives
    // only in its answer; the balance call after it carries SID=second.
    EXPECT_EQ(exchange.Posts().back().Header("Cookie"), "SID=first");
    ExchangeBalance(*exchange.http);
    EXPECT_EQ(exchange.Posts().back().Header("Cookie"), "SID=second");
}

// Holds a label for failure messages, a call returning the raw answer text, and the request it
// should post.
struct WrapperCase {
    const char* name;
    std::function<std::string(HttpTransport&)> call;
    PostedCall expected;
};

// Each wrapper returns the answer body unchanged and posts to the extended address. GetUrlLinks
// adds "WAIT_SEO" only when asked for new links, and the list-taking wrappers send one array
// parameter.
TEST(ExchangeMethods, EachWrapperPostsItsMethodWithStringParameters) {
    FakeExchange exchange;
    exchange.Answer(ScalarAnswer("<int>1</int>"));
    const std::vector<WrapperCase> cases = {
        {"GetSites", [](HttpTransport& h) { return sape::GetSites(h); }, {"sape.get_sites", {}}},
        {"GetProjects",
         [](HttpTransport& h) { return sape::GetProjects(h); },
         {"sape.get_projects", {"0"}}},
        {"GetUrls",
         [](HttpTransport& h) { return sape::GetUrls(h, 777); },
         {"sape.get_urls", {"777", "0"}}},
        {"GetUrlLinksNew",
         [](HttpTransport& h) { return sape::GetUrlLinks(h, 55, true); },
         {"sape.get_url_links", {"55", "WAIT_SEO"}}},
        {"GetUrlLinksAll",
         [](HttpTransport& h) { return sape::GetUrlLinks(h, 55, false); },
         {"sape.get_url_links", {"55"}}},
        {"GetPlacementsNewPrices",
         [](HttpTransport& h) { return sape::GetPlacementsNewPrices(h, 9); },
         {"sape.get_placements_new_prices", {"9"}}},
        {"PlacementsNewPriceAccept",
         [](HttpTransport& h) {
             return sape::PlacementsNewPriceAccept(h, {"1", "2"});
         },
         {"sape.placements_new_price_accept", {"1", "2"}, true}},
        {"PlacementDelete",
         [](HttpTransport& h) { return sape::PlacementDelete(h, "31"); },
         {"sape.placement_delete", {"31"}}},
        {"PlacementAcceptSeo",
         [](HttpTransport& h) { return sape::PlacementAcceptSeo(h, "32"); },
         {"sape.placement_accept_seo", {"32"}}},
        {"UrlsGblAdd",
         [](HttpTransport& h) { return sape::UrlsGblAdd(h, {"http://донор.рф"}); },
         {"sape.urls_gbl_add", {"http://донор.рф"}, true}},
        {"PlacementsDelete",
         [](HttpTransport& h) {
             return sape::PlacementsDelete(h, {"4", "5", "6"});
         },
         {"sape.placements_delete", {"4", "5", "6"}, true}},
        {"PlacementsAcceptSeo",
         [](HttpTransport& h) { return sape::PlacementsAcceptSeo(h, {"7"}); },
         {"sape.placements_accept_seo", {"7"}, true}},
    };
    for (const WrapperCase& c : cases) {
        EXPECT_EQ(c.call(*exchange.http), ScalarAnswer("<int>1</int>")) << c.name;
        EXPECT_EQ(exchange.Posts().back().target, "/xmlrpc/?v=extended") << c.name;
        const PostedCall posted = exchange.LastCall();
        EXPECT_EQ(posted.method, c.expected.method) << c.name;
        EXPECT_EQ(posted.params, c.expected.params) << c.name;
        EXPECT_EQ(posted.array, c.expected.array) << c.name;
    }
    // Every parameter is an XML-RPC string: bare text, no type element.
    EXPECT_EQ(exchange.Posts()[2].body.find("<int>"), std::string::npos);
}

}  // namespace
}  // namespace harvolen::test
