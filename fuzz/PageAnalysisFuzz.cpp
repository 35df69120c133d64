// Every page-analysis function on arbitrary bytes, as a hostile donor page.
// On any page each stays within its documented results; on pages small enough
// for the literal steps (quadratic by design) each gives exactly their result,
// so a slip in the one-pass replay of the removals shows up as a crash input.
#include "FuzzCheck.h"
#include "analysis/PageAnalysis.h"
#include "unit/analysis/PageAnalysisReference.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace harvolen;

// Larger pages take only the bound checks: the literal steps would spend the
// fuzzing time on their own quadratic searches.
constexpr size_t kOracleLimit = 512;

// The names the program strips, and forms whose markers overlap their own
// closing or hold a ">", which the one-pass removal must get right too.
const std::vector<std::string_view> kNames = {"",   "a", "!", "script",  "noindex",
                                              "/a", ">", "<", "scr>ipt", "!-"};
const std::vector<std::string_view> kAddresses = {"www.donor.test/page.html", "donor.test/", "/x",
                                                  "", "www."};
const std::vector<std::string_view> kLinks = {"http://donor.test/", ""};

// The first line of the input, short, as one more name and address, so the
// fuzzer steers those too.
std::string_view LeadingLine(std::string_view page) {
    return page.substr(0, std::min(page.find('\n'), size_t{16}));
}

void CheckBounds(std::string_view page, std::string_view name, std::string_view address) {
    FUZZ_CHECK(HostOfUrl(page).size() <= page.size());
    FUZZ_CHECK(CollapseSpaces(page).size() <= page.size());
    FUZZ_CHECK(StripOpenTags(page, name).size() <= page.size());
    std::string stripped(page);
    (void)StripElement(stripped, name);
    FUZZ_CHECK(stripped.size() <= page.size());
    const int textSize = TextSizeWithoutTags(page);
    FUZZ_CHECK(textSize >= -1 && static_cast<size_t>(textSize + 1) <= page.size() + 1);
    const int links = ExternalLinkCount(page, address);
    FUZZ_CHECK(page.empty() ? links == -1 : links >= 0);
    FUZZ_CHECK(static_cast<size_t>(links + 1) <= page.size() / 3 + 1);
    (void)LinkOnPage(page, address, "#a#x#/a#");
}

void CompareWithReference(std::string_view page, std::string_view name, std::string_view address) {
    FUZZ_CHECK(HostOfUrl(page) == reference::HostOfUrl(page));
    FUZZ_CHECK(CollapseSpaces(page) == reference::CollapseSpaces(page));
    FUZZ_CHECK(StripOpenTags(page, name) == reference::StripOpenTags(page, name));
    std::string fast(page);
    std::string slow(page);
    const bool fastDone = StripElement(fast, name);
    FUZZ_CHECK(fastDone == reference::StripElement(slow, name));
    FUZZ_CHECK(fast == slow);
    FUZZ_CHECK(TextSizeWithoutTags(page) == reference::TextSizeWithoutTags(page));
    FUZZ_CHECK(ExternalLinkCount(page, address) == reference::ExternalLinkCount(page, address));
    for (const std::string_view link : kLinks) {
        FUZZ_CHECK(LinkOnPage(page, link, "") == reference::LinkOnPage(page, link, ""));
    }
    FUZZ_CHECK(LinkOnPage(page, address, "") == reference::LinkOnPage(page, address, ""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::string_view own = LeadingLine(page);
    CheckBounds(page, own, own);
    CheckBounds(page, "script", "donor.test/");
    if (size > kOracleLimit) {
        return 0;
    }
    for (size_t i = 0; i < kNames.size(); ++i) {
        CompareWithReference(page, kNames[i], kAddresses[i % kAddresses.size()]);
    }
    CompareWithReference(page, own, own);
    return 0;
}
