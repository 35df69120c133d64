/*
 * Integration tests that run the webmaster-site import, the project and URL import and the URL
 * check switches against a sandbox exchange playing a scripted JSON world. Each test builds an
 * ExchangeWorld from a scenario, sometimes adding "faults" entries that name a method, an action
 * and an "after" count. It stores accounts whose password must match the scenario's for the login
 * to succeed, runs one command, and then reads back three things: database rows, the method
 * sequence the sandbox recorded, and the log lines, boxes, list refreshes and command states the
 * recording UI captured. The failure cases check that a command returning false keeps rows already
 * stored and shows no closing line.
 */
#include "ExchangeWorld.h"
#include "linkcontrol/ProjectImport.h"
#include "sites/WebmasterImport.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

// Only the start of the closing line is fixed; the time that follows varies, so tests match it
// with StartsWith.
const char* kDone = "Обработка завершена в ";

// rfind with a start position of 0 can only match at index 0, so the result is 0 exactly when s
// begins with prefix; an empty prefix always matches.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// --- Webmaster sites ----------------------------------------------------------------

json WebmasterWorld() {
    // Site 1 fills every optional member, sites 2 and 3 leave them out so the stored defaults
    // show, and site 3 carries a date member that no other site has. Dates use the compact
    // "20091231T10:00:00" form.
    return {{"accounts",
             json::array({
                 {{"id", 201},
                  {"login", "wm1"},
                  {"password", "p1"},
                  {"sites", json::array({
                                {{"id", 1},
                                 {"url", "http://первый.test"},
                                 {"date_created", "20091231T10:00:00"},
                                 {"flag_use_unprintable_words_stop_list", true},
                                 {"amount_today", 1.5},
                                 {"stop_words", "казино, покер"}},
                                {{"id", 2}, {"url", "http://second.test"}},
                            })}},
                 {{"id", 202},
                  {"login", "wm2"},
                  {"password", "p2"},
                  {"sites", json::array({{{"id", 3},
                                          {"url", "http://third.test"},
                                          {"date_last_mpp_changed", "20100102T23:59:59"}}})}},
             })}};
}

// Account 203 has only the SEO flag, so it is never logged in. The pre-existing row 99 of account
// 201 is expected to be gone afterwards, which shows the import replaces an account's stored sites
// rather than adding to them.
TEST(WebmasterImport, EachAccountsSitesAreStoredAfterItsOwnLogin) {
    ExchangeWorld w(WebmasterWorld());
    w.StoreAccount(201, "wm1", "p1", false, true);
    w.StoreAccount(202, "wm2", "p2", false, true);
    w.StoreAccount(203, "seo only", "p3", true, false);
    w.Exec("insert into siteswm (id, id_account, url) values (99, 201, 'old.test')");

    // Missing members come back as defaults: date 2009-03-01, flag 0, amount 0 and empty stop
    // words.
    EXPECT_TRUE(LoadWebmasterSites(w.dm()));
    EXPECT_EQ(w.Query("select id, id_account, url, date_created, flag_use_unprintable_words_stop, "
                      "amount_today, stop_words from siteswm order by id"),
              (Rows{{"1", "201", "http://первый.test", "2009-12-31", "1", "1.5", "казино, покер"},
                    {"2", "201", "http://second.test", "2009-03-01", "0", "0", ""},
                    {"3", "202", "http://third.test", "2009-03-01", "0", "0", ""}}));
    // Dates are stored as dates, whatever the member around "date_" is called.
    EXPECT_EQ(w.Scalar("select date_last_mpp_changed from siteswm where id = 3"), "2010-01-02");
    // Two logins, not three: the sandbox sees only the accounts with the webmaster flag, each
    // login followed by its own get_sites.
    EXPECT_EQ(w.Methods(), (std::vector<std::string>{"sape.login", "sape.get_sites", "sape.login",
                                                     "sape.get_sites"}));
    // Six lines in all: for each account, one login line and one per site, then the closing line.
    // That line is also the only box shown.
    const auto& log = w.ui().log;
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "Авторизация wm1 прошла успешно!");
    EXPECT_EQ(log[1], "Добавлен WM-сайт: http://первый.test");
    EXPECT_EQ(log[2], "Добавлен WM-сайт: http://second.test");
    EXPECT_EQ(log[3], "Авторизация wm2 прошла успешно!");
    EXPECT_EQ(log[4], "Добавлен WM-сайт: http://third.test");
    EXPECT_TRUE(StartsWith(log[5], kDone));
    EXPECT_EQ(w.ui().boxes, std::vector<std::string>{log[5]});
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::WebMaster});
}

