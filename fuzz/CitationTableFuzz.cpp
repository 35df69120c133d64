// The citation-table loader on arbitrary bytes, as a user's cy_digests.txt.
// A file is taken whole or rejected whole: a rejected one leaves the table as
// it was and says why in a bounded number of readable lines.
#include "FuzzCheck.h"
#include "analysis/CitationIndex.h"
#include "base/Encoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace harvolen;

bool SameRows(const CitationTable& a, const CitationTable& b) {
    if (a.Rows().size() != b.Rows().size()) {
        return false;
    }
    for (size_t i = 0; i < a.Rows().size(); ++i) {
        if (a.Rows()[i].value != b.Rows()[i].value || a.Rows()[i].digest != b.Rows()[i].digest) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CitationTable table = CitationTable::BuiltIn();
    std::vector<std::string> messages;
    const bool taken = CitationTable::Parse(text, "cy_digests.txt", table, messages);
    FUZZ_CHECK(table.Rows().size() == CitationTable::Values().size());
    for (const std::string& message : messages) {
        FUZZ_CHECK(IsValidUtf8(message));
        FUZZ_CHECK(message.size() < 400);
    }
    if (taken) {
        FUZZ_CHECK(messages.empty());
        for (size_t i = 0; i < table.Rows().size(); ++i) {
            FUZZ_CHECK(table.Rows()[i].value == CitationTable::Values()[i]);
            FUZZ_CHECK(table.Rows()[i].digest.empty() || table.Rows()[i].digest.size() == 32);
        }
    } else {
        FUZZ_CHECK(SameRows(table, CitationTable::BuiltIn()));
        // At most ten listed lines, the count of the rest and the verdict.
        FUZZ_CHECK(!messages.empty() && messages.size() <= 12);
    }
    const int index = CitationIndexOfPicture(table, text);
    FUZZ_CHECK(index >= -1 && index <= 250000);
    return 0;
}
