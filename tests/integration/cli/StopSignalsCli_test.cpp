// harvolen-cli ends its command on SIGINT and SIGTERM with status 130, also
// while it waits on a server that never answers, and keeps what is stored.
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <sstream>

namespace harvolen::test {
namespace {

using namespace std::chrono_literals;

// Far beyond any wait the program makes on its own, so that only the signal
// can end one; the limit for the end after the signal is there so that a
// program ignoring it fails the test instead of hanging it.
constexpr auto kLongWait = 30s;

// A loopback server that accepts connections and reads requests but never
// answers them.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (const int fd : connections_) {
            ::close(fd);
        }
        ::close(listener_);
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits at most limit until a whole request head has arrived, which it
    // returns; "" when none came.
    std::string AwaitRequest(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        pollfd listening{listener_, POLLIN, 0};
        if (::poll(&listening, 1, static_cast<int>(limit.count())) != 1) {
            return {};
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        connections_.push_back(fd);
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            pollfd reading{fd, POLLIN, 0};
            char buffer[1024];
            if (::poll(&reading, 1, 50) == 1) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, static_cast<size_t>(n));
            }
        }
        return head;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> connections_;
};

struct Case {
    const char* name;
    int signal;
    // The command, with the server's host put in for %s.
    std::string command;
    bool exchange;  // the server stands for the exchange (through the settings)
};

using Rows = std::vector<std::vector<std::string>>;

// A data module of the test's own on the database, opened only while the
// program under test is not running: the embedded engine may hold the file
// for one process alone.
Rows OnDatabase(const TestDatabase& db, const std::vector<std::string>& changes,
                const std::string& query = "") {
    RecordingUi ui;
    Tdm dm(ui, db.IniPath());
    EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::Ok);
    for (const std::string& sql : changes) {
        auto statement = dm.NewStatement();
        EXPECT_FALSE(dm.QueryCloseExecCommit(statement, sql)) << sql;
    }
    Rows rows;
    if (!query.empty()) {
        auto dataset = dm.NewDataset();
        if (dm.QueryCloseOpen(dataset, query)) {
            ADD_FAILURE() << query;
            return rows;
        }
        for (dataset->First(); !dataset->Eof(); dataset->Next()) {
            std::vector<std::string> row;
            for (const std::string& name : dataset->FieldNames()) {
                row.push_back(dataset->AsText(name));
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

TEST(StopSignalsCli, ASignalEndsTheNetworkWaitWithStatus130AndKeepsTheStoredRows) {
    const Case cases[] = {
        // No database: the transport alone.
        {"page check, SIGINT", SIGINT, "page check HOST/page.html", false},
        {"search count, SIGTERM", SIGTERM, "search count --engine LiveJournal q", false},
        // The database is open, so its engine has installed its handlers.
        {"wm import, SIGINT", SIGINT, "wm import", true},
        {"wm import, SIGTERM", SIGTERM, "wm import", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentServer server;
        TestDatabase db("ConnectTimeout=600000\n[hosts]\nExchange=" + server.Host() +
                        "\nLiveJournal=" + server.Host() + "\n");
        OnDatabase(db, {"insert into account (id, login, md5, f_wm) values (7, 'seller', 'X', 1)",
                        "insert into siteswm (id, id_account, url) values (70, 7, 'kept.test')"});
        std::string command = c.command;
        if (const size_t at = command.find("HOST"); at != std::string::npos) {
            command.replace(at, 4, server.Host());
        }
        std::vector<std::string> args = {"--config", db.IniPath()};
        for (const std::string& w : Words(command)) {
            args.push_back(w);
        }
        const std::string output = db.Dir().File("cli.out");
        ChildProcess cli(std::string(HARVOLEN_BIN_DIR) + "/harvolen-cli", args, output);
        ASSERT_TRUE(cli.Started());

        const std::string request = server.AwaitRequest(kLongWait);
        ASSERT_FALSE(request.empty()) << ReadFile(output);
        EXPECT_EQ(request.rfind(c.exchange ? "HEAD /xmlrpc/" : "GET /", 0), 0u) << request;
        cli.Signal(c.signal);
        EXPECT_EQ(cli.WaitEnd(kLongWait), "exit 130") << ReadFile(output);

        const std::string printed = ReadFile(output);
        // Stopped, not failed: no connection error, no result of a page that
        // never came, no closing line.
        EXPECT_EQ(printed.find("Ошибка связи"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("verdict"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Обработка завершена"), std::string::npos) << printed;
        EXPECT_EQ(OnDatabase(db, {}, "select id, url from siteswm"), (Rows{{"70", "kept.test"}}));
    }
}

}  // namespace
}  // namespace harvolen::test
