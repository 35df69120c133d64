#pragma once

#include "analysis/CitationIndex.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

class Dataset;
class Tdm;

// One row of the own-sites list (SITES) as the commands use it. An empty
// metric reads as 0, which is what a measurement moves into the previous
// column.
struct OwnSiteRow {
    int64_t id = 0;
    std::string url;
    int wave = 0;
    std::string ip;
    int64_t ticCurrent = 0;
    int64_t indexCurrent = 0;
};

// What the long own-sites commands are given besides the data module.
struct OwnSitesOptions {
    // The user's citation table; the built-in one serves when the file is
    // missing or rejected.
    std::string citationTablePath = CitationDigestsPath();
    // Asked between sites and during the pauses: true ends the command once
    // the site in hand is finished (the window asks it when it is closed).
    // The transport's abort check is asked as well.
    std::function<bool()> stopRequested;
};

// The queue number every imported site gets: above the dialog's maximum of
// 100, so imported sites stand apart from those added by hand.
inline constexpr int kImportedWave = 999;

// The host the search engines are asked about: a leading "http://" and then
// a leading "www." removed.
std::string SiteIndexHost(std::string_view url);
// The address the citation counter is asked about: a leading "http://"
// removed, a "www." kept.
std::string SiteCitationAddress(std::string_view url);

// The row at a position of a SITES dataset; nullopt when the dataset is
// missing or closed or has no such row.
std::optional<OwnSiteRow> SiteRowAt(const Dataset* sites, size_t row);
// The dataset's current row.
std::optional<OwnSiteRow> CurrentSiteRow(const Dataset* sites);
// Every stored site in list order, read afresh; nullopt when the select
// failed (the helpers have logged it).
std::optional<std::vector<OwnSiteRow>> ReadOwnSites(Tdm& dm);
// The stored site with this id; nullopt when there is none.
std::optional<OwnSiteRow> ReadOwnSite(Tdm& dm, int64_t id);

// The citation table of one own-sites command: cy_digests.txt at path when it
// reads cleanly, else the built-in table. What the loader reports is logged.
CitationTable LoadOwnSitesCitationTable(Tdm& dm, const std::string& path);

// Inserts one site and measures it: its IP (of the address as given), its
// indexed pages by Mail.ru and its citation index, both logged, -1 stored for
// a failed measurement. A site whose measurement a stop request cut short is
// not stored. True when the row was written.
bool AddOwnSite(Tdm& dm, const CitationTable& table, const std::string& address, int wave);

// "Добавить сайт": the site dialog, then AddOwnSite with its address and queue
// number (the IP field is not read: the address is always resolved). True
// when a site was stored.
bool OwnSiteAdd(Tdm& dm, const OwnSitesOptions& options);
// "Редактировать сайт": the dialog filled with the focused row; OK writes
// address, queue number and IP as typed, the metrics stay. Without a focused
// row nothing is opened or written. False only when the update failed.
bool OwnSiteEdit(Tdm& dm, const std::optional<OwnSiteRow>& focused);
// "Удалить сайт": asks, then deletes the focused row. Without a focused row
// nothing is asked.
void OwnSiteDelete(Tdm& dm, const std::optional<OwnSiteRow>& focused);

// The lines of an import file: single-byte Windows-1251 text split at CR LF,
// LF or CR, each line as it stands (blank lines included); a final line break
// ends the last line and starts no new one. nullopt when the file cannot be
// read.
std::optional<std::vector<std::string>> ReadSiteLines(const std::string& path);
// The hosts of exchange addresses (HostOfUrl), sorted without regard to
// letter case, each exact repetition kept once.
std::vector<std::string> DistinctHosts(const std::vector<std::string>& urls);
// The addresses left once, for each stored site in list order, the first
// address exactly equal to its url has been taken out.
std::vector<std::string> AddressesNotStored(std::vector<std::string> addresses,
                                            const std::vector<OwnSiteRow>& sites);

// The three imports: "Загрузить из файла", "Загрузить из SEO" and "Загрузить
// из WM". Each adds the addresses not yet stored with queue number 999 and
// shows the own-sites list. False when the command ended by an error (its
// text has been shown) or was stopped; a cancelled file choice is neither.
bool LoadOwnSitesFromFile(Tdm& dm, const OwnSitesOptions& options);
bool LoadOwnSitesFromSeo(Tdm& dm, const OwnSitesOptions& options);
bool LoadOwnSitesFromWm(Tdm& dm, const OwnSitesOptions& options);

// True when the command is to end after the site in hand: the options'
// stop request or the transport's abort check.
bool OwnSitesStopRequested(Tdm& dm, const OwnSitesOptions& options);
// Waits ms in slices, serving the window between them, and ends the wait
// early on a stop request; false when it ended so.
bool OwnSitesPause(Tdm& dm, long long ms, const OwnSitesOptions& options);

}  // namespace harvolen
