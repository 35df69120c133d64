#pragma once

#include "Generator.h"
#include "ProgramWindow.h"
#include "Sandbox.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/ProjectImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace harvolen::test {

// The window on a generated sandbox world that it reaches through its proxy
// setting (so the donor sites go there too): the world's accounts are
// stored, their projects and URLs imported, and the log is empty. The pauses
// are recorded and only a fraction of each is slept.
struct RunWindowWorld {
    RunWindowWorld(const sandbox::GeneratedScenario& generated, const std::string& extraSystem,
                   double realFraction)
        : expected(generated.expected), sandbox(generated.scenario.dump()), pacing(realFraction) {
        const int port = sandbox.Start();
        program = std::make_unique<ProgramWindow>(
            extraSystem +
                "MinDelay=0\nConnectTimeout=5000\n[proxy]\nuse=1\nserver=127.0.0.1\nport=" +
                std::to_string(port) + "\n",
            pacing);
        for (const nlohmann::json& a : expected["accounts"]) {
            ExecOn(dm(), "insert into account (id, login, md5, f_full, f_seo, f_wm) values (" +
                             std::to_string(a["id"].get<int64_t>()) + ", '" +
                             a["login"].get<std::string>() + "', '" +
                             Md5Hex(a["password"].get<std::string>()) + "', " +
                             (a["full"].get<bool>() ? "1" : "0") + ", 1, 0)");
        }
        BoxAnswerer closing;
        closing.Arm();
        if (!LoadProjectsAndUrls(dm(), [] { return true; })) {
            throw std::runtime_error("the projects of the world were not imported");
        }
        window().Log()->clear();
    }

    Tdm& dm() { return program->dm; }
    TfmMain& window() { return *program->window; }
    void Choose(const char* dropDown, const QString& text) {
        window().GetRibbon()->DropDown(dropDown)->setCurrentText(text);
    }

    QStringList LogLines() { return window().Log()->toPlainText().split('\n'); }
    QString LastLogLine() { return window().Log()->document()->lastBlock().text(); }
    int CountLines(const QString& line) { return LogLines().count(line); }
    int CountPrefix(const QString& prefix) {
        const QStringList lines = LogLines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        return QueryOn(dm(), sql);
    }
    bool Cached(int64_t id) {
        return !Query("select id from seolink where id=" + std::to_string(id)).empty();
    }

    // What the exchange was asked to decide: kind to placement id or site.
    std::multimap<std::string, std::string> Decisions() const {
        std::multimap<std::string, std::string> out;
        const nlohmann::json state = sandbox.State();
        for (const nlohmann::json& d : state["decisions"]) {
            const nlohmann::json& k = d.contains("id") && !d["id"].is_null() ? d["id"] : d["site"];
            out.emplace(d["kind"].get<std::string>(),
                        k.is_string() ? k.get<std::string>() : k.dump());
        }
        return out;
    }
    // The calls of one exchange method, each as its parameters.
    std::vector<nlohmann::json> Calls(const std::string& method) const {
        std::vector<nlohmann::json> out;
        const nlohmann::json state = sandbox.State();
        for (const nlohmann::json& c : state["calls"]) {
            if (c["method"] == method) {
                out.push_back(c["params"]);
            }
        }
        return out;
    }

    // Every placement the run took off the cache was decided at the
    // exchange, or was an accepted one the exchange holds as accepted
    // already: nothing was lost. Returns the first one that breaks this.
    // For runs that imported every placement (link type "Все").
    std::string FirstLostPlacement() {
        const auto decisions = Decisions();
        std::set<std::string> decided;
        for (const auto& [kind, key] : decisions) {
            decided.insert(key);
        }
        for (const nlohmann::json& p : expected["placements"]) {
            const int64_t id = p["id"].get<int64_t>();
            const bool silentAccept = p["verdict"] == "accept" && p["exchangeStatus"] != "WAIT_SEO";
            if (!Cached(id) && !decided.count(std::to_string(id)) && !silentAccept) {
                return p.dump();
            }
        }
        return {};
    }

    WorkingFolder folder;
    nlohmann::json expected;
    sandbox::Sandbox sandbox;
    RecordingPacing pacing;
    std::unique_ptr<ProgramWindow> program;
};

}  // namespace harvolen::test
