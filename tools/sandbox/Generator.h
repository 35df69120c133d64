#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

// Makes scenarios of any size whose placements cover every verdict of the
// link check, together with the verdict each placement should get under the
// default check settings.
namespace harvolen::sandbox {

// Size and seed of a generated scenario.
struct GeneratorOptions {
    int accounts = 1;
    int placements = 100;  // in all, spread evenly over the accounts
    uint64_t seed = 1;
};

// A generated scenario and the verdict each of its placements should get.
struct GeneratedScenario {
    nlohmann::json scenario;
    nlohmann::json expected;
};

// The cases a generated placement belongs to, each with its own verdict.
inline constexpr const char* kGeneratedCases[] = {"accepted",     "notIndexed",    "siteOutOfIndex",
                                                  "tooManyLinks", "tooLittleText", "cloaking",
                                                  "silentOnce",   "silentTooLong"};

GeneratedScenario GenerateScenario(const GeneratorOptions& options);

// An engine outage for a scenario's faults: after `after` Yandex XML requests,
// four in a row fail with `status`, and the one that follows is answered
// `lateByMs` late. A run then counts four engine errors, and its monitor sees
// them before a good answer sets the count back.
void AddEngineOutage(nlohmann::json& scenario, int status, int after, int lateByMs);

}  // namespace harvolen::sandbox
