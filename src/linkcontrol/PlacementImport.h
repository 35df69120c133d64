#pragma once

#include "linkcontrol/RunState.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// Where an import finds its URL list and inserts the placements: the URL
// list is opened in the window's dataset IBQ, the insert statement is the
// run's own (a failed insert is replaced by a fresh one). linkType is asked
// before each URL's request, as the ribbon may change during the run.
struct PlacementImportTarget {
    std::unique_ptr<Dataset>& urls;
    std::unique_ptr<Statement>& insert;
    std::function<LinkType()> linkType;
};

// The placement import of one account that is logged in under its own id:
// deletes every cached placement of the account, then inserts what the
// exchange returns for each of its URLs (switched-on URLs only in a
// multi-thread run; all URLs, with their own check state, in a single-thread
// run). Tests StopRequested before each URL. ProxyPortError reaches the caller.
void ImportPlacements(Tdm& dm, int64_t accountId, RunMode mode,
                      const PlacementImportTarget& target);

// The import stage of a multi-thread run: every optimizer account that logs
// in under its own id is imported; one that does not is skipped silently.
// Tests StopRequested before each account.
void ImportPlacementsStage(Tdm& dm, const PlacementImportTarget& target);

}  // namespace harvolen
