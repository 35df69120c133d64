// The history of decisions: written by the real run on a generated sandbox
// world, by the batch sender as it delivers, read back by harvolen-cli and
// as a CSV file; and the optional page checks, each on and off.
#include "linkcontrol/DecisionHistory.h"
#include "CheckWorld.h"
#include "Generator.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/DecisionList.h"
#include "linkcontrol/LinkCheckRun.h"
#include "linkcontrol/ProjectImport.h"
#include "linkcontrol/RunState.h"
#include "linkcontrol/SapeSender.h"
#include "linkcontrol/TPageChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace harvolen::test {
namespace {

using nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// A generated world whose accounts, projects and URLs are stored as the
// program's commands store them; Run drives "Проверить ссылки" with "Все".
// The result files go to a folder of the world's own.
struct HistoryWorld {
    // Keeps the generator's expected outcome and builds the world on its scenario with one percent
    // of each pause really slept. Initialisation follows member order, so `expected` is filled
    // before `world` is built.
    explicit HistoryWorld(const sandbox::GeneratedScenario& generated,
                          const std::string& extraSystem = "CreateTxt=0\n")
        : expected(generated.expected), world(generated.scenario, extraSystem, 0.01) {
        // Stores each expected account as the program's login would: the password as its MD5 hex,
        // f_full from the account's "full" flag, f_seo always 1 and f_wm always 0. An account
        // whose "full" is false is stored without full access.
        for (const json& a : expected["accounts"]) {
            world.Exec("insert into account (id, login, md5, f_full, f_seo, f_wm) values (" +
                       std::to_string(a["id"].get<int64_t>()) + ", '" +
                       a["login"].get<std::string>() + "', '" +
                       Md5Hex(a["password"].get<std::string>()) + "', " +
                       (a["full"].get<bool>() ? "1" : "0") + ", 1, 0)");
        }
        // Loads every account's projects and URLs from the sandbox. The callback answers true to
        // every question it is asked.
        EXPECT_TRUE(LoadProjectsAndUrls(*world.dm, [] { return true; }));
        // Drops the setup's log lines and message boxes, so a test reads only what the run itself
        // said.
        world.ui.log.clear();
        world.ui.boxes.clear();
    }

    // Runs the check from inside the world's own folder and then returns to the previous working
    // directory, so the result files land in `folder` and not beside the test binary.
    RunEnd Run() {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        RunChoices choices;
        // The run's question about which links to check is always answered with "All".
        choices.linkType = [] { return LinkType::All; };
        LinkCheckRun run(*world.dm, choices, ibq);
        const RunEnd end = run.Command();
        std::filesystem::current_path(previous);
        return end;
    }

    // What the exchange heard: kind and id (or site), in any order.
    std::multiset<std::string> ExchangeDecisions() {
        // Collects one entry per decision the sandbox recorded, as "kind key". The key is the
        // decision's id when it is present and not null, and its site otherwise. A string key is
        // used as it is; any other key is dumped as JSON, so {"kind":"k","id":9001} gives "k
        // 9001". A multiset keeps a site decided twice as two entries.
        std::multiset<std::string> out;
        const json state = world.sandbox.State();
        for (const json& d : state["decisions"]) {
            const json& k = d.contains("id") && !d["id"].is_null() ? d["id"] : d["site"];
            out.insert(d["kind"].get<std::string>() + " " +
                       (k.is_string() ? k.get<std::string>() : k.dump()));
        }
        return out;
    }

