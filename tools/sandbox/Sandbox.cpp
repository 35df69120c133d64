#include "Sandbox.h"

#include "EnginePages.h"
#include "Exchange.h"
#include "FaultScript.h"
#include "PageBuilder.h"
#include "SearchIndex.h"
#include "TextCodec.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <pugixml.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace harvolen::sandbox {
namespace {

using Clock = std::chrono::system_clock;

// Gives UTC time with milliseconds, as year-month-day, "T", hours:minutes:seconds.milliseconds and
// "Z".
std::string NowText() {
    const auto now = Clock::now();
    const std::time_t seconds = Clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buffer;
}

// The request as the sandbox sees it, whichever form it came in.
struct Target {
    bool proxyForm = false;
    std::string host;        // lower case, with port when given
    std::string hostNoPort;  // lower case
    std::string pathQuery;   // raw, as sent
    std::string path;        // raw, without query
    std::string query;       // raw, after "?"
};

Target ReadTarget(const httplib::Request& req) {
    Target t;
    std::string target = req.target;
    if (AsciiLower(target.substr(0, 7)) == "http://") {
        t.proxyForm = true;
        const size_t slash = target.find('/', 7);
        t.host = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    } else {
        t.host = req.get_header_value("Host");
    }
    t.host = AsciiLower(t.host);
    t.hostNoPort = t.host;
    const size_t colon = t.host.rfind(':');
    // The port after the last ':' is cut off, except when a ']' shows an IPv6 literal, which keeps
    // its port. "Site.ru:8080" gives host "site.ru:8080" and hostNoPort "site.ru".
    if (colon != std::string::npos && t.host.find(']') == std::string::npos) {
        t.hostNoPort = t.host.substr(0, colon);
    }
    t.pathQuery = target;
    const size_t question = target.find('?');
    // Without '?', substr(0, npos) keeps the whole target as the path.
    t.path = target.substr(0, question);
    t.query = question == std::string::npos ? "" : target.substr(question + 1);
    return t;
}

// The raw value of a query key, or nullopt.
std::optional<std::string> QueryValue(const std::string& query, std::string_view key) {
    // Values stay encoded and the first matching key wins. A key with no '=' gives "": in
    // "a=1&b&c=3", key "b" gives "".
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string_view pair(query.data() + pos, end - pos);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

// Engine chosen by the path and query keys (the direct form, or a host two engines share).
std::string EngineByPath(const Target& t) {
    if (t.path == "/xmlrpc/" || t.path == "/xmlrpc") {
        return "exchange";
    }
    if (t.path == "/xmlsearch/" || t.path == "/xmlsearch") {
        return "yandexXml";
    }
    if (t.path == "/yandbtm") {
        return "savedCopy";
    }
    if (t.path == "/cycounter") {
        return "counter";
    }
    if (t.path == "/search") {
        // On "/search" the keys decide in this order: "ie" or "id", then "q", then "query". A path
        // that fits none gives an empty engine.
        if (QueryValue(t.query, "ie") || QueryValue(t.query, "id")) {
            return "liveJournal";
        }
        if (QueryValue(t.query, "q")) {
            return "mailRu";
        }
        if (QueryValue(t.query, "query")) {
            return "qip";
        }
    }
    return {};
}

// A query text from a GET engine: URL-encoded Windows-1251.
std::string DecodeQuery(const std::string& raw) {
    return Cp1251ToUtf8(UrlDecode(raw));
}

// Shuts the connection that carries the request down, so the client sees the
// connection closed without an answer. The server does not hand its socket to
// handlers, so it is found among the process's descriptors by its two ports;
// only the socket calls are made on descriptors that other threads own.
void DropConnection(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return;
    }
    // Skips entries that are not numbers, such as "." and "..", and descriptors that are not
    // connected IPv4 sockets. IPv6 connections are therefore never dropped.
    while (dirent* entry = readdir(dir)) {
        const auto fd = ParseInteger(entry->d_name);
        if (!fd) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&local), &localLen) !=
                0 ||
            getpeername(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            local.ss_family != AF_INET || peer.ss_family != AF_INET) {
            continue;
        }
        const auto* l = reinterpret_cast<sockaddr_in*>(&local);
        const auto* p = reinterpret_cast<sockaddr_in*>(&peer);
        if (ntohs(l->sin_port) == req.local_port && ntohs(p->sin_port) == req.remote_port) {
            // shutdown, unlike close, leaves the descriptor open, so the server thread that owns
            // it still closes the same socket later. Only the first match is shut down.
            shutdown(static_cast<int>(*fd), SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

const char* ActionName(FaultAction action) {
    switch (action) {
        case FaultAction::Status:
            return "status";
        case FaultAction::Delay:
            return "delay";
        case FaultAction::Drop:
            return "drop";
        case FaultAction::Silence:
            return "silence";
        case FaultAction::Malformed:
            return "malformed";
        case FaultAction::Truncated:
            return "truncated";
        case FaultAction::Fault:
            return "fault";
    }
    return "";
}

// What the sandbox is about to send.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // Time to wait before answering; a stop during the wait drops the connection instead.
    int delayMs = 0;
    // Withholds any answer and drops the connection after a wait.
    bool silent = false;
    bool drop = false;
    // When above 0, the body is sent repeatedly up to this many bytes in all.
    int64_t repeatTo = 0;
    // Streams the body in chunks until the sandbox stops.
    bool endless = false;
};

std::string NotFoundPage() {
    return "<html><head><title>404 Not Found</title></head><body><h1>Not "
           "Found</h1></body></html>\n";
}

}  // namespace

struct Sandbox::Impl {
    // Members are built in declaration order, so scenario is filled first and index, exchange and
    // faults read the moved-in copy. scenario must stay declared first.
    explicit Impl(Scenario loaded)
        : scenario(std::move(loaded)),
          index(scenario.index),
          exchange(scenario),
          faults(scenario.faults) {}