// The wrong password makes the exchange refuse the login, which gives a communication-error box.
// Account 777 logs in as user 202, which does not match its stored id, so it gets a settings-error
// box. Neither account requests sites, row 99 survives, and the command still returns true.
TEST(WebmasterImport, LoginFailuresAreShownAndTheAccountIsSkipped) {
    ExchangeWorld w(WebmasterWorld());
    w.StoreAccount(201, "wm1", "wrong", false, true);  // the exchange refuses it
    w.StoreAccount(777, "wm2", "p2", false, true);     // logs in as another user id
    w.Exec("insert into siteswm (id, id_account, url) values (99, 201, 'kept.test')");
    EXPECT_TRUE(LoadWebmasterSites(w.dm()));
    EXPECT_EQ(w.ui().boxes[0], "Ошибка связи!");
    EXPECT_EQ(w.ui().boxes[1], "Ошибка в настройках аккаунта!");
    EXPECT_EQ(w.Query("select id from siteswm"), (Rows{{"99"}}));
    EXPECT_EQ(w.Methods(), (std::vector<std::string>{"sape.login", "sape.login"}));
}

// With no stored accounts, no exchange call is made, yet the closing line is written and the list
// is still refreshed.
TEST(WebmasterImport, NoWebmasterAccountOnlyClosesAndShowsTheList) {
    ExchangeWorld w(WebmasterWorld());
    EXPECT_TRUE(LoadWebmasterSites(w.dm()));
    EXPECT_TRUE(w.Methods().empty());
    ASSERT_EQ(w.ui().log.size(), 1u);
    EXPECT_TRUE(StartsWith(w.ui().log[0], kDone));
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::WebMaster});
}

// A "malformed" fault makes the sandbox answer get_sites unreadably. The command returns false,
// the single box is an error rather than the closing line, row 99 stays, no list is refreshed, and
// the last command-state change recorded re-enables SEOPrice.
TEST(WebmasterImport, AnUnreadableAnswerEndsTheCommandKeepingTheStoredSites) {
    json world = WebmasterWorld();
    world["faults"] = json::array({{{"method", "sape.get_sites"}, {"action", "malformed"}}});
    ExchangeWorld w(world);
    w.StoreAccount(201, "wm1", "p1", false, true);
    w.Exec("insert into siteswm (id, id_account, url) values (99, 201, 'old.test')");
    EXPECT_FALSE(LoadWebmasterSites(w.dm()));
    ASSERT_EQ(w.ui().boxes.size(), 1u);
    EXPECT_FALSE(StartsWith(w.ui().boxes[0], kDone)) << w.ui().boxes[0];
    EXPECT_EQ(w.Query("select id from siteswm"), (Rows{{"99"}}));
    EXPECT_TRUE(w.ui().lists.empty());
    EXPECT_EQ(w.ui().commandStates.back(), std::make_pair(CommandId::SEOPrice, true));
}

// Site 2 gains a member that has no column. Site 1, which comes first in the answer, is already
// stored and stays, so the rows are not rolled back; the error box names the offending member.
TEST(WebmasterImport, AMemberWithoutAColumnEndsTheCommandKeepingWhatWasStored) {
    json world = WebmasterWorld();
    world["accounts"][0]["sites"][1]["surprise"] = "x";
    ExchangeWorld w(world);
    w.StoreAccount(201, "wm1", "p1", false, true);
    EXPECT_FALSE(LoadWebmasterSites(w.dm()));
    EXPECT_EQ(w.Query("select id from siteswm"), (Rows{{"1"}}));
    ASSERT_EQ(w.ui().boxes.size(), 1u);
    EXPECT_NE(w.ui().boxes[0].find("surprise"), std::string::npos) << w.ui().boxes[0];
}

// --- Projects and URLs ----------------------------------------------------------

json SeoWorld() {
    // Account 301 has project 11 with two named URLs and project 12 with an empty URL list.
    // Account 302 has project 21 with one URL that has no name.
    return {
        {"accounts",
         json::array({
             {{"id", 301},
              {"login", "seo1"},
              {"password", "s1"},
              {"projects",
               json::array({
                   {{"id", 11},
                    {"name", "Мебель"},
                    {"date_created", "20091105T09:15:00"},
                    {"urls",
                     json::array(
                         {{{"id", 111}, {"url", "http://shop.test/a"}, {"name", "Диваны"}},
                          {{"id", 112}, {"url", "http://shop.test/b"}, {"name", "Кровати"}}})}},
                   {{"id", 12}, {"name", "Пустой"}, {"urls", json::array()}},
               })}},
             {{"id", 302},
              {"login", "seo2"},
              {"password", "s2"},
              {"projects",
               json::array({{{"id", 21},
                             {"name", "Ремонт"},
                             {"urls", json::array({{{"id", 211}, {"url", "http://r.test/"}}})}}})}},
         })}};
}

