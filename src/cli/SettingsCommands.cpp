/*
 * Two commands work on the program's settings: one prints the settings now in force as KEY=value
 * lines, and the other changes one check setting and writes the settings file. Setting a value
 * follows a fixed order: SetCheckSetting validates the value and applies it in memory, and
 * SaveCheckSettings is called to write the file only when that succeeds.
 */
#include "app/Tdm.h"
#include "cli/CliCommand.h"
#include "linkcontrol/CheckSettings.h"

#include <ostream>

namespace harvolen {
namespace {

int SettingsShow(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    const Settings& s = ctx.dm.settings;
    // The two passwords print only as (empty) or (set), flags print as 1 or 0, and the numeric
    // limits are read through load().
    auto secret = [](const std::string& v) { return v.empty() ? "(empty)" : "(set)"; };
    auto flag = [](bool b) { return b ? "1" : "0"; };
    std::ostream& o = ctx.out;
    o << "ConnectTimeout=" << s.ConnectTimeout << "\n"
      << "MinDelay=" << s.MinDelay << "\n"
      << "ProxyUse=" << flag(s.ProxyUse) << "\n"
      << "ProxyAuth=" << flag(s.ProxyAuth) << "\n"
      << "ProxyServer=" << s.ProxyServer << "\n"
      << "ProxyPort=" << s.ProxyPort << "\n"
      << "ProxyName=" << s.ProxyName << "\n"
      << "ProxyPass=" << secret(s.ProxyPass) << "\n"
      << "DBServer=" << s.DBServer << "\n"
      << "DBUser=" << s.DBUser << "\n"
      << "DBPass=" << secret(s.DBPass) << "\n"
      << "CheckExtLink=" << flag(s.CheckExtLink) << "\n"
      << "CreateTxt=" << flag(s.CreateTxt) << "\n"
      << "UseMiltiThread=" << flag(s.UseMiltiThread) << "\n"
      << "MaxNoResponce=" << s.MaxNoResponce.load() << "\n"
      << "MaxExtLink=" << s.MaxExtLink.load() << "\n"
      << "MinSitePages=" << s.MinSitePages.load() << "\n"
      << "MinTextSize=" << s.MinTextSize.load() << "\n"
      << "MaxDelayIndex=" << s.MaxDelayIndex.load() << "\n"
      << "CheckNofollow=" << flag(s.CheckNofollow) << "\n"
      << "CheckMetaRobots=" << flag(s.CheckMetaRobots) << "\n"
      << "CheckCanonical=" << flag(s.CheckCanonical) << "\n"
      << "Exchange=" << s.hosts.Exchange << "\n"
      << "YandexXml=" << s.hosts.YandexXml << "\n"
      << "YandexCache=" << s.hosts.YandexCache << "\n"
      << "CyCounter=" << s.hosts.CyCounter << "\n"
      << "MailRu=" << s.hosts.MailRu << "\n"
      << "Qip=" << s.hosts.Qip << "\n"
      << "LiveJournal=" << s.hosts.LiveJournal << std::endl;
    return kCliOk;
}

// One of the eight check settings, in force and in the file as the settings
// dialog writes them; any other key leaves the file as it was.
int SettingsSet(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return kCliUsage;
    }
    // SetCheckSetting returns an error text when it rejects the key or the value, and nullopt when
    // it accepts them; on an error the file is not written.
    if (const std::optional<std::string> error =
            SetCheckSetting(ctx.dm.settings, args[0], args[1])) {
        ctx.err << *error << std::endl;
        return kCliFailed;
    }
    // Saving follows the change in memory, so when the write fails the new value is already in
    // force in this process while the file keeps the old one.
    if (!SaveCheckSettings(ctx.dm)) {
        ctx.err << "Cannot write " << ctx.dm.SettingsPath() << std::endl;
        return kCliFailed;
    }
    return kCliOk;
}

}  // namespace

void AddSettingsCommands(CliCommands& commands) {
    commands.push_back({{"settings", "show"}, "settings show", false, SettingsShow});
    commands.push_back({{"settings", "set"}, "settings set KEY VALUE", false, SettingsSet});
}

}  // namespace harvolen
