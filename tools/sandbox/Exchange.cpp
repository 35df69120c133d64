/*
 * Serves XML-RPC calls against a scenario's accounts. The constructor indexes projects and URLs by
 * id together with the account that owns them. Reset copies every placement into a mutable
 * live-link table, clears sessions and empties the decision log. Call handles login itself; for
 * any other method it resolves the cookie to an account and hands the method to Dispatch. Decide,
 * AcceptPrices and Blacklist change the live state and log one record per requested item, so later
 * UrlLinks, NewPrices and AccountsState answers reflect earlier decisions.
 */
#include "Exchange.h"

#include "TextCodec.h"

#include <algorithm>

namespace harvolen::sandbox {
namespace {

// Codes written into fault bodies: 1 bad credentials, 2 no live session, 3 unknown method, 4
// missing or malformed parameters, 5 a deciding method called by an account without full access.
constexpr int kFaultLogin = 1;
constexpr int kFaultSession = 2;
constexpr int kFaultMethod = 3;
constexpr int kFaultParams = 4;
constexpr int kFaultAccess = 5;

// Arrays and structs are rejected outright; any other kind is parsed from its Text(), so the
// result depends only on that text. Messages number parameters from 1, so index 0 is reported as
// parameter 1.
int64_t IdParam(const std::vector<RpcValue>& params, size_t index) {
    if (params.size() <= index) {
        throw ExchangeFault{kFaultParams, "Не хватает параметра " + std::to_string(index + 1)};
    }
    const RpcValue& value = params[index];
    const auto id =
        value.GetKind() == RpcValue::Kind::Array || value.GetKind() == RpcValue::Kind::Struct
            ? std::nullopt
            : ParseInteger(value.Text());
    if (!id) {
        throw ExchangeFault{kFaultParams,
                            "Параметр " + std::to_string(index + 1) + " не является числом"};
    }
    return *id;
}

// The items of the one array parameter; a call without parameters has none.
std::vector<std::string> ArrayParam(const std::vector<RpcValue>& params) {
    std::vector<std::string> items;
    if (params.empty()) {
        return items;
    }
    // Only the first parameter is read and any further ones are ignored; each item is taken as its
    // text, whatever its kind.
    if (params[0].GetKind() != RpcValue::Kind::Array) {
        throw ExchangeFault{kFaultParams, "Параметр 1 должен быть массивом"};
    }
    for (const RpcValue& item : params[0].Items()) {
        items.push_back(item.Text());
    }
    return items;
}

// The first non-numeric item faults the whole call before any id is acted on; a call without
// parameters yields an empty list.
std::vector<int64_t> IdArrayParam(const std::vector<RpcValue>& params) {
    std::vector<int64_t> ids;
    for (const std::string& item : ArrayParam(params)) {
        const auto id = ParseInteger(item);
        if (!id) {
            throw ExchangeFault{kFaultParams, "Элемент массива не является числом: " + item};
        }
        ids.push_back(*id);
    }
    return ids;
}

// Splits the header on ';', trims leading blanks and returns the value of the first pair whose
// name matches exactly, e.g. "a=1; sandbox_session=ab12" gives "ab12". The '=' in the prefix keeps
// a cookie named sandbox_session2 from matching. No match gives "".
std::string CookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string pair = header.substr(pos, end - pos);
        const size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        if (pair.rfind(name + "=", 0) == 0) {
            return pair.substr(name.size() + 1);
        }
        pos = end + 1;
    }
    return {};
}

// Each struct is built from a copy of the pointed-to members, so the pointers may point into the
// scenario.
RpcValue StructArray(const std::vector<const RpcValue::Members*>& items) {
    std::vector<RpcValue> values;
    values.reserve(items.size());
    for (const RpcValue::Members* members : items) {
        values.push_back(RpcValue::Struct(*members));
    }
    return RpcValue::Array(std::move(values));
}

}  // namespace

