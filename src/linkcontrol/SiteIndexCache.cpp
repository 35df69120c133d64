/*
 * Keeps each host's count of indexed pages in the SITEINDEX table so that a count younger than a
 * day can be reused. LookUpSiteIndex fills an entry with the row's id and, only when the row is
 * fresh, its count. StoreSiteIndex then updates that id's row, or inserts one for a host with no
 * row. Both create their database object on first use and return true on failure.
 */
#include "linkcontrol/SiteIndexCache.h"

#include "app/Tdm.h"
#include "linkcontrol/CheckTimes.h"

namespace harvolen {

bool LookUpSiteIndex(Tdm& dm, std::unique_ptr<Dataset>& dataset, const std::string& host,
                     SiteIndexEntry& entry) {
    // The entry is reset first, so a failed select or a missing host leaves both id and fresh
    // empty.
    entry = SiteIndexEntry{};
    if (!dataset) {
        dataset = dm.NewDataset();
    }
    dataset->SetSql("Select ID, INDEXED, LASTUP from SITEINDEX where URL=:URL;");
    dataset->SetText("URL", host);
    if (dm.QueryCloseOpen(dataset, "")) {
        return true;
    }
    if (dataset->IsEmpty()) {
        return false;
    }
    entry.id = dataset->AsInt64("ID");
    // Example: a row updated 25 hours ago keeps its id but gets no count, so the caller asks the
    // engine again and then takes the update path.
    if (dataset->Field("LASTUP").AsTimestamp() > LocalTimestamp(dm.pacing.Now() - Days(1))) {
        entry.fresh = dataset->AsInt("INDEXED");
    }
    return false;
}

bool StoreSiteIndex(Tdm& dm, std::unique_ptr<Statement>& statement, const std::string& host,
                    const SiteIndexEntry& entry, int count) {
    if (!statement) {
        statement = dm.NewStatement();
    }
    if (entry.id) {
        statement->SetSql(
            "update siteindex set indexed = :indexed, lastup = current_timestamp where (id = "
            ":id);");
        statement->SetInt("id", *entry.id);
    } else {
        // LASTUP takes the time of the insert from its column default.
        statement->SetSql("insert into siteindex (url, indexed) values (:url, :indexed);");
        statement->SetText("url", host);
    }
    statement->SetInt("indexed", count);
    return dm.QueryCloseExecCommit(statement, "");
}

}  // namespace harvolen
