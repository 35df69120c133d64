// Feeds arbitrary bytes to every entry point of the XML-RPC codec as an
// exchange answer, an array item, a date and a page, and checks that
// requests built from the same bytes read back unchanged.
#include "FuzzCheck.h"
#include "base/Encoding.h"
#include "exchange/XmlRpc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace harvolen;

void ReadAsAnswer(const std::string& text) {
    (void)ParseScalarAnswer(text);
    try {
        pugi::xml_document doc;
        for (const std::string& item : ParseArray(AnswerValue(text, doc))) {
            try {
                (void)ParseStruct(item);
            } catch (const XmlRpcError&) {
            }
        }
    } catch (const XmlRpcError&) {
    }
    try {
        (void)ParseStruct(text);
    } catch (const XmlRpcError&) {
    }
}

void ReadAsDate(const std::string& text) {
    try {
        const Date date = ExchangeDate(text);
        FUZZ_CHECK(IsValidDate(date.year, date.month, date.day));
    } catch (const XmlRpcError&) {
    }
}

void ReadAsPage(const std::string& text) {
    const std::string decoded = DecodePageLines(text);
    FUZZ_CHECK(IsValidUtf8(decoded));
    FUZZ_CHECK(text.empty() || decoded.compare(0, 2, "\r\n") == 0);
}

// A parameter holding any bytes but NUL, with something besides blanks and
// control characters, comes back from the request exactly.
void RoundTrip(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return;
    }
    if (!TrimControl(text).empty()) {
        FUZZ_CHECK(ParseScalarAnswer(BuildCall("m", {text})) == text);
    }
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        items.push_back(text.substr(start, end - start));
    }
    items.push_back(text.substr(start));
    pugi::xml_document doc;
    FUZZ_CHECK(ParseArray(AnswerValue(BuildCallWithArray("m", items), doc)).size() == items.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadAsAnswer(text);
    ReadAsDate(text);
    ReadAsPage(text);
    RoundTrip(text);
    return 0;
}
