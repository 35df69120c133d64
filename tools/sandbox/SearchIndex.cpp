/*
 * Counts the search-index pages that match a query string, using a recursive-descent parser over
 * the scenario's indexed pages. The query is parsed into Result sets of page positions. Terms
 * produce their sets directly. A quoted phrase stays pending until it is combined or ends the
 * query, and then it filters pages by their anchors. A site count that the scenario gives for a
 * host or site prefix replaces the real document count until an "&" narrows the set. The index
 * keeps only a reference to its SearchIndexData, so that data must outlive it.
 */
#include "SearchIndex.h"

#include "TextCodec.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace harvolen::sandbox {
namespace {

std::string WithoutWww(std::string_view address) {
    std::string text = AsciiLower(address);
    if (text.rfind("http://", 0) == 0) {
        text.erase(0, 7);
    }
    if (text.rfind("www.", 0) == 0) {
        text.erase(0, 4);
    }
    return text;
}

class QueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

// Recursive-descent reader: or := and ("|" and)*; and := unit ("&" unit)*;
// unit := "(" or ")" | word "=" quoted | quoted.
class SearchIndex::Parser {
public:
    Parser(const SearchIndex& index, std::string_view text) : index_(index), text_(text) {}

    // The top-level result is materialized so that a query made of a lone phrase, such as
    // "\"buy\"", turns into the set of pages carrying it instead of an empty set. The
    // trailing-text check comes after parsing, so input like "url=\"a\" x" is rejected rather than
    // counted.
    Result Parse() {
        Result result = Or(0);
        index_.Materialize(result);
        Skip();
        if (pos_ != text_.size()) {
            throw QueryError("unexpected text");
        }
        return result;
    }

private:
    // Bounds the recursion through nested parentheses; the 33rd nested "(" throws.
    static constexpr int kMaxDepth = 32;

    void Skip() {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }

