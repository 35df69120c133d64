/*
 * Drives the page checker against a sandbox world: each test stores placements, launches one or
 * more TPageChecker workers for an account, waits for them, then reads back row statuses, log
 * lines and the addresses the donor was asked for. Figures describes what the sandbox serves for a
 * page, RunOne launches one checker and waits, and each PageCase pairs a page and exchange status
 * with the status and line it must produce. The tests cover the verdict order, a verdict reaching
 * every row of a page, the no-response register over several days, an empty queue and a failing
 * update.
 */
#include "CheckWorld.h"

#include "linkcontrol/TPageChecker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace harvolen::test {
namespace {

using nlohmann::json;

// Describes one served page; the link URL and anchor are added only when link is not "absent", so
// Figures(3, 1500) is a page with 3 external links, 1500 characters of text and no link, while
// "noindex" or "present" put the shop.test link there.
json Figures(int links, int text, const std::string& link = "absent", bool broken = false) {
    json f = {{"externalLinks", links}, {"textSize", text}, {"link", link}};
    if (link != "absent") {
        f["linkUrl"] = "http://shop.test/sofa.html";
        f["anchor"] = "buy a sofa";
    }
    if (broken) {
        f["brokenScript"] = true;
    }
    return f;
}

// Counts whole-line matches only, not lines that merely contain the text.
size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Waiting for the workers before returning is what lets the caller read final statuses and lines.
void RunOne(CheckWorld& w, int64_t account = 501) {
    TPageChecker::Launch(*w.dm, account);
    w.WaitWorkers();
}

struct PageCase {
    const char* name;
    json page;
    std::string exchangeStatus;
    bool urlRow;
    int expectedStatus;
    // Statuses seen here: 2 for checked and -9 for refused.
    std::string expectedLine;  // the one line of the page; "%" stands for the page address
};

TEST(PageChecker, EachPageGetsOneVerdictInTheCheckOrder) {
    const std::vector<PageCase> cases = {
        {"7 links", Figures(7, 1500), "WAIT_SEO", true, 2, "Проверено:\t%"},
        {"8 links", Figures(8, 1500), "WAIT_SEO", true, -9, "Отказать (вн.ссылок 8):\t%"},
        // too many links and too little text: the first refusal decides
        {"8 links, 500", Figures(8, 500), "OK", true, -9, "Отказать (вн.ссылок 8):\t%"},
        {"999 text", Figures(3, 999), "WAIT_SEO", true, -9, "Отказать (текста 999 символов):\t%"},
        {"1000 text", Figures(3, 1000), "WAIT_SEO", true, 2, "Проверено:\t%"},
        {"broken script", Figures(3, 1500, "absent", true), "WAIT_SEO", true, -9,
         "Отказать (текста -1 символов):\t%"},
        {"OK, link missing", Figures(3, 1500), "OK", true, -9, "Отказать (КЛОАКИНГ!):\t%"},
        {"OK, link in noindex", Figures(3, 1500, "noindex"), "OK", true, -9,
         "Отказать (КЛОАКИНГ!):\t%"},
        {"OK, link there", Figures(3, 1500, "present"), "OK", true, 2, "Проверено:\t%"},
        {"WAIT_SEO, link missing", Figures(3, 1500), "WAIT_SEO", true, 2, "Проверено:\t%"},
        {"OK, no seourl row", Figures(3, 1500), "OK", false, 2, "Проверено:\t%"},
        {"ok in lower case", Figures(3, 1500), "ok", true, 2, "Проверено:\t%"},
    };
    json pages = json::object();
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case i is served at /p<i>.html, so placement 1000+i lines up with case i.
        pages["/p" + std::to_string(i) + ".html"] = {{"figures", cases[i].page}};
    }
    CheckWorld w(json{{"donors", {{"donor.test", {{"pages", pages}}}}}});
    w.StoreUrl(111, "http://shop.test/sofa.html");
    for (size_t i = 0; i < cases.size(); ++i) {
        Placement p;
        p.id = 1000 + static_cast<int64_t>(i);
        p.pageUri = "/p" + std::to_string(i) + ".html";
        p.status = cases[i].exchangeStatus;
        // Url id 999 has no stored row, so the "no seourl row" case has no link to look for and
        // passes.
        p.urlId = cases[i].urlRow ? 111 : 999;
        w.Store(p);
    }
    // Checkers side by side, one placement each.
    for (size_t i = 0; i < cases.size(); ++i) {
        // One launch per case; the one-line-per-placement check below shows that each checker took
        // a single placement.
        TPageChecker::Launch(*w.dm, 501);
    }
    w.WaitWorkers();
    // The thread list empties only once every worker has ended.
    EXPECT_EQ(w.dm->ThreadList->Count(), 0u);

