#pragma once

#include "analysis/SearchCounters.h"
#include "base/WorkerThread.h"
#include "linkcontrol/DecisionHistory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// The host the index check asks about: site_url without one leading
// "http://" and then without one leading "www." (both as written, in lower case).
std::string IndexHostOf(std::string_view siteUrl);

// The index check of one account in a multi-thread run, and the coordinator
// of that account's pass: it puts stale states back, starts the page checkers,
// returns rows stuck in the page check, asks the search engine about every
// page that passed, and ends when the account has nothing left to check.
// Its verdicts are statuses; the batch sender sends them.
class TIndexChecker : public WorkerThread {
public:
    // The most page checkers that run at once.
    static constexpr size_t kMaxPageCheckers = 10;

    TIndexChecker(Tdm& dm, int64_t accountId, SearchCounter counter);
    ~TIndexChecker() override;

    // Creates the account's checker and starts it with priority above normal.
    static TIndexChecker* Launch(Tdm& dm, int64_t accountId, SearchCounter counter);

protected:
    void Execute() override;

private:
    struct Row;
    void Restore();
    bool Cycle();
    void CheckRow();
    bool SavedCopyTest(const Row& row);
    void CountSite(const Row& row);
    bool SetStatus(const std::string& where, int status);
    void EngineFailed(const Row& row, const std::string& line);
    void Pause();
    void Log(const std::string& line) const;

    Tdm& dm_;
    const int64_t accountId_;
    const SearchCounter counter_;
    std::unique_ptr<Statement> statement_;
    std::unique_ptr<Dataset> rows_;
    std::unique_ptr<Dataset> optimizerUrl_;
    DecisionHistory history_;
};

}  // namespace harvolen
