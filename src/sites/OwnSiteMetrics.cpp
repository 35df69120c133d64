#include "sites/OwnSiteMetrics.h"

#include "analysis/EngineCounters.h"
#include "app/CommandSupport.h"
#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "exchange/HttpTransport.h"

namespace harvolen {
namespace {

// One of the two measurements: its statement and parameters, the site key it
// asks with, its pause, its log texts and the stored value it replaces.
struct Metric {
    const char* update;
    const char* currentParam;
    const char* oldParam;
    std::string (*key)(std::string_view url);
    long long pauseMs;
    const char* failure;
    const char* word;
    int64_t OwnSiteRow::*current;
};

bool WalkSites(Tdm& dm, const Metric& metric, const std::function<int(const std::string&)>& measure,
               const OwnSitesOptions& options) {
    // The rows as they stand now, copied: the window stays served during the
    // pauses, and a reload of the list meanwhile must not move the walk.
    const std::optional<std::vector<OwnSiteRow>> sites = ReadOwnSites(dm);
    if (!sites) {
        dm.ui.ShowMessage("Не удалось прочитать список сайтов");
        return false;
    }
    auto update = dm.NewStatement(metric.update);
    bool stopped = false;
    for (const OwnSiteRow& site : *sites) {
        const std::string key = metric.key(site.url);
        if (!OwnSitesPause(dm, metric.pauseMs, options)) {
            stopped = true;
            break;
        }
        const int value = measure(key);
        if (dm.http->Aborted()) {
            stopped = true;  // a request given up on measured nothing
            break;
        }
        if (value < 0) {
            dm.ui.LogMessage(metric.failure + key, false);
            continue;
        }
        dm.ui.LogMessage(key + "\t" + metric.word + "\t" + std::to_string(value), false);
        if (!update) {
            // A failed update has destroyed the statement; the next site gets a
            // new one, so one bad row does not end the walk.
            update = dm.NewStatement(metric.update);
        }
        update->SetInt(metric.currentParam, value);
        update->SetInt(metric.oldParam, site.*metric.current);
        update->SetInt("id", site.id);
        dm.QueryCloseExecCommit(update, "");
    }
    update.reset();
    if (!stopped) {
        dm.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm.pacing.Now()), false);
    }
    dm.ui.ShowList(ListId::MySites);
    return !stopped;
}

}  // namespace

bool CheckOwnSitesIndex(Tdm& dm, SearchEngine engine, const OwnSitesOptions& options) {
    static const Metric kIndex{
        "update sites set indexcurrent = :indexcurrent, indexold = :indexold where (id = :id);",
        "indexcurrent",
        "indexold",
        SiteIndexHost,
        0,
        "Не удалось проверить индексируемость сайта: ",
        "в индексе",
        &OwnSiteRow::indexCurrent,
    };
    Metric metric = kIndex;
    metric.pauseMs = static_cast<long long>(dm.settings.MinDelay) + 1500;
    const SearchCounter counter = MakeSearchCounter(*dm.http, engine);
    return WalkSites(
        dm, metric, [&](const std::string& host) { return counter(SitePagesQuery(host)); },
        options);
}

bool CheckOwnSitesCitation(Tdm& dm, const OwnSitesOptions& options) {
    static const Metric kCitation{
        "update sites set ticcurrent = :ticcurrent, ticold = :ticold where (id = :id);",
        "ticcurrent",
        "ticold",
        SiteCitationAddress,
        100,
        "Не удалось проверить ТИЦ сайта: ",
        "тиц",
        &OwnSiteRow::ticCurrent,
    };
    const CitationTable table = LoadOwnSitesCitationTable(dm, options.citationTablePath);
    return WalkSites(
        dm, kCitation,
        [&](const std::string& site) { return CitationIndex(*dm.http, table, site); }, options);
}

}  // namespace harvolen
