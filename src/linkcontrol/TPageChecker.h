#pragma once

#include "base/WorkerThread.h"
#include "linkcontrol/DecisionHistory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// The page check of one placement in a multi-thread run: takes one row of
// the account in status 1 (and with it every row of the same donor page),
// fetches the page, judges it and leaves its verdict as a status of every
// row of that page, and a refusal in the history of decisions. It never sends
// anything and never takes a second row.
class TPageChecker : public WorkerThread {
public:
    TPageChecker(Tdm& dm, int64_t accountId);
    ~TPageChecker() override;

    // Creates a checker for the account, lists it in ThreadList and starts
    // it with priority below normal. Listed before it starts, so that a
    // checker ending at once cannot leave a stale entry behind it.
    static TPageChecker* Launch(Tdm& dm, int64_t accountId);

protected:
    void Execute() override;

private:
    struct Placement;
    void CheckPage();
    bool Pick(Placement& placement);
    void Silent(const Placement& placement, const std::string& pageAddress);
    bool SetPageStatus(const Placement& placement, int status);
    void Log(const std::string& line) const;

    Tdm& dm_;
    const int64_t accountId_;
    std::unique_ptr<Dataset> placements_;
    std::unique_ptr<Dataset> optimizerUrl_;
    std::unique_ptr<Statement> statement_;
    DecisionHistory history_;
};

}  // namespace harvolen