    Scenario scenario;
    SearchIndex index;
    Exchange exchange;
    FaultScript faults;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;  // everything below and exchange, faults
    std::condition_variable stopCv;
    bool stopping = false;
    int64_t seq = 0;
    nlohmann::json calls = nlohmann::json::array();
    nlohmann::json requests = nlohmann::json::array();

    void Handle(const httplib::Request& req, httplib::Response& res);
    // The scenario and index stay as loaded. seq restarts, so the next request is number 1.
    void ResetWorld() {
        std::lock_guard lock(mutex);
        exchange.Reset();
        faults.Reset();
        calls = nlohmann::json::array();
        requests = nlohmann::json::array();
        seq = 0;
    }
    // Copies the log and the exchange state under the lock, so a reader never sees a half-written
    // entry.
    nlohmann::json StateJson() const {
        std::lock_guard lock(mutex);
        return {{"calls", calls},
                {"requests", requests},
                {"decisions", exchange.Decisions()},
                {"accounts", exchange.AccountsState()}};
    }
    std::string Route(const Target& t) const;
    Reply Produce(const std::string& engine, const Target& t, const httplib::Request& req,
                  const std::optional<RpcCall>& call, const std::string& callError,
                  nlohmann::json& record);
    Reply ExchangeReply(const Target& t, const httplib::Request& req,
                        const std::optional<RpcCall>& call, const std::string& callError,
                        nlohmann::json& record);
    Reply PageReply(const PageSpec& page, const std::string& host, const std::string& path) const;
    std::optional<Reply> DonorPage(const std::string& host, const std::string& pathQuery) const;
    const DonorSite* FindDonor(const std::string& host, std::string* servedHost) const;
    bool ProxyAuthorized(const httplib::Request& req) const;
    // Waits up to ms or until the sandbox stops; true when it stopped.
    bool Wait(int ms);
    void Send(httplib::Response& res, const httplib::Request& req, Reply reply,
              const FaultRule* fault);
};

std::string Sandbox::Impl::Route(const Target& t) const {
    const EngineHosts& h = scenario.hosts;
    const std::pair<const std::string*, const char*> engines[] = {
        {&h.exchange, "exchange"},      {&h.yandexXml, "yandexXml"}, {&h.yandexCache, "savedCopy"},
        {&h.cyCounter, "counter"},      {&h.mailRu, "mailRu"},       {&h.qip, "qip"},
        {&h.liveJournal, "liveJournal"}};
    std::vector<std::string> candidates;
    // An engine host matches with or without the port the request names.
    for (const auto& [host, engine] : engines) {
        if (*host == t.host || *host == t.hostNoPort) {
            candidates.push_back(engine);
        }
    }
    // A host that only one engine has decides alone.
    if (candidates.size() == 1) {
        return candidates[0];
    }
    if (candidates.empty() && FindDonor(t.hostNoPort, nullptr)) {
        return "donor";
    }
    const std::string byPath = EngineByPath(t);
    // With no host match, any engine the path names is used. When several engines share the host,
    // the path must pick one of them, or the empty engine gives a 404. Example: exchange and
    // yandexXml on one host with path "/xmlsearch" gives yandexXml.
    if (candidates.empty() ||
        std::find(candidates.begin(), candidates.end(), byPath) != candidates.end()) {
        return byPath;
    }
    return {};
}

const DonorSite* Sandbox::Impl::FindDonor(const std::string& host, std::string* servedHost) const {
    auto it = scenario.donors.find(host);
    if (it == scenario.donors.end()) {
        const std::string other = host.rfind("www.", 0) == 0 ? host.substr(4) : "www." + host;
        it = scenario.donors.find(other);
    }
    if (it == scenario.donors.end()) {
        return nullptr;
    }
    if (servedHost) {
        *servedHost = it->first;
    }
    return &it->second;
}

bool Sandbox::Impl::ProxyAuthorized(const httplib::Request& req) const {
    // Without proxy credentials in the scenario, every proxy request passes.
    if (!scenario.proxyAuth) {
        return true;
    }
    const std::string header = req.get_header_value("Proxy-Authorization");
    // The scheme is matched regardless of case and must be followed by exactly one blank. A value
    // that does not decode fails.
    if (AsciiLower(header.substr(0, 6)) != "basic ") {
        return false;
    }
    const auto decoded = Base64Decode(header.substr(6));
    return decoded && *decoded == scenario.proxyAuth->first + ":" + scenario.proxyAuth->second;
}

bool Sandbox::Impl::Wait(int ms) {
    std::unique_lock lock(mutex);
    // Returns true when stopping was set before ms ran out, and at once if it was already set.
    return stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

Reply Sandbox::Impl::PageReply(const PageSpec& page, const std::string& host,
                               const std::string& path) const {
    Reply reply;
    reply.status = page.status;
    // Figures make a page built to measure, with the links the scenario places on that host and
    // path. Otherwise the page has a literal body, or none. Build raises when the figures cannot
    // be met.
    if (page.figures) {
        const auto links = scenario.linksByPage.find(PageKey(host, path));
        reply.body = PageBuilder(*page.figures, host,
                                 links == scenario.linksByPage.end() ? std::vector<PageLink>{}
                                                                     : links->second)
                         .Build();
    } else if (page.body) {
        reply.body = *page.body;
    }
    // An explicit content type wins; otherwise the page's cp1251 flag chooses between Windows-1251
    // and UTF-8.
    reply.contentType = !page.contentType.empty() ? page.contentType
                        : page.cp1251             ? "text/html; charset=windows-1251"
                                                  : "text/html; charset=utf-8";
    reply.headers = page.headers;
    reply.delayMs = page.delayMs;
    reply.silent = page.silent;
    reply.drop = page.drop;
    reply.repeatTo = page.repeatTo;
    reply.endless = page.endless;
    return reply;
}

std::optional<Reply> Sandbox::Impl::DonorPage(const std::string& host,
                                              const std::string& pathQuery) const {
    std::string servedHost;
    const DonorSite* donor = FindDonor(host, &servedHost);
    if (!donor) {
        return std::nullopt;
    }
    const std::string path = pathQuery.substr(0, pathQuery.find('?'));
    // The path with its query is looked up first, then the path alone, so "/a?x=1" falls back to
    // "/a".
    auto it = donor->pages.find(pathQuery);
    if (it == donor->pages.end()) {
        it = donor->pages.find(path);
    }
    if (it != donor->pages.end()) {
        return PageReply(it->second, host, it->first);
    }
    if (donor->otherPages) {
        // The fallback page is built under the full path with its query.
        return PageReply(*donor->otherPages, host, pathQuery);
    }
    Reply reply;
    reply.status = 404;
    reply.body = NotFoundPage();
    return reply;
}

Reply Sandbox::Impl::ExchangeReply(const Target& t, const httplib::Request& req,
                                   const std::optional<RpcCall>& call, const std::string& callError,
                                   nlohmann::json& record) {
    Reply reply;
    reply.contentType = "text/xml; charset=utf-8";
    // HEAD gets an empty 200 and other non-POST methods a plain-text notice. Neither is written to
    // calls.
    if (req.method == "HEAD") {
        return reply;
    }
    if (req.method != "POST") {
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "XML-RPC server accepts POST requests only.\n";
        return reply;
    }
    // The extended flag is set only by the exact query value "v=extended".
    const bool extended = QueryValue(t.query, "v") == std::optional<std::string>("extended");
    nlohmann::json entry = {
        {"seq", record["seq"]}, {"time", record["time"]}, {"path", t.pathQuery}};
    // The lock is held to the end because exchange and calls are guarded by the mutex.
    std::lock_guard lock(mutex);
    if (!call) {
        // An unreadable body gets the XML-RPC parse-error fault, and the entry keeps the reader's
        // message.
        reply.body = WriteRpcFault(-32700, "Parse error: " + callError);
        entry["method"] = nullptr;
        entry["result"] = "unreadable";
        entry["error"] = callError;
        entry["account"] = nullptr;
    } else {
        nlohmann::json params = nlohmann::json::array();
        for (const RpcValue& param : call->params) {
            params.push_back(param.ToJson());
        }
        const ExchangeAnswer answer =
            exchange.Call(*call, req.get_header_value("Cookie"), extended, record["time"]);
        reply.body = answer.body;
        if (answer.sessionToken) {
            reply.headers.emplace_back("Set-Cookie", std::string(Exchange::kCookieName) + "=" +
                                                         *answer.sessionToken + "; Path=/");
        }
        entry["method"] = call->method;
        entry["params"] = params;
        entry["account"] =
            answer.account.empty() ? nlohmann::json() : nlohmann::json(answer.account);
        entry["result"] = answer.fault ? "fault" : "ok";
    }
    entry["extended"] = extended;
    // The method also goes into the request record; it is null for an unreadable call.
    record["method"] = entry["method"];
    calls.push_back(std::move(entry));
    return reply;
}

Reply Sandbox::Impl::Produce(const std::string& engine, const Target& t,
                             const httplib::Request& req, const std::optional<RpcCall>& call,
                             const std::string& callError, nlohmann::json& record) {
    Reply reply;
    if (engine == "exchange") {
        return ExchangeReply(t, req, call, callError, record);
    }
    if (engine == "yandexXml") {
        reply.contentType = "text/xml; charset=utf-8";
        // Only POST gets a body; other methods get an empty 200.
        if (req.method != "POST") {
            return reply;
        }
        pugi::xml_document doc;
        std::optional<int64_t> count;
        std::string query;
        if (doc.load_buffer(req.body.data(), req.body.size())) {
            query = doc.child("request").child_value("query");
            // A query that is not valid UTF-8 is read as Windows-1251. An unparsable body or an
            // empty query gives no count.
            if (!IsValidUtf8(query)) {
                query = Cp1251ToUtf8(query);
            }
            if (!query.empty()) {
                count = index.Count(query);
            }
        }
        record["query"] = query;
        record["count"] = count ? nlohmann::json(*count) : nlohmann::json();
        reply.body = YandexXmlAnswer(query, count);
        return reply;
    }
    if (engine == "mailRu" || engine == "qip" || engine == "liveJournal") {
        // mailRu reads "q", while qip and liveJournal read "query", even though liveJournal is
        // chosen by "ie" or "id".
        const std::string key = engine == "mailRu" ? "q" : "query";
        const std::string query = DecodeQuery(QueryValue(t.query, key).value_or(""));
        const std::optional<int64_t> count = query.empty() ? std::nullopt : index.Count(query);
        record["query"] = query;
        record["count"] = count ? nlohmann::json(*count) : nlohmann::json();
        if (engine == "mailRu") {
            reply.contentType = "text/html; charset=windows-1251";
            reply.body = MailRuPage(query, count);
        } else if (engine == "qip") {
            reply.body = QipPage(query, count);
        } else {
            reply.body = LiveJournalPage(query, count, scenario.liveJournalZeroAsCount);
        }
        return reply;
    }
    if (engine == "savedCopy") {
        const std::string address = DecodeQuery(QueryValue(t.query, "url").value_or(""));
        record["query"] = address;
        const IndexedPage* page = index.FindPage(address);
        std::optional<Reply> copy;
        if (page && page->hasCopy) {
            // The indexed address is split at its first '/': "site.ru/a/b" gives host "site.ru"
            // and path "/a/b". An address without '/' gives an empty path.
            const std::string host = page->address.substr(0, page->address.find('/'));
            const std::string path = page->address.substr(host.size());
            copy = page->copy ? PageReply(*page->copy, host, path) : DonorPage(host, path);
        }
        if (!copy) {
            reply.status = 404;
            reply.body = NotFoundPage();
            return reply;
        }
        // A saved copy always arrives at once with 200, whatever the live page would do. repeatTo
        // and endless are kept.
        copy->status = 200;
        copy->delayMs = 0;
        copy->silent = copy->drop = false;
        return *copy;
    }
    if (engine == "counter") {
        std::string site = AsciiLower(UrlDecode(t.query));
        record["query"] = site;
        auto it = scenario.counterSites.find(site);
        if (it == scenario.counterSites.end()) {
            it = scenario.counterSites.find(site.rfind("www.", 0) == 0 ? site.substr(4)
                                                                       : "www." + site);
        }
        const std::string value = it != scenario.counterSites.end() ? it->second : "0";
        const auto picture = scenario.pictures.find(value);
        // A value with no picture gives a 404 and leaves count out of the record.
        if (picture == scenario.pictures.end()) {
            reply.status = 404;
            reply.body = NotFoundPage();
            return reply;
        }
        record["count"] = value;
        reply.contentType = "image/gif";
        reply.body = picture->second;
        return reply;
    }
    if (engine == "donor") {
        if (auto page = DonorPage(t.hostNoPort, t.pathQuery)) {
            return *page;
        }
    }
    reply.status = 404;
    reply.body = NotFoundPage();
    return reply;
}

void Sandbox::Impl::Send(httplib::Response& res, const httplib::Request& req, Reply reply,
                         const FaultRule* fault) {
    // A delay cut short by Stop drops the connection instead of answering.
    if (reply.delayMs > 0 && Wait(reply.delayMs)) {
        DropConnection(req);
        return;
    }
    if (reply.silent) {
        // A silence rule waits its own delay, and any other silent reply waits ten minutes. The
        // connection is then dropped whether or not the sandbox stopped.
        Wait(fault && fault->action == FaultAction::Silence ? fault->delayMs : 600000);
        DropConnection(req);
        return;
    }
    if (reply.drop) {
        DropConnection(req);
        return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        res.set_header(name, value);
    }
    if (fault && fault->action == FaultAction::Malformed) {
        // A Malformed rule sends its own body, or the first half of the real one.
        reply.body = fault->body ? *fault->body : reply.body.substr(0, reply.body.size() / 2);
    }
    if (fault && fault->action == FaultAction::Truncated && reply.body.size() > 1) {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        // The full length is announced but only the first half is written. Returning false ends
        // the stream, so the client gets fewer bytes than Content-Length. A body of one byte or
        // none is sent whole.
        res.set_content_provider(body->size(), reply.contentType,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body->data(), body->size() / 2);
                                     }
                                     return false;
                                 });
        return;
    }
    if (reply.repeatTo > 0 || reply.endless) {
        // Hostile pages: the body over and over, without holding it all.
        auto piece = std::make_shared<std::string>(reply.body.empty() ? "<p>x</p>" : reply.body);
        // Each chunk checks stopping, so Stop ends an endless answer.
        if (reply.endless) {
            res.set_chunked_content_provider(
                reply.contentType, [piece, this](size_t, httplib::DataSink& sink) {
                    {
                        std::lock_guard lock(mutex);
                        if (stopping) {
                            return false;
                        }
                    }
                    return sink.write(piece->data(), piece->size());
                });
        } else {
            res.set_content_provider(
                static_cast<size_t>(reply.repeatTo), reply.contentType,
                [piece](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The announced length is repeatTo. Each read starts at offset modulo the
                    // piece size and stops at the piece's end: with a 10-byte piece and repeatTo
                    // 25, the reads give 10, 10 and 5 bytes.
                    const size_t at = offset % piece->size();
                    return sink.write(piece->data() + at, std::min(length, piece->size() - at));
                });
        }
        return;
    }
    res.set_content(reply.body, reply.contentType);
}

