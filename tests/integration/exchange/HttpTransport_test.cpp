/*
 * Exercises HttpTransport against LoopbackServer instances on the loopback address. It covers the
 * exchange channel, the proxy settings and their port check, the read time-out, page fetches
 * through SearchGet and FetchPage, the message pump, and ResolveIp. The exchange channel sends a
 * HEAD probe and then a POST, keeps one session per transport, and lets only one call run at a
 * time across threads. Each test builds a Fixture that hands its Settings and RecordingUi to the
 * transport, then reads what the server received through Seen or Methods. Settings changed on a
 * Fixture after the transport is built still take effect on later calls, and the proxy and
 * time-out tests rely on that.
 */
#include "exchange/HttpTransport.h"

#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace harvolen::test {
namespace {

using std::chrono::milliseconds;

// The CRLF line endings let the padded-body test show that the POST body reaches the server byte
// for byte, with no line-ending normalization.
const std::string kRequest = "<?xml version=\"1.0\"?>\r\n<methodCall/>\r\n";

// A server that accepts the HEAD and answers the POST with a fixed body.
void ExchangeAnswer(const httplib::Request& req, httplib::Response& res) {
    // The HEAD is left with the server's default success status and no body, which ExchangeCall
    // takes as leave to send the POST.
    if (req.method == "POST") {
        res.set_content("<answer/>", "text/xml");
    }
}

// A transport on test settings whose exchange host is the given server.
struct Fixture {
    // The default host is port 1 on the loopback. Tests that use it pass a full address to every
    // call instead.
    explicit Fixture(const std::string& exchangeHost = "127.0.0.1:1") {
        // The ReadTimeout tests show that this value also limits each wait for bytes while
        // reading, not only the connect.
        settings.ConnectTimeout = 5000;
        settings.hosts.Exchange = exchangeHost;
        // Because http is declared after settings and ui, it is destroyed before the two objects
        // it was given.
        http = std::make_unique<HttpTransport>(settings, ui);
    }
    Settings settings;
    RecordingUi ui;
    std::unique_ptr<HttpTransport> http;
};

// A port nothing listens on: a server that has been stopped.
int ClosedPort() {
    // The server is destroyed on return, so its port has no listener when the caller connects to
    // it.
    LoopbackServer gone([](const httplib::Request&, httplib::Response&) {});
    return gone.Port();
}

// --- The exchange channel -------------------------------------------------

TEST(ExchangeCall, PostsTheRequestUnchangedAfterASuccessfulHead) {
    LoopbackServer server(ExchangeAnswer);
    Fixture f(server.Host());
    // The padding must reach the server unchanged: the body check below compares the POST body
    // with padded, not with kRequest.
    const std::string padded = "  " + kRequest + "\n";
    EXPECT_EQ(f.http->ExchangeCall(padded), "<answer/>");

    const auto seen = server.Seen();
    // Exactly one HEAD probe comes before the POST. A retry or a followed redirect would change
    // this count.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[1].method, "POST");
    for (const SeenRequest& r : seen) {
        // With no address argument, the transport appends its default call path and query to
        // settings.hosts.Exchange.
        EXPECT_EQ(r.target, "/xmlrpc/?v=extended");  // the call address by default
        EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Harvolen)");
        EXPECT_EQ(r.Header("Accept"), "text/html, */*");
    }
    EXPECT_EQ(seen[1].body, padded);
    EXPECT_EQ(seen[1].Header("Content-Type"), "text/xml");
}

TEST(ExchangeCall, PostsToTheGivenAddress) {
    LoopbackServer server(ExchangeAnswer);
    Fixture f;
    // The second argument replaces the whole address, host included, so the Fixture's default host
    // on port 1 is never contacted.
    EXPECT_EQ(f.http->ExchangeCall(kRequest, server.Host() + "/xmlsearch/"), "<answer/>");
    ASSERT_EQ(server.Seen().size(), 2u);
    EXPECT_EQ(server.Seen()[1].target, "/xmlsearch/");
}

TEST(ExchangeCall, RefusedHeadMeansNoPost) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            res.status = 405;
        } else {
            res.set_content("<answer/>", "text/xml");
        }
    });
    Fixture f(server.Host());
    // A HEAD that does not succeed ends the call with an empty answer, and no POST is sent.
    EXPECT_EQ(f.http->ExchangeCall(kRequest), "");
    EXPECT_EQ(server.Methods(), std::vector<std::string>{"HEAD"});
}

