/*
 * Reads the settings file into a Settings record and writes the link-check values back.
 * ReadSettings fetches each key through small helpers that fall back to a given default when the
 * key is absent or its text does not parse. Integers go through ParseSettingsInteger, and flags
 * are integers tested against zero, except the two proxy flags, which hold only for the exact text
 * "1". WriteCheckSettings stores numbers as decimal text and flags as "1"/"0", both of which the
 * same helpers read back to the same values.
 */
#include "settings/Settings.h"

#include "base/ProgramFolder.h"
#include "settings/IniFile.h"

#include <filesystem>
#include <limits>

namespace harvolen {
namespace {

// Gives 0 to 15 for one hexadecimal digit of either letter case, and -1 for any other character,
// which the caller treats as a malformed number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An absent key and a value that does not parse both give def: "abc" yields def, and "0x1F" yields
// 31.
int32_t ReadInteger(const IniFile& ini, std::string_view section, std::string_view key,
                    int32_t def) {
    const auto text = ini.Read(section, key);
    if (!text) {
        return def;
    }
    return ParseSettingsInteger(*text).value_or(def);
}

// Any nonzero integer counts as true, so "2" or "-1" read as on, while text that is not an
// integer, such as "yes", falls back to def.
bool ReadBool(const IniFile& ini, std::string_view section, std::string_view key, bool def) {
    return ReadInteger(ini, section, key, def ? 1 : 0) != 0;
}

std::string ReadText(const IniFile& ini, std::string_view section, std::string_view key,
                     const std::string& def) {
    return ini.Read(section, key).value_or(def);
}

}  // namespace

std::optional<int32_t> ParseSettingsInteger(std::string_view text) {
    bool negative = false;
    // The sign is taken before the hex prefix, so "-$10" is accepted (-16) but "$-10" fails in the
    // digit loop.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool hex = false;
    if (!text.empty() && text.front() == '$') {
        hex = true;
        text.remove_prefix(1);
    } else if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    }
    // Nothing left after the sign and prefix, as in "", "-" or "$", is not a number.
    if (text.empty()) {
        return std::nullopt;
    }
    if (hex) {
        // Up to eight digits; the bit pattern is the 32-bit value, as Delphi reads it.
        if (text.size() > 8) {
            return std::nullopt;
        }
        uint32_t v = 0;
        for (char c : text) {
            const int d = HexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            // Eight digits of four bits fill exactly 32 bits, so no bits are shifted out. For
            // example, "$FFFFFFFF" becomes 0xFFFFFFFF, which reads as -1.
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        const auto value = static_cast<int32_t>(v);
        // The negation is done in unsigned arithmetic and wraps. "-$10" gives 0u-16, which is -16,
        // and "-$FFFFFFFF" gives 1.
        return negative ? static_cast<int32_t>(0u - v) : value;
    }
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
        // The bound is 2147483648, one past the maximum, so that "-2147483648" still passes.
        // Longer digit strings stop here before the 64-bit sum can overflow.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        v = -v;
    }
    // This catches the one value the loop lets through without a minus sign: "2147483648" gives
    // nullopt.
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(v);
}

Settings ReadSettings(const IniFile& ini) {
    Settings s;
    s.ConnectTimeout = ReadInteger(ini, "system", "ConnectTimeout", 30000);
    s.MinDelay = ReadInteger(ini, "system", "MinDelay", 1500);
    // The default "-1" and any text other than exactly "1", such as "true" or "2", leave the proxy
    // flags off.
    s.ProxyUse = ReadText(ini, "proxy", "use", "-1") == "1";
    s.ProxyAuth = ReadText(ini, "proxy", "auth", "-1") == "1";
    s.ProxyServer = ReadText(ini, "proxy", "server", "");
    s.ProxyPort = ReadText(ini, "proxy", "port", "");
    s.ProxyName = ReadText(ini, "proxy", "name", "");
    s.ProxyPass = ReadText(ini, "proxy", "pass", "");
    s.DBServer = ReadText(ini, "DB", "DBServer", "sape.fdb");
    s.DBUser = ReadText(ini, "DB", "DBUser", "sysdba");
    s.DBPass = ReadText(ini, "DB", "DBPass", "quartzine");
    s.CheckExtLink = ReadBool(ini, "system", "CheckExtLink", false);
    s.CreateTxt = ReadBool(ini, "system", "CreateTxt", true);
    s.UseMiltiThread = ReadBool(ini, "system", "UseMiltiThread", true);
    s.MaxNoResponce = ReadInteger(ini, "system", "MaxNoResponce", 3);
    s.MaxExtLink = ReadInteger(ini, "system", "MaxExtLink", 7);
    s.MinSitePages = ReadInteger(ini, "system", "MinSitePages", 2);
    s.MinTextSize = ReadInteger(ini, "system", "MinTextSize", 1000);
    s.MaxDelayIndex = ReadInteger(ini, "system", "MaxDelayIndex", 60);
    s.CheckNofollow = ReadBool(ini, "system", "CheckNofollow", false);
    s.CheckMetaRobots = ReadBool(ini, "system", "CheckMetaRobots", false);
    s.CheckCanonical = ReadBool(ini, "system", "CheckCanonical", false);

    // A default-built Hosts supplies the built-in host name for each hosts key missing from the
    // file.
    const Hosts defaults;
    s.hosts.Exchange = ReadText(ini, "hosts", "Exchange", defaults.Exchange);
    s.hosts.YandexXml = ReadText(ini, "hosts", "YandexXml", defaults.YandexXml);
    s.hosts.YandexCache = ReadText(ini, "hosts", "YandexCache", defaults.YandexCache);
    s.hosts.CyCounter = ReadText(ini, "hosts", "CyCounter", defaults.CyCounter);
    s.hosts.MailRu = ReadText(ini, "hosts", "MailRu", defaults.MailRu);
    s.hosts.Qip = ReadText(ini, "hosts", "Qip", defaults.Qip);
    s.hosts.LiveJournal = ReadText(ini, "hosts", "LiveJournal", defaults.LiveJournal);
    return s;
}

// Only the link-check keys are written. Connection, proxy, database and host keys keep whatever
// the file holds.
void WriteCheckSettings(IniFile& ini, const Settings& s) {
    auto flag = [](bool b) { return b ? "1" : "0"; };
    // Each Shared value is loaded once. The decimal text reads back through ParseSettingsInteger
    // unchanged, so -5 is written as "-5".
    ini.Write("system", "MaxNoResponce", std::to_string(s.MaxNoResponce.load()));
    ini.Write("system", "MinSitePages", std::to_string(s.MinSitePages.load()));
    ini.Write("system", "MaxExtLink", std::to_string(s.MaxExtLink.load()));
    ini.Write("system", "MinTextSize", std::to_string(s.MinTextSize.load()));
    ini.Write("system", "MaxDelayIndex", std::to_string(s.MaxDelayIndex.load()));
    ini.Write("system", "CheckExtLink", flag(s.CheckExtLink));
    ini.Write("system", "CreateTxt", flag(s.CreateTxt));
    ini.Write("system", "UseMiltiThread", flag(s.UseMiltiThread));
    ini.Write("system", "CheckNofollow", flag(s.CheckNofollow));
    ini.Write("system", "CheckMetaRobots", flag(s.CheckMetaRobots));
    ini.Write("system", "CheckCanonical", flag(s.CheckCanonical));
}

std::string DefaultSettingsPath() {
    return FileBesideProgram("harvolen.ini").string();
}

}  // namespace harvolen
