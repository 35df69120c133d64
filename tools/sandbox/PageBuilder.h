#pragma once

#include "Scenario.h"

#include <string>
#include <string_view>
#include <vector>

namespace harvolen::sandbox {

// Writes donor pages from their figures so that the program's page analysis
// measures exactly those figures: external links counted the way the program
// counts them, visible text of the given size, and the purchased links in the
// given place. Pages come out in Windows-1251.
class PageBuilder {
public:
    // host: the donor host the page is served under; links: the placements'
    // links on this page (figures may override them).
    PageBuilder(const PageFigures& figures, std::string_view host, std::vector<PageLink> links);

    // Empty when the figures can be met, otherwise why not.
    std::string Problem() const;
    // The page bytes; raises ScenarioError when the figures cannot be met.
    std::string Build() const;

private:
    struct Rendered {
        std::string html;
        std::vector<std::string> words;  // visible words the block adds
        int externalLinks = 0;           // anchors the link count sees
    };
    Rendered RenderLinks() const;
    int FillerTextSize(const Rendered& links) const;

    PageFigures figures_;
    std::string host_;
    std::vector<PageLink> links_;
};

// Whether the page-analysis count takes an anchor to url as external on a
// page of host: the text after "http:", without leading "/" and one "www.",
// must not begin with the host (itself without one "www.").
bool CountsAsExternal(std::string_view url, std::string_view host);

}  // namespace harvolen::sandbox
