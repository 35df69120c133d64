#pragma once

#include "Scenario.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace harvolen::sandbox {

// The search engines' common index: answers how many documents match a query
// written in the subset of the Yandex query language the program uses:
// host="X*" and url="P" terms (a trailing "*" makes a prefix), quoted
// phrases matched against the anchor texts seen with a page, "|", "&" and
// parentheses.
class SearchIndex {
public:
    explicit SearchIndex(const SearchIndexData& data);

    // The number of matching documents, or nullopt for a query it cannot read.
    std::optional<int64_t> Count(std::string_view utf8Query) const;

    // The indexed page with this address ("www." and "http://" ignored).
    const IndexedPage* FindPage(std::string_view address) const;

private:
    struct Result {
        std::set<size_t> docs;
        std::optional<int64_t> declared;    // a site count given by the scenario
        std::optional<std::string> phrase;  // not yet applied: a lone phrase
        int64_t Size() const { return declared ? *declared : static_cast<int64_t>(docs.size()); }
    };
    class Parser;

    Result Term(std::string_view op, std::string_view value) const;
    bool Carries(size_t doc, const std::string& lowerPhrase) const;
    void Materialize(Result& result) const;

    const SearchIndexData& data_;
    std::unordered_map<std::string, size_t> byAddress_;  // without "www."
    std::unordered_map<std::string, size_t> byExactAddress_;
};

}  // namespace harvolen::sandbox
