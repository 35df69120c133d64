// The answer readers of the four search-engine counters on arbitrary bytes,
// as a result page or XML answer an engine (or whatever stands in its place)
// might send. Each must return a count or -1, never throw, never crash.
#include "FuzzCheck.h"
#include "analysis/SearchCounters.h"
#include "exchange/XmlRpc.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace harvolen;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(ParseYandexXmlAnswer(answer) >= -1);
    FUZZ_CHECK(ParseMailRuPage(answer) >= -1);
    FUZZ_CHECK(ParseLiveJournalPage(answer) >= -1);
    // The Qip counter reads the page decoded line by line, as the network
    // step hands it over.
    FUZZ_CHECK(ParseQipPage(DecodePageLines(answer)) >= -1);
    FUZZ_CHECK(ParseQipPage(answer) >= -1);
    return 0;
}
