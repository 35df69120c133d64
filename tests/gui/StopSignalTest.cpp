#include "GuiTestMain.h"
#include "app/Tdm.h"
#include "support/ChildProcess.h"

#include <QTest>

#include <sys/syscall.h>

#include <fstream>

namespace harvolen::test {
namespace {

using namespace std::chrono_literals;

// Limits for the program to come up and to end; there so that a program
// ignoring the signal fails the test instead of hanging it.
constexpr auto kLongWait = 60s;

// Whether the main thread of process pid sleeps waiting for events, which a
// started window does in its event loop.
bool MainThreadWaitsForEvents(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) {
        return false;  // "running", or no such process
    }
#ifdef SYS_poll
    if (number == SYS_poll) {
        return true;
    }
#endif
    return number == SYS_ppoll;
}

}  // namespace

// The program harvolen, started for real on the offscreen platform, ends on
// SIGTERM (a session logout, kill) and SIGINT (Ctrl-C where it was started)
// as if the user closed its window: status 0, the database closed.
class StopSignalTest : public QObject {
    Q_OBJECT

private slots:
    void aSignalClosesTheWindowAndTheDatabase_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("windowUp");
        QTest::newRow("SIGTERM, window up") << SIGTERM << true;
        QTest::newRow("SIGINT, window up") << SIGINT << true;
        // Just after the database engine has installed its own handlers.
        QTest::newRow("SIGTERM, database just attached") << SIGTERM << false;
    }

    void aSignalClosesTheWindowAndTheDatabase() {
        QFETCH(int, signal);
        QFETCH(bool, windowUp);
        TestDatabase db;
        const std::string output = db.Dir().File("harvolen.out");
        ChildProcess program(std::string(HARVOLEN_BIN_DIR) + "/harvolen",
                             {"--config", db.IniPath()}, output, {"QT_QPA_PLATFORM=offscreen"});
        QVERIFY(program.Started());
        QVERIFY2(ChildProcess::Await([&] { return program.HasOpen(db.DbPath()); }, kLongWait),
                 ReadFile(output).c_str());
        if (windowUp) {
            QVERIFY(ChildProcess::Await([&] { return MainThreadWaitsForEvents(program.Pid()); },
                                        kLongWait));
        }
        program.Signal(signal);
        QCOMPARE(QString::fromStdString(program.WaitEnd(kLongWait).value_or("still running")),
                 QString("exit 0"));

        // The file is free for the next program, which can write to it.
        RecordingUi ui;
        Tdm dm(ui, db.IniPath());
        QVERIFY(dm.DataModuleCreate() == Tdm::CreateResult::Ok);
        auto insert = dm.NewStatement();
        QVERIFY(
            !dm.QueryCloseExecCommit(insert, "insert into account (id, login) values (1, 'a')"));
        auto rows = dm.NewDataset();
        QVERIFY(!dm.QueryCloseOpen(rows, "select login from account"));
        QCOMPARE(rows->AsText("LOGIN"), std::string("a"));
    }
};

HARVOLEN_GUI_TEST(StopSignalTest)

}  // namespace harvolen::test

#include "StopSignalTest.moc"
