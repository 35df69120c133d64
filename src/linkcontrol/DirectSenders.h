#pragma once

#include "linkcontrol/DecisionHistory.h"
#include "linkcontrol/RunState.h"

#include <memory>
#include <string>

namespace harvolen {

class Statement;
class Tdm;

// What the direct senders of a single-thread run work with: the run's delete
// statement (its text "DELETE FROM seolink where id = :id"), its counters,
// its result lists (null while CreateTxt is off: then nothing is looked up
// or listed) and the current account's full flag. Without full access the
// decisions are not sent, and are listed, deleted and counted as if they had
// been.
struct DirectSendRun {
    Tdm& dm;
    std::unique_ptr<Statement>& remove;
    SingleRunCounters& counters;
    bool full = false;
    RunList* acceptList = nullptr;
    RunList* rejectList = nullptr;
    RunList* gblList = nullptr;
    // The history of decisions, made when the first decision is sent.
    std::unique_ptr<DecisionHistory> history = nullptr;
};

// Refuses one placement at once, for the reason given, which goes into the
// history of decisions with the outcome of the send. A send that fails is
// logged and counted as an exchange failure in a row; the placement then
// stays cached in status 1, so that the next run checks and sends it again.
void SendRefusal(DirectSendRun& run, const std::string& id, const Decision& decision);
// Accepts one placement. Only a placement in exchange status "WAIT_SEO" (the
// status of the run's current row) is sent; every accepted one is listed.
// A failed send keeps the placement as SendRefusal does.
void SendAcceptance(DirectSendRun& run, const std::string& id, const std::string& exchangeStatus);
// Puts the site of host ("www." already removed) on the global blacklist.
void SendBlacklist(DirectSendRun& run, const std::string& host);

// The end of a multi-thread run: the whole blacklist goes to every optimizer
// account with full access, each logged in in turn. Nothing happens when the
// list is empty. False when a login failed: the run then ends at once.
bool SendRunBlacklist(Tdm& dm, const RunList& blacklist);

}  // namespace harvolen
