#pragma once

#include "Sandbox.h"
#include "app/MainDatasets.h"
#include "exchange/ExchangeSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace harvolen::test {

// A data module on a fresh database whose exchange is a sandbox playing the
// given scenario; the commands reach it through the host settings.
struct ExchangeWorld {
    explicit ExchangeWorld(const nlohmann::json& scenario, const std::string& extraIni = "")
        : sandbox(scenario.dump()) {
        const int port = sandbox.Start();
        module = std::make_unique<TestModule>(
            "MinDelay=0\n" + extraIni + "[hosts]\nExchange=127.0.0.1:" + std::to_string(port) +
            "\n");
    }

    Tdm& dm() { return *module->dm; }
    RecordingUi& ui() { return module->ui; }
    void Exec(const std::string& sql) { module->Exec(sql); }
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        return module->Query(sql);
    }
    std::string Scalar(const std::string& sql) { return module->Scalar(sql); }

    // Stores an account as "Добавить аккаунт" would, with the digest of password.
    void StoreAccount(int64_t id, const std::string& login, const std::string& password, bool seo,
                      bool wm, bool full = true) {
        auto st = dm().NewStatement(
            "insert into account (id, login, md5, f_full, f_seo, f_wm) "
            "values (:id, :login, :md5, :f_full, :f_seo, :f_wm)");
        st->SetInt("id", id);
        st->SetText("login", login);
        st->SetText("md5", Md5Hex(password));
        st->SetInt("f_full", full ? 1 : 0);
        st->SetInt("f_seo", seo ? 1 : 0);
        st->SetInt("f_wm", wm ? 1 : 0);
        ASSERT_FALSE(dm().QueryCloseExecCommit(st, ""));
    }

    // The exchange methods the sandbox received, in order.
    std::vector<std::string> Methods() {
        std::vector<std::string> out;
        const nlohmann::json state = sandbox.State();
        for (const auto& c : state["calls"]) {
            out.push_back(c["method"].is_string() ? c["method"].get<std::string>() : "");
        }
        return out;
    }
    std::vector<nlohmann::json> Calls(const std::string& method) {
        std::vector<nlohmann::json> out;
        const nlohmann::json state = sandbox.State();
        for (const auto& c : state["calls"]) {
            if (c["method"] == method)
                out.push_back(c);
        }
        return out;
    }

    sandbox::Sandbox sandbox;
    std::unique_ptr<TestModule> module;
};

// Waits until the statement helpers' buffered lines are there and returns them.
inline std::vector<std::string> Buffered(ExchangeWorld& w) {
    return w.ui().Buffered();
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace harvolen::test
