/*
 * Turns one fetched, lower-cased donor page into a verdict by a fixed chain. JudgePage runs the
 * content tests, then the cloaking test, then the optional quality tests, and each later stage
 * acts only on a verdict that is still Passed, so the first refusal and its log line stand.
 * DecisionOf maps the final outcome to the history's reason and carries the counted figure only
 * for the external-link and text refusals.
 */
#include "linkcontrol/PageVerdict.h"

#include "analysis/LinkQuality.h"
#include "analysis/PageAnalysis.h"
#include "settings/Settings.h"

namespace harvolen {

// Each setting is read with its own load, once per call; the judgement then works only from this
// copy.
PageLimits PageLimits::From(const Settings& settings) {
    return PageLimits{settings.MaxExtLink.load(), settings.MinTextSize.load(),
                      settings.CheckNofollow.load(), settings.CheckMetaRobots.load(),
                      settings.CheckCanonical.load()};
}

std::string PageAddressOf(std::string_view siteUrl, std::string_view pageUri) {
    if (siteUrl.starts_with("http://")) {
        siteUrl.remove_prefix(7);
    }
    return std::string(siteUrl) + std::string(pageUri);
}

std::string ExternalLinksRefusalLine(int links, std::string_view pageAddress) {
    return "Отказать (вн.ссылок " + std::to_string(links) + "):\t" + std::string(pageAddress);
}

PageVerdict JudgePageContent(std::string_view lowerPage, std::string_view pageAddress,
                             const PageLimits& limits) {
    const std::string address(pageAddress);
    PageVerdict verdict;
    // An empty page stops the chain with neither figure set, and DecisionOf records it as
    // SilentTooLong.
    if (lowerPage.empty()) {
        verdict.outcome = PageOutcome::NoResponse;
        verdict.logLine = "Страница не отвечает:\t" + address;
        return verdict;
    }

    const int links = ExternalLinkCount(lowerPage, pageAddress);
    verdict.externalLinks = links;
    // The limit itself passes. With maxExtLink 7, a page with 7 external links goes on to the text
    // test. A page with 8 is refused as "Отказать (вн.ссылок 8)" and its text is never measured.
    if (links > limits.maxExtLink) {
        verdict.outcome = PageOutcome::TooManyExternalLinks;
        verdict.logLine = ExternalLinksRefusalLine(links, pageAddress);
        return verdict;
    }

    const int text = TextSizeWithoutTags(lowerPage);
    verdict.textSize = text;
    // Only a size strictly below the minimum refuses: 999 against 1000 gives "Отказать (текста 999
    // символов)", while exactly 1000 passes.
    if (text < limits.minTextSize) {
        verdict.outcome = PageOutcome::TooLittleText;
        verdict.logLine = "Отказать (текста " + std::to_string(text) + " символов):\t" + address;
        return verdict;
    }

    verdict.outcome = PageOutcome::Passed;
    verdict.logLine = "Проверено:\t" + address;
    return verdict;
}

void JudgeLinkPresence(PageVerdict& verdict, std::string_view lowerPage,
                       std::string_view pageAddress, std::string_view exchangeStatus,
                       const std::optional<std::string>& optimizerUrl, std::string_view linkText) {
    // Only a placement the exchange already shows as placed can be hidden
    // from us while its robot sees it.
    if (verdict.outcome != PageOutcome::Passed || exchangeStatus != "OK" || !optimizerUrl) {
        return;
    }
    // A missing link turns the verdict to Cloaking, which also keeps JudgeLinkQuality from testing
    // the page.
    const bool present = LinkOnPage(lowerPage, *optimizerUrl, linkText);
    verdict.linkOnPage = present ? LinkPresence::Present : LinkPresence::Missing;
    if (!present) {
        verdict.outcome = PageOutcome::Cloaking;
        verdict.logLine = "Отказать (КЛОАКИНГ!):\t" + std::string(pageAddress);
    }
}

void JudgeLinkQuality(PageVerdict& verdict, std::string_view lowerPage,
                      std::string_view pageAddress, const PageLimits& limits,
                      const std::optional<std::string>& optimizerUrl) {
    if (verdict.outcome != PageOutcome::Passed) {
        return;
    }
    const auto refuse = [&](PageOutcome outcome, const char* what) {
        verdict.outcome = outcome;
        verdict.logLine = std::string("Отказать (") + what + "):\t" + std::string(pageAddress);
    };
    // Because of the else-if chain, only the first switched-on check that fails is recorded.
    // Without a known optimizer URL the nofollow check is skipped, but meta robots and canonical
    // still run.
    if (limits.checkNofollow && optimizerUrl && LinkIsNofollow(lowerPage, *optimizerUrl)) {
        refuse(PageOutcome::Nofollow, "nofollow");
    } else if (limits.checkMetaRobots && MetaRobotsCloses(lowerPage)) {
        refuse(PageOutcome::MetaRobots, "meta robots");
    } else if (limits.checkCanonical && CanonicalPointsElsewhere(lowerPage, pageAddress)) {
        refuse(PageOutcome::Canonical, "canonical");
    }
}

// Only the two measured refusals carry a figure. A passed page falls through to Passed with none.
Decision DecisionOf(const PageVerdict& verdict) {
    switch (verdict.outcome) {
        case PageOutcome::TooManyExternalLinks:
            return {DecisionReason::ExternalLinks, verdict.externalLinks};
        case PageOutcome::TooLittleText:
            return {DecisionReason::TextSize, verdict.textSize};
        case PageOutcome::Cloaking:
            return {DecisionReason::Cloaking, std::nullopt};
        case PageOutcome::Nofollow:
            return {DecisionReason::Nofollow, std::nullopt};
        case PageOutcome::MetaRobots:
            return {DecisionReason::MetaRobots, std::nullopt};
        case PageOutcome::Canonical:
            return {DecisionReason::Canonical, std::nullopt};
        case PageOutcome::NoResponse:
            return {DecisionReason::SilentTooLong, std::nullopt};
        case PageOutcome::Passed:
            break;
    }
    return {DecisionReason::Passed, std::nullopt};
}

PageVerdict JudgePage(std::string_view lowerPage, std::string_view pageAddress,
                      const PageLimits& limits, std::string_view exchangeStatus,
                      const std::optional<std::string>& optimizerUrl, std::string_view linkText) {
    // The order is required: presence and quality return at once unless the verdict is still
    // Passed, so they only ever test pages the content tests accepted.
    PageVerdict verdict = JudgePageContent(lowerPage, pageAddress, limits);
    JudgeLinkPresence(verdict, lowerPage, pageAddress, exchangeStatus, optimizerUrl, linkText);
    JudgeLinkQuality(verdict, lowerPage, pageAddress, limits, optimizerUrl);
    return verdict;
}

}  // namespace harvolen
