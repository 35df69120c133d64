#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harvolen {

class IniFile;

// A value that the settings dialog may change on the user-interface thread
// while worker threads read it: a relaxed atomic that copies like a plain value.
template <typename T>
class Shared {
public:
    Shared(T value = T()) : value_(value) {}
    Shared(const Shared& other) : value_(other.load()) {}
    Shared& operator=(const Shared& other) {
        value_.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    Shared& operator=(T value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

// Host names (optionally with a port) of the outside parties. The paths and
// query keys that follow them are fixed in the code that calls each party.
struct Hosts {
    std::string Exchange = "api.sape.ru";
    std::string YandexXml = "xmlsearch.yandex.ru";
    std::string YandexCache = "hghltd.yandex.net";
    std::string CyCounter = "www.yandex.ru";
    std::string MailRu = "go.mail.ru";
    std::string Qip = "search.qip.ru";
    std::string LiveJournal = "www.livejournal.com";
};

// The process-wide values of harvolen.ini. Filled once at start-up; only the
// link-check values change afterwards (settings dialog).
struct Settings {
    int32_t ConnectTimeout = 30000;
    int32_t MinDelay = 1500;
    bool ProxyUse = false;
    bool ProxyAuth = false;
    std::string ProxyServer;
    std::string ProxyPort;
    std::string ProxyName;
    std::string ProxyPass;
    std::string DBServer = "sape.fdb";
    std::string DBUser = "sysdba";
    std::string DBPass = "quartzine";
    Shared<bool> CheckExtLink{false};
    Shared<bool> CreateTxt{true};
    Shared<bool> UseMiltiThread{true};
    Shared<int32_t> MaxNoResponce{3};
    Shared<int32_t> MaxExtLink{7};
    Shared<int32_t> MinSitePages{2};
    Shared<int32_t> MinTextSize{1000};
    Shared<int32_t> MaxDelayIndex{60};
    // Stricter page checks beyond the eight: each refuses a page whose link
    // cannot pass value. Off unless switched on.
    Shared<bool> CheckNofollow{false};
    Shared<bool> CheckMetaRobots{false};
    Shared<bool> CheckCanonical{false};
    Hosts hosts;
};

// The integer rule of the settings file: decimal; "0x"/"0X" text of at least
// three characters, or text starting with "$", as hexadecimal; nullopt for
// anything that is not a valid 32-bit integer.
std::optional<int32_t> ParseSettingsInteger(std::string_view text);

// Reads every key in the documented order; absent or malformed keys give
// their defaults.
Settings ReadSettings(const IniFile& ini);

// Writes the link-check values to section "system" in the documented order,
// the three optional checks after the eight, leaving every other line of the
// file as it was.
void WriteCheckSettings(IniFile& ini, const Settings& settings);

// Default path of the settings file: harvolen.ini beside the running executable.
std::string DefaultSettingsPath();

}  // namespace harvolen