// Project 13 exists only locally and is expected to vanish, and the stale URL 121 of project 12 is
// dropped by project 12's empty answer. URL 211 has no name, so its name column holds the URL
// itself.
TEST(ProjectImport, ReloadingProjectsThenUrlsForEveryAccountInOrder) {
    ExchangeWorld w(SeoWorld());
    w.StoreAccount(301, "seo1", "s1", true, false);
    w.StoreAccount(302, "seo2", "s2", true, false);
    w.Exec(
        "insert into seoproject (id, id_account, name) values (13, 301, 'gone at the exchange')");
    w.Exec("insert into seourl (id, project_id, url) values (121, 12, 'http://stale.test/')");

    // The callback's answer decides whether projects are reloaded as well as URLs; here it says
    // yes.
    EXPECT_TRUE(LoadProjectsAndUrls(w.dm(), [] { return true; }));
    EXPECT_EQ(w.Query("select id, id_account, name, date_created from seoproject order by id"),
              (Rows{{"11", "301", "Мебель", "2009-11-05"},
                    {"12", "301", "Пустой", "2009-03-01"},
                    {"21", "302", "Ремонт", "2009-03-01"}}));
    // The empty URL answer emptied project 12.
    EXPECT_EQ(w.Query("select id, project_id, name, id_status from seourl order by id"),
              (Rows{{"111", "11", "Диваны", "1"},
                    {"112", "11", "Кровати", "1"},
                    {"211", "21", "http://r.test/", "1"}}));
    // One get_projects per account, then one get_urls per project: two for seo1 (11 and 12) and
    // one for seo2 (21).
    EXPECT_EQ(w.Methods(), (std::vector<std::string>{"sape.login", "sape.get_projects",
                                                     "sape.get_urls", "sape.get_urls", "sape.login",
                                                     "sape.get_projects", "sape.get_urls"}));
    // The project request carries a single string parameter "0".
    EXPECT_EQ(w.Calls("sape.get_projects")[0]["params"], json::array({"0"}));
    std::vector<std::string> urlParams;
    for (const json& call : w.Calls("sape.get_urls")) {
        urlParams.push_back(call["params"][0].get<std::string>() + "," +
                            call["params"][1].get<std::string>());
    }
    // The URL requests follow the database's row order, so the pairs are sorted before comparing.
    // Each pair is the project id and a second parameter "0".
    std::sort(urlParams.begin(), urlParams.end());
    EXPECT_EQ(urlParams, (std::vector<std::string>{"11,0", "12,0", "21,0"}));

    // The first account's lines: the projects come in answer order; the URLs
    // of the stored projects in the order the database returns them.
    const auto& log = w.ui().log;
    // Fourteen lines: seo1 gives 8 (login, deletion notice, two projects, two loading lines and
    // two URL lines), seo2 gives 5, and the closing line makes 14.
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{
                  "Авторизация seo1 прошла успешно!", "Удаление данных о SEO-проектах...",
                  "Добавлен SEO-проект: Мебель", "Добавлен SEO-проект: Пустой"}));
    // These four lines interleave in database order, so they are compared sorted. Project 12 logs
    // its loading line but adds no URL.
    std::vector<std::string> urlLines(log.begin() + 4, log.begin() + 8);
    std::sort(urlLines.begin(), urlLines.end());
    EXPECT_EQ(urlLines, (std::vector<std::string>{
                            "Добавлен URL SEO-проекта: Диваны", "Добавлен URL SEO-проекта: Кровати",
                            "Загрузка URL проекта №11", "Загрузка URL проекта №12"}));
    EXPECT_EQ(std::vector<std::string>(log.begin() + 8, log.begin() + 13),
              (std::vector<std::string>{"Авторизация seo2 прошла успешно!",
                                        "Удаление данных о SEO-проектах...",
                                        "Добавлен SEO-проект: Ремонт", "Загрузка URL проекта №21",
                                        "Добавлен URL SEO-проекта: http://r.test/"}));
    EXPECT_TRUE(StartsWith(log.back(), kDone));
    EXPECT_EQ(w.ui().lists, std::vector<ListId>{ListId::SeoUrls});
}