    // Declared before `world`, so it is destroyed after the world has joined its workers. The
    // result folder therefore outlives every thread that might write into it.
    TempDir folder;
    json expected;
    CheckWorld world;
    std::unique_ptr<Dataset> ibq;
};

// The reasons each generated case is decided for.
const std::map<std::string, std::set<std::string>> kReasonsOfCase = {
    {"accepted", {"passed"}},
    {"notIndexed", {"not_indexed"}},
    {"siteOutOfIndex", {"site_out_of_index", "blacklisted_site"}},
    {"tooManyLinks", {"external_links"}},
    {"tooLittleText", {"text_size"}},
    {"cloaking", {"cloaking"}},
};

TEST(DecisionHistory, ARunRecordsEveryDecisionWithItsReasonAndDelivery) {
    // Marks the second account as lacking full access before the world stores it. Its placements
    // must end as dry runs (checked below through `dryLogin`).
    sandbox::GeneratedScenario generated = sandbox::GenerateScenario({2, 48, 11});
    generated.expected["accounts"][1]["full"] = false;  // stored without full access
    HistoryWorld w(generated);
    ASSERT_EQ(w.Run(), RunEnd::Completed);

    // Turns each nullable column into a plain string: a missing REASON_VALUE becomes -1, a missing
    // DELIVERY becomes empty, and the two timestamps become 0 or 1. This lets the checks below
    // compare strings only.
    const Rows rows = w.world.Query(
        "select PLACEMENT_ID, ACCOUNT_ID, SITE_URL || PAGE_URI as PAGE, VERDICT, REASON, "
        "coalesce(REASON_VALUE, -1) as REASON_VALUE, coalesce(DELIVERY, '') as DELIVERY, "
        "iif(DELIVERED_AT is null, 0, 1) as DELIVERED, iif(DECIDED_AT is null, 0, 1) as DECIDED "
        "from DECISIONS");
    // Groups the rows by placement, because a placement of a blacklisted site can carry more than
    // one decision.
    std::map<std::string, std::vector<std::vector<std::string>>> byPlacement;
    for (const auto& r : rows) {
        byPlacement[r[0]].push_back(r);
    }
    const std::string dryLogin = w.expected["accounts"][1]["login"];
    size_t decided = 0;
    for (const json& p : w.expected["placements"]) {
        SCOPED_TRACE(p.dump());
        const std::string id = std::to_string(p["id"].get<int64_t>());
        const std::string verdict = p["verdict"];
        const std::string kase = p["case"];
        // A placement the generator expects to be left undecided must have no row at all.
        if (verdict == "none") {
            EXPECT_EQ(byPlacement.count(id), 0u) << "an undecided placement has no decision";
            continue;
        }
        ++decided;
        ASSERT_EQ(byPlacement.count(id), 1u);
        const auto& found = byPlacement[id];
        // A blacklisted site's placement still being checked when its site
        // was blacklisted is blacklisted again when its own check ends; every
        // other placement is decided once.
        if (kase != "siteOutOfIndex") {
            EXPECT_EQ(found.size(), 1u);
        }
        // An account has full access unless its login is that of the second account, the one
        // stored without full access.
        const bool full = p["account"] != dryLogin;
        for (const auto& r : found) {
            EXPECT_NE(r[2].find(p["site"].get<std::string>() + p["page"].get<std::string>()),
                      std::string::npos);
            // Every decision about a site out of the index carries the verdict "gbl", whatever
            // verdict the placement itself expected.
            EXPECT_EQ(r[3], kase == "siteOutOfIndex" ? "gbl" : verdict);
            // The stored reason must be one of the reasons allowed for the case. For example,
            // siteOutOfIndex accepts either site_out_of_index or blacklisted_site.
            EXPECT_EQ(kReasonsOfCase.at(kase).count(r[4]), 1u) << r[4];
            const int value = std::stoi(r[5]);
            // Only the count cases store a value. Too many links must be above 7 and too little
            // text below 1000; every other case leaves REASON_VALUE null, which the query shows as
            // -1.
            if (kase == "tooManyLinks") {
                EXPECT_GT(value, 7);
            } else if (kase == "tooLittleText") {
                EXPECT_LT(value, 1000);
            } else {
                EXPECT_EQ(value, -1);
            }
            // Works out the delivery the row should show. An account without full access gives
            // dry_run. A refusal gives sent. An acceptance whose exchange status was already OK
            // gives not_sent, and any other acceptance gives sent. So a full account, verdict
            // accept and exchangeStatus "OK" expects not_sent.
            const std::string delivery = !full                         ? "dry_run"
                                         : verdict == "refuse"         ? "sent"
                                         : p["exchangeStatus"] == "OK" ? "not_sent"
                                                                       : "sent";
            EXPECT_EQ(r[6], delivery);
            // Even dry_run and not_sent decisions must carry DELIVERED_AT once the run has
            // completed.
            EXPECT_EQ(r[7], "1") << "delivered";
            EXPECT_EQ(r[8], "1");
        }
    }
    // Guards against a generated world so small that the loop above checks little.
    EXPECT_GT(decided, 20u);
    // Each expected id was found exactly once in the map, so equal sizes mean the table holds no
    // placement id that the world lacks.
    EXPECT_EQ(byPlacement.size(), decided) << "no decision of a placement the world lacks";
    // Every site out of the index has the decision of its checked page.
    const Rows outOfIndex = w.world.Query(
        "select count(distinct SITE_ID) from DECISIONS where REASON = 'site_out_of_index'");
    // Both queries return a single count row. Comparing the two tables requires that every site
    // given the gbl verdict has a site_out_of_index decision, counted by distinct SITE_ID.
    const Rows gblSites = w.world.Query(
        "select count(distinct SITE_ID) from DECISIONS where "
        "VERDICT = 'gbl'");
    EXPECT_EQ(outOfIndex, gblSites);
}

// With the optional checks off the history changes nothing: the same world
// run on a database with the table and on one without gives the same
// decisions at the exchange and the same log lines, but for the one line
// that says the history is not kept. Lines whose numbers depend on how the
// threads met (the senders' batch sizes) are compared by their totals.
TEST(DecisionHistory, WithoutTheTableTheRunDecidesAndLogsAsWithIt) {
    // Generated once and shared by both runs, so the two worlds differ only in the table being
    // there.
    const sandbox::GeneratedScenario generated = sandbox::GenerateScenario({2, 40, 23});
    struct Outcome {
        std::set<std::string> lines;
        std::map<std::string, int> totals;
        std::set<std::string> decisions;
        Rows left;
        size_t historyLines = 0;
    };
    // Logged once when the table is missing. It is counted rather than compared, since only the
    // run without the table can say it.
    const std::string missing = "История решений не ведётся: в базе нет таблицы DECISIONS.";
    // Whether a placement of a blacklisted site is page-checked before its
    // site is blacklisted, and whether the site is blacklisted again, depends
    // on how the threads meet: such lines are left out, the sites' decisions
    // at the exchange are compared.
    const auto AboutBlacklistedSite = [&](const std::string& line) {
        // A line counts as being about a blacklisted site when it names that site's host.
        for (const json& site : generated.expected["blacklist"]) {
            const std::string host = site.get<std::string>().substr(7);
            const size_t at = line.find(host);
            // The host must end the line or be followed by '/'. So "bad.test" matches
            // "...\tbad.test/a.html" but not "bad.test2/a.html".
            if (at != std::string::npos &&
                (at + host.size() == line.size() || line[at + host.size()] == '/')) {
                return true;
            }
        }
        return false;
    };
    // Each call builds a fresh world from the same scenario. With `table` false, the DECISIONS
    // table is dropped before the run starts.
    const auto run = [&](bool table) {
        HistoryWorld w(generated);
        if (!table) {
            w.world.Exec("drop table DECISIONS");
        }
        EXPECT_EQ(w.Run(), RunEnd::Completed);
        Outcome out;
        // Taken by value, because a timestamped line is cut down in place before it is compared.
        for (std::string line : w.world.ui.log) {
            if (line == missing) {
                ++out.historyLines;
                continue;
            }
            // The start and end lines carry the time of day. Only their prefix is kept, so two
            // runs compare equal.
            for (const char* stamped : {"Обработка начата в ", "Обработка завершена в "}) {
                if (line.rfind(stamped, 0) == 0) {
                    line = stamped;
                }
            }
            // The senders' lines count what a batch held: summed per kind.
            if (line.rfind("Sape сообщил, что ", 0) == 0 ||
                line.rfind("После проверки удалено из кеша ", 0) == 0) {
                std::string kind;
                int total = 0;
                // Splits the line into digits and the rest. Every run of digits is added to the
                // total, and everything else, spaces included, forms the kind. "После проверки
                // удалено из кеша 5" gives the kind with the 5 removed and a total of 5. Two
                // numbers in one line are summed.
                for (size_t i = 0; i < line.size();) {
                    if (std::isdigit(static_cast<unsigned char>(line[i]))) {
                        size_t end = i;
                        total += std::stoi(line.substr(i), &end);
                        i += end;
                    } else {
                        kind += line[i++];
                    }
                }
                out.totals[kind] += total;
            } else if (line.rfind("Сайтов отправлено в GBL ", 0) == 0) {
                // Only the fact that such a line appeared is kept, not its count.
                out.lines.insert("Сайтов отправлено в GBL ");
            } else if (line != "Сеанс отправки данных в SAPE завершен." &&
                       !AboutBlacklistedSite(line)) {
                // The end-of-session line and lines naming a blacklisted host are left out. Every
                // other line is compared as a set member, so order and repeats do not matter.
                out.lines.insert(line);
            }
        }
        // A site blacklisted twice in a run (a placement of it was still in
        // its page check) goes to the exchange twice: which sites, not how often.
        const auto heard = w.ExchangeDecisions();
        // Reduces the multiset to a set, so a site sent to the exchange twice matches a site sent
        // once.
        out.decisions = std::set<std::string>(heard.begin(), heard.end());
        // The final status of every placement must also match between the two runs.
        out.left = w.world.Query("select id, id_status from seolink order by id");
        return out;
    };
    const Outcome with = run(true);
    const Outcome without = run(false);
    EXPECT_EQ(with.historyLines, 0u);
    // Exactly one line, however many decisions the run made without the table.
    EXPECT_EQ(without.historyLines, 1u) << "said once, not once per decision";
    // Both set differences must be empty, which makes the sets equal. On failure, the stray lines
    // themselves are printed.
    std::vector<std::string> onlyWith, onlyWithout;
    std::set_difference(with.lines.begin(), with.lines.end(), without.lines.begin(),
                        without.lines.end(), std::back_inserter(onlyWith));
    std::set_difference(without.lines.begin(), without.lines.end(), with.lines.begin(),
                        with.lines.end(), std::back_inserter(onlyWithout));
    EXPECT_EQ(onlyWith, std::vector<std::string>{});
    EXPECT_EQ(onlyWithout, std::vector<std::string>{});
    // Keeps the comparison meaningful: two near-empty logs would also be equal.
    EXPECT_GT(with.lines.size(), 30u);
    EXPECT_EQ(with.totals, without.totals);
    EXPECT_EQ(with.decisions, without.decisions);
    EXPECT_EQ(with.left, without.left);
    EXPECT_GT(with.decisions.size(), 10u);
}

// --- The batch sender's deliveries ----------------------------------------------------

json SenderWorld(json faults) {
    // Six placements, ids 9001 to 9006, each on its own page /p<id> of one donor.
    json placements = json::array();
    for (int64_t id = 9001; id <= 9006; ++id) {
        placements.push_back({{"id", id},
                              {"site_url", "http://donor.test"},
                              {"page_uri", "/p" + std::to_string(id)}});
    }
    // One account (id 501, login "seo", full access) with one project 5010 and one URL 50100
    // holding those placements, plus the faults the sandbox should inject.
    return {
        {"accounts",
         json::array({{{"id", 501},
                       {"login", "seo"},
                       {"password", "pw"},
                       {"full", true},
                       {"projects",
                        json::array({{{"id", 5010},
                                      {"name", "P"},
                                      {"urls", json::array({{{"id", 50100},
                                                             {"url", "http://shop.test/"},
                                                             {"placements", placements}}})}}})}}})},
        {"faults", std::move(faults)}};
}

// The stop flag, the accept and reject lists and the active sender are shared by every test. SetUp
// resets them, and TearDown stops the sender before the fixture and its world are destroyed, so no
// sender thread outlives `w`.
struct SenderHistory : ::testing::Test {
    void SetUp() override {
        StopRequested = false;
        AcceptList.Clear();
        RejectList.Clear();
    }
    void TearDown() override { ActiveSender.StopAndWait(); }

