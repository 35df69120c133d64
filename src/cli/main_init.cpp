// harvolen-init: creates an empty database from the built-in schema and a
// default harvolen.ini naming it. It never overwrites either.

#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "db/DbError.h"
#include "db/Schema.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace harvolen;
namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage: harvolen-init [--db PATH] [--config-dir DIR] [--set SECTION.KEY=VALUE ...]\n"
    "  --db PATH         database file to create (default: DIR/sape.fdb)\n"
    "  --config-dir DIR  folder of the harvolen.ini to create (default: beside the programs)\n"
    "  --set S.K=V       a value for the new harvolen.ini, e.g. --set system.MinDelay=0\n";

std::string DefaultIni(const std::string& dbPath) {
    const Settings d;
    const Hosts h;
    std::string s;
    s += "; Harvolen settings, written by harvolen-init. Keep it by hand as you like:\n";
    s += "; the program rewrites only the link-check values of [system].\n";
    s += "[system]\n";
    s += "ConnectTimeout=" + std::to_string(d.ConnectTimeout) + "\n";
    s += "MinDelay=" + std::to_string(d.MinDelay) + "\n";
    s += "CheckExtLink=0\nCreateTxt=1\nUseMiltiThread=1\n";
    s += "MaxNoResponce=3\nMaxExtLink=7\nMinSitePages=2\nMinTextSize=1000\nMaxDelayIndex=60\n\n";
    s += "[proxy]\nuse=-1\nauth=-1\nserver=\nport=\nname=\npass=\n\n";
    s += "[DB]\nDBServer=" + dbPath + "\nDBUser=" + d.DBUser + "\nDBPass=" + d.DBPass + "\n\n";
    s += "[hosts]\n";
    s += "Exchange=" + h.Exchange + "\nYandexXml=" + h.YandexXml + "\n";
    s += "YandexCache=" + h.YandexCache + "\nCyCounter=" + h.CyCounter + "\n";
    s += "MailRu=" + h.MailRu + "\nQip=" + h.Qip + "\nLiveJournal=" + h.LiveJournal + "\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string configDir = fs::path(DefaultSettingsPath()).parent_path().string();
    std::vector<std::string> sets;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--db" || a == "--config-dir" || a == "--set") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--db")
                db = v;
            else if (a == "--config-dir")
                configDir = v;
            else
                sets.push_back(v);
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    std::error_code ec;
    fs::create_directories(configDir, ec);
    const fs::path iniPath = fs::absolute(fs::path(configDir) / "harvolen.ini");
    const fs::path dbPath =
        fs::absolute(db.empty() ? fs::path(configDir) / "sape.fdb" : fs::path(db));

    if (fs::exists(iniPath)) {
        std::cerr << "harvolen-init: " << iniPath.string()
                  << " already exists; nothing was changed\n";
        return 1;
    }
    if (fs::exists(dbPath)) {
        std::cerr << "harvolen-init: " << dbPath.string()
                  << " already exists; nothing was changed\n";
        return 1;
    }

    IniFile ini(DefaultIni(dbPath.string()));
    for (const std::string& s : sets) {
        const size_t dot = s.find('.');
        const size_t eq = s.find('=');
        if (dot == std::string::npos || eq == std::string::npos || dot > eq) {
            std::cerr << "harvolen-init: --set wants SECTION.KEY=VALUE, not " << s << "\n";
            return 2;
        }
        ini.Write(s.substr(0, dot), s.substr(dot + 1, eq - dot - 1), s.substr(eq + 1));
    }
    const Settings settings = ReadSettings(ini);

    try {
        CreateDatabaseWithSchema(dbPath.string(), settings.DBUser, settings.DBPass);
    } catch (const DbError& e) {
        std::cerr << "harvolen-init: cannot create " << dbPath.string() << ":\n"
                  << e.what() << "\n";
        return 1;
    }
    // The file holds the database and proxy passwords: readable by its owner only.
    const mode_t old = ::umask(077);
    const bool saved = ini.Save(iniPath.string());
    ::umask(old);
    if (!saved) {
        std::cerr << "harvolen-init: cannot write " << iniPath.string() << "\n";
        return 1;
    }
    std::cout << "database: " << dbPath.string() << "\nsettings: " << iniPath.string() << "\n";
    return 0;
}
