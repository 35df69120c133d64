#pragma once

#include "RpcValue.h"
#include "Scenario.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace harvolen::sandbox {

// The answer to one call, with the session it opened or ran in.
struct ExchangeAnswer {
    std::string body;
    std::optional<std::string> sessionToken;  // set by a successful login
    std::string account;                      // login of the session the call ran for
    bool fault = false;
};

// The exchange's XML-RPC interface over the scenario's accounts: the cookie
// session that "sape.login" opens and every method of the catalogue, with the
// decisions they make changing what later calls return. Not thread-safe: the
// sandbox calls it under its lock.
class Exchange {
public:
    static constexpr const char* kCookieName = "sandbox_session";

    explicit Exchange(const Scenario& scenario);

    // Runs a call; cookieHeader is the request's Cookie header; extended is
    // true on the "?v=extended" address.
    ExchangeAnswer Call(const RpcCall& call, const std::string& cookieHeader, bool extended,
                        const std::string& time);
    // Restores the scenario's world and forgets every session.
    void Reset();
    // Login of the session the cookie names, or "".
    std::string SessionLogin(const std::string& cookieHeader) const;

    nlohmann::json Decisions() const { return decisions_; }
    nlohmann::json AccountsState() const;

private:
    struct LiveLink {
        const Placement* placement = nullptr;
        size_t account = 0;
        std::string status;
        bool deleted = false;
    };
    struct AccountState {
        std::set<int64_t> acceptedPrices;
        std::vector<std::string> blacklist;
    };
    using Params = std::vector<RpcValue>;

    RpcValue Dispatch(const std::string& method, const Params& params, size_t account,
                      const std::string& time);
    RpcValue UrlLinks(const Params& params, size_t account) const;
    RpcValue NewPrices(const Params& params, size_t account) const;
    RpcValue AcceptPrices(const Params& params, size_t account, const std::string& time);
    int64_t Decide(const std::string& method, int64_t id, size_t account, bool accept,
                   const std::string& time);
    RpcValue Blacklist(const Params& params, size_t account, const std::string& time);
    std::optional<size_t> SessionAccount(const std::string& cookieHeader) const;
    std::string NewToken();

    const Scenario& scenario_;
    std::unordered_map<int64_t, const Project*> projects_;  // id -> project
    std::unordered_map<int64_t, size_t> projectOwner_;
    std::unordered_map<int64_t, const SeoUrl*> urls_;
    std::unordered_map<int64_t, size_t> urlOwner_;
    std::unordered_map<int64_t, LiveLink> links_;
    std::vector<AccountState> accounts_;
    std::map<std::string, size_t> sessions_;
    nlohmann::json decisions_ = nlohmann::json::array();
    std::mt19937_64 random_{std::random_device{}()};
};

// Thrown inside a call to answer with a fault.
struct ExchangeFault {
    int code;
    std::string message;
};

}  // namespace harvolen::sandbox
