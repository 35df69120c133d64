/*
 * Integration tests of ConfirmNewPrices against a sandbox world with two full-access accounts and
 * one standard account, each holding one project and a list of changed placement prices. For each
 * stored account the command logs in, requests the new prices of its project and stores every
 * price row. Full-access accounts then send an accept call listing the ids priced at or below 1.5.
 * The tests check the stored rows, the accounts and parameters of the accept calls, the log lines,
 * and how a refused login or a faulting answer changes the outcome.
 */
#include "linkcontrol/PriceConfirm.h"
#include "ExchangeWorld.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

// The old price is fixed at 2.0, and one date fills both date members; the default date reads back
// as 2010-01-15.
json Price(int id, int project, double priceNew, const char* date = "20100115T09:30:00") {
    return {{"id", id},     {"project_id", project},     {"price", 2.0}, {"price_new", priceNew},
            {"date", date}, {"date_price_changed", date}};
}

// The password "p" matches the one StoreWorld digests, so every login succeeds. Each account gets
// exactly one project, named "Проект " followed by the login.
json Account(int id, const std::string& login, bool full, int project, json prices) {
    return {{"id", id},
            {"login", login},
            {"password", "p"},
            {"full", full},
            {"projects", json::array({{{"id", project}, {"name", "Проект " + login}}})},
            {"newPrices", std::move(prices)}};
}

// Two full-access accounts and a standard one, each with its own project.
json PriceWorld() {
    // Account a holds 1.5 and 1.51, which sit on either side of the accepted limit.
    return {{"accounts",
             json::array({
                 Account(401, "a", true, 41,
                         json::array({Price(1, 41, 1.5, "20091231T10:00:00"), Price(2, 41, 1.51)})),
                 Account(402, "b", true, 42, json::array({Price(3, 42, 1.0)})),
                 Account(403, "s", false, 43, json::array({Price(4, 43, 0.5)})),
             })}};
}

// Accounts a and b are stored with full access and s without, all SEO-only. The project names
// match the ones the loading log lines quote.
void StoreWorld(ExchangeWorld& w) {
    w.StoreAccount(401, "a", "p", true, false, true);
    w.StoreAccount(402, "b", "p", true, false, true);
    w.StoreAccount(403, "s", "p", true, false, false);
    w.Exec("insert into seoproject (id, id_account, name) values (41, 401, 'Проект a')");
    w.Exec("insert into seoproject (id, id_account, name) values (42, 402, 'Проект b')");
    w.Exec("insert into seoproject (id, id_account, name) values (43, 403, 'Проект s')");
}

// Row 999 is expected to be gone afterwards, so the table is emptied before the new prices are
// stored.
TEST(PriceConfirm, EachFullAccountAgreesToItsOwnPricesUpToOnePointFive) {
    ExchangeWorld w(PriceWorld());
    StoreWorld(w);
    w.Exec("insert into seonewlink (id, price_new) values (999, 0.1)");  // from an earlier run

    EXPECT_TRUE(ConfirmNewPrices(w.dm()));
    // Every changed price is stored, dates as dates; the table was emptied once.
    EXPECT_EQ(
        w.Query("select id, \"DATE\", price_new, date_price_changed from seonewlink order by id"),
        (Rows{{"1", "2009-12-31", "1.5", "2009-12-31"},
              {"2", "2010-01-15", "1.51", "2010-01-15"},
              {"3", "2010-01-15", "1", "2010-01-15"},
              {"4", "2010-01-15", "0.5", "2010-01-15"}}));
    // 1.5 is agreed to, 1.51 is not; B sends only its own id; the standard
    // account sends nothing.
    const auto accepts = w.Calls("sape.placements_new_price_accept");
    // Two accept calls: one for a with id 1 only, and one for b with id 3. The standard account s
    // sends none.
    ASSERT_EQ(accepts.size(), 2u);
    EXPECT_EQ(accepts[0]["account"], "a");
    // The ids go out as one array parameter of string items.
    EXPECT_EQ(accepts[0]["params"], json::array({json::array({"1"})}));
    EXPECT_EQ(accepts[1]["account"], "b");
    EXPECT_EQ(accepts[1]["params"], json::array({json::array({"3"})}));
    // The price request carries the project id as a string.
    EXPECT_EQ(w.Calls("sape.get_placements_new_prices")[0]["params"], json::array({"41"}));

    // The varying closing line is left out. Account s logs its login and loading lines but no
    // accepted-count line.
    const std::vector<std::string> log(w.ui().log.begin(), w.ui().log.end() - 1);
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "Авторизация a прошла успешно!", "Загрузка новых цен для проекта: Проект a",
                  "Одобрено новых цен: 1", "Авторизация b прошла успешно!",
                  "Загрузка новых цен для проекта: Проект b", "Одобрено новых цен: 1",
                  "Авторизация s прошла успешно!", "Загрузка новых цен для проекта: Проект s"}));
    EXPECT_EQ(w.ui().log.back().rfind("Обработка завершена в ", 0), 0u);
    EXPECT_EQ(w.ui().boxes, std::vector<std::string>{w.ui().log.back()});
}

// Account a keeps only its 1.51 price, and b is removed from the sandbox world, although
// StoreWorld still stores b locally.
TEST(PriceConfirm, TheAgreementGoesOutEvenWithoutIdsAndItsAnswerIsLoggedAsItIs) {
    json world = PriceWorld();
    world["accounts"][0]["newPrices"] = json::array({Price(2, 41, 1.51)});
    world["accounts"].erase(1);
    {
        ExchangeWorld w(world);
        StoreWorld(w);
        w.Exec(
            "update account set md5 = 'BAD' where id = 402");  // its login fails: skipped silently
        EXPECT_TRUE(ConfirmNewPrices(w.dm()));
        const auto accepts = w.Calls("sape.placements_new_price_accept");
        ASSERT_EQ(accepts.size(), 1u);
        EXPECT_EQ(accepts[0]["params"], json::array());  // no params element at all
        EXPECT_EQ(w.ui().log[2], "Одобрено новых цен: 0");
        EXPECT_EQ(w.ui().boxes.size(), 1u);  // only the closing line
    }
    world["faults"] = json::array(
        {{{"method", "sape.placements_new_price_accept"}, {"action", "fault"}, {"code", 9}}});
    ExchangeWorld w(world);
    StoreWorld(w);
    EXPECT_TRUE(ConfirmNewPrices(w.dm()));
    // A fault answer from the accept call is written after the label in place of a count, and the
    // command still returns true.
    EXPECT_EQ(w.ui().log[2], "Одобрено новых цен: Error in XML format!");
}

// The fault spares the first price request and hits the second, so account a's prices 1 and 2 are
// stored and the command then stops with false.
TEST(PriceConfirm, AnUnreadablePriceAnswerEndsTheCommand) {
    json world = PriceWorld();
    world["faults"] = json::array({{{"method", "sape.get_placements_new_prices"},
                                    {"action", "fault"},
                                    {"code", 9},
                                    {"after", 1}}});
    ExchangeWorld w(world);
    StoreWorld(w);
    EXPECT_FALSE(ConfirmNewPrices(w.dm()));
    EXPECT_EQ(w.Query("select id from seonewlink order by id"), (Rows{{"1"}, {"2"}}));
    ASSERT_EQ(w.ui().boxes.size(), 1u);
    // The single box is an error, not the closing line.
    EXPECT_NE(w.ui().boxes[0].rfind("Обработка завершена в ", 0), 0u);
}

}  // namespace
}  // namespace harvolen::test
