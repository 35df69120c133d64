/*
 * Chooses the scripted fault, if any, for a request. Matches passes a rule only when each of its
 * non-empty fields equals the request's; a path ending in '*' matches as a prefix. Next counts the
 * request against every matching rule, returning the first in list order whose failure window is
 * open.
 */
#include "FaultScript.h"

namespace harvolen::sandbox {

bool FaultScript::Matches(const FaultRule& rule, const RequestFacts& facts) {
    // An answer without a body cannot be malformed: HEAD requests (the program's
    // check before each exchange or Yandex XML post) pass such rules uncounted.
    if (facts.httpMethod == "HEAD" &&
        (rule.action == FaultAction::Fault || rule.action == FaultAction::Malformed ||
         rule.action == FaultAction::Truncated)) {
        return false;
    }
    if (!rule.host.empty() && rule.host != facts.host) {
        return false;
    }
    if (!rule.engine.empty() && rule.engine != facts.engine) {
        return false;
    }
    if (!rule.method.empty() && rule.method != facts.method) {
        return false;
    }
    if (!rule.httpMethod.empty() && rule.httpMethod != facts.httpMethod) {
        return false;
    }
    if (!rule.path.empty()) {
        if (rule.path.back() == '*') {
            return facts.path.compare(0, rule.path.size() - 1, rule.path, 0,
                                      rule.path.size() - 1) == 0;
        }
        return rule.path == facts.path;
    }
    return true;
}

const FaultRule* FaultScript::Next(const RequestFacts& facts) {
    const FaultRule* hit = nullptr;
    for (size_t i = 0; i < rules_.size(); ++i) {
        const FaultRule& rule = rules_[i];
        if (!Matches(rule, facts)) {
            continue;
        }
        const int64_t n = ++counts_[i];
        // With after 2 and times 3, requests 1–2 pass, 3–5 fail and the 6th passes again; without
        // times every request past after fails.
        const bool fails = n > rule.after && (!rule.times || n <= rule.after + *rule.times);
        if (fails && !hit) {
            hit = &rule;
        }
    }
    return hit;
}

}  // namespace harvolen::sandbox
