#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace harvolen {

class Dataset;
class Statement;
class Tdm;

// The number of a donor site's pages in the index, kept in SITEINDEX for a
// day, so that further placements on a site checked within the day ask the
// engine nothing.
struct SiteIndexEntry {
    std::optional<int64_t> id;  // the site's entry, fresh or stale
    std::optional<int> fresh;   // its count, when younger than a day
};

// Looks the host up with "Select ID, INDEXED, LASTUP from SITEINDEX where
// URL=:URL;" in dataset. True when the select failed (the dataset is gone).
bool LookUpSiteIndex(Tdm& dm, std::unique_ptr<Dataset>& dataset, const std::string& host,
                     SiteIndexEntry& entry);

// Stores a count: a new entry for the host, or the stale entry updated with
// the time of the update. True when the statement failed.
bool StoreSiteIndex(Tdm& dm, std::unique_ptr<Statement>& statement, const std::string& host,
                    const SiteIndexEntry& entry, int count);

}  // namespace harvolen