    // Builds the world, stores the account row with the MD5 of "pw", and logs in to the sandbox
    // exchange. The login must return account id 501.
    void Open(json faults) {
        w = std::make_unique<CheckWorld>(SenderWorld(std::move(faults)));
        w->Exec("insert into account (id, login, md5, f_full, f_seo, f_wm) values (501, 'seo', '" +
                Md5Hex("pw") + "', 1, 1, 0)");
        ASSERT_EQ(ExchangeLogin(*w->dm->http, "seo", Md5Hex("pw")), 501);
    }

    // Decides placement id (page id the same) as a checker does: the status
    // and the history in one step.
    void Decide(int64_t id, int status, DecisionReason reason) {
        // Stores the placement first, so the update has a row to change and the history has a
        // placement to describe.
        Placement p;
        p.id = id;
        p.pageUri = "/p" + std::to_string(id);
        w->Store(p);
        // Decide runs the callback and records the decision only if the callback succeeds.
        // QueryCloseExecCommit returns false on success (as in Store), so EXPECT_FALSE means the
        // decision was made. DecidedRows::Page selects the rows by the page id passed as text.
        DecisionHistory history(*w->dm);
        auto statement = w->dm->NewStatement();
        EXPECT_FALSE(history.Decide(
            [&] {
                return w->dm->QueryCloseExecCommit(
                    statement, "update seolink set id_status=" + std::to_string(status) +
                                   " where page_id=" + std::to_string(id));
            },
            DecidedRows::Page, std::to_string(id), {reason, std::nullopt}));
    }

