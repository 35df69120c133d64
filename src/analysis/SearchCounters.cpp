/*
 * Builds the query texts and URL bases for the counting engines and reads a document count out of
 * each engine's answer. The query builders paste host, page and anchor text into fixed patterns.
 * BuildYandexXmlRequest wraps a query in an XML request with pugixml. Each answer reader finds
 * literal markers, cuts out the number and passes it through ParseCount, so every reader returns
 * -1 for anything unreadable and the largest int for a count that overflows.
 */
#include "analysis/SearchCounters.h"

#include "base/Encoding.h"
#include "settings/Settings.h"

#include <pugixml.hpp>

#include <limits>
#include <optional>
#include <sstream>

namespace harvolen {
namespace {

constexpr size_t kNone = std::string_view::npos;

// A count as the engines print it: decimal digits and nothing else. A count
// too large for an int is still a count, so it reads as the largest int
// rather than as an unreadable answer.
std::optional<int> ParseCount(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        // Once the value passes the int maximum it stops growing, but the remaining bytes are
        // still checked as digits. The long long therefore never overflows, however many digits
        // follow. For example, "99999999999" stops at 9999999999 and returns the int maximum.
        if (value <= std::numeric_limits<int>::max()) {
            value = value * 10 + (ch - '0');
        }
    }
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(value);
}

// Empty text, a non-digit byte and a leftover separator all become -1, so a missing number and a
// garbled one read the same.
int CountOrFailure(std::string_view text) {
    return ParseCount(text).value_or(-1);
}

// Text after the first marker, or nullopt when the marker is absent.
std::optional<std::string_view> After(std::string_view text, std::string_view marker) {
    // Only the first occurrence counts, so a marker repeated later in the page never moves the
    // cut.
    const size_t at = text.find(marker);
    if (at == kNone) {
        return std::nullopt;
    }
    return text.substr(at + marker.size());
}

// Only the first match is removed. A count with two separators, such as "1'234'567", keeps its
// second one, and ParseCount then reads it as -1.
void EraseFirst(std::string& text, char ch) {
    const size_t at = text.find(ch);
    if (at != std::string::npos) {
        text.erase(at, 1);
    }
}

}  // namespace

SearchEngine ChooseEngine(std::string_view selectorText) {
    // The comparison is exact and case-sensitive, so "qip" or "Qip " also falls through to
    // YandexXml.
    if (selectorText == "LiveJournal") {
        return SearchEngine::LiveJournal;
    }
    if (selectorText == "Qip") {
        return SearchEngine::Qip;
    }
    return SearchEngine::YandexXml;
}

std::string SitePagesQuery(std::string_view host) {
    const std::string x(host);
    return "host=\"" + x + "*\"|host=\"www." + x + "*\"";
}

std::string SiteUrlPagesQuery(std::string_view host) {
    const std::string x(host);
    return "url=\"" + x + "*\"|url=\"www." + x + "*\"";
}

std::string PagePresentQuery(std::string_view page) {
    const std::string p(page);
    return "url=\"" + p + "\"|url=\"www." + p + "\"";
}

std::string PageAnchorQuery(std::string_view page, std::string_view anchor) {
    return "(" + PagePresentQuery(page) + ")&\"" + std::string(anchor) + "\"";
}

std::string AnchorOfText(std::string_view txt) {
    const size_t open = txt.find("#a#");
    const size_t close = txt.find("#/a#");
    // Example: in "x#a#link#/a#y", open is 1 and close is 8, so start is 4 and the anchor is
    // "link".
    if (open == kNone || close == kNone || close <= open) {
        return std::string(txt);
    }
    // "#a#/a#" holds both markers overlapping: nothing stands between them.
    const size_t start = open + 3;
    return close > start ? std::string(txt.substr(start, close - start)) : std::string();
}

std::string YandexXmlBase(const Hosts& hosts) {
    return hosts.YandexXml + "/xmlsearch/";
}

std::string MailRuBase(const Hosts& hosts) {
    return hosts.MailRu + "/search?q=";
}

std::string QipBase(const Hosts& hosts) {
    return hosts.Qip + "/search?query=";
}

