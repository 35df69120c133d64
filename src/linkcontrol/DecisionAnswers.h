#pragma once

#include "exchange/HttpTransport.h"

#include <cstdint>
#include <optional>
#include <string>

// Reading the exchange's answers to the deciding calls. A call counts as
// carried out only when the exchange answered with an XML-RPC response that
// is not a fault; anything else (no answer, a broken or cut body, a fault)
// means the exchange may not have heard the decision, and the callers keep
// the decided rows so that the decision is sent again.
namespace harvolen {

// The number of items of the array answer ("sape.placements_delete",
// "sape.placements_accept_seo"); 0 for a response whose value holds no array.
// nullopt when the call failed.
std::optional<size_t> AnsweredItemCount(const std::string& answer);

// The scalar answer as an integer ("sape.placement_delete", ...); nullopt when
// the call failed or the value is not a whole number.
std::optional<int64_t> AnsweredInteger(const std::string& answer);

// Runs a deciding call and gives its answer, or "" when a bad proxy port kept
// it from going out: one more way of not reaching the exchange.
template <typename Call>
std::string SendDecision(Call&& call) {
    try {
        return call();
    } catch (const ProxyPortError&) {
        return {};
    }
}

}  // namespace harvolen
