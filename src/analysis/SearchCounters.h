#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace harvolen {

struct Hosts;

// A search engine asked for the number of documents matching a query text:
// 0 or more is the engine's count, -1 means no usable answer (no other
// negative value). Callers must keep -1 apart from 0 (nothing found).
using SearchCounter = std::function<int(const std::string& query)>;

// The engines the program can count with. The selector "Поисковик" offers
// YandexXml, LiveJournal and Qip; MailRu serves the own-sites registry.
enum class SearchEngine { YandexXml, LiveJournal, Qip, MailRu };

// The selector's text to its engine: "LiveJournal" and "Qip" name theirs,
// every other text (the initial "YandexXML" included) means YandexXml.
SearchEngine ChooseEngine(std::string_view selectorText);

// Query texts in the Yandex query language. Nothing inside is escaped: the
// engines receive host names, paths and anchors exactly as stored.
std::string SitePagesQuery(std::string_view host);  // host="X*"|host="www.X*"
// The site query of the single-thread run, which asks by address prefix.
std::string SiteUrlPagesQuery(std::string_view host);  // url="X*"|url="www.X*"
std::string PagePresentQuery(std::string_view page);   // url="P"|url="www.P"
std::string PageAnchorQuery(std::string_view page, std::string_view anchor);  // (url=..|url=..)&"A"

// The anchor of a placement's link text: what stands between the first "#a#"
// and the first "#/a#" when both are there and "#/a#" starts after "#a#";
// otherwise the whole text.
std::string AnchorOfText(std::string_view txt);

// Bases (host, path and query key) that the query text is appended to.
std::string YandexXmlBase(const Hosts& hosts);    // POST target of the XML request
std::string MailRuBase(const Hosts& hosts);       // "/search?q="
std::string QipBase(const Hosts& hosts);          // "/search?query="
std::string LiveJournalBase(const Hosts& hosts);  // "/search?ie=windows-1251&id=&query="
std::string CachedCopyBase(const Hosts& hosts);   // "/yandbtm?url=", query = page address

// The Yandex XML search request for a query: <request><query>..</query>
// <groupings><groupby attr="d" groups-on-page="1"/></groupings></request>,
// declared as version 1.0 in UTF-8 (the query is the program's UTF-8 text).
std::string BuildYandexXmlRequest(std::string_view query);

// Readers of the engines' answers. Each returns the count, 0 only where the
// answer says nothing was found, and -1 for anything it cannot read (the
// empty answer of a failed request included); none throws.
int ParseYandexXmlAnswer(std::string_view answer);
int ParseMailRuPage(std::string_view page);
// decodedPage: the result page decoded line by line (valid UTF-8 lines as
// they are, other lines read as Windows-1251), so its markers are UTF-8.
int ParseQipPage(std::string_view decodedPage);
int ParseLiveJournalPage(std::string_view page);

}  // namespace harvolen