TEST(ExchangeCall, FailedPostGivesAnEmptyAnswer) {
    // The 302 shows that the exchange channel does not follow Location, unlike the page fetches.
    // None of the error bodies is returned.
    for (const int status : {302, 404, 500}) {
        LoopbackServer server([status](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "POST") {
                res.status = status;
                res.set_header("Location", "/elsewhere");
                res.set_content("<error/>", "text/xml");
            }
        });
        Fixture f(server.Host());
        EXPECT_EQ(f.http->ExchangeCall(kRequest), "") << status;
        EXPECT_EQ(server.Methods(), (std::vector<std::string>{"HEAD", "POST"})) << status;
    }
}

TEST(ExchangeCall, BlankRequestSendsNothing) {
    LoopbackServer server(ExchangeAnswer);
    Fixture f(server.Host());
    EXPECT_EQ(f.http->ExchangeCall(""), "");
    // These six bytes are CR, LF, space, tab, NUL and 0x1F. The explicit length keeps the NUL. A
    // request made only of such bytes counts as blank, so not even the HEAD is sent.
    EXPECT_EQ(f.http->ExchangeCall(std::string("\r\n \t\0\x1F", 6)), "");
    EXPECT_TRUE(server.Seen().empty());
}

TEST(ExchangeCall, UnreachableServerGivesAnEmptyAnswer) {
    Fixture f("127.0.0.1:" + std::to_string(ClosedPort()));
    EXPECT_EQ(f.http->ExchangeCall(kRequest), "");
    // A name in the reserved .invalid domain never resolves, so a lookup failure gives the same
    // empty answer as a refused connection.
    EXPECT_EQ(f.http->ExchangeCall(kRequest, "unknown-host.invalid/xmlrpc/"), "");
}

// The session cookie set by a login comes back on later calls to either
// address, and only on the exchange channel.
TEST(ExchangeCall, KeepsTheSessionCookiesForTheWholeRun) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        // req.target includes the query, so only the explicit /xmlrpc/ address sets the cookie,
        // not the default address with ?v=extended.
        if (req.method == "POST" && req.target == "/xmlrpc/") {
            res.set_header("Set-Cookie", "SID=session42; Path=/");
        }
        if (req.method == "POST") {
            res.set_content("<answer/>", "text/xml");
        }
    });
    Fixture f(server.Host());
    ASSERT_EQ(f.http->ExchangeCall(kRequest, server.Host() + "/xmlrpc/"), "<answer/>");
    ASSERT_EQ(f.http->ExchangeCall(kRequest), "<answer/>");
    ASSERT_EQ(f.http->ExchangeCall(kRequest, server.Host() + "/xmlrpc/"), "<answer/>");
    f.http->SearchGet("", server.Host() + "/page");

    const auto seen = server.Seen();
    // The seven requests are three HEAD and POST pairs plus one GET. Requests 0 and 1 were sent
    // before any cookie existed, and 2 to 5 cover both addresses.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].Header("Cookie"), "");
    EXPECT_EQ(seen[1].Header("Cookie"), "");
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(seen[i].Header("Cookie"), "SID=session42") << i;
    }
    EXPECT_EQ(seen[6].Header("Cookie"), "");  // a page fetch has a client of its own

    // A new transport has its own cookie store, so the session belongs to one HttpTransport and
    // not to the process.
    Fixture other(server.Host());  // another run starts without a session
    other.http->ExchangeCall(kRequest);
    EXPECT_EQ(server.Seen().back().Header("Cookie"), "");
}

