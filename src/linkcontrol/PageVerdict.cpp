#include "linkcontrol/PageVerdict.h"

#include "analysis/PageAnalysis.h"
#include "settings/Settings.h"

namespace harvolen {

PageLimits PageLimits::From(const Settings& settings) {
    return PageLimits{settings.MaxExtLink.load(), settings.MinTextSize.load()};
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
    if (lowerPage.empty()) {
        verdict.outcome = PageOutcome::NoResponse;
        verdict.logLine = "Страница не отвечает:\t" + address;
        return verdict;
    }

    const int links = ExternalLinkCount(lowerPage, pageAddress);
    verdict.externalLinks = links;
    if (links > limits.maxExtLink) {
        verdict.outcome = PageOutcome::TooManyExternalLinks;
        verdict.logLine = ExternalLinksRefusalLine(links, pageAddress);
        return verdict;
    }

    const int text = TextSizeWithoutTags(lowerPage);
    verdict.textSize = text;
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
    const bool present = LinkOnPage(lowerPage, *optimizerUrl, linkText);
    verdict.linkOnPage = present ? LinkPresence::Present : LinkPresence::Missing;
    if (!present) {
        verdict.outcome = PageOutcome::Cloaking;
        verdict.logLine = "Отказать (КЛОАКИНГ!):\t" + std::string(pageAddress);
    }
}

PageVerdict JudgePage(std::string_view lowerPage, std::string_view pageAddress,
                      const PageLimits& limits, std::string_view exchangeStatus,
                      const std::optional<std::string>& optimizerUrl, std::string_view linkText) {
    PageVerdict verdict = JudgePageContent(lowerPage, pageAddress, limits);
    JudgeLinkPresence(verdict, lowerPage, pageAddress, exchangeStatus, optimizerUrl, linkText);
    return verdict;
}

}  // namespace harvolen