void Sandbox::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    const Target t = ReadTarget(req);
    nlohmann::json record;
    {
        std::lock_guard lock(mutex);
        record["seq"] = ++seq;
    }
    record["time"] = NowText();
    record["form"] = t.proxyForm ? "proxy" : "direct";
    record["host"] = t.host;
    record["httpMethod"] = req.method;
    record["target"] = t.pathQuery;
    record["fault"] = nullptr;

    // The control paths are answered before the proxy check, faults and logging, so they never
    // appear in requests.
    if (t.path == "/__sandbox/state" || t.path == "/__sandbox/reset") {
        if (t.path == "/__sandbox/reset" && req.method == "POST") {
            ResetWorld();
            res.set_content("{\"reset\":true}\n", "application/json");
            return;
        }
        if (t.path == "/__sandbox/state" && (req.method == "GET" || req.method == "HEAD")) {
            res.set_content(
                StateJson().dump(1, ' ', false, nlohmann::json::error_handler_t::replace),
                "application/json; charset=utf-8");
            return;
        }
        res.status = 405;
        res.set_content("Use GET /__sandbox/state or POST /__sandbox/reset\n", "text/plain");
        return;
    }

    // Only proxy-form requests need credentials. A refusal is logged with status 407.
    if (t.proxyForm && !ProxyAuthorized(req)) {
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"harvolen-sandbox\"");
        res.set_content("Proxy authentication required\n", "text/plain");
        record["status"] = 407;
        std::lock_guard lock(mutex);
        requests.push_back(std::move(record));
        return;
    }

    const std::string engine = Route(t);
    record["engine"] = engine.empty() ? nlohmann::json() : nlohmann::json(engine);
    std::optional<RpcCall> call;
    std::string callError;
    // The call is read before the fault script runs, so a rule can match on its method. A read
    // failure is kept for ExchangeReply.
    if (engine == "exchange" && req.method == "POST") {
        try {
            call = ReadRpcCall(req.body);
        } catch (const RpcParseError& e) {
            callError = e.what();
        }
    }
    const RequestFacts facts{t.hostNoPort, engine, t.path, call ? call->method : std::string(),
                             req.method};
    const FaultRule* fault = nullptr;
    {
        std::lock_guard lock(mutex);
        fault = faults.Next(facts);
    }
    Reply reply;
    // Status, Drop, Silence and Fault rules replace the answer, and Produce never runs. Delay,
    // Malformed and Truncated let Produce run and change the reply afterwards, here or in Send.
    if (fault && (fault->action == FaultAction::Status || fault->action == FaultAction::Drop ||
                  fault->action == FaultAction::Silence || fault->action == FaultAction::Fault)) {
        record["fault"] = ActionName(fault->action);
        if (call) {
            record["method"] = call->method;
        }
        if (fault->action == FaultAction::Fault && engine == "exchange") {
            reply.contentType = "text/xml; charset=utf-8";
            reply.body = WriteRpcFault(fault->code, fault->message);
        } else if (fault->action == FaultAction::Fault && engine == "yandexXml") {
            reply.contentType = "text/xml; charset=utf-8";
            reply.body =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<yandexsearch version=\"1.0\">"
                "<response><error code=\"" +
                std::to_string(fault->code) + "\">" + XmlEscape(fault->message) +
                "</error></response></yandexsearch>\n";
        } else {
            // Status uses the rule's own status; Drop, Silence and Fault outside the two XML
            // engines get 500.
            reply.status = fault->action == FaultAction::Status ? fault->status : 500;
            reply.body = fault->body.value_or("<html><body>Scripted failure</body></html>\n");
        }
        reply.drop = fault->action == FaultAction::Drop;
        reply.silent = fault->action == FaultAction::Silence;
    } else {
        try {
            // An exception while producing the answer becomes a 500 that carries its message.
            reply = Produce(engine, t, req, call, callError, record);
        } catch (const std::exception& e) {
            reply = Reply{};
            reply.status = 500;
            reply.body = std::string("Sandbox error: ") + e.what() + "\n";
        }
        if (fault) {
            record["fault"] = ActionName(fault->action);
            if (fault->action == FaultAction::Delay) {
                // A Delay rule adds to any delay the page itself has.
                reply.delayMs += fault->delayMs;
            }
        }
    }
    // No status is logged when no answer will be sent.
    record["status"] = reply.drop || reply.silent ? nlohmann::json() : nlohmann::json(reply.status);
    {
        std::lock_guard lock(mutex);
        // The request is logged before Send, so state shows it while it is still delayed or
        // silent.
        requests.push_back(record);
    }
    Send(res, req, std::move(reply), fault);
}