    // Starts one sender session for account 501 and waits up to a minute for it to fall idle, so
    // each call is one complete delivery attempt.
    void RunSender() {
        ASSERT_TRUE(StartSapeSender(*w->dm, 501, true));
        ASSERT_TRUE(ActiveSender.WaitIdle(std::chrono::seconds(60)));
    }

    // DELIVERY is shown as '-' while no attempt has been made. FAILED_AT and DELIVERED_AT are
    // reduced to 0 or 1, and the rows are ordered by placement.
    Rows History() {
        return w->Query(
            "select PLACEMENT_ID, VERDICT, coalesce(DELIVERY, '-') as DELIVERY, FAILURES, "
            "iif(FAILED_AT is null, 0, 1) as FAILED, iif(DELIVERED_AT is null, 0, 1) as "
            "DELIVERED from DECISIONS order by PLACEMENT_ID");
    }

    std::unique_ptr<CheckWorld> w;
};

TEST_F(SenderHistory, AFailedBatchDeliveredLaterShowsBothOutcomes) {
    // placements_delete answers with fault code 7 once, and placements_accept_seo answers with
    // HTTP status 502 twice. After that, each call gets through.
    Open(json::array(
        {{{"method", "sape.placements_delete"}, {"action", "fault"}, {"code", 7}, {"times", 1}},
         {{"method", "sape.placements_accept_seo"},
          {"action", "status"},
          {"status", 502},
          {"times", 2}}}));
    // Status -9 records a refusal and status 3 an acceptance; the history rows show refuse and
    // accept.
    Decide(9001, -9, DecisionReason::NotIndexed);
    Decide(9002, -9, DecisionReason::Cloaking);
    Decide(9003, 3, DecisionReason::Passed);
    EXPECT_EQ(History(), (Rows{{"9001", "refuse", "-", "0", "0", "0"},
                               {"9002", "refuse", "-", "0", "0", "0"},
                               {"9003", "accept", "-", "0", "0", "0"}}))
        << "decided, waiting for the sender";

    // First session: both refusals fail once and are marked failed. The acceptance shows no
    // attempt in this session.
    RunSender();  // the refusals meet the fault
    EXPECT_EQ(History(), (Rows{{"9001", "refuse", "failed", "1", "1", "0"},
                               {"9002", "refuse", "failed", "1", "1", "0"},
                               {"9003", "accept", "-", "0", "0", "0"}}));
    // Second session: the refusals are delivered and keep their earlier failure, so FAILED and
    // DELIVERED are both 1. The acceptance meets its first 502.
    RunSender();  // the refusals get through, the acceptance meets a bad gateway
    RunSender();  // and again
    EXPECT_EQ(History(), (Rows{{"9001", "refuse", "sent", "1", "1", "1"},
                               {"9002", "refuse", "sent", "1", "1", "1"},
                               {"9003", "accept", "failed", "2", "1", "0"}}));
    // The two 502s are used up, so the acceptance is delivered while its failure count stays at 2.
    RunSender();
    EXPECT_EQ(History(), (Rows{{"9001", "refuse", "sent", "1", "1", "1"},
                               {"9002", "refuse", "sent", "1", "1", "1"},
                               {"9003", "accept", "sent", "2", "1", "1"}}));
    // Every seolink row is gone once all three decisions have been delivered.
    EXPECT_EQ(w->Scalar("select count(*) from seolink"), "0");
}

// A decision whose status update fails is not recorded: the history holds
// only what the run really decided.
TEST_F(SenderHistory, AFailedStatusUpdateRecordsNothing) {
    Open(json::array());
    DecisionHistory history(*w->dm);
    auto statement = w->dm->NewStatement();
    // The update names a missing table, so the callback fails and Decide returns true.
    EXPECT_TRUE(history.Decide(
        [&] { return w->dm->QueryCloseExecCommit(statement, "update no_such_table set x=1"); },
        DecidedRows::Page, "1", {DecisionReason::Passed, std::nullopt}));
    EXPECT_EQ(w->Scalar("select count(*) from DECISIONS"), "0");
}

// --- Reading the history back ------------------------------------------------------------

// An RFC 4180 reader: fields separated by commas, quoted fields with doubled
// quotes and line breaks inside, records ended by CR LF.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote yields one quote: "a ""b""" reads as a "b".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Anything after the last CR LF stays in `field` or `record` and is not returned, so the test
    // fails on it.
    EXPECT_TRUE(field.empty() && record.empty()) << "the last record ends with CR LF";
    return records;
}

