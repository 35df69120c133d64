#pragma once

#include "base/Log.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace harvolen {

class Dataset;
class Pacing;
class Statement;

// The only way statements reach the database. Both helpers serialise their
// work on DatabaseMutex, bring the connection and transaction up on demand,
// and handle every failure alike: the object is destroyed and the caller's
// handle emptied, a fixed line is logged, and the thread pauses MinDelay.
// Both return true on failure.
class StatementHelpers {
public:
    StatementHelpers(std::recursive_mutex& databaseMutex, Pacing& pacing,
                     std::function<int()> minDelay, const LogSink& logSink);

    // Runs a modifying statement and commits it. An empty text keeps the
    // statement's text and parameter values.
    bool QueryCloseExecCommit(std::unique_ptr<Statement>& handle, std::string_view sql);
    // (Re)opens a dataset, reads every row and commits its transaction. An
    // empty text runs the current select text again.
    bool QueryCloseOpen(std::unique_ptr<Dataset>& handle, std::string_view sql);
    // As QueryCloseExecCommit for upkeep the person need not hear of: a
    // failure goes to standard error only, and no pause follows.
    bool ExecCommitQuietly(std::unique_ptr<Statement>& handle, std::string_view sql);

    // Called during the pause after a statement, in slices: the data module
    // serves the window there when the statement ran on its thread, so that
    // an import of thousands of rows does not freeze it.
    void SetServe(std::function<void()> serve) { serve_ = std::move(serve); }

private:
    // Runs work under DatabaseMutex; on any error the object is destroyed and
    // the handle emptied. True on failure.
    template <typename T, typename Work>
    bool Guarded(std::unique_ptr<T>& handle, const char* helper, Work&& work);
    void Log(const char* text) const;
    void PauseAfter(bool failed) const;

    std::recursive_mutex& databaseMutex_;
    Pacing& pacing_;
    std::function<int()> minDelay_;
    const LogSink& logSink_;
    std::function<void()> serve_;
};

}  // namespace harvolen
