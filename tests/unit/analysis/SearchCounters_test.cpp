/*
 * Tests for the search counters: engine choice, query and request building, anchor extraction,
 * fixed base addresses, and parsing each engine's answer into a page count. Across the parsers, -1
 * means the answer was not understood and 0 means the engine reported nothing found. Answers come
 * from fixture files or from inline strings built around the marker each parser looks for.
 * DecodeLines reproduces the transport's line-by-line decoding so the Windows-1251 page can be
 * tested both decoded and raw.
 */
#include "analysis/SearchCounters.h"

#include "settings/Settings.h"
#include "base/Encoding.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <climits>
#include <string>
#include <vector>

namespace harvolen {
namespace {

// HARVOLEN_FIXTURES must be defined by the build as the fixture directory.
std::string Fixture(const std::string& name) {
    return test::ReadFile(std::string(HARVOLEN_FIXTURES) + "/counters/" + name);
}

// The result page as the transport hands it to the QIP reader: line by line,
// a valid UTF-8 line as it is, any other line read as Windows-1251.
std::string DecodeLines(std::string_view page) {
    std::string out;
    size_t pos = 0;
    // Using "<=" yields one final empty line after a trailing "\n". A "\n" is added back only
    // between lines, so "a\n" comes out as "a\n" and "" as "".
    while (pos <= page.size()) {
        size_t end = page.find('\n', pos);
        if (end == std::string_view::npos) {
            end = page.size();
        }
        const std::string_view line = page.substr(pos, end - pos);
        // Each line is judged on its own, so a page mixing UTF-8 and Windows-1251 lines decodes
        // partly.
        out += IsValidUtf8(line) ? std::string(line) : Cp1251ToUtf8(line);
        if (end < page.size()) {
            out += '\n';
        }
        pos = end + 1;
    }
    return out;
}

struct CountCase {
    std::string answer;
    int count;
    const char* what;
};

// Names match exactly and case-sensitively; anything else, including "" or a trailing blank, falls
// back to YandexXml.
TEST(SearchCounters, EngineChoice) {
    EXPECT_EQ(ChooseEngine("YandexXML"), SearchEngine::YandexXml);
    EXPECT_EQ(ChooseEngine("LiveJournal"), SearchEngine::LiveJournal);
    EXPECT_EQ(ChooseEngine("Qip"), SearchEngine::Qip);
    for (const char* other : {"", "qip", "MailRu", "Yandex", "Qip "}) {
        EXPECT_EQ(ChooseEngine(other), SearchEngine::YandexXml) << other;
    }
}

TEST(SearchCounters, QueryShapesEscapeNothing) {
    EXPECT_EQ(SitePagesQuery("donor.test"), "host=\"donor.test*\"|host=\"www.donor.test*\"");
    EXPECT_EQ(PagePresentQuery("donor.test/a.html"),
              "url=\"donor.test/a.html\"|url=\"www.donor.test/a.html\"");
    EXPECT_EQ(PageAnchorQuery("donor.test/a.html", "купить \"слона\""),
              "(url=\"donor.test/a.html\"|url=\"www.donor.test/a.html\")&\"купить \"слона\"\"");
}

// The anchor is the text between the first "#a#" and the first "#/a#". When either marker is
// missing, or the closing comes first, the whole text is returned.
TEST(SearchCounters, AnchorOfText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#a#слон#/a#", "слон"},
        {"купить #a#слона#/a# недорого", "слона"},
        {"без разметки", "без разметки"},
        {"#/a#x#a#y", "#/a#x#a#y"},  // closing before opening: whole text
        {"только #a#начало", "только #a#начало"},
        {"только конец#/a#", "только конец#/a#"},
        {"#a#/a#", ""},           // markers overlap: nothing between
        {"x#a#a#/a#b#/a#", "a"},  // first occurrences of each
    };
    for (const auto& [txt, anchor] : cases) {
        EXPECT_EQ(AnchorOfText(txt), anchor) << txt;
    }
}

// Only the YandexXml base follows the configured host; the other bases come out fixed whatever
// Hosts holds.
TEST(SearchCounters, Bases) {
    Hosts hosts;
    hosts.YandexXml = "127.0.0.1:18080";
    EXPECT_EQ(YandexXmlBase(hosts), "127.0.0.1:18080/xmlsearch/");
    EXPECT_EQ(MailRuBase(hosts), "go.mail.ru/search?q=");
    EXPECT_EQ(QipBase(hosts), "search.qip.ru/search?query=");
    EXPECT_EQ(LiveJournalBase(hosts), "www.livejournal.com/search?ie=windows-1251&id=&query=");
    EXPECT_EQ(CachedCopyBase(hosts), "hghltd.yandex.net/yandbtm?url=");
}

// The request escapes "&", "<" and ">" in the query, so reading it back with pugixml returns the
// query unchanged.
TEST(SearchCounters, YandexXmlRequest) {
    const std::string query = "(url=\"a.test/?x=1&y=<2>\"|url=\"www.a.test/\")&\"слон\"";
    const std::string request = BuildYandexXmlRequest(query);
    EXPECT_EQ(request,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><query>(url=\"a.test/?x=1&amp;"
              "y=&lt;2&gt;\"|url=\"www.a.test/\")&amp;\"слон\"</query><groupings><groupby "
              "attr=\"d\" groups-on-page=\"1\"/></groupings></request>");
    // Read back, the document carries the query unchanged.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(request.c_str()));
    EXPECT_EQ(std::string(doc.child("request").child("query").text().get()), query);
}

// Error code 15 means nothing found (0) and takes precedence over any found count. Any other
// error, a missing element, a non-numeric or negative count, or a malformed document gives -1.
// Counts beyond int are clamped to INT_MAX.
TEST(SearchCounters, YandexXmlAnswer) {
    const auto wrap = [](const std::string& response) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\">" +
               response + "</yandexsearch>";
    };
    const std::vector<CountCase> cases = {
        {Fixture("yandex_found.xml"), 27, "first of three found elements"},
        {Fixture("yandex_error15.xml"), 0, "error 15: nothing found"},
        {wrap("<response><error code=\"31\">x</error></response>"), -1, "other error code"},
        {wrap("<response><error>x</error></response>"), -1, "error without code"},
        {wrap("<response><error code=\"x15\">x</error></response>"), -1, "code not a number"},
        {wrap("<response><error code=\"15\"/><found>9</found></response>"), 0, "error wins"},
        {wrap("<response><reqid>1</reqid></response>"), -1, "no found element"},
        {wrap("<response><found>12a</found></response>"), -1, "count not a number"},
        {wrap("<response><found>-5</found></response>"), -1, "negative count"},
        {wrap("<response><found>0</found></response>"), 0, "zero found"},
        {wrap("<found>5</found>"), -1, "no response element"},
        {wrap("<response><found>99999999999</found></response>"), INT_MAX, "beyond int"},
        {Fixture("yandex_html_error.html"), -1, "HTML error page"},
        {"<yandexsearch><response><found>5</found>", -1, "cut-off document"},
        {"", -1, "empty answer"},
        {" \r\n\t", -1, "blank answer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseYandexXmlAnswer(c.answer), c.count) << c.what;
    }
}

// The number is the second bold element after the marker, with only its first apostrophe removed.
// A blank, a second apostrophe or an empty number gives -1.
TEST(SearchCounters, MailRuPage) {
    const std::string marker = "<p class=\"numres\">";
    const std::vector<CountCase> cases = {
        {Fixture("mailru_results.html"), 12345, "second bold element, apostrophe removed"},
        {Fixture("mailru_nothing.html"), 0, "empty-result page"},
        {Fixture("mailru_new_layout.html"), -1, "neither marker"},
        {"", -1, "empty answer"},
        {marker + "<b>x</b> <b>7</b>", 7, "plain number"},
        {marker + "<b>x</b> <b>1 234</b>", -1, "a blank is not removed"},
        {marker + "<b>x</b> <b>12''345</b>", -1, "only the first apostrophe goes"},
        {marker + "<b>12</b> only one", -1, "no second bold element"},
        {marker + "<b>x</b> <b>12", -1, "no closing bold: empty number"},
        {marker + "<b>x</b><b></b>", -1, "empty number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseMailRuPage(c.answer), c.count) << c.what;
    }
}

TEST(SearchCounters, QipPage) {
    const std::string cp1251Page = Fixture("qip_thousands_cp1251.html");
    // This check makes sure the decoded case really goes through Windows-1251 decoding; left raw,
    // the same page yields -1.
    ASSERT_FALSE(IsValidUtf8(cp1251Page));  // the fixture really is Windows-1251
    const std::vector<CountCase> cases = {
        {Fixture("qip_thousands_utf8.html"), 12000, "thousands, UTF-8 page"},
        {DecodeLines(cp1251Page), 12000, "thousands, Windows-1251 page decoded"},
        {cp1251Page, -1, "Windows-1251 page not decoded: no marker"},
        {Fixture("qip_pages.html"), 345, "plain count"},
        {DecodeLines(Fixture("qip_nothing.html")), 0, "first nothing-found text"},
        {"<p>Искомая комбинация слов нигде не встречается.</p>", 0, "second nothing-found text"},
        {Fixture("qip_no_pages_word.html"), -1, "no \"страниц\" after the marker"},
        {"Результаты: найдены 1,5 тысяч страниц", -1, "not a decimal integer"},
        {"найдены 345 страниц", -1, "no blank before \"найдены\""},
        {"", -1, "empty answer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseQipPage(c.answer), c.count) << c.what;
    }
}

// The number sits in the first strong element after the marker, with its first apostrophe and
// first blank removed. For example, "1'2 3" gives 123, while "1 234 567" keeps a blank and gives
// -1. The fixture's no-result page gives -1, not 0.
TEST(SearchCounters, LiveJournalPage) {
    const std::string marker = "<li class=\"found ya\">";
    const std::vector<CountCase> cases = {
        {Fixture("livejournal_found.html"), 1234, "apostrophe removed"},
        {Fixture("livejournal_blank.html"), 12345, "blank removed"},
        {Fixture("livejournal_nothing.html"), -1, "no-result page is not recognised"},
        {"", -1, "empty answer"},
        {marker + "<strong>0</strong>", 0, "the page itself says 0"},
        {marker + "<strong>1 234 567</strong>", -1, "only the first blank goes"},
        {marker + "<strong>1'2 3</strong>", 123, "apostrophe and blank"},
        {marker + "no strong", -1, "no strong element"},
        {marker + "<strong>12", -1, "no closing strong"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLiveJournalPage(c.answer), c.count) << c.what;
    }
}

}  // namespace
}  // namespace harvolen
