/*
 * Checks how the window's data module and harvolen-cli share one database file. The CLI can read
 * and write while the window keeps its attachment. When something else holds the file exclusively,
 * both report the database-in-use message and pass the client's own text to standard error.
 * ExclusiveHolder gives two holders, an flock and a live isql-fb process, behind one type, so one
 * loop can test each. CapturedStderr collects this process's std::cerr for the data module's
 * checks.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

namespace harvolen::test {
namespace {

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

// harvolen-cli on the test database's settings, as a cron job runs it while
// the window is open.
CliResult Cli(const TestDatabase& db, const std::string& args) {
    const std::string out = db.Dir().File("cli.out");
    const std::string err = db.Dir().File("cli.err");
    // Standard input comes from /dev/null, so any prompt reads end of input instead of waiting.
    const int rc = std::system((std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli --config " +
                                db.IniPath() + " " + args + " < /dev/null > " + out + " 2> " + err)
                                   .c_str());
    return {WEXITSTATUS(rc), ReadFile(out), ReadFile(err)};
}

TEST(SharedDatabase, TheCliReadsAndWritesTheFileTheWindowsDataModuleHoldsOpen) {
    TestModule window;
    ASSERT_TRUE(window.dm->IBDB.IsOpen());
    window.Exec("insert into account (id, login, f_seo, f_wm) values (501, 'window user', 0, 1)");

    // The window's data module keeps the file open while the CLI attaches to the same file.
    CliResult r = Cli(window.db, "accounts list");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n501\twindow user\t"), std::string::npos) << r.out;

    r = Cli(window.db, "accounts role 501 seo on");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(window.Scalar("select f_seo from account where id = 501"), "1");

    // The window goes on writing while the CLI's earlier attachment is gone,
    // and the next CLI run sees that too.
    window.Exec("insert into account (id, login) values (502, 'second')");
    // --yes confirms the delete, so no prompt is needed.
    r = Cli(window.db, "--yes accounts delete 501");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(window.Query("select id from account order by id"),
              (std::vector<std::vector<std::string>>{{"502"}}));
    r = Cli(window.db, "accounts list");
    EXPECT_NE(r.out.find("\n502\tsecond\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("window user"), std::string::npos) << r.out;
}

// Standard error of this process while it lives.
class CapturedStderr {
public:
    // text_ is declared before old_, so it is built before its buffer is handed to std::cerr.
    CapturedStderr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    // The original buffer is restored in the destructor body, before text_ and its buffer are
    // destroyed.
    ~CapturedStderr() { std::cerr.rdbuf(old_); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

// Holds the file the way an engine in its single-process mode does: an
// exclusive lock on it, until destroyed.
class ExclusiveHolder {
public:
    virtual ~ExclusiveHolder() = default;
};

class FileLock : public ExclusiveHolder {
public:
    explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
        // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the test.
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~FileLock() override { ::close(fd_); }

private:
    int fd_;
};

// Firebird's own isql with the system's configuration (one process per
// database file), attached and waiting for input.
class SystemIsql : public ExclusiveHolder {
public:
    explicit SystemIsql(const std::string& path) {
        // With FIREBIRD removed from the environment, isql-fb uses the system configuration rather
        // than the test's.
        pipe_ = ::popen(("env -u FIREBIRD isql-fb -q -user SYSDBA -password masterkey " + path +
                         " > /dev/null 2>&1")
                            .c_str(),
                        "w");
        EXPECT_NE(pipe_, nullptr);
        // Attached once a shared lock on the file is refused.
        for (int i = 0; i < 500 && Shareable(path); ++i) {
            ::usleep(10000);
        }
        EXPECT_FALSE(Shareable(path)) << "isql-fb did not attach";
    }
    ~SystemIsql() override {
        if (pipe_) {
            // "quit;" ends isql-fb before pclose waits for it to exit.
            std::fputs("quit;\n", pipe_);
            ::pclose(pipe_);
        }
    }

private:
    static bool Shareable(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        // Closing the descriptor drops the shared lock again, so the check leaves the file as it
        // found it.
        const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
    FILE* pipe_ = nullptr;
};

TEST(SharedDatabase, AProgramHoldingTheFileAloneIsNamedAndTheClientsTextGoesToStandardError) {
    struct Case {
        const char* holder;
        std::function<std::unique_ptr<ExclusiveHolder>(const std::string&)> hold;
    } cases[] = {
        {"exclusive file lock", [](const std::string& p) { return std::make_unique<FileLock>(p); }},
        {"isql-fb", [](const std::string& p) { return std::make_unique<SystemIsql>(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        TestDatabase db;
        // The holder must be in place before Tdm tries to open the file.
        const auto holder = c.hold(db.DbPath());
        const std::string message = DatabaseInUseMessage(db.DbPath());

        RecordingUi ui;
        Tdm dm(ui, db.IniPath());
        CapturedStderr err;
        // The data module must fail with a single in-use message box, and ThreadList must stay
        // null.
        EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::DatabaseFailed);
        EXPECT_EQ(ui.boxes, std::vector<std::string>{message});
        EXPECT_NE(err.Text().find("Database already opened"), std::string::npos) << err.Text();
        EXPECT_EQ(dm.ThreadList, nullptr);

        // The CLI also exits with 1 and prints nothing on standard output. Its standard error
        // carries the same message and the client text.
        const CliResult r = Cli(db, "accounts list");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(message + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Database already opened"), std::string::npos) << r.err;
    }
}

TEST(SharedDatabase, AServerThatCannotOpenTheFileTheWindowHoldsIsReportedAsInUse) {
    const auto server = TestServer();
    if (!server) {
        GTEST_SKIP() << "no Firebird server (scripts/test starts one)";
    }
    TestModule window;
    // The server may run under its own account: let it into the folder.
    std::filesystem::permissions(window.db.Dir().Path(), std::filesystem::perms::all);
    std::filesystem::permissions(window.db.DbPath(), std::filesystem::perms::all);
    // The connection string is the server host, a colon and the path of the file the window holds.
    const std::string name = server->first + ":" + window.db.DbPath();
    const std::string ini = window.db.Dir().File("server.ini");
    WriteFile(ini, "[system]\nMinDelay=0\n[DB]\nDBServer=" + name +
                       "\nDBUser=SYSDBA\nDBPass=" + server->second + "\n");

    RecordingUi ui;
    Tdm dm(ui, ini);
    CapturedStderr err;
    EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::DatabaseFailed);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{DatabaseInUseMessage(name)});
    EXPECT_NE(err.Text().find("Database already opened"), std::string::npos) << err.Text();
    // The window's attachment is untouched.
    window.Exec("insert into account (id, login) values (1, 'still here')");
}

}  // namespace
}  // namespace harvolen::test
