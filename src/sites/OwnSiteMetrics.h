#pragma once

#include "analysis/SearchCounters.h"
#include "sites/OwnSites.h"

namespace harvolen {

class Tdm;

// "Проверить индексируемость": every own site, in list order, counted by the
// chosen engine after a pause of MinDelay + 1500 ms. A count moves the stored
// one into "Инд. пр." in the same statement; a failed count writes nothing
// and logs the site. Ends with the closing line and the list shown. False
// when the list could not be read or the command was stopped.
bool CheckOwnSitesIndex(Tdm& dm, SearchEngine engine, const OwnSitesOptions& options);

// "Проверить ТИЦ": the same walk over the citation index, with a pause of
// 100 ms before each site.
bool CheckOwnSitesCitation(Tdm& dm, const OwnSitesOptions& options);

}  // namespace harvolen
