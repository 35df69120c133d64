#include "linkcontrol/TIndexChecker.h"

#include "analysis/PageAnalysis.h"
#include "app/Tdm.h"
#include "base/Encoding.h"
#include "exchange/HttpTransport.h"
#include "exchange/XmlRpc.h"
#include "linkcontrol/CheckTimes.h"
#include "linkcontrol/RunState.h"
#include "linkcontrol/SiteIndexCache.h"
#include "linkcontrol/TPageChecker.h"

#include <iostream>

namespace harvolen {

namespace {

constexpr auto kStuckAfter = std::chrono::minutes(4);

}  // namespace

std::string IndexHostOf(std::string_view siteUrl) {
    if (siteUrl.starts_with("http://")) {
        siteUrl.remove_prefix(7);
    }
    if (siteUrl.starts_with("www.")) {
        siteUrl.remove_prefix(4);
    }
    return std::string(siteUrl);
}

struct TIndexChecker::Row {
    std::string siteId;
    std::string siteUrl;
    std::string pageId;
    std::string pageUri;
    std::string urlId;
    Date placed;
    std::string txt;
    std::string host;
    std::string page;
};

TIndexChecker::TIndexChecker(Tdm& dm, int64_t accountId, SearchCounter counter)
    : dm_(dm), accountId_(accountId), counter_(std::move(counter)), history_(dm) {}

TIndexChecker::~TIndexChecker() = default;

TIndexChecker* TIndexChecker::Launch(Tdm& dm, int64_t accountId, SearchCounter counter) {
    auto checker = std::make_unique<TIndexChecker>(dm, accountId, std::move(counter));
    checker->SetPriority(Priority::AboveNormal);
    return dm.Workers.Launch(std::move(checker));
}

void TIndexChecker::Log(const std::string& line) const {
    if (dm_.logSink) {
        dm_.logSink(line, false);
    }
}

void TIndexChecker::Pause() {
    dm_.pacing.SleepMs(dm_.settings.MinDelay);
}

// A failed step destroys its object; the next step gets a fresh one.
void TIndexChecker::Restore() {
    if (!statement_) {
        statement_ = dm_.NewStatement();
    }
    if (!rows_) {
        rows_ = dm_.NewDataset();
    }
    if (!optimizerUrl_) {
        optimizerUrl_ = dm_.NewDataset();
    }
}

bool TIndexChecker::SetStatus(const std::string& where, int status) {
    return dm_.QueryCloseExecCommit(statement_,
                                    "Update seolink set id_status=" + std::to_string(status) +
                                        ", date_set_status=current_timestamp where " + where);
}

void TIndexChecker::Execute() {
    const std::string account = std::to_string(accountId_);
    Restore();
    SetStatus("id_status=-3 and account_id = " + account, 2);
    Restore();
    SetStatus("id_status in (-2,9) and account_id = " + account, 1);

    bool more = true;
    while (more && !TerminateRequested() && !StopRequested) {
        Restore();
        try {
            more = Cycle();
        } catch (const std::exception& e) {
            // A worker must not take the program down; the row keeps its
            // state and comes up again in a later cycle.
            std::cerr << "TIndexChecker: " << e.what() << std::endl;
            Pause();
        }
    }
    statement_.reset();
    rows_.reset();
    optimizerUrl_.reset();
    history_.Release();
    Log("Поток проверки Индексации завершен.");
}

// One step of the pass; false when the account has nothing left in 1, 2 or 9.
bool TIndexChecker::Cycle() {
    const std::string account = std::to_string(accountId_);
    if (dm_.QueryCloseOpen(rows_,
                           "Select first 1 site_id, site_url, page_id, page_uri, status, url_id, "
                           "DATE_PLACED, TXT from seolink where id_status=2 and account_id = " +
                               account)) {
        return true;
    }
    if (!rows_->IsEmpty()) {
        CheckRow();
        return true;
    }
    // In dialect 3, 1/24/30 is integer arithmetic and equals 0: every row in
    // 9 set before now qualifies; the four minutes are judged below.
    if (dm_.QueryCloseOpen(rows_,
                           "Select first 1 id, id_status, date_set_status from seolink where "
                           "(id_status in (1,2) or (id_status=9 and "
                           "date_set_status<current_timestamp-1/24/30)) and account_id = " +
                               account)) {
        return true;
    }
    if (rows_->IsEmpty()) {
        // A page checker still at work holds a row marked 9 this very
        // moment, which the select does not count yet; its verdict puts the
        // row in 2 after the pass would have ended. The pass waits for it.
        if (dm_.ThreadList->Count() > 0) {
            Pause();
            return true;
        }
        return false;
    }
    if (rows_->AsInt("ID_STATUS") == 9 && rows_->Field("DATE_SET_STATUS").AsTimestamp() <
                                              LocalTimestamp(dm_.pacing.Now() - kStuckAfter)) {
        const std::string id = std::to_string(rows_->AsInt64("ID"));
        Log("Возвращена на проверку ссылка id=" + id);
        if (SetStatus("id = " + id, 1)) {
            return true;
        }
    }
    if (dm_.ThreadList->Count() < kMaxPageCheckers) {
        TPageChecker::Launch(dm_, accountId_);
    }
    Pause();
    return true;
}

void TIndexChecker::EngineFailed(const Row& row, const std::string& line) {
    Log(line);
    ++SearchErrorCount;
    SetStatus("page_id = " + row.pageId, -3);
    Pause();
}

void TIndexChecker::CheckRow() {
    Row row;
    const Dataset& found = *rows_;
    row.siteId = std::to_string(found.AsInt64("SITE_ID"));
    row.siteUrl = found.AsText("SITE_URL");
    row.pageId = std::to_string(found.AsInt64("PAGE_ID"));
    row.pageUri = found.AsText("PAGE_URI");
    row.urlId = std::to_string(found.AsInt64("URL_ID"));
    row.placed = found.Field("DATE_PLACED").AsDate();
    row.txt = found.AsText("TXT");
    row.host = IndexHostOf(row.siteUrl);
    row.page = row.host + row.pageUri;

    // DATE_PLACED is a calendar date, so the age is counted in calendar days.
    const bool old =
        LocalDate(dm_.pacing.Now() - Days(dm_.settings.MaxDelayIndex.load())) > row.placed;
    const std::string query =
        old ? PageAnchorQuery(row.page, AnchorOfText(row.txt)) : PagePresentQuery(row.page);
    const int count = counter_(query);

    if (old) {
        if (count <= 0) {
            Log("Нашей ссылки нет в индексе на странице\t" + row.page);
        } else if (!SavedCopyTest(row)) {
            return;
        }
    }
    if (count == -1) {
        EngineFailed(row, "Ошибка в ответе поисковика (ссылка), пропущена ссылка\t" + query);
        return;
    }
    SearchErrorCount = 0;
    if (count > 0) {
        Log("Одобрить:\t" + row.page);
        if (history_.Decide([&] { return SetStatus("page_id = " + row.pageId, 3); },
                            DecidedRows::Page, row.pageId,
                            {DecisionReason::Passed, std::nullopt})) {
            return;
        }
        Pause();
        return;
    }
    CountSite(row);
}

// The engine's saved copy should carry our link as the live page does; a
// copy without it is reported with the whole copy, and the verdict stands.
// False when the database step failed.
bool TIndexChecker::SavedCopyTest(const Row& row) {
    if (dm_.QueryCloseOpen(optimizerUrl_, "select first 1 url from seourl where id=" + row.urlId)) {
        return false;
    }
    std::string copy;
    try {
        copy = AsciiLower(
            dm_.http->SearchGet(row.siteUrl + row.pageUri, CachedCopyBase(dm_.settings.hosts)));
    } catch (const ProxyPortError&) {
        return true;  // no copy: no test
    }
    if (copy.empty() || optimizerUrl_->IsEmpty()) {
        return true;
    }
    const std::string url = optimizerUrl_->AsText("URL");
    if (!LinkOnPage(copy, url, row.txt)) {
        Log("Обнаружен КЛОАКИНГ\t" + row.page + "\t" + url);
        Log(DecodePageLines(copy));
    }
    return true;
}

void TIndexChecker::CountSite(const Row& row) {
    SiteIndexEntry entry;
    if (LookUpSiteIndex(dm_, rows_, row.host, entry)) {
        return;
    }
    int pages = entry.fresh.value_or(0);
    if (!entry.fresh) {
        Pause();
        const std::string query = SitePagesQuery(row.host);
        pages = counter_(query);
        if (pages == -1) {
            EngineFailed(row, "Ошибка в ответе поисковика (GBL), пропущена ссылка\t" + query);
            return;
        }
        if (StoreSiteIndex(dm_, statement_, row.host, entry, pages)) {
            return;
        }
    }

    if (pages > dm_.settings.MinSitePages.load()) {
        Log("Отказать:\t" + row.page);
        if (history_.Decide([&] { return SetStatus("page_id = " + row.pageId, -9); },
                            DecidedRows::Page, row.pageId,
                            {DecisionReason::NotIndexed, std::nullopt})) {
            return;
        }
    } else {
        Log("GBL:\t" + row.host);
        if (history_.DecideSite([&] { return SetStatus("site_id = " + row.siteId, -9); },
                                row.siteId, row.pageId)) {
            return;
        }
        GblList.Add("http://" + row.host);
    }
    Pause();
}

}  // namespace harvolen