struct StoredDecision {
    int64_t placement;
    int64_t account;
    std::string siteUrl;
    std::string pageUri;
    std::string verdict;
    std::string reason;
    std::string decidedAt;
};

// Writes one history row directly, with DELIVERY fixed at 'sent' and DECIDED_AT given as text.
void StoreDecision(Tdm& dm, const StoredDecision& d) {
    auto st = dm.NewStatement(
        "insert into DECISIONS (PLACEMENT_ID, ACCOUNT_ID, SITE_URL, PAGE_URI, VERDICT, REASON, "
        "DECIDED_AT, DELIVERY) values (:p, :a, :s, :u, :v, :r, :t, 'sent')");
    st->SetInt("p", d.placement);
    st->SetInt("a", d.account);
    st->SetText("s", d.siteUrl);
    st->SetText("u", d.pageUri);
    st->SetText("v", d.verdict);
    st->SetText("r", d.reason);
    st->SetText("t", d.decidedAt);
    ASSERT_FALSE(dm.QueryCloseExecCommit(st, ""));
}

// The rows cover a Cyrillic site and page, a page URI with a comma and quotes, and a placement of
// account 502. Account 502 has no account row in either test.
const std::vector<StoredDecision> kStored = {
    {701, 501, "http://мой-сайт.рф", "/страница.html", "accept", "passed", "2026-03-01 10:00:00"},
    {702, 501, "http://donor.test", "/a,b \"quoted\".html", "refuse", "cloaking",
     "2026-03-02 11:00:00"},
    {703, 502, "http://donor.test", "/x.html", "gbl", "site_out_of_index", "2026-03-03 12:00:00"},
};