TEST(ExchangeCall, CallsFromSeveralThreadsNeverInterleave) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        // The delays make the calls overlap in time, so a HEAD of one call landing between another
        // call's HEAD and POST would show in the server's order.
        std::this_thread::sleep_for(milliseconds(req.method == "POST" ? 15 : 5));
        ExchangeAnswer(req, res);
    });
    Fixture f(server.Host());
    constexpr int kThreads = 3;
    constexpr int kCalls = 4;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                answered += f.http->ExchangeCall(kRequest) == "<answer/>";
            }
        });
    }
    // The main thread calls as well, so calls from workers and from the main thread compete for
    // the same channel.
    for (int i = 0; i < kCalls; ++i) {
        answered += f.http->ExchangeCall(kRequest) == "<answer/>";
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(answered, (kThreads + 1) * kCalls);
    const auto methods = server.Methods();
    ASSERT_EQ(methods.size(), 2u * (kThreads + 1) * kCalls);
    // Methods must strictly alternate HEAD, POST. The channel is held from a call's HEAD until its
    // POST is answered.
    for (size_t i = 0; i < methods.size(); i += 2) {
        ASSERT_EQ(methods[i], "HEAD") << i;
        ASSERT_EQ(methods[i + 1], "POST") << i;
    }
}

// A window event handled during a wait may start another exchange call on the
// main thread; it fails at once instead of waiting for the call beneath it.
TEST(ExchangeCall, CallReenteredThroughThePumpFailsInsteadOfDeadlocking) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") {
            // The 200 ms POST keeps the outer call waiting long enough for the pump to run at
            // least once.
            std::this_thread::sleep_for(milliseconds(200));
        }
        ExchangeAnswer(req, res);
    });
    Fixture f(server.Host());
    std::vector<std::string> nested;
    // The pump runs on the main thread during the outer call's wait. There the nested call finds
    // the channel held by its own thread and returns an empty string at once.
    f.http->SetMessagePump([&] {
        // The pump may run many times during one wait; this guard limits the test to a single
        // nested call.
        if (nested.empty()) {
            nested.push_back(f.http->ExchangeCall(kRequest));
        }
    });
    EXPECT_EQ(f.http->ExchangeCall(kRequest), "<answer/>");
    EXPECT_EQ(nested, std::vector<std::string>{""});
    // Only the outer call's pair reached the server; the nested call sent nothing.
    EXPECT_EQ(server.Methods(), (std::vector<std::string>{"HEAD", "POST"}));
}

// --- Proxy ----------------------------------------------------------------

TEST(Proxy, IsUsedWhileOnAndClearedWhenSwitchedOff) {
    LoopbackServer proxy(ExchangeAnswer);
    LoopbackServer direct(ExchangeAnswer);
    Fixture f(direct.Host());
    f.settings.ProxyUse = true;
    f.settings.ProxyServer = "127.0.0.1";
    f.settings.ProxyPort = std::to_string(proxy.Port());
    f.settings.ProxyAuth = true;
    f.settings.ProxyName = "user";
    f.settings.ProxyPass = "pass";

    // exchange.invalid cannot resolve, so this answer can only have come through the proxy, which
    // answers any target.
    EXPECT_EQ(f.http->ExchangeCall(kRequest, "exchange.invalid/xmlrpc/"), "<answer/>");
    ASSERT_EQ(proxy.Seen().size(), 2u);
    for (const SeenRequest& r : proxy.Seen()) {
        EXPECT_EQ(r.target, "http://exchange.invalid/xmlrpc/");
        EXPECT_EQ(r.Header("Proxy-Authorization"), "Basic dXNlcjpwYXNz");
    }
    // The query is appended after the base's x=. ExchangeAnswer gives a GET no body, hence the
    // empty result.
    EXPECT_EQ(f.http->SearchGet("q", "search.invalid/find?x="), "");
    EXPECT_EQ(proxy.Seen().back().target, "http://search.invalid/find?x=q");
    EXPECT_EQ(f.http->FetchPage("counter.invalid/cycounter?a"), "");
    EXPECT_EQ(proxy.Seen().back().target, "http://counter.invalid/cycounter?a");

    // Switching off only ProxyAuth drops the Proxy-Authorization header, while requests still go
    // through the proxy.
    f.settings.ProxyAuth = false;
    EXPECT_EQ(f.http->ExchangeCall(kRequest, "exchange.invalid/xmlrpc/"), "<answer/>");
    EXPECT_EQ(proxy.Seen().back().Header("Proxy-Authorization"), "");

    f.settings.ProxyUse = false;
    const size_t throughProxy = proxy.Seen().size();
    EXPECT_EQ(f.http->ExchangeCall(kRequest), "<answer/>");
    EXPECT_EQ(f.http->SearchGet("", direct.Host() + "/p"), "");
    // With ProxyUse off, nothing more reaches the proxy, even though its server, port and
    // credentials are still filled in.
    EXPECT_EQ(proxy.Seen().size(), throughProxy);
    const auto seen = direct.Seen();
    // direct received three requests: the exchange call's HEAD and POST, and the page GET.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/xmlrpc/?v=extended");
    EXPECT_EQ(seen[2].target, "/p");
    EXPECT_EQ(seen[0].Header("Proxy-Authorization"), "");
}

