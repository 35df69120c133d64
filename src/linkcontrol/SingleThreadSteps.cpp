/*
 * Runs the per-placement checks of a single-thread run on the user-interface thread. PageStep
 * fetches the placement's page and refuses it for too many external links; a page that gives no
 * count goes to Silent, which records the first silence in PAGESNORESP and refuses once it is
 * older than MaxNoResponce days. IndexStep asks the search counter whether the page is indexed: a
 * hit accepts it, otherwise the site's page count, from the site-index cache or a fresh query,
 * decides between refusing the page and refusing the whole site. Failures raise the run's error
 * count and return Skipped; lookup_, register_ and siteRows_ are created on first use and reused.
 */
#include "linkcontrol/SingleThreadSteps.h"

#include "analysis/PageAnalysis.h"
#include "app/Tdm.h"
#include "base/Encoding.h"
#include "base/UserInterface.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/CheckTimes.h"
#include "linkcontrol/DirectSenders.h"
#include "linkcontrol/PageVerdict.h"
#include "linkcontrol/SiteIndexCache.h"
#include "linkcontrol/TIndexChecker.h"

namespace harvolen {

SingleThreadSteps::SingleThreadSteps(DirectSendRun& run, SearchCounter counter)
    : run_(run), counter_(std::move(counter)) {}

SingleThreadSteps::~SingleThreadSteps() = default;

void SingleThreadSteps::Log(const std::string& line) {
    run_.dm.ui.LogMessage(line, false);
}

StepOutcome SingleThreadSteps::Error() {
    ++run_.counters.errors;
    return StepOutcome::Skipped;
}

StepOutcome SingleThreadSteps::PageStep(const SinglePlacement& placement, LinkType linkType) {
    Tdm& dm = run_.dm;
    // With the external-link check off the page is not fetched and the next step runs.
    if (!dm.settings.CheckExtLink.load()) {
        return StepOutcome::GoOn;
    }
    const std::string address = placement.host + placement.pageUri;
    std::string page;
    try {
        // The page is lowered to ASCII lower case before the links are counted.
        page = AsciiLower(dm.http->SearchGet("", address));
    } catch (const ProxyPortError&) {
        Log("Неверные настройки прокси-сервера!");
        return Error();
    }
    const int links = ExternalLinkCount(page, address);
    // With LinkType::All a page that gives no count is not tracked and the steps go on; for New or
    // Old it goes to Silent.
    if (links == -1) {
        return linkType == LinkType::All ? StepOutcome::GoOn : Silent(placement, address);
    }
    // Strictly greater: with MaxExtLink 10, 11 links are refused and 10 go on.
    if (links > dm.settings.MaxExtLink.load()) {
        Log(ExternalLinksRefusalLine(links, address));
        SendRefusal(run_, placement.id, {DecisionReason::ExternalLinks, links});
        return StepOutcome::Finished;
    }
    return StepOutcome::GoOn;
}

StepOutcome SingleThreadSteps::Silent(const SinglePlacement& placement,
                                      const std::string& pageAddress) {
    Tdm& dm = run_.dm;
    if (!lookup_) {
        lookup_ = dm.NewDataset();
    }
    lookup_->SetSql("Select CHECKDATE from PAGESNORESP where id=:id");
    lookup_->SetText("id", placement.id);
    if (dm.QueryCloseOpen(lookup_, "")) {
        return Error();
    }
    if (!register_) {
        register_ = dm.NewStatement();
    }
    // No row yet: this is the first silent check, and only the id is inserted.
    if (lookup_->IsEmpty()) {
        register_->SetSql("insert into PAGESNORESP (id) values (:id);");
        register_->SetText("id", placement.id);
        // QueryCloseExecCommit returns false on success; every silent path still ends as an error
        // of the run.
        if (!dm.QueryCloseExecCommit(register_, "")) {
            Log("Страница не отвечает:\t" + pageAddress);
        }
        return Error();
    }
    const Timestamp firstSilence = lookup_->Field("CHECKDATE").AsTimestamp();
    // Example: MaxNoResponce 7 and now day 10 give a limit of day 3; a first silence on day 2 is
    // older, so the row is deleted and the placement refused.
    if (firstSilence < LocalTimestamp(dm.pacing.Now() - Days(dm.settings.MaxNoResponce.load()))) {
        register_->SetSql("Delete from PAGESNORESP where id=:id");
        register_->SetText("id", placement.id);
        // The refusal is sent only once the row's delete has been committed.
        if (!dm.QueryCloseExecCommit(register_, "")) {
            SendRefusal(run_, placement.id, {DecisionReason::SilentTooLong, std::nullopt});
            Log("Страница не отвечает слишком долго:\t" + pageAddress);
        }
        return Error();
    }
    Log("Страница не отвечает:\t" + pageAddress);
    return Error();
}

StepOutcome SingleThreadSteps::IndexStep(const SinglePlacement& placement) {
    Tdm& dm = run_.dm;
    const std::string host = IndexHostOf(placement.host);
    const std::string page = host + placement.pageUri;
    const int found = counter_(PagePresentQuery(page));
    // -1 is the counter's failure value; it adds to the consecutive search failures.
    if (found == -1) {
        Log("Ошибка в ответе поисковика (ссылка), ссылка пропущена...");
        ++run_.counters.searchFailures;
        return Error();
    }
    // Any answer resets the consecutive search failures.
    run_.counters.searchFailures = 0;
    if (found > 0) {
        Log("Одобрить:\t" + page);
        SendAcceptance(run_, placement.id, placement.status);
        return StepOutcome::Finished;
    }

    // Pauses 1500 ms beyond MinDelay before the next search query.
    dm.pacing.SleepMs(dm.settings.MinDelay + 1500);
    SiteIndexEntry entry;
    if (LookUpSiteIndex(dm, lookup_, host, entry)) {
        return Error();
    }
    // A fresh cached count is used as is; without one the site is queried and the result stored.
    int pages = entry.fresh.value_or(0);
    if (!entry.fresh) {
        pages = counter_(SiteUrlPagesQuery(host));
        if (pages == -1) {
            Log("Ошибка в ответе поисковика (GBL), ссылка пропущена...");
            return Error();
        }
        if (StoreSiteIndex(dm, register_, host, entry, pages)) {
            return Error();
        }
    }
    // Example with MinSitePages 5: 6 indexed pages refuse only this page; 5 or fewer refuse the
    // whole site.
    if (pages > dm.settings.MinSitePages.load()) {
        Log("Отказать:\t" + page);
        SendRefusal(run_, placement.id, {DecisionReason::NotIndexed, std::nullopt});
        return StepOutcome::Finished;
    }
    RefuseSite(placement, host);
    return StepOutcome::Finished;
}

// The site is out of the index: every placement on it (of any account, the
// current one among them) is refused, then the site is blacklisted once.
void SingleThreadSteps::RefuseSite(const SinglePlacement& placement, const std::string& host) {
    Tdm& dm = run_.dm;
    Log("GBL:\t" + host);
    if (!siteRows_) {
        siteRows_ = dm.NewDataset();
    }
    siteRows_->SetSql("Select id, page_uri, site_url from seolink where site_id = :site_id");
    siteRows_->SetText("site_id", placement.siteId);
    // If the select fails, no placement is refused, but the host is still blacklisted.
    if (!dm.QueryCloseOpen(siteRows_, "")) {
        for (siteRows_->First(); !siteRows_->Eof(); siteRows_->Next()) {
            // The id is compared as text with placement.id to pick the reason of the current
            // placement.
            const std::string id = std::to_string(siteRows_->AsInt64("ID"));
            Log("Отказать:\t" + host + siteRows_->AsText("PAGE_URI"));
            SendRefusal(run_, id,
                        {id == placement.id ? DecisionReason::SiteOutOfIndex
                                            : DecisionReason::BlacklistedSite,
                         std::nullopt});
        }
    }
    SendBlacklist(run_, host);
}

}  // namespace harvolen
