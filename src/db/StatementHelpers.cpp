#include "db/StatementHelpers.h"

#include "base/Pacing.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"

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
    pacing_.SleepMs(failed ? minDelay_() : 16);
}

bool StatementHelpers::QueryCloseExecCommit(std::unique_ptr<Statement>& handle,
                                            std::string_view sql) {
    if (!handle) {
        Log("Сбой до выполнения QueryCloseExecCommit");
        PauseAfter(true);
        return true;
    }
    bool failed = false;
    {
        std::lock_guard lock(databaseMutex_);
        try {
            if (!sql.empty()) {
                handle->SetSql(std::string(sql));
            }
            Connection& connection = handle->GetConnection();
            if (!connection.IsOpen()) {
                connection.Open();
            }
            Transaction& transaction = handle->GetTransaction();
            if (!transaction.IsActive()) {
                transaction.Start();
            }
            handle->Execute();
            transaction.Commit();
        } catch (const std::exception& e) {
            ReportToStderr("QueryCloseExecCommit", handle->Sql(), e);
            HandleLost(handle->GetConnection(), e);
            handle.reset();
            failed = true;
        }
    }
    if (failed) {
        Log("Сбой во время выполнения QueryCloseExecCommit");
    }
    PauseAfter(failed);
    return failed;
}

bool StatementHelpers::QueryCloseOpen(std::unique_ptr<Dataset>& handle, std::string_view sql) {
    if (!handle) {
        Log("Сбой до выполнения QueryCloseOpen");
        PauseAfter(true);
        return true;
    }
    bool failed = false;
    {
        std::lock_guard lock(databaseMutex_);
        try {
            if (handle->IsOpen()) {
                handle->Close();
            }
            if (!sql.empty()) {
                handle->SetSql(std::string(sql));
            }
            Connection& connection = handle->GetConnection();
            if (!connection.IsOpen()) {
                connection.Open();
            }
            Transaction& transaction = handle->GetTransaction();
            if (!transaction.IsActive()) {
                transaction.Start();
            }
            handle->Open();
            transaction.CommitRetaining();
        } catch (const std::exception& e) {
            ReportToStderr("QueryCloseOpen", handle->Sql(), e);
            HandleLost(handle->GetConnection(), e);
            handle.reset();
            failed = true;
        }
    }
    PauseAfter(failed);
    return failed;
}

}  // namespace harvolen
