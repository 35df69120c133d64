// The fast page-analysis functions against the literal steps, on generated
// pages built from the markers the steps look for, their halves (so that a
// removal can join "<scr" and "ipt>" into a new marker), unterminated forms,
// character references and every anchor address form.
#include "analysis/PageAnalysis.h"
#include "unit/analysis/PageAnalysisReference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace harvolen {
namespace {

const std::vector<std::string>& Tokens() {
    static const std::vector<std::string> tokens = {
        // declarations and comments, closed, open, with ">" inside
        "<!", "<!--", "-->", "<!doctype html>", "<!-- c -->", "<!-- a > b -->", "!", "<", ">", "<<",
        ">>", "/",
        // body placements
        "<body>", "<body class=\"x\">", "<body", "</body>", "</body", "<bo", "dy>",
        // script and noindex, whole, open, closed, split
        "<script>", "<script type=\"text/javascript\">", "</script>", "</script", "<scr", "ipt>",
        "ipt", "</scr", "<noindex>", "</noindex>", "<noindex", "</noindex", "<no", "index>", "</no",
        "index",
        // anchors in every address form
        "<a ", "<a>", "</a>", "<a href=\"http://donor.test/\" target=\"_blank\"",
        "<a href=\"http://donor.test/\" target=\"_blank\" class=\"x\">",
        "<a href=\"http://www.donor.test/x\">", "<a href=\"http://donor.test/x\">",
        "<a href=\"http://sub.donor.test/\">", "<a href=\"https://other.example/\">",
        "<a href=\"/rel\" title=\"http://other.example/\">", "<a href='http://other.example/'>",
        "<a target=\"_blank\" href=\"http://donor.test/\">", "<a href=\"http:////www.o.example\">",
        "<a href=\"http://donor.testing.example/\">", "<a href=\"http://www.\">", "http:", "www.",
        "//", "donor.test", " target=\"_blank\"", " class=\"x\">",
        // other tags, prefixes of "a"
        "<p>", "</p>", "<b>", "<br/>", "<abbr>", "<area>", "<>", "</>", "<//", "<x<y", "</x<y",
        // character references
        "&nbsp;", "&amp;", "&", ";", "&#160;",
        // separators and words
        " ", "  ", "\t", "\n", "\r\n", "\x01", std::string(1, '\0'), "text", "Hello", "world", "a",
        "x", "\xcf\xf0\xe8\xe2\xe5\xf2", "\xd0\x9f\xd1\x80"};
    return tokens;
}

std::string RandomPage(std::mt19937& rng) {
    const auto& tokens = Tokens();
    std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1);
    // Mostly short pages, now and then a long one for deep nesting.
    std::uniform_int_distribution<int> shortLength(0, 40);
    std::uniform_int_distribution<int> longLength(100, 400);
    const int length = (rng() % 8 == 0) ? longLength(rng) : shortLength(rng);
    std::string page;
    for (int i = 0; i < length; ++i) {
        page += tokens[pick(rng)];
    }
    return page;
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 32 || b >= 127 || ch == '"' || ch == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else {
            out += ch;
        }
    }
    return "\"" + out + "\"";
}

// Names include forms that never occur in the program ("/a", "a>", "<") so
// that the one-pass removal is held to the steps for every name, including
// those whose markers overlap their own closing or contain a ">".
const std::vector<std::string> kNames = {"",   "a", "b",  "!", "script", "noindex", "/",
                                         "/a", ">", "a>", "<", "x<y",    "scr>ipt", "!-"};
const std::vector<std::string> kAddresses = {
    "www.donor.test/page.html", "donor.test/",   "donor.test", "/x", "", "www.",
    "other.example/a",          "sub.donor.test"};
const std::vector<std::string> kLinks = {"http://donor.test/", "http://www.donor.test/x", ""};

void CompareOn(const std::string& page) {
    SCOPED_TRACE("page " + Escaped(page));
    EXPECT_EQ(HostOfUrl(page), reference::HostOfUrl(page));
    EXPECT_EQ(CollapseSpaces(page), reference::CollapseSpaces(page));
    for (const std::string& name : kNames) {
        SCOPED_TRACE("name " + Escaped(name));
        EXPECT_EQ(StripOpenTags(page, name), reference::StripOpenTags(page, name));
        std::string fast = page;
        std::string slow = page;
        const bool fastDone = StripElement(fast, name);
        const bool slowDone = reference::StripElement(slow, name);
        EXPECT_EQ(fastDone, slowDone);
        EXPECT_EQ(fast, slow);
    }
    for (const std::string& link : kLinks) {
        EXPECT_EQ(LinkOnPage(page, link, "#a#x#/a#"), reference::LinkOnPage(page, link, ""))
            << "link " << link;
    }
    EXPECT_EQ(TextSizeWithoutTags(page), reference::TextSizeWithoutTags(page));
    for (const std::string& address : kAddresses) {
        EXPECT_EQ(ExternalLinkCount(page, address), reference::ExternalLinkCount(page, address))
            << "address " << address;
    }
}

class PageAnalysisProperty : public ::testing::TestWithParam<unsigned> {};

TEST_P(PageAnalysisProperty, FastFunctionsGiveTheResultsOfTheLiteralSteps) {
    std::mt19937 rng(GetParam());
    for (int i = 0; i < 1500 && !HasFailure(); ++i) {
        CompareOn(RandomPage(rng));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PageAnalysisProperty, ::testing::Values(20240601u, 1u, 77u, 4242u));

// Pages where a removal forms a new marker from the text on both sides of it:
// the one-pass version must see the joined marker exactly as a search from
// the start of the changed text does.
TEST(PageAnalysisProperty, MarkersJoinedAcrossARemoval) {
    const std::vector<std::string> pages = {
        "<scr<script>x</script>ipt>hidden</script>shown",
        "<<!-- x -->!-- y -->z",
        "<no<noindex>a</noindex>index>b</noindex>c",
        "<<>>",
        "<<b>a>z",
        "<scr<scr<script></script>ipt></script>ipt>q</script>!",
        "</scr<script>1</script>ipt>",
        "<body><scr<noindex>n</noindex>ipt>s</script>t</body>",
        "<a<b>/b>",
        "<!<!>>--><p>x",
    };
    for (const std::string& page : pages) {
        CompareOn(page);
    }
    std::string text = "<scr<script>x</script>ipt>hidden</script>shown";
    EXPECT_TRUE(StripElement(text, "script"));
    EXPECT_EQ(text, "shown");
}

}  // namespace
}  // namespace harvolen
