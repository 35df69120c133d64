/*
 * Drives the data module Tdm directly, without a window, through its create and destroy steps. It
 * checks what DataModuleCreate reports and shows when the settings file is missing or the database
 * cannot be opened. It also checks the parameter lists its connection and both transactions carry.
 * LateWorker holds a worker thread open until termination is requested and then writes through the
 * module. This shows DataModuleDestroy joins workers before it closes the connection, and a second
 * Tdm on the same settings reads the committed row back.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace harvolen::test {
namespace {

// With no settings file, creation stops before any connection, so no database name is set and the
// thread list and pick lock stay null.
TEST(DataModule, MissingSettingsFileShowsItsMessageAndTriesNoDatabase) {
    TempDir dir;
    RecordingUi ui;
    Tdm dm(ui, dir.File("harvolen.ini"));
    EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::NoSettingsFile);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{
                            "Инициализационный файл отсутсвует! Обратитесь в службу технической "
                            "поддержки."});
    EXPECT_TRUE(dm.IBDB.DatabaseName().empty());  // no connection was attempted
    EXPECT_FALSE(dm.IBDB.IsOpen());
    EXPECT_EQ(dm.ThreadList, nullptr);
    EXPECT_EQ(dm.PickLock, nullptr);
}

// On success, the connection, the read transaction and the write transaction each carry their
// exact parameter lists. Destroying the module closes the database and clears the thread list
// again.
TEST(DataModule, ConnectionParametersAlwaysCarryWin1251) {
    TestDatabase db;
    RecordingUi ui;
    Tdm dm(ui, db.IniPath());
    ASSERT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
    EXPECT_EQ(dm.IBDB.Params(), (std::vector<std::string>{"user_name=SYSDBA", "password=masterkey",
                                                          "lc_ctype=WIN1251"}));
    EXPECT_EQ(dm.IBTR.Params(), (std::vector<std::string>{"wait", "read_committed", "read"}));
    EXPECT_EQ(dm.IBTW.Params(),
              (std::vector<std::string>{"wait", "write", "concurrency", "no_auto_undo"}));
    EXPECT_TRUE(dm.IBDB.IsOpen());
    EXPECT_NE(dm.ThreadList, nullptr);
    EXPECT_NE(dm.PickLock, nullptr);
    dm.DataModuleDestroy();
    EXPECT_FALSE(dm.IBDB.IsOpen());
    EXPECT_EQ(dm.ThreadList, nullptr);
}

// The settings name a database file that does not exist. The one message box must contain that
// path, taken from the client's error text.
TEST(DataModule, UnopenableDatabaseShowsTheClientsErrorText) {
    TempDir dir;
    WriteFile(dir.File("harvolen.ini"), "[DB]\nDBServer=" + dir.File("missing.fdb") + "\n");
    RecordingUi ui;
    Tdm dm(ui, dir.File("harvolen.ini"));
    EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::DatabaseFailed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("missing.fdb"), std::string::npos) << ui.boxes[0];
    EXPECT_EQ(dm.ThreadList, nullptr);  // step 6 never ran
}

// A worker that keeps running until it is asked to stop, then uses the database.
class LateWorker : public WorkerThread {
public:
    // started lets the test wait until Execute is running. statementFailed starts true and is only
    // overwritten with the insert's result.
    explicit LateWorker(Tdm& dm) : dm_(dm) {}
    std::atomic<bool> started{false};
    std::atomic<bool> statementFailed{true};

protected:
    void Execute() override {
        started = true;
        // Polls every 2 ms, so the insert below can only run after shutdown has asked the worker
        // to stop.
        while (!TerminateRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto st = dm_.NewStatement();
        statementFailed = dm_.QueryCloseExecCommit(st, "insert into account (id) values (77)");
    }

private:
    Tdm& dm_;
};

TEST(DataModule, ShutdownJoinsWorkersBeforeTheConnectionCloses) {
    TestModule m;
    auto* w = m.dm->Workers.Launch(std::make_unique<LateWorker>(*m.dm));
    // Destroy is not called until the worker is inside Execute, so the join really has to wait for
    // a running thread.
    while (!w->started)
        std::this_thread::yield();
    std::atomic<bool>* failed = &w->statementFailed;
    (void)failed;
    m.dm->DataModuleDestroy();
    EXPECT_EQ(m.dm->Workers.LiveCount(), 0u);
    // The worker's statement ran on the open connection and was committed.
    Tdm again(m.ui, m.db.IniPath(), m.pacing);
    again.logSink = m.ui.Sink();
    ASSERT_EQ(again.DataModuleCreate(), Tdm::CreateResult::Ok);
    auto ds = again.NewDataset("select count(*) as c from account where id = 77");
    ASSERT_FALSE(again.QueryCloseOpen(ds, ""));
    EXPECT_EQ(ds->AsInt("c"), 1);
}

}  // namespace
}  // namespace harvolen::test
