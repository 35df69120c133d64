#pragma once

// A whole link-check world: a generated sandbox scenario reached through the
// proxy setting, its accounts stored and its projects imported as the
// program's own commands do, and the run driven as the button drives it.

#include "CheckWorld.h"
#include "Generator.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/LinkCheckRun.h"
#include "linkcontrol/ProjectImport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace harvolen::test {

using nlohmann::json;

// The run writes its result files into the working directory; each test
// works in a folder of its own.
class WorkingFolder {
public:
    WorkingFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.Path()); }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::vector<std::string> Files(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                out.push_back(name);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// A world of generated accounts, projects and URLs stored as the program's
// own commands store them; the run then imports and checks the placements.
struct RunWorld {
    RunWorld(const sandbox::GeneratedScenario& generated, const std::string& extraSystem = "",
             double realFraction = 0.01, DbMode mode = DbMode::Embedded)
        : expected(generated.expected), world(generated.scenario, extraSystem, realFraction, mode) {
        for (const json& a : expected["accounts"]) {
            StoreAccount(a["id"].get<int64_t>(), a["login"].get<std::string>(),
                         a["password"].get<std::string>(), a["full"].get<bool>());
        }
        EXPECT_TRUE(LoadProjectsAndUrls(dm(), [] { return true; }));
        world.ui.log.clear();
        world.ui.boxes.clear();
    }

    void StoreAccount(int64_t id, const std::string& login, const std::string& password,
                      bool full) {
        world.Exec("insert into account (id, login, md5, f_full, f_seo, f_wm) values (" +
                   std::to_string(id) + ", '" + login + "', '" + Md5Hex(password) + "', " +
                   (full ? "1" : "0") + ", 1, 0)");
    }

    Tdm& dm() { return *world.dm; }
    RecordingUi& ui() { return world.ui; }

    RunEnd Run(LinkType type = LinkType::All, bool reload = true) {
        RunChoices choices;
        choices.linkType = [type] { return type; };
        choices.reloadLinks = [reload] { return reload; };
        LinkCheckRun run(dm(), choices, ibq);
        return run.Command();
    }

    // The sandbox's decisions: kind ("accept", "delete", "blacklist") to ids or sites.
    std::multimap<std::string, std::string> Decisions() {
        std::multimap<std::string, std::string> out;
        const json state = world.sandbox.State();
        for (const json& d : state["decisions"]) {
            const json& k = d.contains("id") && !d["id"].is_null() ? d["id"] : d["site"];
            const std::string key = k.is_string() ? k.get<std::string>() : k.dump();
            out.emplace(d["kind"].get<std::string>(), key);
        }
        return out;
    }
    bool Cached(int64_t id) {
        return !world.Query("select id from seolink where id=" + std::to_string(id)).empty();
    }
    size_t Count(const std::string& line) const {
        return std::count(world.ui.log.begin(), world.ui.log.end(), line);
    }
    size_t CountPrefix(const std::string& prefix) const {
        return std::count_if(world.ui.log.begin(), world.ui.log.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0;
        });
    }
    size_t Calls(const std::string& method) {
        size_t n = 0;
        const json state = world.sandbox.State();
        for (const json& c : state["calls"]) {
            n += c["method"] == method;
        }
        return n;
    }

    json expected;
    CheckWorld world;
    std::unique_ptr<Dataset> ibq;
};

inline bool Contains(const std::multimap<std::string, std::string>& m, const std::string& kind,
                     const std::string& key) {
    auto [b, e] = m.equal_range(kind);
    return std::any_of(b, e, [&](const auto& p) { return p.second == key; });
}

}  // namespace harvolen::test
