/*
 * Keeps the table of the user's own sites: it reads rows into OwnSiteRow values, adds a site with
 * its measured index count and citation index, edits and deletes rows, and imports many addresses
 * at once. An import takes its addresses from a text file or from the URL column of the SEO or
 * webmaster list, drops those already stored, and calls AddOwnSite for each of the rest, checking
 * for a stop between addresses. Failures inside the import commands are thrown as CommandError and
 * shown as a message at the command's entry point. OwnSitesStopRequested and OwnSitesPause give
 * the walks over sites their stop checks and pauses, during which the window keeps being served.
 */
#include "sites/OwnSites.h"

#include "analysis/EngineCounters.h"
#include "analysis/PageAnalysis.h"
#include "app/CommandSupport.h"
#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "base/Encoding.h"
#include "base/UserInterface.h"
#include "db/Dataset.h"
#include "exchange/HttpTransport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace harvolen {
namespace {

// The insert stores both measurements when the row is created. The update touches only url, wave
// and ip, so the measurements stay.
const char* kInsert =
    "insert into sites (url, wave, ip, indexcurrent, ticcurrent) values (:url, :wave, :ip, "
    ":indexcurrent, :ticcurrent);";
const char* kUpdate = "update sites set url = :url, wave = :wave, ip = :ip where (id = :id);";
const char* kListUnreadable = "Не удалось прочитать список сайтов";

std::string_view WithoutPrefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) {
        text.remove_prefix(prefix.size());
    }
    return text;
}

// Letter case folded in the code page the addresses are stored in, so that
// Cyrillic hosts sort without regard to case as Latin ones do.
std::string CaseFolded(std::string_view utf8) {
    // Converting to CP1251 gives one byte per letter, so Cyrillic letters can be folded by simple
    // byte arithmetic.
    std::string bytes = Utf8ToCp1251(utf8);
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // In CP1251, 0xC0 to 0xDF are the capital Cyrillic letters and sit 32 below their small
        // forms, as ASCII capitals do. The folded bytes serve only as a sort key.
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) {
            c = static_cast<char>(b + 32);
        } else if (b == 0xA8) {  // Ё
            c = static_cast<char>(0xB8);
        }
    }
    return bytes;
}

// The URL field of every row of an exchange list, read afresh with the
// list's own select text; a failed select ends the command.
std::vector<std::string> ExchangeUrls(Tdm& dm, DatasetId list) {
    auto rows = dm.NewDataset(std::string(MainDatasets::InitialSql(list)));
    // QueryCloseOpen reports failure by returning true.
    if (dm.QueryCloseOpen(rows, "")) {
        throw CommandError("Не удалось прочитать список " + std::string(MainDatasets::Name(list)));
    }
    std::vector<std::string> urls;
    const int column = rows->FieldIndex("URL");
    // When the list has no URL column, the result is an empty list rather than an error.
    for (size_t r = 0; column >= 0 && r < rows->RecordCount(); ++r) {
        urls.push_back(rows->FieldAt(r, static_cast<size_t>(column)).AsText());
    }
    return urls;
}

// Steps shared by the three imports once the addresses are known: the list
// shown afresh, the addresses already stored left out, the rest added one by
// one with queue number 999 while the log page is shown.
bool ImportAddresses(Tdm& dm, std::vector<std::string> addresses, const OwnSitesOptions& options) {
    // The citation table is loaded and its messages logged before the list is read.
    const CitationTable table = LoadOwnSitesCitationTable(dm, options.citationTablePath);
    dm.ui.ShowList(ListId::MySites);
    // The stored sites are read only after the list is shown again, so addresses stored before
    // this import are left out.
    const std::optional<std::vector<OwnSiteRow>> stored = ReadOwnSites(dm);
    if (!stored) {
        // Without the stored sites every address would be added a second time.
        throw CommandError(kListUnreadable);
    }
    addresses = AddressesNotStored(std::move(addresses), *stored);
    dm.ui.ShowPage(Page::Logs);
    bool stopped = false;
    for (const std::string& address : addresses) {
        if (OwnSitesStopRequested(dm, options)) {
            stopped = true;
            break;
        }
        // The result of AddOwnSite is not checked. A site that fails to store does not end the
        // import, and an abort inside it is caught by the stop check on the next pass.
        AddOwnSite(dm, table, address, kImportedWave);
    }
    dm.ui.ShowList(ListId::MySites);
    if (stopped || dm.http->Aborted()) {
        return false;  // the sites added so far stay, without a closing line
    }
    dm.ui.LogMessage("Обработка завершена в " + SystemDateTimeText(dm.pacing.Now()), false);
    return true;
}

