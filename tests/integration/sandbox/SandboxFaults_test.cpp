// Scripted faults happen exactly as scripted: which requests, how many, and how.
#include "SandboxTestSupport.h"

#include <chrono>

namespace harvolen::sandbox::test {
namespace {

// The fault text goes inside the "faults" array, so a caller can join several rules with commas.
// Account 7 logs in as "a" with password "a", and flaky.test serves the ten-byte body at /p.
std::string ScenarioWith(const std::string& fault) {
    return R"({"accounts": [{"id": 7, "login": "a", "password": "a", "balance": 5}],
               "donors": {"flaky.test": {"pages": {"/p": {"body": "0123456789"}}}},
               "faults": [)" +
           fault + "]}";
}

// What one request came to, in a word.
std::string Outcome(const HttpResult& r) {
    // Transport outcomes are checked first, because a failed transfer has no meaningful status or
    // body. Then come XML-RPC faults, then non-200 statuses. A clean 200 yields its body, or
    // "empty".
    if (r.code == CURLE_GOT_NOTHING)
        return "dropped";
    if (r.code == CURLE_OPERATION_TIMEDOUT)
        return "timeout";
    if (r.code == CURLE_PARTIAL_FILE)
        return "partial";
    if (!r.Ok())
        return "curl " + std::to_string(r.code);
    if (IsFault(r.body))
        return "fault " + std::to_string(FaultCode(r.body));
    if (r.status != 200)
        return std::to_string(r.status);
    return r.body.empty() ? "empty" : r.body;
}

// One request: HTTP method, absolute URL as sent through the proxy, and body.
struct Step {
    const char* method;
    const char* path;
    std::string body;
};

// The expected outcomes give one entry per step, in the words Outcome produces.
struct FaultCase {
    const char* name;
    std::string fault;
    std::vector<Step> steps;
    std::vector<std::string> outcomes;
};

const std::string kBalance = CallXml("sape.get_balance");
const std::string kLogin = CallXml("sape.login", {"a", Md5HexLower("a"), "1"});
// What an unfaulted balance call answers, since the account's balance is 5.
const std::string kBalanceAnswer = WriteRpcResponse(RpcValue::Double(5));
const Step kPage{"GET", "http://flaky.test/p", ""};

// Each case gets a fresh sandbox, so rule counters start at zero. "after": 2 lets two requests
// pass, then fails every later one, with status 500 when none is given. Without a given body,
// "malformed" keeps the first half of the body ("01234"). The 500 ms client timeout turns the 3000
// ms silence into a timeout. A fault-action rule lets the HEAD through uncounted, so only the
// first login faults.
TEST(SandboxFaults, HappenExactlyAsScripted) {
    const FaultCase cases[] = {
        {"status twice in a row",
         R"({"host": "flaky.test", "action": "status", "status": 503, "times": 2})",
         {kPage, kPage, kPage, kPage},
         {"503", "503", "0123456789", "0123456789"}},
        {"fail after two calls",
         R"({"host": "flaky.test", "path": "/p", "action": "status", "after": 2})",
         {kPage, kPage, kPage, kPage},
         {"0123456789", "0123456789", "500", "500"}},
        {"one drop after one call",
         R"({"engine": "donor", "action": "drop", "after": 1, "times": 1})",
         {kPage, kPage, kPage},
         {"0123456789", "dropped", "0123456789"}},
        {"truncated body",
         R"({"host": "flaky.test", "action": "truncated"})",
         {kPage},
         {"partial"}},
        {"malformed body", R"({"host": "flaky.test", "action": "malformed"})", {kPage}, {"01234"}},
        {"malformed with a given body",
         R"({"host": "flaky.test", "action": "malformed", "body": "oops"})",
         {kPage},
         {"oops"}},
        {"silence once",
         R"({"host": "flaky.test", "action": "silence", "delayMs": 3000, "times": 1})",
         {kPage, kPage},
         {"timeout", "0123456789"}},
        {"path prefix",
         R"({"path": "/p*", "action": "status", "status": 502, "times": 1})",
         {kPage, kPage},
         {"502", "0123456789"}},
        {"fault answer for one method",
         R"({"method": "sape.get_balance", "action": "fault", "code": 42, "times": 1})",
         {{"POST", "http://api.sape.ru/xmlrpc/", kLogin},
          {"POST", "http://api.sape.ru/xmlrpc/?v=extended", kBalance},
          {"POST", "http://api.sape.ru/xmlrpc/?v=extended", kBalance}},
         {WriteRpcResponse(RpcValue::Int(7)), "fault 42", kBalanceAnswer}},
        {"exchange HEAD refused",
         R"({"engine": "exchange", "httpMethod": "HEAD", "action": "status", "times": 1})",
         {{"HEAD", "http://api.sape.ru/xmlrpc/", ""}, {"HEAD", "http://api.sape.ru/xmlrpc/", ""}},
         {"500", "empty"}},
        {"a fault rule passes the HEAD before each post uncounted",
         R"({"engine": "exchange", "action": "fault", "code": 9, "times": 1})",
         {{"HEAD", "http://api.sape.ru/xmlrpc/", ""},
          {"POST", "http://api.sape.ru/xmlrpc/", kLogin},
          {"HEAD", "http://api.sape.ru/xmlrpc/", ""},
          {"POST", "http://api.sape.ru/xmlrpc/", kLogin}},
         {"empty", "fault 9", "empty", WriteRpcResponse(RpcValue::Int(7))}},
        {"exchange answer dropped for a method",
         R"({"method": "sape.login", "action": "drop"})",
         {{"POST", "http://api.sape.ru/xmlrpc/", kLogin}},
         {"dropped"}},
        {"engine error code",
         R"({"engine": "yandexXml", "action": "fault", "code": 31, "message": "limit"})",
         {{"POST", "http://xmlsearch.yandex.ru/xmlsearch/", YandexRequest("x")}},
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<yandexsearch version=\"1.0\"><response>"
          "<error code=\"31\">limit</error></response></yandexsearch>\n"}},
    };
    for (const FaultCase& c : cases) {
        RunningSandbox sandbox(ScenarioWith(c.fault));
        HttpClient client(sandbox.Port());
        client.UseProxy();
        client.SetTimeoutMs(500);
        std::vector<std::string> outcomes;
        for (const Step& step : c.steps) {
            outcomes.push_back(Outcome(client.Request(step.method, step.path, step.body)));
        }
        EXPECT_EQ(outcomes, c.outcomes) << c.name;
    }
}

// The delay holds the answer for at least 300 ms but leaves the body intact.
TEST(SandboxFaults, DelayHoldsTheAnswer) {
    RunningSandbox sandbox(
        ScenarioWith(R"({"host": "flaky.test", "action": "delay", "delayMs": 300})"));
    HttpClient client(sandbox.Port());
    client.UseProxy();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get("http://flaky.test/p").body, "0123456789");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

// Each rule counts every matching request, even one that another rule answered. Rule one (after 1)
// takes request 2, and rule two (after 2) takes request 3, so the statuses are 200, 503, 504, 200.
TEST(SandboxFaults, RulesCountOnTheirOwnAndShowInTheState) {
    RunningSandbox sandbox(ScenarioWith(
        R"({"host": "flaky.test", "action": "status", "status": 503, "after": 1, "times": 1},
           {"path": "/p", "action": "status", "status": 504, "after": 2, "times": 1})"));
    HttpClient client(sandbox.Port());
    client.UseProxy();
    std::vector<long> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(client.Get("http://flaky.test/p").status);
    }
    EXPECT_EQ(statuses, (std::vector<long>{200, 503, 504, 200}));
    const nlohmann::json requests = sandbox->State()["requests"];
    EXPECT_TRUE(requests[0]["fault"].is_null());
    EXPECT_EQ(requests[1]["fault"], "status");
    EXPECT_EQ(requests[2]["status"], 504);

    // A reset starts the counts again.
    sandbox->Reset();
    EXPECT_EQ(client.Get("http://flaky.test/p").status, 200);
    EXPECT_EQ(client.Get("http://flaky.test/p").status, 503);
}

// A silence rule without a delay holds the connection open. A stop from another thread after 200
// ms must end it, failing the request well within the client's 20 s timeout.
TEST(SandboxFaults, StopEndsAHeldConnection) {
    auto sandbox = std::make_unique<RunningSandbox>(
        ScenarioWith(R"({"host": "flaky.test", "action": "silence"})"));
    HttpClient client(sandbox->Port());
    client.UseProxy();
    client.SetTimeoutMs(20000);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (*sandbox)->Stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.Get("http://flaky.test/p");
    // Joined before the checks, so the lambda's reference to sandbox cannot outlive it.
    stopper.join();
    EXPECT_FALSE(result.Ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace harvolen::sandbox::test