// With the callback saying no, get_projects is never called and the stored project keeps its local
// name. Only project 11's URLs are fetched: URL 111 takes the exchange's address and URL 112 is
// added.
TEST(ProjectImport, WithoutReloadingOnlyTheStoredProjectsUrlsAreReloaded) {
    ExchangeWorld w(SeoWorld());
    w.StoreAccount(301, "seo1", "s1", true, false);
    w.Exec("insert into seoproject (id, id_account, name) values (11, 301, 'как было')");
    w.Exec("insert into seourl (id, project_id, url, id_status) values (111, 11, 'old', -1)");
    EXPECT_TRUE(LoadProjectsAndUrls(w.dm(), [] { return false; }));
    EXPECT_EQ(w.Query("select id, name from seoproject"), (Rows{{"11", "как было"}}));
    // The switched-off URL comes back switched on.
    EXPECT_EQ(w.Query("select id, url, id_status from seourl order by id"),
              (Rows{{"111", "http://shop.test/a", "1"}, {"112", "http://shop.test/b", "1"}}));
    EXPECT_EQ(w.Methods(), (std::vector<std::string>{"sape.login", "sape.get_urls"}));
}

TEST(ProjectImport, AMalformedAnswerEndsTheCommandKeepingWhatIsCommitted) {
    json world = SeoWorld();
    world["accounts"][0]["projects"].erase(1);  // one project each: a fixed order of requests
    // The fault lets the first get_urls answer normally and garbles the second. Project 11's URLs
    // therefore arrive, while seo2's project 21 is already stored before its URL answer fails.
    world["faults"] =
        json::array({{{"method", "sape.get_urls"}, {"action", "malformed"}, {"after", 1}}});
    ExchangeWorld w(world);
    w.StoreAccount(301, "seo1", "s1", true, false);
    w.StoreAccount(302, "seo2", "s2", true, false);
    w.Exec("insert into seourl (id, project_id, url) values (221, 21, 'kept')");
    // The command returns false, and neither a closing box, a closing log line nor a list refresh
    // follows.
    EXPECT_FALSE(LoadProjectsAndUrls(w.dm(), [] { return true; }));
    EXPECT_EQ(w.Query("select id, id_account from seoproject order by id"),
              (Rows{{"11", "301"}, {"21", "302"}}));
    // Project 11's URLs arrived; project 21's stay, since its answer could not be read.
    EXPECT_EQ(w.Query("select id from seourl order by id"), (Rows{{"111"}, {"112"}, {"221"}}));
    ASSERT_EQ(w.ui().boxes.size(), 1u);
    EXPECT_FALSE(StartsWith(w.ui().boxes[0], kDone));
    EXPECT_FALSE(StartsWith(w.ui().log.back(), kDone));
    EXPECT_TRUE(w.ui().lists.empty());
}

// Rows 1 and 2 are inserted without a status and read back as 1; row 3 is 0. The switches move a
// row between 1 and -1.
TEST(ProjectImport, CheckSwitchesAndInversion) {
    ExchangeWorld w(SeoWorld());
    w.Exec("insert into seourl (id, project_id, url) values (1, 1, 'a')");
    w.Exec("insert into seourl (id, project_id, url) values (2, 1, 'b')");
    w.Exec("insert into seourl (id, project_id, url, id_status) values (3, 1, 'c', 0)");
    SetUrlCheck(w.dm(), 1, false);
    EXPECT_EQ(w.Query("select id, id_status from seourl order by id"),
              (Rows{{"1", "-1"}, {"2", "1"}, {"3", "0"}}));
    // Inversion swaps 1 and -1 and leaves 0 alone; applying it twice gives back the rows it
    // started from.
    InvertUrlChecks(w.dm());
    EXPECT_EQ(w.Query("select id, id_status from seourl order by id"),
              (Rows{{"1", "1"}, {"2", "-1"}, {"3", "0"}}));
    InvertUrlChecks(w.dm());
    EXPECT_EQ(w.Query("select id, id_status from seourl order by id"),
              (Rows{{"1", "-1"}, {"2", "1"}, {"3", "0"}}));
    SetUrlCheck(w.dm(), 1, true);
    EXPECT_EQ(w.Scalar("select id_status from seourl where id = 1"), "1");
    // No current row: the statement fails and is logged; nothing changes.
    SetUrlCheck(w.dm(), std::nullopt, false);
    EXPECT_EQ(Buffered(w),
              std::vector<std::string>{"Сбой во время выполнения QueryCloseExecCommit"});
    // Row 1 was switched on again just before the failed call, so no row holds -1.
    EXPECT_EQ(w.Scalar("select count(*) from seourl where id_status = -1"), "0");
    // Five calls were made (two SetUrlCheck, two InvertUrlChecks, and the failing SetUrlCheck),
    // and the list count is five, so even the failed call refreshes the list.
    EXPECT_EQ(w.ui().lists.size(), 5u);  // every switch shows the list again
}

}  // namespace
}  // namespace harvolen::test
