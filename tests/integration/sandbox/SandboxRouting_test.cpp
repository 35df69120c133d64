// Requests reach the right party through the proxy setting (absolute form) and
// through host settings that name 127.0.0.1:PORT (Host header and path).
#include "SandboxTestSupport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harvolen::sandbox::test {
namespace {

using namespace std::string_literals;

const char* kScenario = R"({
  "accounts": [{"id": 1, "login": "a", "password": "a"}],
  "donors": {"donor.test": {"pages": {"/search": {"body": "donor search page"},
                                      "/page.html": {"body": "donor page"}}}},
  "index": {"sites": {"donor.test": 40}, "pages": {"donor.test/page.html": []}},
  "counters": {"pictures": {"40": {"base64": "AAEC"}}, "sites": {"donor.test": 40}}
})";

const std::string kSiteQuery = R"(host="donor.test*"|host="www.donor.test*")";

struct RouteCase {
    const char* engine;
    const char* method;
    std::string host;  // the real party's host, used in the proxy form
    std::string pathQuery;
    std::string body;
};

std::vector<RouteCase> Cases() {
    return {
        {"exchange", "POST", "api.sape.ru", "/xmlrpc/?v=extended", CallXml("sape.get_balance")},
        {"yandexXml", "POST", "xmlsearch.yandex.ru", "/xmlsearch/", YandexRequest(kSiteQuery)},
        {"mailRu", "GET", "go.mail.ru", "/search?q=" + UrlEncodeCp1251(kSiteQuery), ""},
        {"qip", "GET", "search.qip.ru", "/search?query=" + UrlEncodeCp1251(kSiteQuery), ""},
        {"liveJournal", "GET", "www.livejournal.com",
         "/search?ie=windows-1251&id=&query=" + UrlEncodeCp1251(kSiteQuery), ""},
        {"savedCopy", "GET", "hghltd.yandex.net",
         "/yandbtm?url=" + UrlEncodeCp1251("http://donor.test/page.html"), ""},
        {"counter", "GET", "www.yandex.ru", "/cycounter?donor.test", ""},
        {"donor", "GET", "donor.test", "/page.html", ""},
    };
}

// The engine the sandbox recorded for its last request.
std::string LastEngine(Sandbox& sandbox) {
    const nlohmann::json requests = sandbox.State()["requests"];
    return requests.empty() || requests.back()["engine"].is_null()
               ? ""
               : requests.back()["engine"].get<std::string>();
}

TEST(SandboxRouting, ProxyFormRoutesByHost) {
    RunningSandbox sandbox(kScenario);
    HttpClient client(sandbox.Port());
    client.UseProxy();
    for (const RouteCase& c : Cases()) {
        const auto answer = client.Request(c.method, "http://" + c.host + c.pathQuery, c.body);
        EXPECT_EQ(answer.status, 200) << c.engine;
        EXPECT_EQ(LastEngine(*sandbox), c.engine) << c.engine;
        EXPECT_EQ(sandbox->State()["requests"].back()["form"], "proxy");
    }
}

TEST(SandboxRouting, DirectFormRoutesByPathAndQueryKeys) {
    RunningSandbox sandbox(kScenario);
    HttpClient client(sandbox.Port());
    for (const RouteCase& c : Cases()) {
        if (std::string_view(c.engine) == "donor") {
            continue;  // a donor is known by its host only
        }
        const auto answer = client.Request(c.method, c.pathQuery, c.body);
        EXPECT_EQ(answer.status, 200) << c.engine;
        EXPECT_EQ(LastEngine(*sandbox), c.engine) << c.engine;
        EXPECT_EQ(sandbox->State()["requests"].back()["form"], "direct");
    }
    // The three result pages tell each other apart and carry the same count.
    EXPECT_EQ(ReadMailRu(client.Get(Cases()[2].pathQuery).body), 40);
    EXPECT_EQ(ReadQip(client.Get(Cases()[3].pathQuery).body), 40);
    EXPECT_EQ(ReadLiveJournal(client.Get(Cases()[4].pathQuery).body), 40);
}

TEST(SandboxRouting, HostHeaderRoutesWithoutAbsoluteForm) {
    RunningSandbox sandbox(kScenario);
    HttpClient client(sandbox.Port());
    client.SetHostHeader("donor.test");
    EXPECT_EQ(client.Get("/search").body, "donor search page");  // the donor, not an engine
    EXPECT_EQ(LastEngine(*sandbox), "donor");
    client.SetHostHeader("go.mail.ru");
    EXPECT_EQ(ReadMailRu(client.Get(Cases()[2].pathQuery).body), 40);
    EXPECT_EQ(LastEngine(*sandbox), "mailRu");
}

