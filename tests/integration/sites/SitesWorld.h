#pragma once

#include "Sandbox.h"
#include "TextCodec.h"
#include "app/Tdm.h"
#include "base/Md5.h"
#include "sites/OwnSites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace harvolen::test {

// The bytes of the counter pictures the sandbox serves: one the user's table
// below knows as 120, and one that no table knows.
inline const std::string kPicture120 = "GIF89a picture of 120";
inline const std::string kUnknownPicture = "GIF89a picture nobody has hashed";

// A data module on a fresh database whose search engines and citation
// counter are a sandbox reached through the host settings.
struct SitesWorld {
    explicit SitesWorld(nlohmann::json scenario, const std::string& extraIni = "")
        : sandbox(WithPictures(std::move(scenario)).dump()) {
        const int port = sandbox.Start();
        const std::string host = "127.0.0.1:" + std::to_string(port);
        module = std::make_unique<TestModule>(
            "MinDelay=0\n" + extraIni + "[hosts]\nYandexXml=" + host + "\nMailRu=" + host +
            "\nQip=" + host + "\nLiveJournal=" + host + "\nCyCounter=" + host + "\n");
        WriteFile(UserTablePath(), "120\t" + Md5HexOfBytes(kPicture120) + "\n");
    }

    // Pictures for "0" (what the counter shows a site it does not know) and
    // "120", unless the scenario brings its own.
    static nlohmann::json WithPictures(nlohmann::json scenario) {
        if (!scenario.contains("counters")) {
            scenario["counters"] = nlohmann::json::object();
        }
        if (!scenario["counters"].contains("pictures")) {
            scenario["counters"]["pictures"] = {
                {"0", {{"base64", sandbox::Base64Encode(kUnknownPicture)}}},
                {"120", {{"base64", sandbox::Base64Encode(kPicture120)}}}};
        }
        return scenario;
    }

    Tdm& dm() { return *module->dm; }
    RecordingUi& ui() { return module->ui; }
    void Exec(const std::string& sql) { module->Exec(sql); }
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        return module->Query(sql);
    }
    std::string Scalar(const std::string& sql) { return module->Scalar(sql); }

    // A cy_digests.txt that knows the picture of 120.
    std::string UserTablePath() const { return module->db.Dir().File("cy_digests.txt"); }
    // Options whose citation table is the user's file, or (empty path) a
    // file that does not exist, which leaves the built-in table.
    OwnSitesOptions Options(bool userTable = true) const {
        OwnSitesOptions options;
        options.citationTablePath =
            userTable ? UserTablePath() : module->db.Dir().File("no_cy_digests.txt");
        return options;
    }

    // (engine, query) of every engine request the sandbox received, in order.
    std::vector<std::pair<std::string, std::string>> EngineQueries() {
        std::vector<std::pair<std::string, std::string>> out;
        const nlohmann::json state = sandbox.State();
        for (const auto& r : state["requests"]) {
            if (r.contains("query") && r["query"].is_string()) {
                out.emplace_back(r["engine"].get<std::string>(), r["query"].get<std::string>());
            }
        }
        return out;
    }

    sandbox::Sandbox sandbox;
    std::unique_ptr<TestModule> module;
};

inline bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

inline constexpr const char* kDone = "Обработка завершена в ";

}  // namespace harvolen::test
