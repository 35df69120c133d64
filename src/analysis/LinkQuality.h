#pragma once

#include <string_view>

// The stricter, optional tests of a donor page: whether the purchased link
// can pass any value at all. A link marked nofollow, a page closed to
// robots, or a page that names another page as its canonical one is worth
// nothing to the buyer, however well it passes the other checks.
//
// Unlike the page analysis proper these tests read tags and their
// attributes, because the attributes may stand in any order and be quoted
// either way. They still take the page as bytes, in the lower case that
// AsciiLower gives, and run in time linear in the page: one forward pass
// over its tags, every byte looked at a bounded number of times, so a
// hostile page cannot slow the checkers down. Comments, and the contents of
// script and style elements, are skipped. All functions are pure and safe
// to call from several threads at once.
namespace harvolen {

// Whether an anchor to linkUrl (its href, compared without regard to ASCII
// case) carries a rel attribute naming nofollow, sponsored or ugc. A page
// without such an anchor gives false: whether the link is there at all is
// the cloaking test's question.
bool LinkIsNofollow(std::string_view lowerPage, std::string_view linkUrl);

// Whether a <meta name="robots"> closes the page: its content names
// noindex, nofollow or none (the two together).
bool MetaRobotsCloses(std::string_view lowerPage);

// Whether the page's first <link rel="canonical"> names a page other than
// pageAddress (host and path, no scheme, as the page check fetches it).
// The href may be absolute (http, https or scheme-relative) or relative to
// the page; a leading "www.", the scheme, the case of the host and a
// fragment make no difference, and an empty path is "/". A page without a
// canonical link, or with an empty href, gives false.
bool CanonicalPointsElsewhere(std::string_view lowerPage, std::string_view pageAddress);

}  // namespace harvolen
