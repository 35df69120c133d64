#include "analysis/EngineCounters.h"
#include "exchange/HttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace harvolen::test {
namespace {

// A server that holds every request a moment and notes how many it was
// serving at once.
struct SlowServer {
    SlowServer()
        : server([this](const httplib::Request& req, httplib::Response& res) {
              const int now = ++inFlight;
              int seen = most.load();
              while (now > seen && !most.compare_exchange_weak(seen, now)) {
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(15));
              --inFlight;
              if (req.method == "POST" && req.path == "/xmlsearch/") {
                  res.set_content(
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch>"
                      "<response><found priority=\"all\">7</found></response>"
                      "</yandexsearch>",
                      "text/xml");
              } else if (req.method != "HEAD") {
                  res.set_content(
                      "<methodResponse><params><param><value><int>1</int>"
                      "</value></param></params></methodResponse>",
                      "text/xml");
              }
          }) {
        settings.ConnectTimeout = 10000;
        settings.hosts.Exchange = server.Host();
        settings.hosts.YandexXml = server.Host();
        http = std::make_unique<HttpTransport>(settings, ui);
    }
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    LoopbackServer server;
    Settings settings;
    RecordingUi ui;
    std::unique_ptr<HttpTransport> http;
};

// The index checker's Yandex XML counter and the batch sender use the one
// exchange channel from different threads: their calls never overlap, not
// even between a call's HEAD and its POST.
TEST(ExchangeChannel, TheCounterAndTheSenderTakeTurnsWithWholeCalls) {
    SlowServer s;
    std::atomic<int> counted{0}, answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                counted += YandexXmlCount(*s.http, "url=\"a.test/\"") == 7;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
            answered += !s.http->ExchangeCall("<methodCall/>").empty();
        }
    });
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counted.load(), 10);
    EXPECT_EQ(answered.load(), 5);
    EXPECT_EQ(s.most.load(), 1);
    const auto methods = s.server.Methods();
    ASSERT_EQ(methods.size(), 30u);
    for (size_t i = 0; i < methods.size(); i += 2) {
        EXPECT_EQ(methods[i], "HEAD") << i;
        EXPECT_EQ(methods[i + 1], "POST") << i;
    }

    // Page fetches are not on the channel: the same server sees them overlap.
    std::vector<std::thread> fetchers;
    for (int t = 0; t < 4; ++t) {
        fetchers.emplace_back([&] { s.http->SearchGet("", s.server.Host() + "/page.html"); });
    }
    for (auto& t : fetchers) {
        t.join();
    }
    EXPECT_GT(s.most.load(), 1);
}

}  // namespace
}  // namespace harvolen::test
