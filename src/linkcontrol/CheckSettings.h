#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvolen {

struct Settings;
class Tdm;

// The eight link-check values of the settings dialog, by their key in section
// "system", in the order the dialog writes them.
const char* const kCheckSettingKeys[] = {"MaxNoResponce", "MinSitePages",  "MaxExtLink",
                                         "MinTextSize",   "MaxDelayIndex", "CheckExtLink",
                                         "CreateTxt",     "UseMiltiThread"};

// The switches of the optional page checks, written after the eight.
const char* const kOptionalCheckKeys[] = {"CheckNofollow", "CheckMetaRobots", "CheckCanonical"};

// Sets one of the eight values, or one of the optional switches, in settings
// from text: a whole number for the five numbers, "1"/"0" (or "true"/"false")
// for the switches. Returns the reason when the key is none of them or the
// text does not fit; the settings are then unchanged.
std::optional<std::string> SetCheckSetting(Settings& settings, std::string_view key,
                                           std::string_view value);

// Writes the eight values of dm.settings to the settings file the program
// was started with, but only when that file exists: without it the values
// live until the program ends. False when an existing file could not be
// written.
bool SaveCheckSettings(Tdm& dm);

// The cache clear: every remembered site index count, and the records of
// silent pages older than 7 days, are forgotten; "Кешь очищен!" in a box,
// whatever happened. False when a statement failed (the helpers have logged
// it), for a caller that must not report success.
bool ClearCheckCache(Tdm& dm);

}  // namespace harvolen
