#pragma once

#include "linkcontrol/DecisionHistory.h"

#include <optional>
#include <string>
#include <string_view>

namespace harvolen {

struct Settings;

// The page check's judgement of one fetched donor page, shared by the page
// checker thread and the command-line diagnostics so that both decide and
// word it identically. The first refusal decides: a page refused for its
// external links is not measured further.
enum class PageOutcome {
    NoResponse,            // the page came back empty
    TooManyExternalLinks,  // more than MaxExtLink
    TooLittleText,         // less than MinTextSize (-1, unreadable, included)
    Cloaking,              // an "OK" placement whose link the page does not show
    // The optional checks, each off unless the settings switch it on.
    Nofollow,    // the purchased link carries rel nofollow, sponsored or ugc
    MetaRobots,  // the page's robots meta says noindex or nofollow
    Canonical,   // the page names another page as its canonical one
    Passed,
};

enum class LinkPresence { NotTested, Present, Missing };

// The thresholds the judgement uses, read once per page from the settings.
struct PageLimits {
    int maxExtLink = 7;
    int minTextSize = 1000;
    bool checkNofollow = false;
    bool checkMetaRobots = false;
    bool checkCanonical = false;
    static PageLimits From(const Settings& settings);
};

struct PageVerdict {
    PageOutcome outcome = PageOutcome::NoResponse;
    // The checker's log line. For an empty page it is the first-time line;
    // whether the page has been silent before is the checker's business.
    std::string logLine;
    std::optional<int> externalLinks;  // not counted for an empty page
    std::optional<int> textSize;       // not measured after an earlier refusal
    LinkPresence linkOnPage = LinkPresence::NotTested;

    // The outcomes that refuse the placement (status -9).
    bool Refused() const {
        return outcome != PageOutcome::NoResponse && outcome != PageOutcome::Passed;
    }
};

// The refusal as the history of decisions records it, with its figure.
Decision DecisionOf(const PageVerdict& verdict);

// The page address the check fetches and names: site_url without one leading
// "http://" (a "www." stays), followed by page_uri.
std::string PageAddressOf(std::string_view siteUrl, std::string_view pageUri);

// "Отказать (вн.ссылок N):\t" and the page address: the refusal line of a
// page with too many external links, in both run modes.
std::string ExternalLinksRefusalLine(int links, std::string_view pageAddress);

// The tests that need nothing but the page, in their order: the empty page,
// the external links, the text. A page that passes them comes back Passed;
// the checker thread looks up the optimizer URL only then.
PageVerdict JudgePageContent(std::string_view lowerPage, std::string_view pageAddress,
                             const PageLimits& limits);

// The cloaking test on a verdict that passed the content tests: only an "OK"
// placement whose optimizer URL is known is tested.
void JudgeLinkPresence(PageVerdict& verdict, std::string_view lowerPage,
                       std::string_view pageAddress, std::string_view exchangeStatus,
                       const std::optional<std::string>& optimizerUrl, std::string_view linkText);

// The optional checks on a verdict that passed every other test, in their
// order: nofollow (only when the optimizer URL is known), meta robots,
// canonical. Each runs only when limits switch it on; the first refusal decides.
void JudgeLinkQuality(PageVerdict& verdict, std::string_view lowerPage,
                      std::string_view pageAddress, const PageLimits& limits,
                      const std::optional<std::string>& optimizerUrl);

// Judges a page. lowerPage is the fetched page lower-cased with AsciiLower;
// exchangeStatus is the placement's status at the exchange ("OK",
// "WAIT_SEO", ...); optimizerUrl is the address of the placement's optimizer
// URL, nullopt when its seourl row is missing (no cloaking test then);
// linkText is the placement's text.
PageVerdict JudgePage(std::string_view lowerPage, std::string_view pageAddress,
                      const PageLimits& limits, std::string_view exchangeStatus,
                      const std::optional<std::string>& optimizerUrl,
                      std::string_view linkText = {});

}  // namespace harvolen