TEST(Proxy, PortThatIsNoIntegerReachesTheCaller) {
    LoopbackServer proxy([](const httplib::Request&, httplib::Response& res) {
        res.set_content("via proxy", "text/plain");
    });
    Fixture f;
    f.settings.ProxyUse = true;
    f.settings.ProxyServer = proxy.Host();  // the port in the server text still works
    // Letters after the digits, an empty string, and a value above 65535 are each rejected.
    for (const char* port : {"80x", "", "99999"}) {
        f.settings.ProxyPort = port;
        EXPECT_THROW(f.http->ExchangeCall(kRequest), ProxyPortError) << port;
        // The port is checked before the blank-request test, so even an empty request throws.
        EXPECT_THROW(f.http->ExchangeCall(""), ProxyPortError) << port;
        EXPECT_THROW(f.http->SearchGet("", "site.invalid/"), ProxyPortError) << port;
    }
    EXPECT_TRUE(proxy.Seen().empty());
    // ExchangeCall and SearchGet throw to the caller without showing any message box.
    EXPECT_TRUE(f.ui.boxes.empty());

    // A page fetch tells the person, asks the program to end, and goes on
    // with the proxy server that was set before the port failed.
    EXPECT_EQ(f.http->FetchPage("site.invalid/picture"), "via proxy");
    EXPECT_EQ(f.ui.boxes, std::vector<std::string>{"Неверные настройки прокси-сервера!"});
    EXPECT_TRUE(f.ui.terminateRequested);
    // Exactly one request reached the proxy, carrying the absolute URL of the picture.
    ASSERT_EQ(proxy.Seen().size(), 1u);
    EXPECT_EQ(proxy.Seen()[0].target, "http://site.invalid/picture");

    f.settings.ProxyUse = false;  // a bad port of a proxy that is off does not matter
    // The closed port gives a connection failure, which returns an empty answer instead of
    // throwing.
    EXPECT_EQ(f.http->ExchangeCall(kRequest, "127.0.0.1:" + std::to_string(ClosedPort())), "");
}

// --- Time-outs ------------------------------------------------------------

TEST(ReadTimeout, ServerThatStallsGivesTheEmptyResult) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        // The HEAD is answered at once, so the exchange call gets past its probe and times out on
        // the POST.
        if (req.method != "HEAD") {
            std::this_thread::sleep_for(milliseconds(900));
        }
        res.set_content("late", "text/plain");
    });
    Fixture f(server.Host());
    // The connect succeeds, but the 250 ms limit is shorter than the 900 ms stall before any byte
    // is sent.
    f.settings.ConnectTimeout = 250;
    EXPECT_EQ(f.http->ExchangeCall(kRequest), "");
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/"), "");
    // FetchPage reports failure with nullopt, where the other two calls give an empty string.
    EXPECT_EQ(f.http->FetchPage(server.Host() + "/"), std::nullopt);
}

// Bytes that keep coming, each before the time-out, are no time-out even when
// the whole answer takes several times longer.
TEST(ReadTimeout, IsNoCapOnTheWholeTransfer) {
    constexpr int kChunks = 10;
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            return;
        }
        // Each call writes one byte, so offset runs from 0 to kChunks. Every call first waits 100
        // ms, so the whole body takes about 1.1 s in eleven steps.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            std::this_thread::sleep_for(milliseconds(100));
            if (offset >= kChunks) {
                sink.done();
            } else {
                sink.write("x", 1);
            }
            return true;
        });
    });
    Fixture f(server.Host());
    // 350 ms is longer than each 100 ms gap but far below the roughly 1.1 s total, so the limit
    // must apply to each read.
    f.settings.ConnectTimeout = 350;
    const std::string expected(kChunks, 'x');
    EXPECT_EQ(f.http->ExchangeCall(kRequest), expected);
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/slow"), expected);
}