std::string LiveJournalBase(const Hosts& hosts) {
    return hosts.LiveJournal + "/search?ie=windows-1251&id=&query=";
}

std::string CachedCopyBase(const Hosts& hosts) {
    return hosts.YandexCache + "/yandbtm?url=";
}

std::string BuildYandexXmlRequest(std::string_view query) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node request = doc.append_child("request");
    // The copy to std::string supplies the NUL-terminated text that set() takes; pugixml escapes
    // markup characters when the document is saved.
    request.append_child("query").text().set(std::string(query).c_str());
    pugi::xml_node groupby = request.append_child("groupings").append_child("groupby");
    groupby.append_attribute("attr") = "d";
    groupby.append_attribute("groups-on-page") = "1";
    std::ostringstream out;
    // format_raw with an empty indent writes the declaration and the elements with no newlines or
    // indentation between them.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

int ParseYandexXmlAnswer(std::string_view answer) {
    const std::string_view trimmed = TrimControl(answer);
    if (trimmed.empty()) {
        return -1;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(trimmed.data(), trimmed.size())) {
        return -1;
    }
    // The response must be a direct child of the root element. A missing node is a null handle,
    // which tests false, so an unexpected shape ends in -1 rather than an exception.
    const pugi::xml_node response = doc.document_element().child("response");
    if (!response) {
        return -1;
    }
    if (const pugi::xml_node error = response.child("error")) {
        // A missing code attribute reads as an empty value, which ParseCount rejects, so only code
        // 15 maps to 0.
        const std::optional<int> code = ParseCount(error.attribute("code").value());
        return code == 15 ? 0 : -1;  // 15: the engine found nothing
    }
    const pugi::xml_node found = response.child("found");
    if (!found) {
        return -1;
    }
    // An element without text yields an empty string, which reads as -1.
    return CountOrFailure(found.text().get());
}

int ParseMailRuPage(std::string_view page) {
    const std::optional<std::string_view> results = After(page, "<p class=\"numres\">");
    if (!results) {
        // Without the count marker, the answer is 0 only when the no-results block is on the page.
        return page.find("<div class=\"results resultNo\">") != kNone ? 0 : -1;
    }
    // The number is the second bold element after the marker.
    const std::optional<std::string_view> first = After(*results, "<b>");
    const std::optional<std::string_view> second = first ? After(*first, "<b>") : std::nullopt;
    if (!second) {
        return -1;
    }
    const size_t end = second->find("</b>");
    // A missing "</b>" leaves the number empty, which reads as -1.
    std::string number(end == kNone ? std::string_view() : second->substr(0, end));
    EraseFirst(number, '\'');
    return CountOrFailure(number);
}

int ParseQipPage(std::string_view decodedPage) {
    const std::optional<std::string_view> found = After(decodedPage, " найдены ");
    if (!found) {
        const bool nothing =
            decodedPage.find("К сожалению по вашему запросу ничего не найдено") != kNone ||
            decodedPage.find("Искомая комбинация слов нигде не встречается.") != kNone;
        return nothing ? 0 : -1;
    }
    const size_t pages = found->find("страниц");
    if (pages == kNone) {
        return -1;
    }
    std::string_view number = TrimControl(found->substr(0, pages));
    // Example: "12 тысяч" is cut to "12", and appending "000" reads as 12000.
    const size_t thousands = number.find(" тысяч");
    if (thousands == kNone) {
        return CountOrFailure(number);
    }
    return CountOrFailure(std::string(TrimControl(number.substr(0, thousands))) + "000");
}

int ParseLiveJournalPage(std::string_view page) {
    const std::optional<std::string_view> found = After(page, "<li class=\"found ya\">");
    const std::optional<std::string_view> strong = found ? After(*found, "<strong>") : std::nullopt;
    if (!strong) {
        return -1;
    }
    const size_t end = strong->find("</strong>");
    if (end == kNone) {
        return -1;
    }
    std::string number(strong->substr(0, end));
    EraseFirst(number, '\'');
    // Each separator is removed once, so "12 345" reads as 12345 and "1'234" reads as 1234.
    EraseFirst(number, ' ');
    return CountOrFailure(number);
}

}  // namespace harvolen