TEST(SandboxRouting, ScenarioHostNamesAndSharedHosts) {
    std::string scenario = kScenario;
    scenario.insert(1, R"("hosts": {"mailRu": "mail.test", "yandexXml": "ya.test",
                                    "yandexCache": "ya.test", "cyCounter": "ya.test"},)");
    RunningSandbox sandbox(scenario);
    HttpClient client(sandbox.Port());
    client.UseProxy();
    EXPECT_EQ(ReadMailRu(client.Get("http://mail.test" + Cases()[2].pathQuery).body), 40);
    EXPECT_EQ(LastEngine(*sandbox), "mailRu");
    // One host, three engines: the path decides.
    client.Post("http://ya.test/xmlsearch/", YandexRequest(kSiteQuery));
    EXPECT_EQ(LastEngine(*sandbox), "yandexXml");
    EXPECT_EQ(client.Get("http://ya.test/cycounter?donor.test").body, "\x00\x01\x02"s);
    EXPECT_EQ(LastEngine(*sandbox), "counter");
    EXPECT_EQ(client.Get("http://ya.test/yandbtm?url=donor.test%2Fpage%2Ehtml").body, "donor page");
    EXPECT_EQ(client.Get("http://ya.test/search?q=x").status, 404);  // not one of its engines
    // A host nobody plays, on a path nobody serves.
    EXPECT_EQ(client.Get("http://nowhere.test/index.html").status, 404);
}

TEST(SandboxRouting, ProxyAuthenticationIsChecked) {
    std::string scenario = kScenario;
    scenario.insert(1, R"("proxyAuth": {"user": "proxyuser", "password": "secret"},)");
    RunningSandbox sandbox(scenario);

    HttpClient anonymous(sandbox.Port());
    anonymous.UseProxy();
    const auto refused = anonymous.Get("http://donor.test/page.html");
    EXPECT_EQ(refused.status, 407);
    EXPECT_NE(refused.headers.find("Proxy-Authenticate: Basic"), std::string::npos);

    HttpClient wrong(sandbox.Port());
    wrong.UseProxy("proxyuser", "guess");
    EXPECT_EQ(wrong.Get("http://donor.test/page.html").status, 407);

    HttpClient right(sandbox.Port());
    right.UseProxy("proxyuser", "secret");
    EXPECT_EQ(right.Get("http://donor.test/page.html").body, "donor page");

    // The direct form passes no proxy and needs no credentials.
    HttpClient direct(sandbox.Port());
    EXPECT_EQ(ReadMailRu(direct.Get(Cases()[2].pathQuery).body), 40);
}

// Sends bytes on a fresh connection and returns whatever comes back.
std::string RawExchange(int port, const std::string& bytes) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

TEST(SandboxRouting, HostileRequestsLeaveTheServerServing) {
    RunningSandbox sandbox(kScenario);
    const std::string requests[] = {
        "GET http:// HTTP/1.1\r\n\r\n",
        "GET http://donor.test HTTP/1.1\r\n\r\n",
        "GET http://[::1]:80/x HTTP/1.1\r\n\r\n",
        "GET /search?q=%ZZ%&&==&q HTTP/1.1\r\nHost: \r\n\r\n",
        "GET /search?query=%FF%FE%00 HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /cycounter?\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /yandbtm?url=%00 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /xmlsearch/ HTTP/1.1\r\nContent-Length: 50\r\n\r\n<request><query>",
        "POST /xmlrpc/ HTTP/1.1\r\nContent-Length: 12\r\n\r\n<methodCall>",
        "BREW /pot HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: " + std::string(20000, 'h') + "\r\n\r\n",
        std::string(3000, '\0'),
    };
    for (const std::string& request : requests) {
        RawExchange(sandbox.Port(), request);
    }
    HttpClient client(sandbox.Port());
    EXPECT_EQ(ReadMailRu(client.Get(Cases()[2].pathQuery).body), 40);
    const auto state = client.Get("/__sandbox/state");
    EXPECT_EQ(state.status, 200);
    const nlohmann::json parsed = nlohmann::json::parse(state.body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    // The readable hostile requests are on record, raw bytes and all.
    EXPECT_GE(parsed["requests"].size(), 6u);
}

}  // namespace
}  // namespace harvolen::sandbox::test
