#pragma once

#include "base/Log.h"
#include "base/Pacing.h"
#include "base/WorkerThread.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Statement.h"
#include "db/StatementHelpers.h"
#include "db/Transaction.h"
#include "settings/Settings.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace harvolen {

class HttpTransport;
class UserInterface;

// What the person is told when the database file is held by another program
// in a way that excludes this one; the client's own text goes to standard
// error.
std::string DatabaseInUseMessage(const std::string& database);

// The data module: the settings, the one database connection with its read
// and write transactions, the shared locks and lists, and the statement
// helpers. Exactly one exists while the program runs; commands receive it.
class Tdm {
public:
    enum class CreateResult { Ok, NoSettingsFile, DatabaseFailed };

    Tdm(UserInterface& ui, std::string settingsPath, Pacing& pacing = Pacing::Real());
    ~Tdm();
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // Reads the settings file, creates the HTTP transport and opens the
    // database, then creates ThreadList, PickLock and DatabaseMutex. A
    // missing settings file shows its message and attempts nothing else; a
    // database that cannot be opened shows the client's error text, or
    // DatabaseInUseMessage when another program holds the file. Anything
    // but Ok means the program must end.
    CreateResult DataModuleCreate();
    // The first step alone: reads the settings file into settings (or shows
    // the missing-file message) and creates the HTTP transport. For commands
    // that need no database.
    CreateResult ReadSettingsFile();
    // Joins every worker thread, releases the HTTP transport, closes the
    // connection, then releases the shared objects. Runs once; the
    // destructor calls it too.
    void DataModuleDestroy();
    bool Created() const { return created_; }

    bool QueryCloseExecCommit(std::unique_ptr<Statement>& handle, std::string_view sql) {
        return helpers_.QueryCloseExecCommit(handle, sql);
    }
    bool QueryCloseOpen(std::unique_ptr<Dataset>& handle, std::string_view sql) {
        return helpers_.QueryCloseOpen(handle, sql);
    }
    bool ExecCommitQuietly(std::unique_ptr<Statement>& handle, std::string_view sql) {
        return helpers_.ExecCommitQuietly(handle, sql);
    }
    // A statement on IBDB and the write transaction IBTW.
    std::unique_ptr<Statement> NewStatement(std::string sql = {});
    // A dataset on IBDB and the read transaction IBTR.
    std::unique_ptr<Dataset> NewDataset(std::string sql = {});

    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
    const std::string& SettingsPath() const { return settingsPath_; }

    UserInterface& ui;
    Pacing& pacing;
    Settings settings;
    // Where code outside the window logs; the window sets it to LogOrBuffer.
    LogSink logSink;
    // Every network call, the exchange session's client among them. Made as
    // soon as the settings are read; lives until the workers are joined.
    std::unique_ptr<HttpTransport> http;

    // Declared before the connection, so that it outlives it.
    std::recursive_mutex DatabaseMutex;
    Connection IBDB;
    Transaction IBTR;
    Transaction IBTW;
    std::unique_ptr<TMyThreadList> ThreadList;
    std::unique_ptr<std::mutex> PickLock;
    WorkerRegistry Workers;

private:
    std::string settingsPath_;
    std::thread::id mainThread_;
    StatementHelpers helpers_;
    bool created_ = false;
    bool destroyed_ = false;
};

}  // namespace harvolen
