#pragma once

#include "Scenario.h"

#include <string>
#include <vector>

namespace harvolen::sandbox {

// What a fault rule can select a request by.
struct RequestFacts {
    std::string host;  // without port, lower case
    std::string engine;
    std::string path;    // without query
    std::string method;  // XML-RPC method, when known
    std::string httpMethod;
};

// Decides which requests the scenario's scripted faults hit. Every rule counts
// the requests it selects; "after" lets that many pass, then "times" fail in a
// row (or all of them when no times is given). Not thread-safe: the sandbox
// calls it under its lock.
class FaultScript {
public:
    explicit FaultScript(const std::vector<FaultRule>& rules)
        : rules_(rules), counts_(rules.size()) {}

    // Counts the request against every rule it matches; the rule that makes it
    // fail, or nullptr.
    const FaultRule* Next(const RequestFacts& facts);
    void Reset() { counts_.assign(rules_.size(), 0); }

private:
    static bool Matches(const FaultRule& rule, const RequestFacts& facts);

    const std::vector<FaultRule>& rules_;
    std::vector<int64_t> counts_;
};

}  // namespace harvolen::sandbox
