/*
 * Reads deciding-call answers through XmlRpc. ResponseValue lets through only a methodResponse
 * with a value, and both public functions turn every other outcome into nullopt.
 */
#include "linkcontrol/DecisionAnswers.h"

#include "base/Encoding.h"
#include "exchange/XmlRpc.h"

#include <charconv>
#include <cstring>

namespace harvolen {
namespace {

// params/param/value of a methodResponse; a fault has none.
std::optional<pugi::xml_node> ResponseValue(const std::string& answer, pugi::xml_document& doc) {
    // An empty answer is how the transport, and SendDecision, report a call that went nowhere.
    if (answer.empty()) {
        return std::nullopt;
    }
    try {
        const pugi::xml_node value = AnswerValue(answer, doc);
        // A fault has no params, so AnswerValue already raises for it. This check also rejects
        // other documents that do carry params/param/value, such as a methodCall.
        if (std::strcmp(doc.document_element().name(), "methodResponse") != 0) {
            return std::nullopt;
        }
        return value;
    } catch (const XmlRpcError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<size_t> AnsweredItemCount(const std::string& answer) {
    pugi::xml_document doc;
    const auto value = ResponseValue(answer, doc);
    if (!value) {
        return std::nullopt;
    }
    try {
        return ParseArray(*value).size();
    } catch (const XmlRpcError&) {
        return std::nullopt;  // an array without its data element
    }
}

std::optional<int64_t> AnsweredInteger(const std::string& answer) {
    pugi::xml_document doc;
    // The answer is parsed twice: ResponseValue only vets it, and ParseScalarAnswer then reads the
    // text.
    if (!ResponseValue(answer, doc)) {
        return std::nullopt;
    }
    const std::string text = ParseScalarAnswer(answer);
    const std::string_view digits = TrimControl(text);
    int64_t value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars stops at the first non-digit, so "12abc" leaves ptr short of end and is rejected.
    // Out-of-range numbers set ec.
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace harvolen
