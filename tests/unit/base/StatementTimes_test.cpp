/*
 * Tests that StatementShape replaces numbers with "#" while keeping digits inside names, and that
 * recorded times add up per shape. The store is shared, so each test resets it first.
 */
#include "base/StatementTimes.h"

#include <gtest/gtest.h>

namespace harvolen {
namespace {

// A minus sign stays in front of "#", and "2.5" becomes "#.#".
TEST(StatementTimes, NumbersBecomeOneMarkAndNamesKeepTheirDigits) {
    const struct {
        const char* sql;
        const char* shape;
    } cases[] = {
        {"select first 1 url from seourl where id=17", "select first # url from seourl where id=#"},
        {"Update seolink set id_status=-9 where page_id = 123456789",
         "Update seolink set id_status=-# where page_id = #"},
        {"select id, login, md5 from account where f_seo=1", "select id, login, md5 from account where f_seo=#"},
        {"in (-1,2,33)", "in (-#,#,#)"},
        {"nof_ext_links_max_l1 < 2.5", "nof_ext_links_max_l1 < #.#"},
        {"7", "#"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatementShape(c.sql), c.shape) << c.sql;
    }
}

// Both "a" statements share one shape: 2 calls, wait 5+7=12, run 100+250=350. That total puts them
// ahead of "b" at 300.
TEST(StatementTimes, StatementsOfOneShapeAddUpAndTheLongestComesFirst) {
    ResetStatementTimes();
    RecordStatementTime("select 1 from a where id=1", 5, 100);
    RecordStatementTime("select 1 from b", 0, 300);
    RecordStatementTime("select 2 from a where id=22", 7, 250);
    const std::vector<StatementTime> times = ReadStatementTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].sql, "select # from a where id=#");
    EXPECT_EQ(times[0].calls, 2);
    EXPECT_EQ(times[0].waitNs, 12);
    EXPECT_EQ(times[0].runNs, 350);
    EXPECT_EQ(times[1].sql, "select # from b");
    ResetStatementTimes();
    EXPECT_TRUE(ReadStatementTimes().empty());
}

}  // namespace
}  // namespace harvolen
