/*
 * Binds the network transport to the search-engine answer parsers and to the citation table. Each
 * counter builds its address from the transport's host settings, makes one request and hands the
 * answer to a parser, all inside NeverThrows, so a failure at any step becomes -1.
 */
#include "analysis/EngineCounters.h"

#include "exchange/HttpTransport.h"
#include "exchange/XmlRpc.h"

namespace harvolen {
namespace {

// A network step that may only fail by returning -1.
template <typename F>
int NeverThrows(F&& count) {
    // Exceptions derived from std::exception, whether from the request or from the parser, become
    // -1.
    try {
        return count();
    } catch (const std::exception&) {
        return -1;
    }
}

const Hosts& HostsOf(HttpTransport& http) {
    return http.GetSettings().hosts;
}

}  // namespace

int YandexXmlCount(HttpTransport& http, const std::string& query) {
    return NeverThrows([&] {
        return ParseYandexXmlAnswer(
            http.ExchangeCall(BuildYandexXmlRequest(query), YandexXmlBase(HostsOf(http))));
    });
}

int MailRuCount(HttpTransport& http, const std::string& query) {
    return NeverThrows(
        [&] { return ParseMailRuPage(http.SearchGet(query, MailRuBase(HostsOf(http)))); });
}

int QipCount(HttpTransport& http, const std::string& query) {
    // This engine's page goes through DecodePageLines before parsing; the other engines are parsed
    // as fetched.
    return NeverThrows([&] {
        return ParseQipPage(DecodePageLines(http.SearchGet(query, QipBase(HostsOf(http)))));
    });
}

int LiveJournalCount(HttpTransport& http, const std::string& query) {
    return NeverThrows([&] {
        return ParseLiveJournalPage(http.SearchGet(query, LiveJournalBase(HostsOf(http))));
    });
}

// The returned counters hold http by reference, so the transport must outlive them.
SearchCounter MakeSearchCounter(HttpTransport& http, SearchEngine engine) {
    switch (engine) {
        case SearchEngine::LiveJournal:
            return [&http](const std::string& q) { return LiveJournalCount(http, q); };
        case SearchEngine::Qip:
            return [&http](const std::string& q) { return QipCount(http, q); };
        case SearchEngine::MailRu:
            return [&http](const std::string& q) { return MailRuCount(http, q); };
        case SearchEngine::YandexXml:
            // YandexXml, and any value no case names, falls through to the Yandex XML counter.
            break;
    }
    return [&http](const std::string& q) { return YandexXmlCount(http, q); };
}

int CitationIndex(HttpTransport& http, const CitationTable& table, const std::string& site) {
    return NeverThrows([&] {
        const auto picture = http.FetchPage(CitationCounterAddress(HostsOf(http), site));
        // No page gives -1 without hashing anything; a picture matching no row also gives -1.
        return picture ? CitationIndexOfPicture(table, *picture) : -1;
    });
}

}  // namespace harvolen
