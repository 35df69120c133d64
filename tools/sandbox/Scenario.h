#pragma once

#include "RpcValue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace harvolen::sandbox {

// A scenario that cannot be used; the message names the offending place.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class LinkPlace { Present, Absent, Noindex, Script };

// The measurable figures of a generated donor page.
struct PageFigures {
    int externalLinks = 1;  // as the page-analysis count sees them, the purchased link included
    int textSize = 1500;    // visible text in bytes, as the page-analysis measure sees it
    LinkPlace link = LinkPlace::Present;
    bool brokenScript = false;           // an unterminated script element
    std::optional<std::string> linkUrl;  // default: the URL of each placement on the page
    std::optional<std::string> anchor;   // default: each placement's link text
};

// One answer of a donor site (or of a saved copy).
struct PageSpec {
    int status = 200;
    std::optional<std::string> body;  // bytes as served (after charset conversion)
    std::optional<PageFigures> figures;
    bool cp1251 = false;  // body written in Windows-1251
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    bool silent = false;  // holds the connection without answering
    bool drop = false;    // closes the connection without answering
    int64_t repeatTo = 0;  // the body repeated to this many bytes (a huge page)
    bool endless = false;  // the body repeated for ever in chunks
};

// The pages of one donor site.
struct DonorSite {
    std::map<std::string, PageSpec> pages;  // path (with query) -> answer
    std::optional<PageSpec> otherPages;     // default: 404
};

// A link a placement puts on its donor page.
struct PageLink {
    std::string url;  // the optimizer URL
    std::string txt;  // the placement text, anchor marked with #a# ... #/a#
};

// A page the search engines know.
struct IndexedPage {
    std::string address;               // host and path, as the index knows it
    std::vector<std::string> anchors;  // lower-cased link texts seen with the page
    std::optional<PageSpec> copy;      // the saved copy; default: the donor's page
    bool hasCopy = true;
};

// What the search engines know: pages and site sizes.
struct SearchIndexData {
    std::vector<IndexedPage> pages;
    std::map<std::string, int64_t> siteCounts;  // host -> number of indexed pages
};

// A purchased link as the exchange lists it; members are what it returns.
struct Placement {
    int64_t id = 0;
    int64_t urlId = 0;
    std::string status;
    RpcValue::Members members;
};

// An optimizer URL with its placements.
struct SeoUrl {
    int64_t id = 0;
    RpcValue::Members members;
    std::vector<Placement> placements;
};

// An optimizer project with its URLs.
struct Project {
    int64_t id = 0;
    RpcValue::Members members;
    std::vector<SeoUrl> urls;
};

// A placement whose price changed, listed under one project.
struct NewPrice {
    int64_t id = 0;
    int64_t projectId = 0;
    RpcValue::Members members;
};

// An exchange account with everything the exchange returns for it.
struct Account {
    int64_t id = 0;
    std::string login;
    std::string password;
    std::string digest;  // MD5 of the Windows-1251 password, lower-case hex
    bool full = true;
    double balance = 0;
    std::vector<Project> projects;
    std::vector<RpcValue::Members> sites;
    std::vector<NewPrice> newPrices;
};

enum class FaultAction { Status, Delay, Drop, Silence, Malformed, Truncated, Fault };

// One scripted misbehaviour: which requests it selects and what it does.
struct FaultRule {
    std::string host;    // exact host (lower case), empty: any
    std::string engine;  // exchange, yandexXml, mailRu, qip, liveJournal, savedCopy, counter, donor
    std::string path;    // exact path, or a prefix ending in "*"
    std::string method;  // XML-RPC method name
    std::string httpMethod;  // GET, HEAD, POST
    FaultAction action = FaultAction::Status;
    int status = 500;
    int delayMs = 0;
    std::optional<std::string> body;
    int code = 1;
    std::string message = "Scripted fault";
    int64_t after = 0;             // matching requests that pass first
    std::optional<int64_t> times;  // failures in a row after those; none: for ever
};

// Host names under which the outside parties are reached.
struct EngineHosts {
    std::string exchange = "api.sape.ru";
    std::string yandexXml = "xmlsearch.yandex.ru";
    std::string yandexCache = "hghltd.yandex.net";
    std::string cyCounter = "www.yandex.ru";
    std::string mailRu = "go.mail.ru";
    std::string qip = "search.qip.ru";
    std::string liveJournal = "www.livejournal.com";
};

// The world a scenario file describes: the exchange's accounts with their
// optimizer and webmaster data, the donor sites, the search index, the counter
// pictures and the scripted faults. Loaded once; never changed afterwards
// (what calls change lives in the sandbox's state).
struct Scenario {
    EngineHosts hosts;
    std::optional<std::pair<std::string, std::string>> proxyAuth;
    bool liveJournalZeroAsCount = false;
    std::vector<Account> accounts;
    std::map<std::string, DonorSite> donors;  // lower-case host
    SearchIndexData index;
    std::map<std::string, std::string> pictures;      // value shown -> picture bytes
    std::map<std::string, std::string> counterSites;  // site -> value shown
    std::vector<FaultRule> faults;
    // Links the placements put on each page, by "host/path" without "www.".
    std::unordered_map<std::string, std::vector<PageLink>> linksByPage;

    // Reads a scenario; relative file names are taken from baseDir.
    static Scenario Parse(std::string_view jsonText, const std::filesystem::path& baseDir = {});
};

// Host of an address: "http://" and one "www." removed, lower-cased, up to the first "/".
std::string HostOfAddress(std::string_view address);
// "host/path" of a site address and a page path, without scheme and "www.".
std::string PageKey(std::string_view siteUrl, std::string_view pageUri);

}  // namespace harvolen::sandbox