// --- Page fetches ---------------------------------------------------------

TEST(SearchGet, EmptyQueryRequestsTheBaseWithBrowserHeaders) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& res) {
        // Whitespace and control bytes around the page are stripped from the result, while the
        // HTML inside is kept.
        res.set_content("\r\n \t<html>page</html> \r\n\x01", "text/html");
    });
    Fixture f;
    const std::string base = server.Host() + "/dir/page.html?x=1";
    EXPECT_EQ(f.http->SearchGet("", base), "<html>page</html>");
    ASSERT_EQ(server.Seen().size(), 1u);
    const SeenRequest r = server.Seen()[0];
    EXPECT_EQ(r.method, "GET");
    // An empty query sends the base unchanged, its own query string included.
    EXPECT_EQ(r.target, "/dir/page.html?x=1");
    EXPECT_EQ(r.Header("Referer"), "http://" + base);
    // SearchGet sends its own browser-style header set, which differs from the exchange channel's
    // headers.
    EXPECT_EQ(r.Header("User-Agent"), "Yandex/1.01.001 (compatible; Win16; I)");
    EXPECT_EQ(r.Header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(r.Header("Accept-Language"), "ru,en-us;q=0.7,en;q=0.3");
    EXPECT_EQ(r.Header("Accept-Charset"), "windows-1251,utf-8;q=0.7,*;q=0.7");
}

TEST(SearchGet, AppendsTheEncodedQuery) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("found", "text/html");
    });
    Fixture f;
    const std::string base = server.Host() + "/search?q=";
    EXPECT_EQ(f.http->SearchGet("host=\"сайт.рф*\"", base), "found");
    ASSERT_EQ(server.Seen().size(), 1u);
    // The whole query is percent-escaped, punctuation included, and appended after the base's
    // trailing q=. Each non-ASCII letter of the test string becomes one escaped byte.
    EXPECT_EQ(server.Seen()[0].target, "/search?q=host%3D%22%F1%E0%E9%F2%2E%F0%F4%2A%22");
    // The Referer names the base without the appended query.
    EXPECT_EQ(server.Seen()[0].Header("Referer"), "http://" + base);
}

// Answers by path: /final, one redirect to it, two redirects, 204, 404.
void PageRoutes(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/final") {
        res.set_content("final page", "text/html");
    } else if (req.path == "/one") {
        res.set_redirect("/final");
    } else if (req.path == "/two") {
        res.set_redirect("/one");
    } else if (req.path == "/empty") {
        res.status = 204;
    } else if (req.path == "/cookie") {
        res.set_header("Set-Cookie", "seen=1; Path=/");
        // The cookie is set on the redirect response itself, so /check sees it only if it is
        // carried into the followed request.
        res.set_redirect("/check");
    } else if (req.path == "/check") {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    } else {
        res.status = 404;
        res.set_content("not found", "text/html");
    }
}

TEST(SearchGet, FollowsOneRedirectAtMost) {
    LoopbackServer server(PageRoutes);
    Fixture f;
    // /one needs one redirect and succeeds. /two needs a second redirect, which is not followed,
    // so the result is empty.
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/one"), "final page");
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/two"), "");
    // A 204 has no body, and the 404's body is not returned either.
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/empty"), "");
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/missing"), "");
    // Cookies set on the way are sent after the redirect, and are gone on the
    // next call.
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/cookie"), "seen=1");
    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/check"), "");
}

TEST(FetchPage, GivesTheWholeBodyOrNone) {
    LoopbackServer server(PageRoutes);
    Fixture f;
    EXPECT_EQ(f.http->FetchPage(server.Host() + "/final"), "final page");
    // FetchPage follows redirects by the same one-redirect limit as SearchGet.
    EXPECT_EQ(f.http->FetchPage(server.Host() + "/one"), "final page");
    EXPECT_EQ(f.http->FetchPage(server.Host() + "/two"), std::nullopt);
    const std::optional<std::string> empty = f.http->FetchPage(server.Host() + "/empty");
    ASSERT_TRUE(empty.has_value());  // 204 is a success with an empty stream
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(f.http->FetchPage(server.Host() + "/missing"), std::nullopt);
    // A refused connection gives nullopt, the same as an error status.
    EXPECT_EQ(f.http->FetchPage("127.0.0.1:" + std::to_string(ClosedPort()) + "/"), std::nullopt);

    const size_t requests = server.Seen().size();
    // A blank address sends nothing, as the unchanged request count shows.
    EXPECT_EQ(f.http->FetchPage(" \t"), std::nullopt);
    EXPECT_EQ(server.Seen().size(), requests);
}

