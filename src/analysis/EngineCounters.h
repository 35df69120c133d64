#pragma once

#include "analysis/CitationIndex.h"
#include "analysis/SearchCounters.h"

#include <string>

namespace harvolen {

class HttpTransport;

// The four search-engine counters over the network. Each makes exactly one
// request and returns the engine's count, or -1 for no usable answer; none
// throws, whatever the network, the proxy settings or the page do.
int YandexXmlCount(HttpTransport& http, const std::string& query);
int MailRuCount(HttpTransport& http, const std::string& query);
int QipCount(HttpTransport& http, const std::string& query);
int LiveJournalCount(HttpTransport& http, const std::string& query);

// The counter of an engine, bound to the transport.
SearchCounter MakeSearchCounter(HttpTransport& http, SearchEngine engine);

// A site's thematic citation index from the counter picture, or -1. site is
// the host with an optional leading "www.", without "http://".
int CitationIndex(HttpTransport& http, const CitationTable& table, const std::string& site);

}  // namespace harvolen
