// The INI reader and writer on arbitrary bytes, as a hand-kept or damaged
// harvolen.ini. The file reads back byte for byte, every value read is text
// the program can show, the settings read without a crash, and writing a
// link-check value changes that value only.
#include "FuzzCheck.h"
#include "base/Encoding.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace harvolen;

bool IsDecimal(std::string_view text) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size() || text.size() > 18) {
        return false;
    }
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// The settings integer rule against the C library on plain decimal text.
void CheckInteger(const std::string& text) {
    const auto parsed = ParseSettingsInteger(text);
    if (!IsDecimal(text)) {
        return;
    }
    const long long expected = std::strtoll(text.c_str(), nullptr, 10);
    const bool fits = expected >= INT32_MIN && expected <= INT32_MAX;
    FUZZ_CHECK(parsed.has_value() == fits);
    FUZZ_CHECK(!fits || *parsed == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniFile ini(text);
    FUZZ_CHECK(ini.Content() == text);

    const Settings settings = ReadSettings(ini);
    FUZZ_CHECK(IsValidUtf8(settings.DBServer) && IsValidUtf8(settings.hosts.Exchange));
    CheckInteger(text.substr(0, text.find('\n')));

    const auto exchange = ini.Read("hosts", "Exchange");
    ini.Write("system", "MaxExtLink", "42");
    const IniFile written(ini.Content());
    FUZZ_CHECK(written.Read("system", "MaxExtLink") == "42");
    FUZZ_CHECK(written.Read("hosts", "Exchange") == exchange);
    return 0;
}