Sandbox::Sandbox(std::string_view scenarioJson, const std::filesystem::path& baseDir)
    : Sandbox(Scenario::Parse(scenarioJson, baseDir)) {}

Sandbox::Sandbox(Scenario scenario) : impl_(std::make_unique<Impl>(std::move(scenario))) {
    Impl* impl = impl_.get();
    const auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(req, res);
    };
    // The catch-all pattern sends every path of these methods to Handle.
    impl->server.Get("[\\s\\S]*", handler);
    impl->server.Post("[\\s\\S]*", handler);
    impl->server.Put("[\\s\\S]*", handler);
    impl->server.Delete("[\\s\\S]*", handler);
    impl->server.Options("[\\s\\S]*", handler);
    // 48 worker threads, so delayed and silent requests hold up others only once that many are
    // waiting.
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(48); };
    impl->server.set_payload_max_length(64 * 1024 * 1024);
    // One request per connection: a scripted drop then hits exactly the request
    // it was meant for, as no client retries on a kept-alive connection.
    impl->server.set_keep_alive_max_count(1);
    impl->server.set_tcp_nodelay(true);
}

Sandbox::~Sandbox() {
    Stop();
}

int Sandbox::Start(int port) {
    // A client that hangs up must not end the process through SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // Calling Start again while the server runs only returns the port in use.
    if (impl_->thread.joinable()) {
        return impl_->port;
    }
    // Port 0 takes any free port. A failed bind gives -1 and raises an error.
    if (port == 0) {
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    } else {
        impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (impl_->port <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Cleared so that a sandbox stopped earlier can start again.
        impl_->stopping = false;
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    return impl_->port;
}

int Sandbox::Port() const {
    return impl_->port;
}

void Sandbox::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set before server.stop so waiting handlers and endless streams end and the join can
        // finish. A second Stop does nothing more.
        impl_->stopping = true;
    }
    impl_->stopCv.notify_all();
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
}

nlohmann::json Sandbox::State() const {
    return impl_->StateJson();
}

void Sandbox::Reset() {
    impl_->ResetWorld();
}

const Scenario& Sandbox::GetScenario() const {
    return impl_->scenario;
}

}  // namespace harvolen::sandbox
