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

PageVerdict JudgePage(std::string_view lowerPage, std::string_view pageAddress,
                      const PageLimits& limits, std::string_view exchangeStatus,
                      const std::optional<std::string>& optimizerUrl, std::string_view linkText) {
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
        verdict.logLine = "Отказать (вн.ссылок " + std::to_string(links) + "):\t" + address;
        return verdict;
    }

    const int text = TextSizeWithoutTags(lowerPage);
    verdict.textSize = text;
    if (text < limits.minTextSize) {
        verdict.outcome = PageOutcome::TooLittleText;
        verdict.logLine = "Отказать (текста " + std::to_string(text) + " символов):\t" + address;
        return verdict;
    }

    // Only a placement the exchange already shows as placed can be hidden
    // from us while its robot sees it.
    if (exchangeStatus == "OK" && optimizerUrl) {
        const bool present = LinkOnPage(lowerPage, *optimizerUrl, linkText);
        verdict.linkOnPage = present ? LinkPresence::Present : LinkPresence::Missing;
        if (!present) {
            verdict.outcome = PageOutcome::Cloaking;
            verdict.logLine = "Отказать (КЛОАКИНГ!):\t" + address;
            return verdict;
        }
    }

    verdict.outcome = PageOutcome::Passed;
    verdict.logLine = "Проверено:\t" + address;
    return verdict;
}

}  // namespace harvolen
