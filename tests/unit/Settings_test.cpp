/*
 * Tests how settings are read from INI text and written back to it: the number syntax of
 * ParseSettingsInteger, the defaults that Settings keeps for missing or unusable keys, how
 * switches and booleans are read, the Windows-like lookup rules of IniFile, and how its writer
 * edits a hand-kept file in place. Each IniFile is built from literal text and passed to
 * ReadSettings or WriteCheckSettings.
 */
#include "settings/Settings.h"
#include "settings/IniFile.h"

#include <gtest/gtest.h>

namespace harvolen {
namespace {

// Hex needs "0x", "0X" or "$" before the digits. A prefix with no digits, trailing letters, a
// fraction or empty text all give nullopt, and a leading zero still means decimal ("007" is 7).
TEST(SettingsInteger, FollowsTheValueRules) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"10", 10},
        {"-5", -5},
        {"0x10", 16},
        {"0X1f", 31},
        {"$10", 16},
        {"$ff", 255},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"ten", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"0xFFFFFFFF", -1},
        {"0x123456789", std::nullopt},
        {"007", 7},
    };
    // Decimal text must fit int32, so "2147483648" is rejected. Hex is read as 32 bits, so
    // "0xFFFFFFFF" wraps to -1 and nine hex digits are rejected.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSettingsInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Settings, EmptyFileGivesEveryDefault) {
    // An empty IniFile leaves every field at its default. The last check compares against a
    // freshly built Hosts, not a literal.
    const Settings s = ReadSettings(IniFile(""));
    EXPECT_EQ(s.ConnectTimeout, 30000);
    EXPECT_EQ(s.MinDelay, 1500);
    EXPECT_FALSE(s.ProxyUse);
    EXPECT_FALSE(s.ProxyAuth);
    EXPECT_EQ(s.ProxyServer, "");
    EXPECT_EQ(s.ProxyPort, "");
    EXPECT_EQ(s.DBServer, "sape.fdb");
    EXPECT_EQ(s.DBUser, "sysdba");
    EXPECT_EQ(s.DBPass, "quartzine");
    EXPECT_FALSE(s.CheckExtLink);
    EXPECT_TRUE(s.CreateTxt);
    EXPECT_TRUE(s.UseMiltiThread);
    EXPECT_EQ(s.MaxNoResponce, 3);
    EXPECT_EQ(s.MaxExtLink, 7);
    EXPECT_EQ(s.MinSitePages, 2);
    EXPECT_EQ(s.MinTextSize, 1000);
    EXPECT_EQ(s.MaxDelayIndex, 60);
    EXPECT_EQ(s.hosts.Exchange, Hosts().Exchange);
}

TEST(Settings, ProxySwitchesAreOnOnlyForExactlyOne) {
    // A switch is on only when its value equals "1" once the blanks around it are trimmed. "true",
    // "-1", "01" and "2" all leave it off, unlike the integer-valued booleans of the system
    // section.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},  {"0", false}, {"-1", false}, {"true", false}, {"01", false},
        {"1 ", true}, {" 1", true}, {"", false},   {"2", false},
    };
    for (const auto& [text, on] : cases) {
        // Both keys of section proxy get the same text, so each case checks use and auth together.
        const Settings s =
            ReadSettings(IniFile(std::string("[proxy]\nuse=") + text + "\nauth=" + text + "\n"));
        EXPECT_EQ(s.ProxyUse, on) << '"' << text << '"';
        EXPECT_EQ(s.ProxyAuth, on) << '"' << text << '"';
    }
}

TEST(Settings, IntegersAndBooleansOfTheSystemSection) {
    // Section and key names match without regard to case, and CRLF line ends are accepted. A value
    // that is not an integer, or that is empty, keeps the default.
    const Settings s = ReadSettings(IniFile(
        "[System]\r\nmaxextlink=0x10\r\nMinTextSize=ten\r\nCheckExtLink=2\r\nCreateTxt=no\r\n"
        "UseMiltiThread=0\r\nMaxDelayIndex=$3C\r\nMinSitePages=\r\n[hosts]\r\n"
        "Exchange=127.0.0.1:18080\r\n"));
    EXPECT_EQ(s.MaxExtLink, 16);
    EXPECT_EQ(s.MinTextSize, 1000);
    // A boolean key is on for any nonzero integer, so "2" counts as on.
    EXPECT_TRUE(s.CheckExtLink);
    EXPECT_TRUE(s.CreateTxt);  // "no" is not an integer: the default
    EXPECT_FALSE(s.UseMiltiThread);
    EXPECT_EQ(s.MaxDelayIndex, 60);
    EXPECT_EQ(s.MinSitePages, 2);
    EXPECT_EQ(s.hosts.Exchange, "127.0.0.1:18080");

    // The default of CheckExtLink is off, and "no" is not an integer, so it reads as off: the
    // default decides, not the word.
    const Settings no = ReadSettings(IniFile("[system]\nCheckExtLink=no\n"));
    EXPECT_FALSE(no.CheckExtLink);
}

TEST(IniFile, ReadsLikeWindows) {
    // Comment lines start with ";". Blanks around the key and the value are dropped, surrounding
    // double quotes are stripped, and a line is split only at its first "=".
    const IniFile ini(
        "; comment=1\n[DB]\n  DBServer = \"/data/my base.fdb\" \nDBUser=\nDBPass=a=b\n"
        "[db]\nDBUser=second\n");
    // Lookup ignores the case of both the section and the key.
    EXPECT_EQ(ini.Read("db", "dbserver"), "/data/my base.fdb");
    EXPECT_EQ(ini.Read("DB", "DBUser"), "");  // first section and key win
    EXPECT_EQ(ini.Read("DB", "DBPass"), "a=b");
    EXPECT_EQ(ini.Read("DB", "missing"), std::nullopt);
    EXPECT_EQ(ini.Read("nosection", "DBUser"), std::nullopt);
    // The key before any section header belongs to no section, so even an empty section name does
    // not find it.
    EXPECT_EQ(ini.Read("", "comment"), std::nullopt);
}