TEST(DecisionList, TheCsvFileReadsBackFieldForFieldWithCyrillicCommasAndQuotes) {
    TestModule m;
    // Only account 501 is stored. Export rows of account 502 therefore have an empty LOGIN.
    m.Exec(
        "insert into account (id, login, md5, f_full, f_seo, f_wm) values (501, 'оптимизатор', "
        "'', 1, 1, 0)");
    for (const StoredDecision& d : kStored) {
        StoreDecision(*m.dm, d);
    }
    TempDir dir;
    const std::string path = dir.File("decisions.csv");
    // An empty filter exports every row; the log line reports all three.
    ASSERT_TRUE(SaveDecisionsCsv(*m.dm, DecisionFilter{}, path));
    EXPECT_EQ(m.ui.log.back(), "Решений сохранено в файл " + path + ": 3");

    const std::string text = ReadFile(path);
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "a UTF-8 byte-order mark first";
    // Drops the three byte-order-mark bytes checked above before parsing.
    const auto records = ReadCsv(text.substr(3));
    // The header plus one record per stored decision.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], DecisionList::ExportColumns());
    // Looks each column up by its header name, so the checks do not depend on column order.
    const auto column = [&](const std::string& name) {
        const auto& h = records[0];
        return static_cast<size_t>(std::find(h.begin(), h.end(), name) - h.begin());
    };
    for (size_t i = 0; i < kStored.size(); ++i) {
        const auto& r = records[i + 1];
        ASSERT_EQ(r.size(), records[0].size());
        EXPECT_EQ(r[column("PLACEMENT_ID")], std::to_string(kStored[i].placement));
        EXPECT_EQ(r[column("SITE_URL")], kStored[i].siteUrl);
        EXPECT_EQ(r[column("PAGE_URI")], kStored[i].pageUri);
        EXPECT_EQ(r[column("VERDICT")], kStored[i].verdict);
        EXPECT_EQ(r[column("REASON")], kStored[i].reason);
        EXPECT_EQ(r[column("DECIDED_AT")], kStored[i].decidedAt);
        EXPECT_EQ(r[column("DELIVERY")], "sent");
        EXPECT_EQ(r[column("LOGIN")], i < 2 ? "оптимизатор" : "");
    }

    // A file that cannot be written is shown, not reported as saved.
    EXPECT_FALSE(SaveDecisionsCsv(*m.dm, DecisionFilter{}, dir.File("no/such/folder/x.csv")));
    ASSERT_FALSE(m.ui.boxes.empty());
    EXPECT_EQ(m.ui.boxes.back(), "Не удалось сохранить файл " + dir.File("no/such/folder/x.csv"));
}

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the built harvolen-cli against the test database's settings file, with empty input and both
// output streams sent to files. The arguments pass through the shell, so '1 or 1=1' reaches the
// program as one argument. WEXITSTATUS takes the exit code.
CliResult RunCli(const TestDatabase& db, const std::string& args) {
    const TempDir& dir = db.Dir();
    const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " +
                                db.IniPath() + " " + args + " < /dev/null > " +
                                dir.File("out.txt") + " 2> " + dir.File("err.txt"))
                                   .c_str());
    return {WEXITSTATUS(rc), ReadFile(dir.File("out.txt")), ReadFile(dir.File("err.txt"))};
}