bool ImportFromExchangeList(Tdm& dm, ListId list, DatasetId dataset,
                            const OwnSitesOptions& options) {
    try {
        dm.ui.ShowList(list);
        // Hosts are taken from the list's URLs and made distinct before the stored ones are left
        // out.
        return ImportAddresses(dm, DistinctHosts(ExchangeUrls(dm, dataset)), options);
    } catch (const CommandError& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
}

}  // namespace

std::string SiteIndexHost(std::string_view url) {
    return std::string(WithoutPrefix(WithoutPrefix(url, "http://"), "www."));
}

std::string SiteCitationAddress(std::string_view url) {
    return std::string(WithoutPrefix(url, "http://"));
}

std::optional<OwnSiteRow> SiteRowAt(const Dataset* sites, size_t row) {
    if (!sites || !sites->IsOpen() || row >= sites->RecordCount()) {
        return std::nullopt;
    }
    const auto field = [&](const char* name) -> const Value& {
        return sites->FieldAt(row, static_cast<size_t>(sites->FieldIndex(name)));
    };
    // All six columns are checked before any is read, so the field lookup never receives an index
    // of -1.
    for (const char* name : {"ID", "URL", "WAVE", "IP", "TICCURRENT", "INDEXCURRENT"}) {
        if (sites->FieldIndex(name) < 0) {
            return std::nullopt;
        }
    }
    OwnSiteRow site;
    site.id = field("ID").AsInt64();
    site.url = field("URL").AsText();
    site.wave = field("WAVE").AsInt();
    site.ip = field("IP").AsText();
    site.ticCurrent = field("TICCURRENT").AsInt64();
    site.indexCurrent = field("INDEXCURRENT").AsInt64();
    return site;
}

std::optional<OwnSiteRow> CurrentSiteRow(const Dataset* sites) {
    // The dataset's RecNo is used as the row index. A value outside the rows gives nullopt.
    return sites ? SiteRowAt(sites, sites->RecNo()) : std::nullopt;
}

