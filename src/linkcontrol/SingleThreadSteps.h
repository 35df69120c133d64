#pragma once

#include "analysis/SearchCounters.h"
#include "linkcontrol/RunState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace harvolen {

class Dataset;
class Statement;
struct DirectSendRun;

// What a step of the single-thread run did with the current placement.
enum class StepOutcome {
    GoOn,      // the page step passed it: the index step comes next
    Finished,  // decided and sent (or refused as silent for too long)
    Skipped,   // counted as an error; it stays in status 1 for the next run
};

// The run's current placement, a row of "Select id, site_id, site_url,
// page_id, page_uri, status from seolink where id_status=1 ...". host is
// site_url without one leading "http://", as the run forms it.
struct SinglePlacement {
    std::string id;
    std::string siteId;
    std::string siteUrl;
    std::string pageUri;
    std::string status;
    std::string host;
};

// The reduced page and index checks of a single-thread run, done inline on
// the user-interface thread with every decision sent at once through the
// direct senders. The steps count their own errors and engine failures in
// the run's counters; the run moves to the next placement unless the page
// step says GoOn. The register of silent pages is keyed here by the
// placement's id, apart from the multi-thread run's rows keyed by page.
class SingleThreadSteps {
public:
    SingleThreadSteps(DirectSendRun& run, SearchCounter counter);
    ~SingleThreadSteps();
    SingleThreadSteps(const SingleThreadSteps&) = delete;
    SingleThreadSteps& operator=(const SingleThreadSteps&) = delete;

    // Only with CheckExtLink on: a silent page is registered and skipped,
    // except with link type "Все", where it goes on; a page with more than
    // MaxExtLink external links is refused.
    StepOutcome PageStep(const SinglePlacement& placement, LinkType linkType);
    // The page query only; a page out of the index has its site counted with
    // the url= site query, and a site at MinSitePages or below has every
    // placement refused and the site blacklisted.
    StepOutcome IndexStep(const SinglePlacement& placement);

private:
    StepOutcome Silent(const SinglePlacement& placement, const std::string& pageAddress);
    StepOutcome Error();
    void Log(const std::string& line);
    void RefuseSite(const SinglePlacement& placement, const std::string& host);

    DirectSendRun& run_;
    SearchCounter counter_;
    std::unique_ptr<Statement> register_;  // the register and cache statement
    std::unique_ptr<Dataset> lookup_;
    std::unique_ptr<Dataset> siteRows_;
};

}  // namespace harvolen
