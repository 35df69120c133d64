#pragma once

#include "analysis/SearchCounters.h"
#include "linkcontrol/RunState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class Dataset;
class Tdm;

// The ribbon's choices as the run reads them: the engine once per command,
// the link type and the reload switch again each time they are needed, as
// the user may change them while the run goes on.
struct RunChoices {
    std::string engine = "YandexXML";
    std::function<LinkType()> linkType = [] { return LinkType::New; };
    std::function<bool()> reloadLinks = [] { return true; };
};

// The ribbon's link-type text to its choice: "Все", "Старые", and "Новые" for
// anything else, as the selector starts with it.
LinkType LinkTypeOf(std::string_view text);

// How a command "Проверить ссылки" ended. A login failure of a multi-thread
// check stage ends the run at once; the closing line is logged all the same.
enum class RunEnd { Completed, LoginFailed };

// The stamp of the result files: the date and time as the log lines show
// them, with every ":" removed, "13.12.2026 140509". It is always a valid
// file name, whatever the separators of the date.
std::string ResultFileStamp(const std::string& dateTimeText);

// Writes lines to path in Windows-1251, each ended by CR LF, replacing the
// file. False when it cannot be written.
bool SaveResultFile(const std::string& path, const std::vector<std::string>& lines);

// The link-check run: for every optimizer account it imports the
// placements, checks their pages and their presence in the chosen search
// engine's index, and sends the decisions, in one of two modes
// (UseMiltiThread). It talks to the person through dm.ui only; ibq is the
// window's general-purpose dataset, which the import and the single-thread
// run open their lists in.
class LinkCheckRun {
public:
    LinkCheckRun(Tdm& dm, RunChoices choices, std::unique_ptr<Dataset>& ibq);
    ~LinkCheckRun();
    LinkCheckRun(const LinkCheckRun&) = delete;
    LinkCheckRun& operator=(const LinkCheckRun&) = delete;

    // bbSEONewLinkCheckClick: the whole command, from the opening to the
    // closing line, resumed passes included. The button stays disabled until
    // every worker thread of the run has ended.
    RunEnd Command();

private:
    struct AccountPass;
    struct Lists;

    // The command from its step 1; a resumed entry keeps ResumedPass set.
    void Enter(bool resumedEntry);
    void CheckLinksMulti(const SearchCounter& counter);
    void CheckLinksSingle(const SearchCounter& counter);
    // One multi-thread account; false when its login failed.
    bool CheckAccountMulti(AccountPass& pass, const SearchCounter& counter);
    void MonitorStep(AccountPass& pass);
    void ShowStatistics(AccountPass& pass);
    void ForceSenderStop(AccountPass& pass);
    // A forced stop of the running sender that keeps the window served.
    void StopSender();
    // The resumption pause; true when the resumed pass is to follow.
    bool ResumptionPause();
    void CheckPlacementsSingle(int64_t user, bool full, SingleRunCounters& counters,
                               Lists* lists, bool& restart, const SearchCounter& counter);
    // Saves the three result files; returns their stamp.
    std::string SaveFiles(const std::vector<std::string>& accept, const std::vector<std::string>& reject,
                   const std::vector<std::string>& gbl);
    void WaitForWorkers();
    void Pause100();
    void Log(const std::string& line);

    Tdm& dm_;
    RunChoices choices_;
    std::unique_ptr<Dataset>& ibq_;
    RunEnd end_ = RunEnd::Completed;
    bool restart_ = false;
};

// The stop button and the stop hotkey.
void bbStopCheckClick();

// Measures the selectivity of the placement table's indexes again. Firebird
// keeps it from when an index was last measured; after the table has changed
// in bulk the plans of the run's selects would otherwise scan a whole account.
// A failure costs only speed.
void RefreshPlacementStatistics(Tdm& dm);

}  // namespace harvolen