    bool Accept(char c) {
        Skip();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // There is no escaping: the value runs to the next quote, and an empty value ("") is accepted.
    std::string Quoted() {
        if (!Accept('"')) {
            throw QueryError("a quote expected");
        }
        const size_t end = text_.find('"', pos_);
        if (end == std::string_view::npos) {
            throw QueryError("unterminated quote");
        }
        std::string value(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return value;
    }

    // A union needs real page sets, so any pending phrase on either side is expanded first. If
    // either side carries a declared site count, the result's size is the sum of both sizes rather
    // than the union's size. For example, a declared 100 "|" one exact page gives 101, while docs
    // still holds the true union.
    Result Or(int depth) {
        Result result = And(depth);
        while (Accept('|')) {
            Result next = And(depth);
            index_.Materialize(result);
            index_.Materialize(next);
            if (result.declared || next.declared) {
                result.declared = result.Size() + next.Size();
            }
            result.docs.insert(next.docs.begin(), next.docs.end());
        }
        return result;
    }

    // A phrase is applied as a filter on the other operand instead of being expanded over every
    // page. The swap puts the phrase on the right; when both sides are phrases, the left one is
    // expanded first. A declared site count is dropped because the intersection is no longer the
    // whole site, so Size falls back to the real number of documents.
    Result And(int depth) {
        Result result = Unit(depth);
        while (Accept('&')) {
            Result next = Unit(depth);
            if (result.phrase && !next.phrase) {
                std::swap(result, next);
            }
            if (next.phrase) {
                index_.Materialize(result);
                std::erase_if(result.docs,
                              [&](size_t doc) { return !index_.Carries(doc, *next.phrase); });
                result.declared.reset();
                continue;
            }
            std::set<size_t> both;
            std::set_intersection(result.docs.begin(), result.docs.end(), next.docs.begin(),
                                  next.docs.end(), std::inserter(both, both.begin()));
            result.docs = std::move(both);
            result.declared.reset();
        }
        return result;
    }

    Result Unit(int depth) {
        if (depth > kMaxDepth) {
            throw QueryError("nested too deeply");
        }
        if (Accept('(')) {
            Result inner = Or(depth + 1);
            if (!Accept(')')) {
                throw QueryError("a closing parenthesis expected");
            }
            return inner;
        }
        Skip();
        if (pos_ < text_.size() && text_[pos_] == '"') {
            Result phrase;
            phrase.phrase = LowerUtf8(Quoted());
            return phrase;
        }
        // The operator word is a run of ASCII letters followed by "="; Accept skips blanks, so
        // "host = \"x\"" is also read. Term rejects any word other than host and url.
        const size_t start = pos_;
        while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        const std::string_view op = text_.substr(start, pos_ - start);
        if (op.empty() || !Accept('=')) {
            throw QueryError("a term expected");
        }
        return index_.Term(op, Quoted());
    }

    const SearchIndex& index_;
    std::string_view text_;
    size_t pos_ = 0;
};

// emplace leaves an existing key in place, so when two pages share a normalised or exact address,
// the lookups return the first one.
SearchIndex::SearchIndex(const SearchIndexData& data) : data_(data) {
    for (size_t i = 0; i < data_.pages.size(); ++i) {
        byAddress_.emplace(WithoutWww(data_.pages[i].address), i);
        byExactAddress_.emplace(data_.pages[i].address, i);
    }
}

std::optional<int64_t> SearchIndex::Count(std::string_view utf8Query) const {
    try {
        return Parser(*this, utf8Query).Parse().Size();
    } catch (const QueryError&) {
        return std::nullopt;
    }
}

const IndexedPage* SearchIndex::FindPage(std::string_view address) const {
    const auto it = byAddress_.find(WithoutWww(address));
    return it == byAddress_.end() ? nullptr : &data_.pages[it->second];
}

SearchIndex::Result SearchIndex::Term(std::string_view op, std::string_view value) const {
    Result result;
    // A trailing "*" makes the value a prefix. The star is removed and the rest is ASCII
    // lower-cased, so host="Site.ru*" looks for hosts starting with "site.ru".
    const bool prefix = !value.empty() && value.back() == '*';
    const std::string wanted = AsciiLower(prefix ? value.substr(0, value.size() - 1) : value);
    if (op == "host") {
        // Hosts ending in "*" cover the whole site; the scenario may give its size.
        if (const auto it = data_.siteCounts.find(wanted); it != data_.siteCounts.end()) {
            result.declared = it->second;
        }
        for (size_t i = 0; i < data_.pages.size(); ++i) {
            const std::string& address = data_.pages[i].address;
            const std::string host = address.substr(0, address.find('/'));
            if (prefix ? host.rfind(wanted, 0) == 0 : host == wanted) {
                result.docs.insert(i);
            }
        }
        return result;
    }
    if (op == "url") {
        // A declared count is used only for a prefix without "/", such as url="site.ru*", which
        // stands for the whole site. url="site.ru/a*" is counted from the real pages.
        if (prefix && wanted.find('/') == std::string::npos) {
            if (const auto it = data_.siteCounts.find(wanted); it != data_.siteCounts.end()) {
                result.declared = it->second;
            }
        }
        // An exact url term matches at most one page, the first one with that stored address.
        if (!prefix) {
            if (const auto it = byExactAddress_.find(wanted); it != byExactAddress_.end()) {
                result.docs.insert(it->second);
            }
            return result;
        }
        for (size_t i = 0; i < data_.pages.size(); ++i) {
            if (data_.pages[i].address.rfind(wanted, 0) == 0) {
                result.docs.insert(i);
            }
        }
        return result;
    }
    throw QueryError("unknown operator");
}

bool SearchIndex::Carries(size_t doc, const std::string& lowerPhrase) const {
    for (const std::string& anchor : data_.pages[doc].anchors) {
        if (anchor.find(lowerPhrase) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// This is a full scan over every page's anchors. Resetting phrase makes a second call on the same
// Result do nothing.
void SearchIndex::Materialize(Result& result) const {
    if (!result.phrase) {
        return;
    }
    for (size_t i = 0; i < data_.pages.size(); ++i) {
        if (Carries(i, *result.phrase)) {
            result.docs.insert(i);
        }
    }
    result.phrase.reset();
}

}  // namespace harvolen::sandbox