TEST(IniFile, WindowsCodePageValuesAreReadAsUtf8) {
    const IniFile ini("[proxy]\nname=\xCF\xF0\xEE\xEA\xF1\xE8\n");  // "Прокси" in Windows-1251
    // A value that is not valid UTF-8 is taken as Windows-1251 and converted.
    EXPECT_EQ(ini.Read("proxy", "name"), "Прокси");
}

TEST(IniFile, WriterChangesOnlyTheKeysWritten) {
    const std::string hand =
        "\xEF\xBB\xBF; kept by hand\r\n"
        "[system]\r\n"
        "ConnectTimeout = 20000   \r\n"
        "MaxExtLink=7\r\n"
        "; a note about MinTextSize\r\n"
        "MinTextSize= 1500\r\n"
        "\r\n"
        "[Bars]\r\n"
        "Layout=xyz\r\n"
        "[proxy]\r\n"
        "use=1";
    IniFile ini(hand);
    // Write finds the section and the key without regard to case but keeps the spelling already in
    // the file ("MaxExtLink"). It replaces only the text after "=", so the blank before the old
    // value, the BOM, the comments and the other sections stay as they were.
    ini.Write("SYSTEM", "maxextlink", "9");
    ini.Write("system", "MinTextSize", "800");
    EXPECT_EQ(ini.Content(),
              "\xEF\xBB\xBF; kept by hand\r\n"
              "[system]\r\n"
              "ConnectTimeout = 20000   \r\n"
              "MaxExtLink=9\r\n"
              "; a note about MinTextSize\r\n"
              "MinTextSize= 800\r\n"
              "\r\n"
              "[Bars]\r\n"
              "Layout=xyz\r\n"
              "[proxy]\r\n"
              "use=1");
    // A new key goes after the section's last line, a new section at the end.
    ini.Write("system", "CreateTxt", "0");
    // The CreateTxt line goes in before the blank line that ended its section. Before the new
    // section is appended, the missing line end after "use=1" is added, and the new lines use the
    // file's CRLF.
    ini.Write("hosts", "Exchange", "127.0.0.1:1");
    EXPECT_EQ(ini.Content(),
              "\xEF\xBB\xBF; kept by hand\r\n"
              "[system]\r\n"
              "ConnectTimeout = 20000   \r\n"
              "MaxExtLink=9\r\n"
              "; a note about MinTextSize\r\n"
              "MinTextSize= 800\r\n"
              "CreateTxt=0\r\n"
              "\r\n"
              "[Bars]\r\n"
              "Layout=xyz\r\n"
              "[proxy]\r\n"
              "use=1\r\n"
              "[hosts]\r\n"
              "Exchange=127.0.0.1:1\r\n");
}

TEST(IniFile, CheckSettingsAreWrittenInTheirOrderAsDigitsAndFlags) {
    // The file holds only MinDelay, and WriteCheckSettings adds its keys after that line without
    // touching it.
    IniFile ini("[system]\nMinDelay=0\n");
    Settings s;
    s.MaxNoResponce = 4;
    s.MinSitePages = 5;
    s.MaxExtLink = 6;
    s.MinTextSize = 700;
    s.MaxDelayIndex = 80;
    s.CheckExtLink = true;
    s.CreateTxt = false;
    s.UseMiltiThread = true;
    s.CheckMetaRobots = true;
    // Booleans are written as 1 or 0 and integers in decimal.
    WriteCheckSettings(ini, s);
    // The optional checks follow the eight, which keep their order.
    EXPECT_EQ(ini.Content(),
              "[system]\nMinDelay=0\nMaxNoResponce=4\nMinSitePages=5\nMaxExtLink=6\n"
              "MinTextSize=700\nMaxDelayIndex=80\nCheckExtLink=1\nCreateTxt=0\n"
              "UseMiltiThread=1\nCheckNofollow=0\nCheckMetaRobots=1\nCheckCanonical=0\n");
    // Reading the written text back gives the values that were set, so writer and reader agree on
    // the key names.
    const Settings back = ReadSettings(ini);
    EXPECT_EQ(back.MinTextSize, 700);
    EXPECT_FALSE(back.CreateTxt);
    EXPECT_FALSE(back.CheckNofollow);
    EXPECT_TRUE(back.CheckMetaRobots);
    EXPECT_FALSE(back.CheckCanonical);
}

TEST(Settings, TheOptionalChecksAreOffUnlessTheFileSwitchesThemOn) {
    const Settings defaults = ReadSettings(IniFile("[system]\nMinDelay=0\n"));
    EXPECT_FALSE(defaults.CheckNofollow);
    EXPECT_FALSE(defaults.CheckMetaRobots);
    EXPECT_FALSE(defaults.CheckCanonical);
    const Settings on =
        ReadSettings(IniFile("[system]\nCheckNofollow=1\nCheckMetaRobots=1\nCheckCanonical=1\n"));
    EXPECT_TRUE(on.CheckNofollow);
    EXPECT_TRUE(on.CheckMetaRobots);
    EXPECT_TRUE(on.CheckCanonical);
}

}  // namespace
}  // namespace harvolen
