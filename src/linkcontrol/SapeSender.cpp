/*
 * Runs the batch sender on a worker thread. StartSapeSender takes ActiveSender and launches the
 * thread; Execute runs Loop, then frees the dataset, the statement and the decision history before
 * releasing the slot with the outcome. Loop alternates a refusal batch (status -9) and an
 * acceptance batch (status 3): OpenBatch reads each batch, it is sent only with full access,
 * recorded in the history, deleted by DeleteBatch and added to RejectList or AcceptList. The loop
 * ends when both batches are empty, on StopRequested or a termination request, or when a step
 * returns End with an exchange or database outcome.
 */
#include "linkcontrol/SapeSender.h"

#include "app/Tdm.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/DecisionAnswers.h"

#include <system_error>

namespace harvolen {
namespace {

const char* kSendFailed = "Ошибка во время отправки данных в SAPE!";

}  // namespace

TSapeSender::TSapeSender(Tdm& dm, int64_t accountId, bool full)
    : dm_(dm), accountId_(accountId), full_(full), history_(dm) {}

TSapeSender::~TSapeSender() = default;

void TSapeSender::Log(const std::string& text) {
    if (dm_.logSink) {
        dm_.logSink(text, false);
    }
}

void TSapeSender::Execute() {
    // Starts as DatabaseFailed, so an exception out of Loop is reported as a database failure.
    SenderOutcome outcome = SenderOutcome::DatabaseFailed;
    try {
        outcome = Loop();
    } catch (const std::exception&) {
        // Nothing may leave the thread; the rows not deleted stay for the next sender.
    }
    // Everything is freed before Release, because a waiter that sees the slot empty takes the
    // sender as gone.
    rows_.reset();
    remove_.reset();
    history_.Release();
    ActiveSender.Release(this, outcome);
}

SenderOutcome TSapeSender::Loop() {
    rows_ = dm_.NewDataset();
    remove_ = dm_.NewStatement();
    // Stays Stopped when the loop ends by its own condition, on a stop or termination request.
    SenderOutcome outcome = SenderOutcome::Stopped;
    bool more = true;
    while (more && !TerminateRequested() && !StopRequested) {
        const Step refusals = Refusals(outcome);
        if (refusals == Step::End) {
            break;
        }
        const Step acceptances = Acceptances(outcome);
        if (acceptances == Step::End) {
            break;
        }
        // The loop goes on while either step did work: refusals Done and acceptances Empty runs
        // another round; both Empty gives Drained.
        more = refusals == Step::Done || acceptances == Step::Done;
        if (!more) {
            outcome = SenderOutcome::Drained;
        }
    }
    // A database failure returns without the closing log line; Execute still frees the objects.
    if (outcome == SenderOutcome::DatabaseFailed) {
        return outcome;
    }
    rows_.reset();
    remove_.reset();
    Log("Сеанс отправки данных в SAPE завершен.");
    return outcome;
}

bool TSapeSender::OpenBatch(int status, bool onlyWaitSeo, Batch& batch) {
    // QueryCloseOpen returns true on failure, which the caller turns into DatabaseFailed.
    if (dm_.QueryCloseOpen(rows_,
                           "Select first 100 id, site_url, page_uri, status from seolink "
                           "where id_status=" +
                               std::to_string(status) +
                               " and account_id = " + std::to_string(accountId_))) {
        return false;
    }
    for (rows_->First(); !rows_->Eof(); rows_->Next()) {
        const std::string id = rows_->AsText("ID");
        batch.ids.push_back(id);
        // idList starts at "-1", so ids 5 and 7 give "-1,5,7" and the delete's list is never
        // empty.
        batch.idList += "," + id;
        ++batch.rows;
        // For acceptances only WAIT_SEO rows are sent and listed; the other rows are still in ids
        // and are deleted with the batch.
        if (!onlyWaitSeo || rows_->AsText("STATUS") == "WAIT_SEO") {
            batch.sendIds.push_back(id);
            batch.lines.push_back(rows_->AsText("SITE_URL") + rows_->AsText("PAGE_URI"));
        }
    }
    return true;
}

bool TSapeSender::DeleteBatch(const Batch& batch) {
    // QueryCloseExecCommit returns false on success, so true here means the rows are gone.
    return !dm_.QueryCloseExecCommit(remove_,
                                     "Delete from seolink where id in (" + batch.idList + ");");
}

TSapeSender::Step TSapeSender::Refusals(SenderOutcome& outcome) {
    Batch batch;
    if (!OpenBatch(-9, false, batch)) {
        outcome = SenderOutcome::DatabaseFailed;
        return Step::End;
    }
    if (batch.rows == 0) {
        return Step::Empty;
    }
    // Without full access nothing is sent, and the log reports every row of the batch as removed.
    size_t reported = batch.rows;
    if (full_) {
        const auto count = AnsweredItemCount(
            SendDecision([&] { return sape::PlacementsDelete(*dm_.http, batch.sendIds); }));
        // No count means the call failed; the batch is not deleted and keeps status -9 for a later
        // sender.
        if (!count) {
            history_.Delivered(batch.ids, true, Delivery::Failed);
            Log(kSendFailed);
            outcome = SenderOutcome::ExchangeFailed;
            return Step::End;
        }
        Log("Sape сообщил, что удалил " + std::to_string(*count) + " ссылок из " +
            std::to_string(batch.rows));
        reported = *count;
    }
    history_.Delivered(batch.ids, true, full_ ? Delivery::Sent : Delivery::DryRun);
    if (!DeleteBatch(batch)) {
        outcome = SenderOutcome::DatabaseFailed;
        return Step::End;
    }
    for (std::string& line : batch.lines) {
        RejectList.Add(std::move(line));
    }
    Log("После проверки удалено из кеша " + std::to_string(reported) + " BAD-ссылок.");
    return Step::Done;
}

TSapeSender::Step TSapeSender::Acceptances(SenderOutcome& outcome) {
    Batch batch;
    if (!OpenBatch(3, true, batch)) {
        outcome = SenderOutcome::DatabaseFailed;
        return Step::End;
    }
    if (batch.rows == 0) {
        return Step::Empty;
    }
    // The call is made only when at least one row of the batch is WAIT_SEO.
    if (full_ && !batch.sendIds.empty()) {
        const auto count = AnsweredItemCount(
            SendDecision([&] { return sape::PlacementsAcceptSeo(*dm_.http, batch.sendIds); }));
        if (!count) {
            history_.Delivered(batch.ids, false, Delivery::Failed);
            Log(kSendFailed);
            outcome = SenderOutcome::ExchangeFailed;
            return Step::End;
        }
        Log("Sape сообщил, что одобрил " + std::to_string(*count) + " ссылок.");
        history_.Delivered(batch.sendIds, false, Delivery::Sent);
    } else if (full_ && ExchangeBalance(*dm_.http) == Currency::FromUnits(-1)) {
        // Nothing of this batch is sent, so only the balance tells whether
        // the exchange still answers; without an answer the batch waits.
        history_.Delivered(batch.ids, false, Delivery::Failed);
        Log("Sape не ответил должным образом.");
        outcome = SenderOutcome::ExchangeFailed;
        return Step::End;
    }
    // The rest of the batch the exchange no longer waits on (or, without
    // full access, the whole batch) is decided without a call.
    history_.Delivered(batch.ids, false, full_ ? Delivery::NotSent : Delivery::DryRun);
    if (!DeleteBatch(batch)) {
        outcome = SenderOutcome::DatabaseFailed;
        return Step::End;
    }
    for (std::string& line : batch.lines) {
        AcceptList.Add(std::move(line));
    }
    // Logs the batch's row count, not the number the exchange reported.
    Log("После проверки удалено из кеша " + std::to_string(batch.rows) + " ОК-ссылок.");
    return Step::Done;
}

bool StartSapeSender(Tdm& dm, int64_t accountId, bool full) {
    auto sender = std::make_unique<TSapeSender>(dm, accountId, full);
    TSapeSender* raw = sender.get();
    // The slot is taken before the launch; on refusal the unstarted sender is destroyed with its
    // unique_ptr.
    if (!ActiveSender.Occupy(raw)) {
        return false;
    }
    try {
        // Ownership passes to the worker pool; raw stays valid only as the slot's key.
        dm.Workers.Launch(std::move(sender));
    } catch (const std::system_error&) {
        // No thread could be made: the slot must not stay taken by a sender that never runs.
        ActiveSender.Release(raw, SenderOutcome::Stopped);
        return false;
    }
    return true;
}

void StopSapeSender() {
    // Blocks the caller until the running sender has released the slot.
    ActiveSender.StopAndWait();
}

}  // namespace harvolen
