#include "analysis/PageAnalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harvolen {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(PageAnalysis, HostOfUrl) {
    const std::vector<TextCase> cases = {
        {"http://www.donor.test/x/y", "www.donor.test"},
        {"donor.test", "donor.test"},
        {"/x", ""},
        {"https://donor.test/", "https:"},  // no other scheme is removed
        {"HTTP://donor.test/", "HTTP:"},    // nor an upper-case one
        {"http://", ""},
        {"", ""},
        {"http://http://a/b", "http:"},  // only one prefix goes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostOfUrl(c.input), c.expected) << c.input;
    }
}

TEST(PageAnalysis, CollapseSpaces) {
    const std::vector<TextCase> cases = {
        {" \ta\nb  ", "a b"},
        {"     ", ""},
        {"", ""},
        {std::string("a\0b\x1f"
                     "c\x20",
                     6),
         "a b c"},  // every byte up to 32 separates
        {"\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0", "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0"},
        {"a\xa0"
         "b\x7f",
         "a\xa0"
         "b\x7f"},  // no-break space and DEL belong to words
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollapseSpaces(c.input), c.expected) << c.input;
    }
}

TEST(PageAnalysis, StripOpenTags) {
    struct Case {
        std::string text;
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // the name is a prefix, closing tags stay
        {"x<a href>y<abbr>z<area>w</a>", "a", "xyzw</a>"},
        // the empty name takes every tag, closing tags and comments included
        {"<b>x</b><!-- c -->y", "", "xy"},
        // a "<" without ">" after it ends the removal and stays with the rest
        {"<p>a<b c", "", "a<b c"},
        {"a<b c<d>", "b", "a"},
        {"<a><a", "a", "<a"},
        // a comment holding ">" loses only its part up to that ">"
        {"<!-- a > b -->c", "!", " b -->c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripOpenTags(c.text, c.name), c.expected) << c.text << " / " << c.name;
    }
}

TEST(PageAnalysis, StripElement) {
    struct Case {
        std::string text;
        bool complete;
        std::string after;
    };
    const std::vector<Case> cases = {
        // a complete element goes; the unterminated one after it reports false
        {"x<script>1</script>y<script>2", false, "xy<script>2"},
        {"a<script>b</script>c<script>d</script>e", true, "ace"},
        // nesting is not understood: the first closing ends the first opening
        {"<script><script>a</script>b</script>c", true, "b</script>c"},
        // the closing needs a ">" after it
        {"<script>a</script", false, "<script>a</script"},
        {"no element", true, "no element"},
        // a removal that joins "<scr" and "ipt>" makes a new opening
        {"<scr<script></script>ipt>x</script>y", true, "y"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(StripElement(text, "script"), c.complete) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
    }
}

std::string Page(const std::string& body) {
    return "<!doctype html><html><head><title>t</title></head><body class=\"m\"><p>text</p>" +
           body + "</body></html>";
}

TEST(PageAnalysis, LinkOnPage) {
    const std::string address = "http://donor.test/";
    const std::string tag = "<a href=\"http://donor.test/\" target=\"_blank\"";
    struct Case {
        std::string page;
        bool found;
        const char* what;
    };
    const std::vector<Case> cases = {
        {Page(tag + " class=\"x\">link</a>"), true, "further attribute after target"},
        {Page(tag + ">link</a>"), true, "plain"},
        {Page("<noindex>" + tag + ">link</a></noindex>"), false, "inside noindex"},
        {Page("<script>var a = 1;" + tag + ">link</a>"), false, "script without closing"},
        {Page("<a href=\"http://donor.test/\">link</a>"), false, "no target"},
        {Page(tag + ">link</a>") + "<!-- never closed", false, "last <! without >"},
        {"<html><head>" + tag + "></head><body>x</body></html>", false, "in the head"},
        {Page("") + tag + ">", false, "after </body"},
        {Page("<a href='http://donor.test/' target='_blank'>"), false, "single quotes"},
        {Page("<a target=\"_blank\" href=\"http://donor.test/\">"), false, "target first"},
        {Page("<!-- " + tag + "> -->"), false, "inside a comment"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinkOnPage(c.page, address, "#a#x#/a#"), c.found) << c.what;
    }
    // The address is compared as given: the page is lower-cased, the address is not.
    EXPECT_FALSE(LinkOnPage(Page(tag + ">"), "http://Donor.test/", ""));
    // The link text takes no part.
    EXPECT_TRUE(LinkOnPage(Page(tag + ">"), address, "some other text"));
}

TEST(PageAnalysis, TextSizeWithoutTags) {
    struct Case {
        std::string page;
        int size;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"<body><p>Hello&nbsp;world</p></body>", 10, "reference removed, words join"},
        {"<body><p>a &amp; b</p></body>", 4, "two blanks stay side by side"},
        {"<body><p>a  <b>b</b>\n\n c</p></body>", 5, "collapsed"},
        {"a &b c", 6, "& without ; keeps the rest"},
        {"a&b c;d", 2, "& far from ; removes all between"},
        {"<head>x</head><body>ab</body>cd", 2, "only the body counts"},
        {"no body tag", 11, "whole text without body"},
        {"<body>a<!-- c -->b</body>", 2, "comment"},
        {"<body>a<!-- c > d -->b</body>", 8, "comment with >: \"a d -->b\" stays"},
        {"<body>a<!-- c", -1, "unterminated <!"},
        {"<body>a<script>x", -1, "unterminated script"},
        {"<body>a<noindex>x", -1, "unterminated noindex"},
        {"<body>a<script>x</script>b<noindex>y</noindex>c</body>", 3, "elements removed"},
        {"<body>a<b c", 5, "< without > stays"},
        {"", 0, "empty page"},
        {"<body>\xcf\xf0\xe8\xe2\xe5\xf2</body>", 6, "bytes are characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextSizeWithoutTags(c.page), c.size) << c.what;
    }
    const std::string text999(999, 'x');
    EXPECT_EQ(TextSizeWithoutTags("<body><p>" + text999 + "</p></body>"), 999);
}

TEST(PageAnalysis, ExternalLinkCount) {
    const std::string address = "www.donor.test/page.html";
    struct Case {
        std::string page;
        int count;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"<a href=\"http://donor.test/x\">", 0, "own host"},
        {"<a href=\"http://www.donor.test/\">", 0, "own host with www."},
        {"<a href=\"http://sub.donor.test/\">", 1, "subdomain"},
        {"<a href=\"http://donor.testing.example/\">", 0, "plain prefix test"},
        {"<a href=\"http://o.example/\"><a href=\"http://o.example/\">", 2, "repeats count"},
        {"<noindex><a href=\"http://o.example/\"></noindex>", 0, "inside noindex"},
        {"<noindex><a href=\"http://o.example/\">", 1, "noindex without closing"},
        {"<a href=\"https://other.example/\">", 0, "secure scheme"},
        {"<a href=\"/rel\" title=\"http://o.example/\">", 1, "http: in another attribute"},
        {"<a href=\"http:////www.o.example\">", 1, "slashes and www. removed"},
        {"<a href=\"/rel\">x</a> http://o.example/", 0, "http: after the >"},
        {"<a href=\"http://o.example/\"", 0, "no > at all"},
        {"<a\thref=\"http://o.example/\">", 0, "only \"<a \" opens an anchor"},
        {"<p>no anchors</p>", 0, "no anchors"},
        {"", -1, "empty page"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExternalLinkCount(c.page, address), c.count) << c.what;
    }
    // The own host is the address up to its first "/", one "www." removed.
    EXPECT_EQ(ExternalLinkCount("<a href=\"http://donor.test/\">", "donor.test"), 0);
    EXPECT_EQ(ExternalLinkCount("<a href=\"http://donor.test/\">", "other.test/x"), 1);
}

std::string Repeat(const std::string& unit, size_t times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Megabyte pages of the kinds that make the literal steps crawl, with the
// results the steps give on them.
TEST(PageAnalysis, LargeHostilePages) {
    // Anchors without any ">": none counts, and all the text stays.
    const std::string anchor = "<a href=\"http://o.example/\" ";
    const std::string noClose = Repeat(anchor, 40000);
    EXPECT_EQ(ExternalLinkCount(noClose, "donor.test/"), 0);
    EXPECT_EQ(TextSizeWithoutTags(noClose), static_cast<int>(noClose.size()) - 1);

    // 100 000 noindex openers closed once at the end hide every anchor
    // between them; the element goes as a whole.
    const std::string openers = "<body>" +
                                Repeat("<noindex><a href=\"http://o.example/\">x ", 100000) +
                                "</noindex><a href=\"http://o.example/\">visible</body>";
    EXPECT_EQ(ExternalLinkCount(openers, "donor.test/"), 1);
    EXPECT_EQ(TextSizeWithoutTags(openers), 7);

    // The same openers never closed: nothing is hidden, and the body cut fails.
    const std::string unclosed = Repeat("<noindex><a href=\"http://o.example/\">", 100000);
    EXPECT_EQ(ExternalLinkCount(unclosed, "donor.test/"), 100000);
    EXPECT_EQ(TextSizeWithoutTags(unclosed), -1);

    // 200 000 tags and comments, one "<!" left open at the very end.
    const std::string tags = "<body>" + Repeat("<p>a</p><!--c-->", 100000);
    EXPECT_EQ(TextSizeWithoutTags(tags), 100000);
    EXPECT_EQ(TextSizeWithoutTags(tags + "<!-- open"), -1);
    EXPECT_EQ(StripOpenTags(tags, ""), Repeat("a", 100000));
}

}  // namespace
}  // namespace harvolen