    const auto lines = w.Lines();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string address = "donor.test/p" + std::to_string(i) + ".html";
        std::string expected = cases[i].expectedLine;
        // For case 1 this gives "Отказать (вн.ссылок 8):\tdonor.test/p1.html".
        expected.replace(expected.find('%'), 1, address);
        EXPECT_EQ(w.StatusOf(1000 + static_cast<int64_t>(i)), cases[i].expectedStatus);
        EXPECT_EQ(CountOf(lines, expected), 1u);
        // A line is about the page only when the address follows a tab directly, so a longer host
        // ending in the same text is not counted.
        const size_t aboutPage = std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.size() > address.size() &&
                   l.compare(l.size() - address.size(), address.size(), address) == 0 &&
                   l[l.size() - address.size() - 1] == '\t';
        });
        EXPECT_EQ(aboutPage, 1u) << "one line per placement";
    }
    EXPECT_EQ(w.DonorTargets().size(), cases.size()) << "each page fetched once";
    // The status changes carry their time.
    EXPECT_EQ(w.Scalar("select count(*) from seolink where date_set_status is null or "
                       "date_set_status < dateadd(-1 minute to current_timestamp)"),
              "0");
}

// Rows 1 and 2 share page 77; row 3 shares it too but belongs to account 502 and is already at
// status 2; row 4 is page 78.
TEST(PageChecker, AVerdictReachesEveryRowOfThePageOfAnyAccount) {
    CheckWorld w(
        json{{"donors",
              {{"www.donor.test", {{"pages", {{"/a.html", {{"figures", Figures(8, 1500)}}}}}}}}}});
    Placement mine;
    mine.id = 1;
    mine.pageId = 77;
    mine.siteUrl = "http://www.donor.test";
    w.Store(mine);
    Placement sameAccount = mine;
    sameAccount.id = 2;
    w.Store(sameAccount);
    Placement otherAccount = mine;
    otherAccount.id = 3;
    otherAccount.accountId = 502;
    otherAccount.idStatus = 2;
    w.Store(otherAccount);
    Placement otherPage = mine;
    otherPage.id = 4;
    otherPage.pageId = 78;
    otherPage.pageUri = "/b.html";
    w.Store(otherPage);

    RunOne(w);
    EXPECT_EQ(w.StatusOf(1), -9);
    EXPECT_EQ(w.StatusOf(2), -9);
    EXPECT_EQ(w.StatusOf(3), -9);
    // Row 4 stays at 1 because a checker decides a single page and its rows.
    EXPECT_EQ(w.StatusOf(4), 1) << "one checker, one page";
    // Only "http://" is taken off: the www host is fetched and named.
    EXPECT_EQ(w.Lines(),
              std::vector<std::string>{"Отказать (вн.ссылок 8):\twww.donor.test/a.html"});
    ASSERT_EQ(w.DonorTargets().size(), 1u);
    EXPECT_EQ(w.DonorTargets()[0].rfind("www.donor.test/", 0), 0u) << w.DonorTargets()[0];
}