// The maps hold pointers into scenario_'s vectors, so the scenario must outlive this object and
// keep its shape. A duplicated project or URL id keeps the last one seen, together with that one's
// owner.
Exchange::Exchange(const Scenario& scenario) : scenario_(scenario) {
    for (size_t a = 0; a < scenario_.accounts.size(); ++a) {
        for (const Project& project : scenario_.accounts[a].projects) {
            projects_[project.id] = &project;
            projectOwner_[project.id] = a;
            for (const SeoUrl& url : project.urls) {
                urls_[url.id] = &url;
                urlOwner_[url.id] = a;
            }
        }
    }
    Reset();
}

// Every placement restarts with its scenario status and not deleted. accounts_ is indexed in
// parallel with scenario_.accounts.
void Exchange::Reset() {
    links_.clear();
    for (size_t a = 0; a < scenario_.accounts.size(); ++a) {
        for (const Project& project : scenario_.accounts[a].projects) {
            for (const SeoUrl& url : project.urls) {
                for (const Placement& placement : url.placements) {
                    links_[placement.id] = {&placement, a, placement.status, false};
                }
            }
        }
    }
    accounts_.assign(scenario_.accounts.size(), AccountState{});
    sessions_.clear();
    decisions_ = nlohmann::json::array();
}

// Sessions never expire; a token stays valid until Reset.
std::optional<size_t> Exchange::SessionAccount(const std::string& cookieHeader) const {
    const std::string token = CookieValue(cookieHeader, kCookieName);
    const auto it = sessions_.find(token);
    if (token.empty() || it == sessions_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string Exchange::SessionLogin(const std::string& cookieHeader) const {
    const auto account = SessionAccount(cookieHeader);
    return account ? scenario_.accounts[*account].login : std::string();
}

// 32 hex digits drawn from the generator seeded at construction.
std::string Exchange::NewToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        token.push_back(kHex[random_() % 16]);
    }
    return token;
}

ExchangeAnswer Exchange::Call(const RpcCall& call, const std::string& cookieHeader, bool extended,
                              const std::string& time) {
    ExchangeAnswer answer;
    try {
        // Login is the only method served without a session. Login and digest are compared exactly
        // as sent, and each success adds a new token while older tokens for the account stay
        // valid.
        if (call.method == "sape.login") {
            if (call.params.size() < 2) {
                throw ExchangeFault{kFaultParams, "Ожидаются логин и пароль"};
            }
            const std::string& login = call.params[0].Text();
            const std::string& digest = call.params[1].Text();
            for (size_t a = 0; a < scenario_.accounts.size(); ++a) {
                const Account& account = scenario_.accounts[a];
                if (account.login == login && account.digest == digest) {
                    const std::string token = NewToken();
                    sessions_[token] = a;
                    answer.sessionToken = token;
                    answer.account = account.login;
                    // On the extended address an account without full access is told id 0;
                    // everywhere else it gets its real id.
                    const int64_t id = extended && !account.full ? 0 : account.id;
                    answer.body = WriteRpcResponse(RpcValue::Int(id));
                    return answer;
                }
            }
            throw ExchangeFault{kFaultLogin, "Неверный логин или пароль"};
        }
        const auto account = SessionAccount(cookieHeader);
        if (!account) {
            throw ExchangeFault{kFaultSession, "Необходима авторизация"};
        }
        answer.account = scenario_.accounts[*account].login;
        answer.body = WriteRpcResponse(Dispatch(call.method, call.params, *account, time));
    } catch (const ExchangeFault& fault) {
        answer.fault = true;
        answer.body = WriteRpcFault(fault.code, fault.message);
    }
    return answer;
}

