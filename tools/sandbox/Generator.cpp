/*
 * Builds a pseudo-random sandbox scenario and the verdicts a run is expected to reach on it, both
 * as JSON. Builder splits placements across accounts and gives each account two projects of three
 * URLs. Each placement gets a case, a donor page with figures, index entries and, for some cases,
 * fault rules. The same seed gives the same accounts, cases and figures; only the recent placement
 * date follows the clock. GenerateScenario clamps the options first, and AddEngineOutage appends
 * engine faults to a finished scenario.
 */
#include "Generator.h"

#include <chrono>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace harvolen::sandbox {
namespace {

using nlohmann::json;

// The generator itself only uses MaxExtLink, MinTextSize and MinSitePages; the other two are just
// reported in the expected thresholds.
constexpr int kMaxExtLink = 7;
constexpr int kMinTextSize = 1000;
constexpr int kMinSitePages = 2;
constexpr int kMaxDelayIndex = 60;
constexpr int kMaxNoResponce = 3;

const std::vector<std::string> kAnchorWords = {"купить", "заказать", "недорого", "доставка",
                                               "цены",   "отзывы",   "каталог",  "магазин"};
const std::vector<std::string> kGoods = {"диван",   "ноутбук", "велосипед", "холодильник",
                                         "телефон", "палатку", "краску",    "обои"};

std::string DateText(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// One donor site under construction.
struct Site {
    int number = 0;
    std::string host;     // without "www."
    std::string siteUrl;  // as the exchange reports it
    bool outOfIndex = false;
    int placements = 0;
    int64_t pages = 0;
};

class Builder {
public:
    // recent_ lies five days before now, whatever the seed.
    explicit Builder(const GeneratorOptions& options)
        : options_(options),
          rng_(options.seed),
          recent_(DateText(std::chrono::system_clock::now() - std::chrono::hours(24 * 5))) {}

    GeneratedScenario Build() {
        json accounts = json::array();
        int64_t placementNo = 0;
        for (int a = 1; a <= options_.accounts; ++a) {
            // The first accounts take the remainder: 10 placements over 3 accounts give 4, 3, 3.
            const int count = options_.placements / options_.accounts +
                              (a <= options_.placements % options_.accounts ? 1 : 0);
            accounts.push_back(Account(a, count, placementNo));
        }
        GeneratedScenario out;
        out.scenario = {{"comment", "Generated with seed " + std::to_string(options_.seed)},
                        {"accounts", accounts},
                        {"donors", donors_},
                        {"index", {{"sites", siteCounts_}, {"pages", indexPages_}}},
                        {"faults", faults_}};
        // Every generated case is listed, with 0 for unused ones, because the map's operator[]
        // inserts missing names.
        json counts = json::object();
        for (const char* name : kGeneratedCases) {
            counts[name] = caseCounts_[name];
        }
        out.expected = {{"thresholds",
                         {{"MaxExtLink", kMaxExtLink},
                          {"MinTextSize", kMinTextSize},
                          {"MinSitePages", kMinSitePages},
                          {"MaxDelayIndex", kMaxDelayIndex},
                          {"MaxNoResponce", kMaxNoResponce}}},
                        {"notes", Notes()},
                        {"counts", counts},
                        {"blacklist", blacklist_},
                        {"blacklistReceivers", fullLogins_},
                        {"accounts", accountList_},
                        {"placements", expected_}};
        return out;
    }

private:
    // n must be non-zero.
    uint64_t Pick(uint64_t n) { return rng_() % n; }

    static json Notes() {
        return json::array({
            "Verdicts are those of a first multi-thread run with link type \"Все\" and the "
            "default thresholds; \"verdict\" none means the placement stays undecided.",
            "Placements with exchange status OK are imported only when all placements are "
            "requested (\"Все\" or \"Старые\"); with \"Новые\" only WAIT_SEO placements exist.",
            "sentAs names the call that carries the decision for an account with full access; "
            "accepted OK placements are accepted silently, and accounts without full access send "
            "nothing (they only remove decided placements from the cache).",
            "silentOnce pages drop the first request only: the first run leaves the placement "
            "silent (no decision); a later run gets \"later\".",
            "silentTooLong pages never answer: the first run only registers the page as silent; "
            "once that register row is older than MaxNoResponce days a run refuses it "
            "(\"later\").",
            "siteOutOfIndex sites have at most MinSitePages pages in the index: every placement "
            "on them is refused and the site goes to the global blacklist, which each account "
            "with full access receives at the end of the run.",
        });
    }

    json Account(int a, int count, int64_t& placementNo) {
        char login[16];
        std::snprintf(login, sizeof login, "gen%04d", a);
        // Every fourth account lacks full access.
        const bool full = a % 4 != 0;
        const std::string password = a == 1 ? "пароль0001" : "pass" + std::string(login + 3);
        accountList_.push_back(
            {{"login", login}, {"password", password}, {"id", 100000 + a}, {"full", full}});
        if (full) {
            fullLogins_.push_back(login);
        }
        json projects = json::array();
        std::vector<json*> urls;
        for (int p = 1; p <= 2; ++p) {
            // Project id 1000*a+p and URL id 10*projectId+u, so account 2, project 1, URL 3 gets
            // 20013.
            const int64_t projectId = 1000LL * a + p;
            json project = {{"id", projectId},
                            {"name", "Проект " + std::to_string(p) + " аккаунта " + login},
                            {"urls", json::array()}};
            for (int u = 1; u <= 3; ++u) {
                const int64_t urlId = 10 * projectId + u;
                project["urls"].push_back(
                    {{"id", urlId},
                     {"url", "http://shop" + std::to_string(a) + "-" + std::to_string(p) +
                                 ".test/catalog/" + std::to_string(u) + ".html"},
                     {"name", "Каталог " + std::to_string(u)},
                     {"placements", json::array()}});
            }
            projects.push_back(std::move(project));
        }
        // The URL pointers are taken only after every project is in place, so later pushes cannot
        // move the values they point to.
        for (json& project : projects) {
            for (json& url : project["urls"]) {
                urls.push_back(&url);
            }
        }
        // One current donor for indexed cases and one for siteOutOfIndex. A donor is replaced when
        // unset or full (5 placements for indexed, 3 for out-of-index), and donors never pass to
        // another account.
        Site indexed, gbl;
        for (int k = 0; k < count; ++k, ++placementNo) {
            // placementNo runs across accounts, so the first eight placements of the whole
            // scenario take the first eight cases in order, whatever the rolls.
            const std::string kase = placementNo < 8 ? kGeneratedCases[placementNo] : PickCase();
            Site& site = kase == "siteOutOfIndex" ? gbl : indexed;
            if (site.number == 0 || site.placements >= (site.outOfIndex ? 3 : 5)) {
                site = NewSite(kase == "siteOutOfIndex");
            }
            ++site.placements;
            // Placements go round-robin over the six URLs: placement k goes to URL k mod 6.
            json& url = *urls[static_cast<size_t>(k) % urls.size()];
            url["placements"].push_back(Placement(placementNo, kase, site,
                                                  url["url"].get<std::string>(), login, full,
                                                  url["id"].get<int64_t>()));
        }
        for (json& project : projects) {
            for (json& url : project["urls"]) {
                url["nof_links"] = url["placements"].size();
            }
        }
        json account = {{"id", 100000 + a},           {"login", login},
                        {"password", password},       {"full", full},
                        {"balance", 1000 + a * 10.5}, {"projects", projects}};
        return account;
    }

    std::string PickCase() {
        // Weights: accepted 40, notIndexed 12, siteOutOfIndex 8, tooManyLinks 10,
        // tooLittleText 10, cloaking 8, silentOnce 6, silentTooLong 6.
        static const int kWeights[] = {40, 12, 8, 10, 10, 8, 6, 6};
        // Roll 45 passes accepted (40), leaves 5 under notIndexed's 12 and picks notIndexed. The
        // weights sum to 100.
        int roll = static_cast<int>(Pick(100));
        for (size_t i = 0; i < std::size(kWeights); ++i) {
            if (roll < kWeights[i]) {
                return kGeneratedCases[i];
            }
            roll -= kWeights[i];
        }
        return kGeneratedCases[0];
    }

    Site NewSite(bool outOfIndex) {
        Site site;
        site.number = ++siteNo_;
        site.host = "d" + std::to_string(site.number) + ".gen.test";
        site.siteUrl = (site.number % 5 == 0 ? "http://www." : "http://") + site.host;
        site.outOfIndex = outOfIndex;
        // Out-of-index sites get 0 to MinSitePages pages, the others MinSitePages+1 to
        // MinSitePages+5000.
        site.pages = outOfIndex ? static_cast<int64_t>(Pick(kMinSitePages + 1))
                                : kMinSitePages + 1 + static_cast<int64_t>(Pick(5000));
        siteCounts_[site.host] = site.pages;
        donors_[site.host] = {{"pages", json::object()}};
        if (outOfIndex) {
            blacklist_.push_back("http://" + site.host);
        }
        return site;
    }

    json Placement(int64_t no, const std::string& kase, const Site& site, const std::string& target,
                   const std::string& login, bool full, int64_t urlId) {
        // Ids come from the scenario-wide placement number: the placement id is 10000001 plus it
        // and the page id 30000000 plus it.
        const int64_t id = 10000001 + no;
        const std::string page = "/p" + std::to_string(id) + ".html";
        const std::string anchor = kAnchorWords[Pick(kAnchorWords.size())] + " " +
                                   kGoods[Pick(kGoods.size())] + " " + std::to_string(id);
        const std::string txt = "Смотрите #a#" + anchor + "#/a# у нас";
        const bool old = Pick(2) == 0;
        // The Pick(5) roll is drawn only for accepted placements; cloaking ones always start as
        // OK.
        const bool okStatus = kase == "cloaking" || (kase == "accepted" && Pick(5) == 0);
        ++caseCounts_[kase];

        // Default figures stay within the thresholds: 1 to MaxExtLink external links and at least
        // MinTextSize characters. Each failing case overrides the figure that makes it fail.
        json figures = {{"externalLinks", 1 + static_cast<int>(Pick(kMaxExtLink))},
                        {"textSize", kMinTextSize + static_cast<int>(Pick(3000))},
                        {"link", "present"}};
        bool indexed = true;
        bool anchorIndexed = true;
        std::string pageCheck = "passed";
        std::string verdict = "accept";
        json later;
        if (kase == "notIndexed") {
            // An old placement may have its page indexed without the link text.
            indexed = old && Pick(2) == 0;
            anchorIndexed = false;
            verdict = "refuse";
        } else if (kase == "siteOutOfIndex") {
            indexed = false;
            verdict = "refuse";
        } else if (kase == "tooManyLinks") {
            // MaxExtLink+1 to MaxExtLink+12 links, always over the threshold.
            figures["externalLinks"] = kMaxExtLink + 1 + static_cast<int>(Pick(12));
            pageCheck = "refused";
            verdict = "refuse";
        } else if (kase == "tooLittleText") {
            // 200 up to MinTextSize-1 characters, always under it.
            figures["textSize"] = 200 + static_cast<int>(Pick(kMinTextSize - 200));
            if (Pick(5) == 0) {
                figures["brokenScript"] = true;
            }
            pageCheck = "refused";
            verdict = "refuse";
        } else if (kase == "cloaking") {
            static const char* kPlaces[] = {"absent", "noindex", "script"};
            // The hiding place cycles with the placement number rather than the random stream;
            // script placements get one extra external link.
            const std::string place = kPlaces[no % 3];
            figures["link"] = place;
            figures["externalLinks"] =
                (place == "script" ? 1 : 0) + static_cast<int>(Pick(kMaxExtLink));
            pageCheck = "refused";
            verdict = "refuse";
        } else if (kase == "silentOnce") {
            faults_.push_back({{"host", site.siteUrl.substr(7)},
                               {"path", page},
                               {"action", "drop"},
                               {"times", 1}});
            pageCheck = "silent";
            verdict = "none";
            later = "accept";
        } else if (kase == "silentTooLong") {
            pageCheck = "silent";
            verdict = "none";
            later = "refuse";
        }
        // silentTooLong pages drop every request and carry no figures.
        if (kase == "silentTooLong") {
            donors_[site.host]["pages"][page] = {{"drop", true}};
        } else {
            donors_[site.host]["pages"][page] = {{"figures", figures}};
        }
        // An unindexed page gets no index entry. An indexed page lists the anchor only when its
        // link text is indexed too.
        if (indexed) {
            indexPages_[site.host + page] = anchorIndexed ? json::array({anchor}) : json::array();
        }

        // sentAs stays null for accounts without full access, for undecided placements and for
        // accepted placements that were already OK.
        json sentAs;
        if (full && verdict == "refuse") {
            sentAs = "sape.placements_delete";
        } else if (full && verdict == "accept" && !okStatus) {
            sentAs = "sape.placements_accept_seo";
        }
        json expected = {{"id", id},
                         {"account", login},
                         {"full", full},
                         {"url_id", urlId},
                         {"site", site.host},
                         {"page", page},
                         {"exchangeStatus", okStatus ? "OK" : "WAIT_SEO"},
                         {"case", kase},
                         {"dateQuery", old ? "anchor" : "page"},
                         {"pageCheck", pageCheck},
                         {"verdict", verdict},
                         {"blacklist", site.outOfIndex},
                         {"sentAs", sentAs}};
        if (!later.is_null()) {
            expected["later"] = later;
        }
        expected_.push_back(std::move(expected));
        (void)target;
        // status and date_placed come from the same okStatus and old values as the expected entry.
        return {{"id", id},
                {"status", okStatus ? "OK" : "WAIT_SEO"},
                {"site_id", 200000 + site.number},
                {"site_url", site.siteUrl},
                {"page_id", 30000000 + no},
                {"page_uri", page},
                {"txt", txt},
                {"price", 0.5 + static_cast<double>(Pick(300)) / 100.0},
                {"date_placed", old ? "20100315T12:00:00" : recent_}};
    }

    GeneratorOptions options_;
    std::mt19937_64 rng_;
    std::string recent_;
    int siteNo_ = 0;
    json donors_ = json::object();
    json siteCounts_ = json::object();
    json indexPages_ = json::object();
    json faults_ = json::array();
    json blacklist_ = json::array();
    json fullLogins_ = json::array();
    json accountList_ = json::array();
    json expected_ = json::array();
    std::map<std::string, int> caseCounts_;
};

}  // namespace

// Raising accounts to at least 1 keeps the divisions in Build from dividing by zero.
GeneratedScenario GenerateScenario(const GeneratorOptions& options) {
    GeneratorOptions checked = options;
    if (checked.accounts < 1) {
        checked.accounts = 1;
    }
    if (checked.placements < 0) {
        checked.placements = 0;
    }
    return Builder(checked).Build();
}

// Both rules count the same yandexXml requests. With after 10, requests 11–14 get the status and
// the 15th is delayed by lateByMs.
void AddEngineOutage(nlohmann::json& scenario, int status, int after, int lateByMs) {
    constexpr int kFailures = 4;
    scenario["faults"].push_back({{"engine", "yandexXml"},
                                  {"action", "status"},
                                  {"status", status},
                                  {"after", after},
                                  {"times", kFailures}});
    scenario["faults"].push_back({{"engine", "yandexXml"},
                                  {"action", "delay"},
                                  {"delayMs", lateByMs},
                                  {"after", after + kFailures},
                                  {"times", 1}});
}

}  // namespace harvolen::sandbox
