/*
 * Tests three HTML checks on literal pages. LinkIsNofollow finds the anchor pointing at the
 * optimizer's address and asks whether its rel holds nofollow, sponsored or ugc. MetaRobotsCloses
 * asks whether the robots meta closes the page, and CanonicalPointsElsewhere asks whether the
 * first canonical link names a page other than the one given. Table cases pair a page with its
 * expected verdict, and a last test feeds malformed pages of four million bytes.
 */
#include "analysis/LinkQuality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harvolen {
namespace {

// One row of a table test: a label for the failure output, the page text and the expected result.
struct PageCase {
    const char* name;
    std::string page;
    bool expected;
};

// The address that the nofollow cases look for.
const std::string kUrl = "http://shop.test/sofa.html";

TEST(LinkIsNofollow, OnlyTheAnchorToOurUrlAndOnlyTheThreeRelWordsCount) {
    // Rel words count only as whole words and only in the anchor whose href is kUrl. Quotes may be
    // double, single or absent, and rel may come before href. Comments and script contents are
    // skipped, a ">" inside a quoted value does not end the tag, "abbr" is not "a", and a tag with
    // no closing ">" gives false.
    const std::vector<PageCase> cases = {
        {"plain link", R"(<a href="http://shop.test/sofa.html">sofa</a>)", false},
        {"nofollow", R"(<a href="http://shop.test/sofa.html" rel="nofollow">sofa</a>)", true},
        {"rel first, single quotes",
         R"(<a rel='sponsored' class=x href='http://shop.test/sofa.html'>)", true},
        {"ugc among other words", R"(<a href=http://shop.test/sofa.html rel="external ugc">)",
         true},
        {"rel with other words only", R"(<a href="http://shop.test/sofa.html" rel="noopener">)",
         false},
        {"word inside a longer word", R"(<a href="http://shop.test/sofa.html" rel="nofollowme">)",
         false},
        {"nofollow on another link",
         R"(<a href="http://other.test/" rel="nofollow">x</a><a href="http://shop.test/sofa.html">)",
         false},
        {"a quoted > before rel",
         R"(<a title="a > b" href="http://shop.test/sofa.html" rel="nofollow">)", true},
        {"inside a comment", R"(<!-- <a href="http://shop.test/sofa.html" rel="nofollow"> -->)",
         false},
        {"inside a script",
         R"(<script>var s='<a href="http://shop.test/sofa.html" rel="nofollow">';</script>)",
         false},
        {"abbr is not an anchor", R"(<abbr href="http://shop.test/sofa.html" rel="nofollow">)",
         false},
        {"link absent", "<p>no links here</p>", false},
        {"unterminated tag", R"(<a href="http://shop.test/sofa.html" rel="nofollow")", false},
    };
    for (const PageCase& c : cases) {
        EXPECT_EQ(LinkIsNofollow(c.page, kUrl), c.expected) << c.name;
    }
    EXPECT_TRUE(LinkIsNofollow(R"(<a href="http://shop.test/sofa.html" rel="nofollow">)",
                               "HTTP://Shop.Test/sofa.html"))
        << "the optimizer's address is compared in lower case";
    // An empty address does not match an empty href, so there is no verdict.
    EXPECT_FALSE(LinkIsNofollow(R"(<a href="" rel="nofollow">)", ""));
}

TEST(MetaRobotsCloses, NoindexNofollowOrNoneInTheRobotsMetaOnly) {
    // Only a meta named robots counts, in either attribute order and with or without quotes. Its
    // content must hold noindex, nofollow or none as a whole word of a comma-separated list.
    const std::vector<PageCase> cases = {
        {"noindex", R"(<head><meta name="robots" content="noindex"></head>)", true},
        {"nofollow after index", R"(<meta content="index, nofollow" name="robots">)", true},
        {"none", R"(<meta name=robots content=none />)", true},
        {"index, follow", R"(<meta name="robots" content="index,follow">)", false},
        {"another robot's meta", R"(<meta name="googlebot" content="noindex">)", false},
        {"description mentions noindex", R"(<meta name="description" content="noindex">)", false},
        {"commented out", R"(<!--<meta name="robots" content="noindex">-->)", false},
        {"no meta", "<html><body>text</body></html>", false},
        {"word inside a longer word", R"(<meta name="robots" content="noindexing">)", false},
    };
    for (const PageCase& c : cases) {
        EXPECT_EQ(MetaRobotsCloses(c.page), c.expected) << c.name;
    }
}

TEST(CanonicalPointsElsewhere, SameNamesOfThePagePassAndAnotherPageIsFound) {
    const std::string address = "www.donor.test/dir/a.html";
    // Wraps an href in a head that holds one canonical link.
    const auto page = [](const std::string& href) {
        return R"(<head><link rel="canonical" href=")" + href + R"("></head>)";
    };
    const std::vector<PageCase> cases = {
        {"itself", page("http://www.donor.test/dir/a.html"), false},
        {"itself without www, over https", page("https://donor.test/dir/a.html"), false},
        {"itself, scheme-relative", page("//donor.test/dir/a.html"), false},
        {"itself, root-relative", page("/dir/a.html"), false},
        {"itself, relative", page("a.html"), false},
        {"itself with a fragment", page("http://donor.test/dir/a.html#top"), false},
        {"another page", page("http://donor.test/dir/b.html"), true},
        {"another page, relative", page("b.html"), true},
        {"the site's front page", page("http://donor.test/"), true},
        {"another site", page("http://other.test/dir/a.html"), true},
        {"a query", page("/dir/a.html?page=2"), true},
        {"empty href", page(""), false},
        {"no canonical", R"(<link rel="stylesheet" href="/s.css">)", false},
        {"rel with other words", R"(<link href="/x.html" rel="alternate canonical">)", true},
    };
    for (const PageCase& c : cases) {
        EXPECT_EQ(CanonicalPointsElsewhere(c.page, address), c.expected) << c.name;
    }
    EXPECT_FALSE(CanonicalPointsElsewhere(R"(<link rel="canonical" href="http://donor.test">)",
                                          "donor.test/"))
        << "an empty path is the front page";
    EXPECT_FALSE(
        CanonicalPointsElsewhere(page("http://donor.test/dir/a.html"), "WWW.Donor.Test/dir/a.html"))
        << "the host of the page address is compared in lower case";
    EXPECT_TRUE(CanonicalPointsElsewhere(
        R"(<link rel="canonical" href="/b.html"><link rel="canonical" href="/a.html">)",
        "donor.test/a.html"))
        << "the first canonical link decides";
}

// Hostile pages of endless openings, unclosed quotes and unclosed tags give
// no verdict and no crash.
TEST(LinkQuality, HostilePagesOfEndlessOpeningsGiveNoVerdict) {
    // Each page is about four million bytes. The four are bare "<" characters, repeated anchors
    // whose href matches nothing, a robots meta whose quoted content never closes, and an anchor
    // tag held open by blanks.
    const std::vector<std::string> pages = {
        std::string(4'000'000, '<'),
        [] {
            std::string s;
            while (s.size() < 4'000'000) {
                s += "<a href=x rel=y>";
            }
            return s;
        }(),
        [] {
            std::string s;
            while (s.size() < 4'000'000) {
                s += "<meta name=robots content=\"index ";
            }
            return s;
        }(),
        "<a " + std::string(4'000'000, ' '),
    };
    // All three functions must return false on every page, since none of them holds a complete tag
    // that matches.
    for (const std::string& page : pages) {
        EXPECT_FALSE(LinkIsNofollow(page, kUrl));
        EXPECT_FALSE(MetaRobotsCloses(page));
        EXPECT_FALSE(CanonicalPointsElsewhere(page, "donor.test/a.html"));
    }
}

}  // namespace
}  // namespace harvolen