RpcValue Exchange::Dispatch(const std::string& method, const Params& params, size_t account,
                            const std::string& time) {
    const Account& owner = scenario_.accounts[account];
    // Deciding methods check access before parsing parameters, so an account without full access
    // gets code 5 even for malformed input.
    const auto requireFull = [&] {
        if (!owner.full) {
            throw ExchangeFault{kFaultAccess, "Метод доступен только при полном доступе"};
        }
    };
    if (method == "sape.get_balance") {
        return RpcValue::Double(owner.balance);
    }
    if (method == "sape.get_sites") {
        std::vector<const RpcValue::Members*> items;
        for (const RpcValue::Members& site : owner.sites) {
            items.push_back(&site);
        }
        return StructArray(items);
    }
    if (method == "sape.get_projects") {
        std::vector<const RpcValue::Members*> items;
        for (const Project& project : owner.projects) {
            items.push_back(&project.members);
        }
        return StructArray(items);
    }
    if (method == "sape.get_urls") {
        const int64_t projectId = IdParam(params, 0);
        std::vector<const RpcValue::Members*> items;
        const auto it = projects_.find(projectId);
        // A project owned by another account answers an empty list, exactly like an unknown id.
        if (it != projects_.end() && projectOwner_.at(projectId) == account) {
            for (const SeoUrl& url : it->second->urls) {
                items.push_back(&url.members);
            }
        }
        return StructArray(items);
    }
    if (method == "sape.get_url_links") {
        return UrlLinks(params, account);
    }
    if (method == "sape.get_placements_new_prices") {
        return NewPrices(params, account);
    }
    if (method == "sape.placements_new_price_accept") {
        requireFull();
        return AcceptPrices(params, account, time);
    }
    if (method == "sape.placement_delete" || method == "sape.placement_accept_seo") {
        requireFull();
        const int64_t id = IdParam(params, 0);
        return RpcValue::Int(
            Decide(method, id, account, method == "sape.placement_accept_seo", time));
    }
    // Only ids whose decision applied are returned, in request order; Decide logs every id whether
    // it applied or not.
    if (method == "sape.placements_delete" || method == "sape.placements_accept_seo") {
        requireFull();
        std::vector<RpcValue> done;
        for (const int64_t id : IdArrayParam(params)) {
            if (Decide(method, id, account, method == "sape.placements_accept_seo", time)) {
                done.push_back(RpcValue::Int(id));
            }
        }
        return RpcValue::Array(std::move(done));
    }
    if (method == "sape.urls_gbl_add") {
        requireFull();
        return Blacklist(params, account, time);
    }
    throw ExchangeFault{kFaultMethod, "Неизвестный метод " + method};
}

// The scenario's members are copied and only their status member is replaced with the live status,
// so an accepted WAIT_SEO placement is listed as OK. Deleted links are skipped, and an optional
// second parameter keeps only links whose live status equals its text.
RpcValue Exchange::UrlLinks(const Params& params, size_t account) const {
    const int64_t urlId = IdParam(params, 0);
    const std::optional<std::string> status =
        params.size() > 1 ? std::optional<std::string>(params[1].Text()) : std::nullopt;
    std::vector<RpcValue> items;
    const auto it = urls_.find(urlId);
    if (it == urls_.end() || urlOwner_.at(urlId) != account) {
        return RpcValue::Array({});
    }
    for (const Placement& placement : it->second->placements) {
        // at() relies on Reset having entered every scenario placement into links_.
        const LiveLink& live = links_.at(placement.id);
        if (live.deleted || (status && live.status != *status)) {
            continue;
        }
        RpcValue::Members members = placement.members;
        for (auto& [name, value] : members) {
            if (name == "status") {
                value = RpcValue::String(live.status);
            }
        }
        items.push_back(RpcValue::Struct(std::move(members)));
    }
    return RpcValue::Array(std::move(items));
}

// Acceptance is tracked per account and only undone by Reset, so an accepted price disappears from
// all later listings.
RpcValue Exchange::NewPrices(const Params& params, size_t account) const {
    const int64_t projectId = IdParam(params, 0);
    std::vector<const RpcValue::Members*> items;
    for (const NewPrice& price : scenario_.accounts[account].newPrices) {
        if (price.projectId == projectId && !accounts_[account].acceptedPrices.count(price.id)) {
            items.push_back(&price.members);
        }
    }
    return StructArray(items);
}