// Silent pages get status -2 and one register row per page id, not per placement.
TEST(PageChecker, ASilentPageIsGivenMaxNoResponceDaysAndThenRefused) {
    CheckWorld w(json{{"donors", {{"donor.test", {{"otherPages", {{"status", 404}}}}}}}},
                 "MaxNoResponce=3\n");
    Placement p;
    p.id = 5;
    p.pageId = 55;
    p.pageUri = "/gone.html";
    w.Store(p);
    Placement samePage = p;
    samePage.id = 6;
    w.Store(samePage);
    const std::string address = "donor.test/gone.html";

    RunOne(w);
    EXPECT_EQ(w.StatusOf(5), -2);
    EXPECT_EQ(w.StatusOf(6), -2);
    EXPECT_EQ(w.Scalar("select count(*) from PAGESNORESP where id=55"), "1") << "keyed by page";
    EXPECT_EQ(w.Lines().back(), "Страница не отвечает:\t" + address);
    const std::string firstSilence = w.Scalar("select CHECKDATE from PAGESNORESP");

    struct Step {
        std::chrono::hours advance;
        int status;
        std::string line;
        const char* registerRows;
    };
    // With MaxNoResponce=3 the clock goes 24 h, then 71 h, then 73 h past the first silence: the
    // first two are still inside three days, the last is refused with -9 and its register row
    // removed.
    const std::vector<Step> steps = {
        {std::chrono::hours(24), -2, "Страница не отвечает (повторная проверка):\t", "1"},
        {std::chrono::hours(47), -2, "Страница не отвечает (повторная проверка):\t", "1"},
        {std::chrono::hours(2), -9, "Страница не отвечает слишком долго:\t", "0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        // Puts the rows back at 1 so that the next run takes them again.
        w.Exec("update seolink set id_status=1");
        w.clock.Advance(step.advance);
        RunOne(w);
        EXPECT_EQ(w.StatusOf(5), step.status);
        EXPECT_EQ(w.StatusOf(6), step.status);
        EXPECT_EQ(w.Lines().back(), step.line + address);
        EXPECT_EQ(w.Scalar("select count(*) from PAGESNORESP"), step.registerRows);
        if (step.status == -2) {
            // The first silence's date is kept on every recheck, so the limit counts from it.
            EXPECT_EQ(w.Scalar("select CHECKDATE from PAGESNORESP"), firstSilence)
                << "the register keeps the first silence";
        }
    }
    // One line per run: the first run plus the three steps.
    EXPECT_EQ(w.Lines().size(), 4u);
}

TEST(PageChecker, NothingToTakeEndsAtOnceAndLeavesTheList) {
    CheckWorld w(json{
        {"donors", {{"donor.test", {{"pages", {{"/a.html", {{"figures", Figures(3, 1500)}}}}}}}}}});
    Placement other;
    other.id = 8;
    // Only rows of the launched account with status 1 are taken; row 9 is already decided.
    other.accountId = 502;  // another account's row is not taken
    w.Store(other);
    Placement decided;
    decided.id = 9;
    decided.idStatus = 2;
    w.Store(decided);
    RunOne(w);
    EXPECT_EQ(w.dm->ThreadList->Count(), 0u);
    EXPECT_TRUE(w.DonorTargets().empty());
    EXPECT_TRUE(w.Lines().empty());
    EXPECT_EQ(w.StatusOf(8), 1);
    EXPECT_EQ(w.StatusOf(9), 2);
}

TEST(PageChecker, AFailedStepEndsWithoutTheVerdictLineAndLeavesTheList) {
    CheckWorld w(json{
        {"donors", {{"donor.test", {{"pages", {{"/a.html", {{"figures", Figures(3, 1500)}}}}}}}}}});
    Placement p;
    p.id = 10;
    w.Store(p);
    // The status-2 update cannot run: a trigger rejects it.
    w.Exec("create exception no_pass 'no'");
    w.Exec(
        "create trigger seolink_no_pass for seolink before update as begin "
        "if (new.id_status = 2) then exception no_pass; end");
    RunOne(w);
    EXPECT_EQ(w.dm->ThreadList->Count(), 0u);
    // The row keeps the 9 the checker set when it took the row.
    EXPECT_EQ(w.StatusOf(10), 9) << "left for the index-check thread to return";
    for (const auto& line : w.Lines()) {
        EXPECT_EQ(line.find("Проверено"), std::string::npos) << line;
    }
    // The page was still fetched once, since the failure comes only at the update after the check.
    EXPECT_EQ(w.DonorTargets().size(), 1u);
}

}  // namespace
}  // namespace harvolen::test
