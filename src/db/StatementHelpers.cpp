#include "db/StatementHelpers.h"

#include "base/Pacing.h"
#include "base/StatementTimes.h"
#include "base/TimeShares.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"

#include <algorithm>
#include <iostream>

namespace harvolen {
namespace {

// The database's own text is for diagnosis only: standard error, never the log.
void ReportToStderr(const char* helper, const std::string& sql, const std::exception& e) {
    std::cerr << helper << ": " << e.what() << "\n  in: " << sql << std::endl;
}

void HandleLost(Connection& connection, const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e); db && db->ConnectionLost()) {
        connection.MarkLost();
    }
}

// Brings the connection up and the transaction active, as the helpers'
// guarded sections begin.
template <typename T>
void Prepare(T& object) {
    Connection& connection = object.GetConnection();
    if (!connection.IsOpen()) {
        connection.Open();
    }
    Transaction& transaction = object.GetTransaction();
    if (!transaction.IsActive()) {
        transaction.Start();
    }
}

}  // namespace

StatementHelpers::StatementHelpers(std::recursive_mutex& databaseMutex, Pacing& pacing,
                                   std::function<int()> minDelay, const LogSink& logSink)
    : databaseMutex_(databaseMutex),
      pacing_(pacing),
      minDelay_(std::move(minDelay)),
      logSink_(logSink) {}

void StatementHelpers::Log(const char* text) const {
    if (logSink_) {
        logSink_(text, false);
    }
}

void StatementHelpers::PauseAfter(bool failed) const {
    const std::chrono::milliseconds pause(failed ? std::max(minDelay_(), 0) : 16);
    if (serve_) {
        pacing_.SleepServing(pause, serve_);
    } else {
        pacing_.Sleep(pause);
    }
}

template <typename T, typename Work>
bool StatementHelpers::Guarded(std::unique_ptr<T>& handle, const char* helper, Work&& work) {
    // The wait for the mutex is the database's time too.
    TimeShareScope timing(TimeShare::Database);
    const bool timed = StatementTimesEnabled();
    const int64_t asked = timed ? WallNs() : 0;
    std::lock_guard lock(databaseMutex_);
    const int64_t held = timed ? WallNs() : 0;
    const auto record = [&] {
        if (timed) {
            RecordStatementTime(handle->Sql(), held - asked, WallNs() - held);
        }
    };
    try {
        work(*handle);
        record();
        return false;
    } catch (const std::exception& e) {
        record();
        ReportToStderr(helper, handle->Sql(), e);
        HandleLost(handle->GetConnection(), e);
        handle.reset();
        return true;
    }
}

bool StatementHelpers::QueryCloseExecCommit(std::unique_ptr<Statement>& handle,
                                            std::string_view sql) {
    if (!handle) {
        Log("Сбой до выполнения QueryCloseExecCommit");
        PauseAfter(true);
        return true;
    }
    const bool failed = Guarded(handle, "QueryCloseExecCommit", [&](Statement& statement) {
        if (!sql.empty()) {
            statement.SetSql(std::string(sql));
        }
        Prepare(statement);
        statement.Execute();
        statement.GetTransaction().Commit();
    });
    if (failed) {
        Log("Сбой во время выполнения QueryCloseExecCommit");
    }
    PauseAfter(failed);
    return failed;
}

bool StatementHelpers::ExecCommitQuietly(std::unique_ptr<Statement>& handle,
                                         std::string_view sql) {
    if (!handle) {
        return true;
    }
    return Guarded(handle, "ExecCommitQuietly", [&](Statement& statement) {
        statement.SetSql(std::string(sql));
        Prepare(statement);
        statement.Execute();
        statement.GetTransaction().Commit();
    });
}

bool StatementHelpers::QueryCloseOpen(std::unique_ptr<Dataset>& handle, std::string_view sql) {
    if (!handle) {
        Log("Сбой до выполнения QueryCloseOpen");
        PauseAfter(true);
        return true;
    }
    const bool failed = Guarded(handle, "QueryCloseOpen", [&](Dataset& dataset) {
        if (dataset.IsOpen()) {
            dataset.Close();
        }
        if (!sql.empty()) {
            dataset.SetSql(std::string(sql));
        }
        Prepare(dataset);
        dataset.Open();
        // A full commit, where a commit-retaining would keep the read
        // transaction of the connection's start for the whole run: Firebird
        // lets a transaction clean only the record versions older than the
        // oldest one active when it began, so the rows every decision leaves
        // behind were never cleaned by the reads, and each look for work
        // walked more of them. The dataset has every row already; the next
        // call starts the transaction again.
        dataset.GetTransaction().Commit();
    });
    PauseAfter(failed);
    return failed;
}

}  // namespace harvolen