TEST(FetchPage, KeepsBinaryBodiesByteForByte) {
    std::string picture;
    // The 3000 bytes cycle through every value from 0 to 255, NUL and bytes above 127 included, so
    // text handling or truncation at a NUL would show.
    for (int i = 0; i < 3000; ++i) {
        picture.push_back(static_cast<char>(i % 256));
    }
    LoopbackServer server([&picture](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/gif");
    });
    Fixture f;
    EXPECT_EQ(f.http->FetchPage(server.Host() + "/cycounter?x"), picture);
}

// --- The message pump -----------------------------------------------------

TEST(MessagePump, RunsWhileTheMainThreadWaitsAndNeverOnWorkers) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& res) {
        // The 300 ms delay gives a waiting main thread time to run the pump.
        std::this_thread::sleep_for(milliseconds(300));
        res.set_content("slow page", "text/html");
    });
    Fixture f;  // made on this thread, which is therefore the main thread
    std::atomic<int> pumped{0};
    f.http->SetMessagePump([&] { ++pumped; });

    std::string fromWorker;
    // The worker waits just as long, yet the pump count stays 0: calls from other threads never
    // invoke it.
    std::thread worker([&] { fromWorker = f.http->SearchGet("", server.Host() + "/"); });
    worker.join();
    EXPECT_EQ(fromWorker, "slow page");
    EXPECT_EQ(pumped, 0);

    EXPECT_EQ(f.http->SearchGet("", server.Host() + "/"), "slow page");
    // Only a lower bound is checked, because the number of pump runs depends on how the wait is
    // sliced.
    EXPECT_GE(pumped, 1);
}

// While a worker holds the exchange channel, the main thread waiting for it
// keeps the window served.
TEST(MessagePump, RunsWhileTheMainThreadWaitsForTheExchangeChannel) {
    LoopbackServer busy([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") {
            std::this_thread::sleep_for(milliseconds(400));
        }
        ExchangeAnswer(req, res);
    });
    LoopbackServer idle(ExchangeAnswer);
    Fixture f(busy.Host());
    std::atomic<int> pumpedBeforeOwnCall{0};
    // This counts only pump runs before the idle server sees anything, while the main thread is
    // still waiting for the channel, not during its own request.
    f.http->SetMessagePump([&] { pumpedBeforeOwnCall += idle.Seen().empty(); });

    std::string fromWorker;
    std::thread worker([&] { fromWorker = f.http->ExchangeCall(kRequest); });
    // Spinning until the worker's HEAD arrives makes sure the worker holds the channel before the
    // main thread asks for it.
    while (busy.Seen().empty()) {
        std::this_thread::yield();
    }
    // The main thread's own call goes to the idle server, so its request is quick and the counted
    // pumps come from waiting for the worker.
    EXPECT_EQ(f.http->ExchangeCall(kRequest, idle.Host() + "/xmlrpc/"), "<answer/>");
    worker.join();
    EXPECT_EQ(fromWorker, "<answer/>");
    // About 400 ms of waiting in 60 ms slices; the call's own connect could
    // account for one or two at most.
    EXPECT_GE(pumpedBeforeOwnCall, 3);
    // busy saw only the worker's pair, so the two calls did not mix.
    EXPECT_EQ(busy.Methods(), (std::vector<std::string>{"HEAD", "POST"}));
}

// --- Names ----------------------------------------------------------------

TEST(ResolveIp, GivesTheFirstIpv4AddressOrZeros) {
    EXPECT_EQ(ResolveIp("localhost"), "127.0.0.1");
    EXPECT_EQ(ResolveIp("10.20.30.40"), "10.20.30.40");
    EXPECT_EQ(ResolveIp("no-such-host.invalid"), "0.0.0.0");
    EXPECT_EQ(ResolveIp(""), "0.0.0.0");
}

}  // namespace
}  // namespace harvolen::test
