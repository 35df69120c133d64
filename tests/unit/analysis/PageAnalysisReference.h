#pragma once

#include <string>
#include <string_view>

// The page-analysis steps written down literally: find, erase, search again
// from the start. Slow (quadratic on pages with many markers) and kept out of
// the program; the tests and benchmarks hold the fast functions to them.
namespace harvolen::reference {

std::string HostOfUrl(std::string_view address);
std::string CollapseSpaces(std::string_view text);
std::string StripOpenTags(std::string_view text, std::string_view name);
bool StripElement(std::string& text, std::string_view name);
bool LinkOnPage(std::string_view page, std::string_view address, std::string_view linkText);
int TextSizeWithoutTags(std::string_view page);
int ExternalLinkCount(std::string_view page, std::string_view pageAddress);

}  // namespace harvolen::reference
