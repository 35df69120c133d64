/*
 * Checks the database helpers QueryCloseExecCommit and QueryCloseOpen against a real database.
 * They return true on failure, destroy and null the handle, buffer a log line in the UI and pause
 * through the pacing recorder. The parameterised suite runs each case on the embedded engine and
 * on a server. The plain tests cover text encoding and typed values, and run only on the default
 * TestModule engine. Each test builds its own TestModule, so no table rows carry over from one
 * test to the next.
 */
#include "db/DbError.h"
#include "db/Schema.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace harvolen::test {
namespace {

// The helper tests run on the embedded engine and, when scripts/test has
// started one, on a Firebird server.
class StatementHelpers : public ::testing::TestWithParam<DbMode> {
protected:
    // Server mode needs the server that TestServer reports; without one, each server case is
    // skipped rather than failed.
    void SetUp() override {
        if (GetParam() == DbMode::Server && !TestServer()) {
            GTEST_SKIP() << "no Firebird server was started (scripts/test starts one)";
        }
    }
    // extraIni adds lines to the test settings (for example MinDelay). The engine comes from the
    // test parameter.
    std::unique_ptr<TestModule> Module(const std::string& extraIni = "") {
        return std::make_unique<TestModule>(extraIni, GetParam());
    }
};

// The lines the helpers buffer in the UI: kBefore when QueryCloseExecCommit is given an empty
// handle, kDuring when its statement fails while running, and kBeforeOpen when QueryCloseOpen is
// given an empty handle.
const char* kBefore = "Сбой до выполнения QueryCloseExecCommit";
const char* kDuring = "Сбой во время выполнения QueryCloseExecCommit";
const char* kBeforeOpen = "Сбой до выполнения QueryCloseOpen";

TEST_P(StatementHelpers, DuplicateKeyFailsEmptiesTheHandleAndThenFailsBeforeRunning) {
    auto mp = Module("MinDelay=40\n");
    TestModule& m = *mp;
    // Row 1 is seeded first so that the helper's insert of id 1 hits a duplicate key. Clearing
    // pacing afterwards leaves only the helper's own pauses to check.
    m.Exec("insert into account (id, login) values (1, 'a')");
    m.pacing.Clear();

    auto st = m.dm->NewStatement();
    // A true result means failure. The helper has also destroyed the statement and set the
    // caller's pointer to null.
    EXPECT_TRUE(m.dm->QueryCloseExecCommit(st, "insert into account (id, login) values (1, 'b')"));
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(m.ui.Buffered(), std::vector<std::string>{kDuring});
    // A failed statement pauses for MinDelay, which is 40 here.
    EXPECT_EQ(m.pacing.Pauses(), std::vector<long long>{40});

    // With st now null, the helper fails before running anything and adds kBefore. The row count
    // stays 1 and row 1 keeps 'a'.
    EXPECT_TRUE(m.dm->QueryCloseExecCommit(st, "insert into account (id, login) values (2, 'c')"));
    EXPECT_EQ(m.ui.Buffered(), (std::vector<std::string>{kDuring, kBefore}));
    EXPECT_EQ(m.Scalar("select count(*) from account"), "1");
    EXPECT_EQ(m.Scalar("select login from account where id = 1"), "a");
}

TEST_P(StatementHelpers, SuccessPausesSixteenMilliseconds) {
    auto mp = Module("MinDelay=40\n");
    TestModule& m = *mp;
    m.pacing.Clear();
    auto st = m.dm->NewStatement();
    EXPECT_FALSE(m.dm->QueryCloseExecCommit(st, "insert into account (id, login) values (1, 'a')"));
    auto ds = m.dm->NewDataset();
    EXPECT_FALSE(m.dm->QueryCloseOpen(ds, "select * from account"));
    // Even with MinDelay=40, each successful call pauses 16 ms, so the two calls give {16, 16} and
    // log nothing.
    EXPECT_EQ(m.pacing.Pauses(), (std::vector<long long>{16, 16}));
    EXPECT_TRUE(m.ui.Buffered().empty());
}

TEST_P(StatementHelpers, EmptyTextRunsWithTheParametersAlreadySet) {
    auto mp = Module();
    TestModule& m = *mp;
    auto st = m.dm->NewStatement(
        "insert into account (id, login, md5, f_full, f_seo, f_wm) "
        "values (:id, :login, :md5, :f_full, :f_seo, :f_wm)");
    st->SetInt("id", 7);
    st->SetText("login", " Вася ");
    st->SetText("md5", "ABC");
    st->SetText("f_full", "1");
    st->SetText("f_seo", "0");
    st->SetText("F_WM", "1");  // names are not case-sensitive
    // Empty text runs the statement's own text with the parameters already bound.
    EXPECT_FALSE(m.dm->QueryCloseExecCommit(st, ""));
    // A parameter not set again keeps its value for the next row.
    st->SetInt("id", 8);
    EXPECT_FALSE(m.dm->QueryCloseExecCommit(st, ""));
    EXPECT_EQ(m.Query("select id, login, md5, f_full, f_seo, f_wm from account order by id"),
              (std::vector<std::vector<std::string>>{{"7", " Вася ", "ABC", "1", "0", "1"},
                                                     {"8", " Вася ", "ABC", "1", "0", "1"}}));
    // An unknown parameter name throws DbError instead of being ignored.
    EXPECT_THROW(st->SetText("nosuch", "x"), DbError);
}

TEST_P(StatementHelpers, TextBoundToNumbersAndDatesIsConvertedByTheDatabase) {
    auto mp = Module();
    TestModule& m = *mp;
    auto st = m.dm->NewStatement(
        "insert into seourl (id, project_id, amount_today, date_created, name) "
        "values (:id, :project_id, :amount_today, :date_created, :name)");
    // Text is bound to integer and numeric columns. The database turns "42" into 42 and "12.5"
    // into 12.5.
    st->SetText("id", "42");
    st->SetText("project_id", "3");
    st->SetText("amount_today", "12.5");
    st->SetDate("date_created", Date{2009, 12, 31});
    EXPECT_FALSE(m.dm->QueryCloseExecCommit(st, ""));
    // id_status comes back as 1 although it was never inserted. The name parameter was never set
    // and reads back as empty text.
    EXPECT_EQ(m.Query("select id, amount_today, date_created, id_status, name from seourl"),
              (std::vector<std::vector<std::string>>{{"42", "12.5", "2009-12-31", "1", ""}}));
    // Text the database cannot convert fails like any other statement.
    st->SetText("id", "forty-three");
    // The same failure rule holds for a conversion error: true is returned and the handle is
    // nulled.
    EXPECT_TRUE(m.dm->QueryCloseExecCommit(st, ""));
    EXPECT_EQ(st, nullptr);
}

TEST_P(StatementHelpers, MissingTableFailsAndTheNextOpenDoesNotWaitForTheMutex) {
    auto mp = Module("MinDelay=5\n");
    TestModule& m = *mp;
    auto ds = m.dm->NewDataset();
    EXPECT_TRUE(m.dm->QueryCloseOpen(ds, "select * from no_such_table"));
    EXPECT_EQ(ds, nullptr);
    // A failed open buffers nothing, unlike a failed exec.
    EXPECT_TRUE(m.ui.Buffered().empty());  // the open helper logs only the "before" line

    // Hold the mutex on another thread: the empty handle must not wait for it.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The holder takes DatabaseMutex and keeps it until release is set.
    std::thread holder([&] {
        std::lock_guard lock(m.dm->DatabaseMutex);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The main thread waits until the mutex is really held, so the next call runs while it is
    // taken.
    while (!held)
        std::this_thread::yield();
    // If the helper locked before checking for the null handle, this call would block forever,
    // because release is only set after it returns.
    EXPECT_TRUE(m.dm->QueryCloseOpen(ds, "select * from account"));
    release = true;
    holder.join();
    // The null handle produced only the open helper's "before" line.
    EXPECT_EQ(m.ui.Buffered(), std::vector<std::string>{kBeforeOpen});
}

TEST_P(StatementHelpers, ReopenSeesRowsCommittedMeanwhile) {
    auto mp = Module();
    TestModule& m = *mp;
    auto ds = m.dm->NewDataset("select id from account order by id");
    ASSERT_FALSE(m.dm->QueryCloseOpen(ds, ""));
    EXPECT_TRUE(ds->IsEmpty());
    m.Exec("insert into account (id, login) values (5, 'x')");
    // Reopening with empty text reruns the same query and sees the row that Exec committed in
    // between.
    ASSERT_FALSE(m.dm->QueryCloseOpen(ds, ""));
    ASSERT_EQ(ds->RecordCount(), 1u);
    EXPECT_EQ(ds->AsInt("ID"), 5);
}

TEST_P(StatementHelpers, ClosedConnectionIsOpenedAgainByEitherHelper) {
    auto mp = Module();
    TestModule& m = *mp;
    {
        // The connection is closed while its lock is held.
        const auto lock = m.dm->IBDB.Lock();
        m.dm->IBDB.Close();
    }
    ASSERT_FALSE(m.dm->IBDB.IsOpen());
    auto st = m.dm->NewStatement();
    // The helper opens the closed connection again before running the insert.
    EXPECT_FALSE(m.dm->QueryCloseExecCommit(st, "insert into account (id) values (1)"));
    EXPECT_TRUE(m.dm->IBDB.IsOpen());
    {
        const auto lock = m.dm->IBDB.Lock();
        m.dm->IBDB.Close();
    }
    // The count is read after a second close, so the inserted row outlived the connection that
    // wrote it.
    EXPECT_EQ(m.Scalar("select count(*) from account"), "1");
}

TEST_P(StatementHelpers, TwoThreadsNeverInterleaveTheirGuardedSections) {
    auto mp = Module();
    TestModule& m = *mp;
    // Each thread inserts rows; a third keeps reading. The mutex must keep
    // every step of one call together, so nothing fails and every row arrives.
    constexpr int kRows = 40;
    std::atomic<int> failures{0};
    // Writers use disjoint id ranges (1000 and 2000 onward), so no duplicate key can occur. The
    // first failure ends that thread.
    auto writer = [&](int base) {
        auto st = m.dm->NewStatement(
            "insert into seolink (id, account_id, id_status) values (:id, 1, 1)");
        for (int i = 0; i < kRows; ++i) {
            st->SetInt("id", base + i);
            if (m.dm->QueryCloseExecCommit(st, "")) {
                ++failures;
                return;
            }
        }
    };
    auto reader = [&] {
        auto ds = m.dm->NewDataset("select count(*) from seolink");
        for (int i = 0; i < kRows; ++i) {
            if (m.dm->QueryCloseOpen(ds, "")) {
                ++failures;
                return;
            }
        }
    };
    std::thread a(writer, 1000), b(writer, 2000), c(reader);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures, 0);
    // Both writers finished every row: 2 × 40 = 80.
    EXPECT_EQ(m.Scalar("select count(*) from seolink"), std::to_string(2 * kRows));
}

TEST(Database, CyrillicRoundTripAndCharactersOutsideWindows1251) {
    TestModule m;
    auto st = m.dm->NewStatement("insert into account (id, login) values (:id, :login)");
    st->SetInt("id", 1);
    // This text must survive the round trip byte for byte.
    st->SetText("login", "Проверка ёЁ №");
    ASSERT_FALSE(m.dm->QueryCloseExecCommit(st, ""));
    st->SetInt("id", 2);
    st->SetText("login",
                "a\xE4\xB8\xAD"
                "b");  // a CJK letter
    ASSERT_FALSE(m.dm->QueryCloseExecCommit(st, ""));
    EXPECT_EQ(m.Scalar("select login from account where id = 1"), "Проверка ёЁ №");
    // A character Windows-1251 cannot hold comes back as "?", so the stored text is "a?b".
    EXPECT_EQ(m.Scalar("select login from account where id = 2"), "a?b");
    // The bytes in the database are Windows-1251: one byte per letter.
    EXPECT_EQ(m.Scalar("select octet_length(login) from account where id = 1"), "13");
}

TEST(Database, TypedValuesComeBackTyped) {
    TestModule m;
    auto st = m.dm->NewStatement(
        "insert into seolink (id, price, date_placed, id_status, site_url) "
        "values (:id, :price, :date_placed, :id_status, :site_url)");
    // This id is beyond the 32-bit range and checks that 64-bit integers bind and read back
    // intact.
    st->SetInt("id", 9000000000LL);
    // The currency value is counted in ten-thousandths: -15000 reads back as "-1.5".
    st->SetCurrency("price", Currency{-15000});
    st->SetTimestamp("date_placed", Timestamp{Date{2009, 12, 31}, 10, 0, 0, 0});
    st->SetNull("id_status");
    st->SetText("site_url", "");
    ASSERT_FALSE(m.dm->QueryCloseExecCommit(st, ""));
    auto ds = m.dm->NewDataset(
        "select id, price, date_placed, id_status, site_url, date_set_status from seolink");
    ASSERT_FALSE(m.dm->QueryCloseOpen(ds, ""));
    EXPECT_EQ(ds->AsInt64("id"), 9000000000LL);
    EXPECT_EQ(ds->Field("price").AsCurrency(), Currency{-15000});
    EXPECT_EQ(ds->AsText("price"), "-1.5");
    EXPECT_EQ(ds->Field("date_placed").AsDate(), (Date{2009, 12, 31}));
    EXPECT_TRUE(ds->Field("id_status").IsNull());
    EXPECT_EQ(ds->AsText("site_url"), "");
    EXPECT_FALSE(ds->Field("site_url").IsNull());
    // date_set_status is never bound, yet it is not null: the schema fills it.
    EXPECT_FALSE(ds->Field("date_set_status").IsNull());
}

// Names the instances "Embedded" and "Server" in the test output.
INSTANTIATE_TEST_SUITE_P(Engines, StatementHelpers,
                         ::testing::Values(DbMode::Embedded, DbMode::Server), [](const auto& info) {
                             return info.param == DbMode::Embedded ? "Embedded" : "Server";
                         });

}  // namespace
}  // namespace harvolen::test
