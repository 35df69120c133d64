#pragma once

#include "Scenario.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string_view>

namespace harvolen::sandbox {

// One HTTP server on 127.0.0.1 that plays every outside party of a scenario:
// the exchange, the search engines with the saved copies and counter
// pictures, and the donor sites. It routes by host (the Host header, or the
// host of an absolute-form request made through a proxy) and, for hosts it
// does not know as a party, by path. It records every request and decision
// and shows them at GET /__sandbox/state; POST /__sandbox/reset restores the
// scenario.
class Sandbox {
public:
    // Raises ScenarioError for a scenario that cannot be used.
    explicit Sandbox(std::string_view scenarioJson, const std::filesystem::path& baseDir = {});
    explicit Sandbox(Scenario scenario);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. Raises std::runtime_error
    // when the port cannot be bound. Returns the port.
    int Start(int port = 0);
    int Port() const;
    // Ends every held connection and stops the server; safe to call twice.
    void Stop();

    // Calls, requests, decisions and the exchange's accounts as they stand.
    nlohmann::json State() const;
    // Back to the scenario as loaded: world, sessions, fault counters and records.
    void Reset();

    const Scenario& GetScenario() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace harvolen::sandbox
