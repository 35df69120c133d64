#pragma once

#include <string>
#include <string_view>

// Text tests over downloaded pages. Nothing here parses HTML: each function
// searches for literal markers in a fixed order of removal steps, and the
// verdicts of the link check depend on exactly those steps, odd corners
// included. A byte is a character; searches are exact and case-sensitive
// (callers lower-case pages with AsciiLower first).
//
// Pages come from donor sites and may be hostile, so every function runs in
// time linear in the page: the removal steps are replayed in one forward pass
// that builds its output, never by repeated search-and-erase from the start.
// All functions are pure and safe to call from several threads at once.
namespace harvolen {

// The address without one leading "http://", cut before its first "/".
// "/x" gives "", "https://a/" gives "https:".
std::string HostOfUrl(std::string_view address);

// The words (runs of bytes above 32) joined by single blanks.
std::string CollapseSpaces(std::string_view text);

// Repeatedly removes the leftmost "<" + name through the first ">" at or after
// it, until no "<" + name is left or one has no ">" after it (that one and
// everything after it stay). The name matches as a prefix; the empty name
// removes every "<"...">" stretch.
std::string StripOpenTags(std::string_view text, std::string_view name);

// Repeatedly removes the leftmost "<" + name through the first ">" at or after
// the first "</" + name at or after it. Returns false, keeping what was
// removed so far, when such an element is left unterminated.
bool StripElement(std::string& text, std::string_view name);

// Whether the body of the page (comments, script and noindex elements cut
// away) holds `<a href="ADDRESS" target="_blank"`. The link text does not take
// part; it is accepted so that callers pass what the check is about.
bool LinkOnPage(std::string_view page, std::string_view address, std::string_view linkText);

// Number of characters of visible body text, or -1 when a "<!" or a script or
// noindex element is left unterminated.
int TextSizeWithoutTags(std::string_view page);

// Number of "<a " anchors whose "http:" address leads off the host of
// pageAddress (host and path, no scheme); -1 for an empty page.
int ExternalLinkCount(std::string_view page, std::string_view pageAddress);

}  // namespace harvolen