// The values of one column of harvolen-cli's tab-separated rows, found by
// the header line.
std::vector<std::string> Column(const std::string& out, const std::string& name) {
    // The first line is the header and must equal the export columns. Each later line is split on
    // tabs, and a row too short for the column gives an empty value.
    std::istringstream lines(out);
    const auto cells = [](const std::string& line) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) {
            cells.push_back(cell);
        }
        return cells;
    };
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = cells(line);
    EXPECT_EQ(header, DecisionList::ExportColumns());
    const size_t column =
        static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    std::vector<std::string> values;
    while (std::getline(lines, line)) {
        const std::vector<std::string> row = cells(line);
        values.push_back(column < row.size() ? row[column] : "");
    }
    return values;
}

TEST(DecisionsCli, FiltersListAndExportAndBadValuesAreUsageErrors) {
    TestDatabase db;
    {
        RecordingUi ui;
        RecordingPacing pacing;
        Tdm dm(ui, db.IniPath(), pacing);
        ASSERT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
        for (const StoredDecision& d : kStored) {
            StoreDecision(dm, d);
        }
    }
    // "--since" includes its own day: 702, decided 2026-03-02 11:00, is listed for 2026-03-02.
    // Several filters must all hold, and an unknown account lists nothing.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"701", "702", "703"}},
        {"--since 2026-03-02", {"702", "703"}},
        {"--account 502", {"703"}},
        {"--verdict refuse", {"702"}},
        {"--since 2026-03-01 --account 501 --verdict accept", {"701"}},
        {"--account 999", {}},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args);
        const CliResult r = RunCli(db, "decisions list " + args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Column(r.out, "PLACEMENT_ID"), expected);
    }

    const std::string csv = db.Dir().File("cli.csv");
    // Only 703 has the verdict gbl, so the file holds the header and one record.
    const CliResult exported = RunCli(db, "decisions list --verdict gbl --csv " + csv);
    EXPECT_EQ(exported.status, 0) << exported.err;
    const std::string text = ReadFile(csv);
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    const auto records = ReadCsv(text.substr(3));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][4], "703");  // PLACEMENT_ID

    // An impossible date, a date in another format, a non-numeric account, an account with spaces,
    // an unknown verdict, an option without a value and an unknown option must each end with exit
    // status 2.
    for (const char* bad : {"--since 2026-02-30", "--since 01.03.2026", "--account x",
                            "--account '1 or 1=1'", "--verdict maybe", "--since", "--colour red"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RunCli(db, std::string("decisions list ") + bad).status, 2);
    }
}

TEST(DecisionsCli, ADatabaseWithoutTheTableSaysSoAndFails) {
    TestDatabase db;
    {
        RecordingUi ui;
        RecordingPacing pacing;
        Tdm dm(ui, db.IniPath(), pacing);
        ASSERT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
        // Drops the history table, so the CLI meets a database without it.
        ExecOn(dm, "drop table DECISIONS");
    }
    const CliResult r = RunCli(db, "decisions list");
    // Exit status 1, with the explanation on standard output.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("История решений не ведётся: в базе нет таблицы DECISIONS."),
              std::string::npos)
        << r.out << r.err;
}

// --- The optional page checks ------------------------------------------------------------

const std::string kOurUrl = "http://shop.test/sofa.html";

// Every page has the same title, the same 1500-character paragraph and the same link to kOurUrl;
// only the head and the link's extra attributes vary.
std::string DonorPage(const std::string& head, const std::string& linkAttributes) {
    return "<html><head><title>t</title>" + head + "</head><body><p>" + std::string(1500, 'x') +
           "</p><a href=\"" + kOurUrl + "\" target=\"_blank\"" + linkAttributes +
           ">sofa</a></body></html>";
}

struct OptionCase {
    const char* key;
    std::string page;
    std::string refusalLine;  // "%" stands for the page address
    std::string reason;
};

