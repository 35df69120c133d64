#pragma once

#include "base/WorkerThread.h"
#include "linkcontrol/DecisionHistory.h"
#include "linkcontrol/RunState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// The batch sender of a multi-thread run: a worker thread that sends the
// account's placements decided for refusal (status -9) and acceptance
// (status 3) to the exchange, 100 at a time, adds them to RejectList and
// AcceptList and deletes them from the cache, until both batches come back
// empty. For an account without full access nothing is sent; the rows are
// listed and deleted all the same. A batch whose call fails stays in its
// status for a later sender. How each batch went is added to the history of
// decisions. It holds ActiveSender from its start to its end.
class TSapeSender : public WorkerThread {
public:
    // Use StartSapeSender; the sender must hold ActiveSender before it starts.
    TSapeSender(Tdm& dm, int64_t accountId, bool full);
    ~TSapeSender() override;

protected:
    void Execute() override;

private:
    struct Batch {
        std::vector<std::string> sendIds;  // ids that go to the exchange
        std::vector<std::string> lines;    // result-list lines of those ids
        std::vector<std::string> ids;      // every id of the batch
        std::string idList = "-1";         // the same, for the delete
        size_t rows = 0;
    };
    enum class Step { Empty, Done, End };

    SenderOutcome Loop();
    Step Refusals(SenderOutcome& outcome);
    Step Acceptances(SenderOutcome& outcome);
    // Reads a batch of the status; false when the select failed.
    bool OpenBatch(int status, bool onlyWaitSeo, Batch& batch);
    bool DeleteBatch(const Batch& batch);
    void Log(const std::string& text);

    Tdm& dm_;
    const int64_t accountId_;
    const bool full_;
    std::unique_ptr<Dataset> rows_;
    std::unique_ptr<Statement> remove_;
    DecisionHistory history_;
};

// The constructor of the Part: starts a sender for the account unless one is
// running. True when a sender was started.
bool StartSapeSender(Tdm& dm, int64_t accountId, bool full);

// The forced stop of the monitor step: asks the running sender to terminate
// and waits until it has ended, after the batch in hand.
void StopSapeSender();

}  // namespace harvolen