// An id counts when it matches one of the account's new prices, from any project, and was not
// accepted before. A repeat within the call or an id from another account's list is logged with
// applied false.
RpcValue Exchange::AcceptPrices(const Params& params, size_t account, const std::string& time) {
    int64_t accepted = 0;
    const Account& owner = scenario_.accounts[account];
    for (const int64_t id : IdArrayParam(params)) {
        bool applied = false;
        for (const NewPrice& price : owner.newPrices) {
            if (price.id == id && accounts_[account].acceptedPrices.insert(id).second) {
                applied = true;
                ++accepted;
                break;
            }
        }
        decisions_.push_back({{"time", time},
                              {"account", owner.login},
                              {"kind", "priceAccept"},
                              {"method", "sape.placements_new_price_accept"},
                              {"id", id},
                              {"applied", applied}});
    }
    return RpcValue::Int(accepted);
}

// Deleting applies to any owned link not yet deleted. Accepting only moves WAIT_SEO to OK, so
// accepting an OK link changes nothing. Unknown ids and other accounts' links return 0.
int64_t Exchange::Decide(const std::string& method, int64_t id, size_t account, bool accept,
                         const std::string& time) {
    bool applied = false;
    const auto it = links_.find(id);
    if (it != links_.end() && it->second.account == account && !it->second.deleted) {
        if (!accept) {
            it->second.deleted = true;
            applied = true;
        } else if (it->second.status == "WAIT_SEO") {
            it->second.status = "OK";
            applied = true;
        }
    }
    decisions_.push_back({{"time", time},
                          {"account", scenario_.accounts[account].login},
                          {"kind", accept ? "accept" : "delete"},
                          {"method", method},
                          {"id", id},
                          {"applied", applied}});
    return applied ? 1 : 0;
}

RpcValue Exchange::Blacklist(const Params& params, size_t account, const std::string& time) {
    int64_t added = 0;
    auto& list = accounts_[account].blacklist;
    for (const std::string& site : ArrayParam(params)) {
        const bool applied =
            !site.empty() && std::find(list.begin(), list.end(), site) == list.end();
        if (applied) {
            list.push_back(site);
            ++added;
        }
        decisions_.push_back({{"time", time},
                              {"account", scenario_.accounts[account].login},
                              {"kind", "blacklist"},
                              {"method", "sape.urls_gbl_add"},
                              {"site", site},
                              {"applied", applied}});
    }
    return RpcValue::Int(added);
}

// A placement is listed as accepted when it started as WAIT_SEO and its live status no longer is.
// Deletion is checked first, so a link that was accepted and then deleted appears only as deleted.
// A link that started OK and is still live appears in no list.
nlohmann::json Exchange::AccountsState() const {
    nlohmann::json out = nlohmann::json::array();
    for (size_t a = 0; a < scenario_.accounts.size(); ++a) {
        const Account& account = scenario_.accounts[a];
        nlohmann::json waitSeo = nlohmann::json::array();
        nlohmann::json accepted = nlohmann::json::array();
        nlohmann::json deleted = nlohmann::json::array();
        for (const Project& project : account.projects) {
            for (const SeoUrl& url : project.urls) {
                for (const Placement& placement : url.placements) {
                    const LiveLink& live = links_.at(placement.id);
                    if (live.deleted) {
                        deleted.push_back(placement.id);
                    } else if (live.status == "WAIT_SEO") {
                        waitSeo.push_back(placement.id);
                    } else if (placement.status == "WAIT_SEO") {
                        accepted.push_back(placement.id);
                    }
                }
            }
        }
        out.push_back({{"login", account.login},
                       {"id", account.id},
                       {"full", account.full},
                       {"waitSeo", waitSeo},
                       {"accepted", accepted},
                       {"deleted", deleted},
                       {"blacklist", accounts_[a].blacklist},
                       {"pricesAccepted", accounts_[a].acceptedPrices}});
    }
    return out;
}

}  // namespace harvolen::sandbox
