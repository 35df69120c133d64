#include "linkcontrol/TPageChecker.h"

#include "app/Tdm.h"
#include "base/Encoding.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/CheckTimes.h"
#include "linkcontrol/PageVerdict.h"

#include <iostream>
#include <optional>

namespace harvolen {

struct TPageChecker::Placement {
    std::string siteUrl;
    std::string pageId;
    std::string pageUri;
    std::string txt;
    std::optional<int64_t> urlId;
    std::string status;
};

TPageChecker::TPageChecker(Tdm& dm, int64_t accountId)
    : dm_(dm), accountId_(accountId), history_(dm) {}

TPageChecker::~TPageChecker() = default;

TPageChecker* TPageChecker::Launch(Tdm& dm, int64_t accountId) {
    auto checker = std::make_unique<TPageChecker>(dm, accountId);
    TPageChecker* raw = checker.get();
    raw->SetPriority(Priority::BelowNormal);
    dm.ThreadList->Add(raw);
    try {
        return dm.Workers.Launch(std::move(checker));
    } catch (...) {
        dm.ThreadList->Remove(raw);
        throw;
    }
}

void TPageChecker::Execute() {
    placements_ = dm_.NewDataset();
    optimizerUrl_ = dm_.NewDataset();
    statement_ = dm_.NewStatement();
    try {
        CheckPage();
    } catch (const std::exception& e) {
        // A worker must not take the program down; the row stays in 9 and
        // comes back to 1 later.
        std::cerr << "TPageChecker: " << e.what() << std::endl;
    }
    // Every way out of the body leaves the list and releases the objects.
    dm_.ThreadList->Remove(this);
    placements_.reset();
    optimizerUrl_.reset();
    statement_.reset();
    history_.Release();
}

void TPageChecker::Log(const std::string& line) const {
    if (dm_.logSink) {
        dm_.logSink(line, false);
    }
}

bool TPageChecker::SetPageStatus(const Placement& placement, int status) {
    return dm_.QueryCloseExecCommit(statement_,
                                    "Update seolink set id_status=" + std::to_string(status) +
                                        ", date_set_status=current_timestamp where "
                                        "page_id = " +
                                        placement.pageId);
}

// Taking a row and marking its page 9 is one step among the checkers, so two
// of them never take the same page. False when nothing was taken.
bool TPageChecker::Pick(Placement& placement) {
    std::lock_guard lock(*dm_.PickLock);
    if (dm_.QueryCloseOpen(placements_,
                           "Select first 1 site_url, page_id, page_uri, txt, url_id, status from "
                           "seolink where id_status=1 and account_id = " +
                               std::to_string(accountId_))) {
        return false;
    }
    if (placements_->IsEmpty()) {
        return false;
    }
    const Dataset& row = *placements_;
    placement.siteUrl = row.AsText("SITE_URL");
    placement.pageId = std::to_string(row.AsInt64("PAGE_ID"));
    placement.pageUri = row.AsText("PAGE_URI");
    placement.txt = row.AsText("TXT");
    if (!row.Field("URL_ID").IsNull()) {
        placement.urlId = row.AsInt64("URL_ID");
    }
    placement.status = row.AsText("STATUS");
    return !SetPageStatus(placement, 9);
}

void TPageChecker::CheckPage() {
    Placement placement;
    if (!Pick(placement)) {
        return;
    }
    const std::string address = PageAddressOf(placement.siteUrl, placement.pageUri);
    std::string page;
    try {
        page = AsciiLower(dm_.http->SearchGet("", address));
    } catch (const ProxyPortError&) {
        // Not the page's fault: it is left in 9 without a verdict and comes
        // back to 1 later, rather than being counted as silent.
        Log("Неверные настройки прокси-сервера!");
        return;
    }

    const PageLimits limits = PageLimits::From(dm_.settings);
    PageVerdict verdict = JudgePageContent(page, address, limits);
    if (verdict.outcome == PageOutcome::NoResponse) {
        Silent(placement, address);
        return;
    }
    std::optional<std::string> url;
    // The optimizer URL is looked up only for a test that needs it: the
    // cloaking test of an "OK" placement, or the optional nofollow test.
    if (verdict.outcome == PageOutcome::Passed && placement.urlId &&
        (placement.status == "OK" || limits.checkNofollow)) {
        if (dm_.QueryCloseOpen(optimizerUrl_, "select first 1 url from seourl where id=" +
                                                  std::to_string(*placement.urlId))) {
            return;
        }
        if (!optimizerUrl_->IsEmpty()) {
            url = optimizerUrl_->AsText("URL");
        }
        JudgeLinkPresence(verdict, page, address, placement.status, url, placement.txt);
    }
    JudgeLinkQuality(verdict, page, address, limits, url);
    if (!verdict.Refused()) {
        if (SetPageStatus(placement, 2)) {
            return;
        }
    } else if (history_.Decide([&] { return SetPageStatus(placement, -9); }, DecidedRows::Page,
                               placement.pageId, DecisionOf(verdict))) {
        return;
    }
    Log(verdict.logLine);
}

// The page gave nothing: silent for the first time, again within the grace
// period, or for longer than it. The register is keyed by the page.
void TPageChecker::Silent(const Placement& placement, const std::string& pageAddress) {
    if (dm_.QueryCloseOpen(placements_,
                           "Select CHECKDATE from PAGESNORESP where id=" + placement.pageId)) {
        return;
    }
    if (placements_->IsEmpty()) {
        if (SetPageStatus(placement, -2) ||
            dm_.QueryCloseExecCommit(
                statement_, "insert into PAGESNORESP (id) values (" + placement.pageId + ");")) {
            return;
        }
        Log("Страница не отвечает:\t" + pageAddress);
        return;
    }
    const Timestamp firstSilence = placements_->Field("CHECKDATE").AsTimestamp();
    const Timestamp graceStart =
        LocalTimestamp(dm_.pacing.Now() - Days(dm_.settings.MaxNoResponce.load()));
    if (firstSilence < graceStart) {
        if (dm_.QueryCloseExecCommit(statement_,
                                     "Delete from PAGESNORESP where id=" + placement.pageId) ||
            history_.Decide([&] { return SetPageStatus(placement, -9); }, DecidedRows::Page,
                            placement.pageId, {DecisionReason::SilentTooLong, std::nullopt})) {
            return;
        }
        Log("Страница не отвечает слишком долго:\t" + pageAddress);
        return;
    }
    if (SetPageStatus(placement, -2)) {
        return;
    }
    Log("Страница не отвечает (повторная проверка):\t" + pageAddress);
}

}  // namespace harvolen