TEST(OptionalChecks, EachRefusesItsPageOnlyWhenSwitchedOn) {
    // Each page breaks exactly one of the three checks: a nofollow link, a noindex robots meta, or
    // a canonical pointing elsewhere.
    const std::vector<OptionCase> cases = {
        {"CheckNofollow", DonorPage("", " rel=\"nofollow\""), "Отказать (nofollow):\t%",
         "nofollow"},
        {"CheckMetaRobots", DonorPage("<meta name=\"robots\" content=\"noindex, follow\">", ""),
         "Отказать (meta robots):\t%", "meta_robots"},
        {"CheckCanonical",
         DonorPage("<link rel=\"canonical\" href=\"http://donor.test/other.html\">", ""),
         "Отказать (canonical):\t%", "canonical"},
    };
    // Page i is served as /p<i>.html, so case 0 is /p0.html.
    json pages = json::object();
    for (size_t i = 0; i < cases.size(); ++i) {
        pages["/p" + std::to_string(i) + ".html"] = {{"body", cases[i].page}};
    }
    const json scenario = {{"donors", {{"donor.test", {{"pages", pages}}}}}};
    // Every option is tried off and then on, each time in a fresh world.
    for (const bool on : {false, true}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const OptionCase& c = cases[i];
            SCOPED_TRACE(std::string(c.key) + (on ? " on" : " off"));
            // The other two options are on in every case: each page trips
            // only its own check.
            std::string options;
            for (const OptionCase& other : cases) {
                // Only the option under test can be 0. For CheckMetaRobots off, this gives
                // "CheckNofollow=1\nCheckMetaRobots=0\nCheckCanonical=1\n". Cases are told apart
                // by address.
                options += std::string(other.key) + "=" + (&other == &c && !on ? "0" : "1") + "\n";
            }
            CheckWorld w(scenario, options);
            w.StoreUrl(111, kOurUrl);
            Placement p;
            p.id = 4000;
            p.pageUri = "/p" + std::to_string(i) + ".html";
            w.Store(p);
            // Checks account 501's placements, then waits for the checker thread to end.
            TPageChecker::Launch(*w.dm, 501);
            w.WaitWorkers();
            const std::string address = "donor.test" + p.pageUri;
            std::string refusal = c.refusalLine;
            // Puts the page address in place of "%": "Отказать (nofollow):\tdonor.test/p0.html".
            refusal.replace(refusal.find('%'), 1, address);
            if (on) {
                // Switched on: the page is refused (status -9), that refusal is the only line, and
                // exactly one decision is recorded with the option's reason.
                EXPECT_EQ(w.StatusOf(4000), -9);
                EXPECT_EQ(w.Lines(), std::vector<std::string>{refusal});
                EXPECT_EQ(w.Query("select VERDICT, REASON from DECISIONS"),
                          (Rows{{"refuse", c.reason}}));
            } else {
                // Switched off: the page passes to status 2, and no decision is recorded.
                EXPECT_EQ(w.StatusOf(4000), 2);
                EXPECT_EQ(w.Lines(), std::vector<std::string>{"Проверено:\t" + address});
                EXPECT_EQ(w.Scalar("select count(*) from DECISIONS"), "0");
            }
        }
    }
}

// harvolen-cli switches each option on in force and in the file, after the
// eight check settings; a value that is no switch is refused.
TEST(OptionalChecks, SettingsSetSwitchesThemAndWritesThemAfterTheEight) {
    TestDatabase db;
    // Only the key of each case is used here; the page, refusal line and reason are left empty.
    for (const OptionCase& c :
         {OptionCase{"CheckNofollow", "", "", ""}, OptionCase{"CheckMetaRobots", "", "", ""},
          OptionCase{"CheckCanonical", "", "", ""}}) {
        SCOPED_TRACE(c.key);
        // Each option is set through the CLI against the same database, so the file builds up over
        // the three cases.
        const CliResult set = RunCli(db, std::string("settings set ") + c.key + " 1");
        EXPECT_EQ(set.status, 0) << set.err;
        const std::string ini = ReadFile(db.IniPath());
        EXPECT_NE(ini.find(std::string(c.key) + "=1"), std::string::npos) << ini;
        // The key must appear after the UseMiltiThread setting in the file.
        EXPECT_GT(ini.find(c.key), ini.find("UseMiltiThread=")) << ini;
        EXPECT_NE(RunCli(db, "settings show").out.find(std::string(c.key) + "=1"),
                  std::string::npos);
        // A value that is not a switch exits with status 1 and leaves the file unchanged.
        EXPECT_EQ(RunCli(db, std::string("settings set ") + c.key + " maybe").status, 1);
        EXPECT_EQ(ReadFile(db.IniPath()), ini);
    }
}

}  // namespace
}  // namespace harvolen::test