std::optional<std::vector<OwnSiteRow>> ReadOwnSites(Tdm& dm) {
    // Each call opens a new dataset with the list's own select text, so the rows do not depend on
    // the shown list.
    auto sites = dm.NewDataset(std::string(MainDatasets::InitialSql(DatasetId::IBQSite)));
    if (dm.QueryCloseOpen(sites, "")) {
        return std::nullopt;
    }
    std::vector<OwnSiteRow> rows;
    for (size_t r = 0; r < sites->RecordCount(); ++r) {
        // A row is left out only when SiteRowAt refuses it. A missing column refuses every row,
        // which gives an empty list rather than nullopt.
        if (auto row = SiteRowAt(sites.get(), r)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::optional<OwnSiteRow> ReadOwnSite(Tdm& dm, int64_t id) {
    auto sites = dm.NewDataset(std::string(MainDatasets::InitialSql(DatasetId::IBQSite)) +
                               " where id = " + std::to_string(id));
    if (dm.QueryCloseOpen(sites, "")) {
        return std::nullopt;
    }
    // Only the first matching row is read; no row gives nullopt.
    return SiteRowAt(sites.get(), 0);
}

CitationTable LoadOwnSitesCitationTable(Tdm& dm, const std::string& path) {
    std::vector<std::string> messages;
    // LoadCitationTable collects its messages, and each one is logged as a normal line rather than
    // an error.
    CitationTable table = LoadCitationTable(path, messages);
    for (const std::string& line : messages) {
        dm.ui.LogMessage(line, false);
    }
    return table;
}

// The IP is resolved first, then the index count is taken from Mail.ru and the citation index is
// requested. An abort after either request returns false without storing the row. True only when
// the insert was committed.
bool AddOwnSite(Tdm& dm, const CitationTable& table, const std::string& address, int wave) {
    auto insert = dm.NewStatement(kInsert);
    insert->SetText("url", address);
    insert->SetInt("wave", wave);
    insert->SetText("ip", ResolveIp(address));

    // A request given up on (a stop) gives -1, which is no measurement: such
    // a site is neither logged with it nor stored.
    const std::string host = SiteIndexHost(address);
    const int count = MailRuCount(*dm.http, SitePagesQuery(host));
    if (dm.http->Aborted()) {
        return false;
    }
    insert->SetInt("indexcurrent", count);
    dm.ui.LogMessage(host + "\tв индексе\t" + std::to_string(count), false);

    const std::string site = SiteCitationAddress(address);
    const int tic = CitationIndex(*dm.http, table, site);
    if (dm.http->Aborted()) {
        return false;
    }
    insert->SetInt("ticcurrent", tic);
    dm.ui.LogMessage(site + "\tтиц\t" + std::to_string(tic), false);
    return !dm.QueryCloseExecCommit(insert, "");
}

bool OwnSiteAdd(Tdm& dm, const OwnSitesOptions& options) {
    bool stored = false;
    // A cancelled dialog stores nothing; the list is still shown again and the result is false.
    if (const std::optional<SiteInput> input = dm.ui.EditSite(SiteInput{})) {
        const CitationTable table = LoadOwnSitesCitationTable(dm, options.citationTablePath);
        stored = AddOwnSite(dm, table, input->url, input->wave);
    }
    dm.ui.ShowList(ListId::MySites);
    return stored;
}

bool OwnSiteEdit(Tdm& dm, const std::optional<OwnSiteRow>& focused) {
    // Only a failed update gives false. No focused row or a cancelled dialog count as success.
    bool failed = false;
    if (focused) {
        const std::optional<SiteInput> input =
            dm.ui.EditSite(SiteInput{focused->url, focused->wave, focused->ip});
        if (input) {
            auto update = dm.NewStatement(kUpdate);
            update->SetText("url", input->url);
            update->SetInt("wave", input->wave);
            update->SetText("ip", input->ip);
            update->SetInt("id", focused->id);
            failed = dm.QueryCloseExecCommit(update, "");
        }
    }
    dm.ui.ShowList(ListId::MySites);
    return !failed;
}

void OwnSiteDelete(Tdm& dm, const std::optional<OwnSiteRow>& focused) {
    // With no focused row or a "no" answer, nothing changes and the list is not shown again.
    if (!focused || !dm.ui.AskYesNo("Удалить учётную запись?")) {
        return;
    }
    RunStatement(dm, "Delete from SITES where id=" + std::to_string(focused->id));
    dm.ui.ShowList(ListId::MySites);
}

std::optional<std::vector<std::string>> ReadSiteLines(const std::string& path) {
    std::error_code ec;
    // A directory gives nullopt, the same as a file that cannot be opened.
    if (std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // The file is read as raw bytes, and bad() afterwards catches a read error.
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // Lines end at CRLF, LF or a lone CR, and each is converted from CP1251 to UTF-8.
    // "a\r\nb\rc\n" gives "a", "b", "c". A final line ending adds no empty line, but "a\n\nb"
    // keeps an empty middle line.
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(Cp1251ToUtf8(std::string_view(text).substr(start)));
            break;
        }
        lines.push_back(Cp1251ToUtf8(std::string_view(text).substr(start, end - start)));
        // Only the exact pair CR then LF counts as one ending. "a\n\r" ends at LF and then at CR,
        // which gives "a" and then an empty line.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::vector<std::string> DistinctHosts(const std::vector<std::string>& urls) {
    std::vector<std::pair<std::string, std::string>> keyed;  // folded, host
    for (const std::string& url : urls) {
        std::string host = HostOfUrl(url);
        keyed.emplace_back(CaseFolded(host), std::move(host));
    }
    // The stable sort orders hosts by the folded key and keeps input order among equal keys. A
    // host is dropped only when the next one has exactly the same text. For example, ["b.ru",
    // "A.ru", "a.ru", "b.ru"] sorts to A.ru, a.ru, b.ru, b.ru and yields ["A.ru", "a.ru", "b.ru"].
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> hosts;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i + 1 < keyed.size() && keyed[i].second == keyed[i + 1].second) {
            continue;  // the last of a run of equal neighbours stays
        }
        hosts.push_back(std::move(keyed[i].second));
    }
    return hosts;
}

std::vector<std::string> AddressesNotStored(std::vector<std::string> addresses,
                                            const std::vector<OwnSiteRow>& sites) {
    // Each stored URL removes at most one exactly equal address, so ["a", "a", "b"] with "a"
    // stored leaves ["a", "b"].
    for (const OwnSiteRow& site : sites) {
        const auto same = std::find(addresses.begin(), addresses.end(), site.url);
        if (same != addresses.end()) {
            addresses.erase(same);
        }
    }
    return addresses;
}

bool LoadOwnSitesFromFile(Tdm& dm, const OwnSitesOptions& options) {
    const std::optional<std::string> path = dm.ui.ChooseOpenFile();
    if (!path) {
        // Cancelling the file choice is not a failure: nothing is imported and the result is true.
        return true;
    }
    try {
        std::optional<std::vector<std::string>> lines = ReadSiteLines(*path);
        if (!lines) {
            throw CommandError("Не удалось прочитать файл " + *path);
        }
        return ImportAddresses(dm, std::move(*lines), options);
    } catch (const CommandError& e) {
        dm.ui.ShowMessage(e.what());
        return false;
    }
}

bool LoadOwnSitesFromSeo(Tdm& dm, const OwnSitesOptions& options) {
    return ImportFromExchangeList(dm, ListId::SeoUrls, DatasetId::IBQSEOUrl, options);
}

bool LoadOwnSitesFromWm(Tdm& dm, const OwnSitesOptions& options) {
    return ImportFromExchangeList(dm, ListId::WebMaster, DatasetId::IBQWM, options);
}

bool OwnSitesStopRequested(Tdm& dm, const OwnSitesOptions& options) {
    // An empty stop callback is treated as no stop request. An aborted transport counts as a stop
    // either way.
    return (options.stopRequested && options.stopRequested()) || dm.http->Aborted();
}

bool OwnSitesPause(Tdm& dm, long long ms, const OwnSitesOptions& options) {
    // Slices as short as the network waits', so the window stays served.
    constexpr long long kSliceMs = 60;
    // The pause is split into slices, with a stop check before each slice and window events served
    // after it. 150 ms runs as 60, 60 and 30. A pause of zero or less does not sleep and only
    // makes the final check.
    for (long long left = ms; left > 0; left -= kSliceMs) {
        if (OwnSitesStopRequested(dm, options)) {
            return false;
        }
        dm.pacing.SleepMs(std::min(left, kSliceMs));
        dm.ui.ProcessEvents();
    }
    // A stop that arrives during the last slice still makes the result false.
    return !OwnSitesStopRequested(dm, options);
}

}  // namespace harvolen
