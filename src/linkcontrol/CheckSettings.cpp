/*
 * Sets, saves and clears the link-check settings and cache. SetCheckSetting finds the Shared field
 * for a key, parses the text with WholeNumber or Switch, and writes only after a successful parse.
 * SaveCheckSettings rewrites an existing settings file through IniFile. ClearCheckCache runs two
 * deletes through the Tdm query helpers.
 */
#include "linkcontrol/CheckSettings.h"

#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <charconv>
#include <filesystem>

namespace harvolen {
namespace {

// Accepts only a complete decimal, with an optional minus sign, that fits int32_t. "+5", " 5", "5
// " and "99999999999" all give nullopt.
std::optional<int32_t> WholeNumber(std::string_view text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Exact, case-sensitive match: "True", "yes" or "2" give nullopt.
std::optional<bool> Switch(std::string_view text) {
    if (text == "1" || text == "true") {
        return true;
    }
    if (text == "0" || text == "false") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SetCheckSetting(Settings& s, std::string_view key,
                                           std::string_view value) {
    // Keys are compared exactly, and no key appears in both chains, so at most one of number and
    // flag is set. An unknown key leaves both null.
    Shared<int32_t>* number = key == "MaxNoResponce"   ? &s.MaxNoResponce
                              : key == "MinSitePages"  ? &s.MinSitePages
                              : key == "MaxExtLink"    ? &s.MaxExtLink
                              : key == "MinTextSize"   ? &s.MinTextSize
                              : key == "MaxDelayIndex" ? &s.MaxDelayIndex
                                                       : nullptr;
    Shared<bool>* flag = key == "CheckExtLink"      ? &s.CheckExtLink
                         : key == "CreateTxt"       ? &s.CreateTxt
                         : key == "UseMiltiThread"  ? &s.UseMiltiThread
                         : key == "CheckNofollow"   ? &s.CheckNofollow
                         : key == "CheckMetaRobots" ? &s.CheckMetaRobots
                         : key == "CheckCanonical"  ? &s.CheckCanonical
                                                    : nullptr;
    if (number) {
        const std::optional<int32_t> parsed = WholeNumber(value);
        if (!parsed) {
            return std::string(key) + " takes a whole number, not \"" + std::string(value) + "\"";
        }
        *number = *parsed;
        return std::nullopt;
    }
    if (flag) {
        const std::optional<bool> parsed = Switch(value);
        if (!parsed) {
            return std::string(key) + " takes 1 or 0, not \"" + std::string(value) + "\"";
        }
        *flag = *parsed;
        return std::nullopt;
    }
    // The error for an unknown key lists every key, the eight first and then the optional
    // switches, separated by ", ".
    std::string known;
    for (const char* k : kCheckSettingKeys) {
        // Only the first key has no separator in front. The optional keys always follow at least
        // one of the eight, so they always take ", ".
        known += known.empty() ? "" : ", ";
        known += k;
    }
    for (const char* k : kOptionalCheckKeys) {
        known += ", ";
        known += k;
    }
    return "\"" + std::string(key) + "\" is not a check setting; the check settings are " + known;
}

bool SaveCheckSettings(Tdm& dm) {
    const std::string& path = dm.SettingsPath();
    std::error_code ec;
    // A missing file counts as success with nothing written. So does an error while checking:
    // exists then reports false and sets ec.
    if (!std::filesystem::exists(path, ec)) {
        return true;
    }
    // An existing file that cannot be loaded gives false and is left untouched.
    std::optional<IniFile> ini = IniFile::Load(path);
    if (!ini) {
        return false;
    }
    WriteCheckSettings(*ini, dm.settings);
    return ini->Save(path);
}

bool ClearCheckCache(Tdm& dm) {
    // Both statements go through one statement object: after a failure of
    // the first the helpers have discarded it, and the second only reports
    // that, leaving the records of silent pages as they are.
    auto statement = dm.NewStatement();
    // The helpers return true on failure, so both results are inverted for the return value.
    const bool sitesFailed = dm.QueryCloseExecCommit(statement, "DELETE FROM SITEINDEX");
    const bool pagesFailed = dm.QueryCloseExecCommit(
        statement, "delete from pagesnoresp where (checkdate<(current_timestamp-7))");
    dm.ui.LogMessage("Кешь очищен!", true);
    return !sitesFailed && !pagesFailed;
}

}  // namespace harvolen
