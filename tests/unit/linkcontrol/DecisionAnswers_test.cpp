/*
 * Checks when an answer to a decision call counts as carried out. AnsweredItemCount and
 * AnsweredInteger give a value only for a well-formed methodResponse holding a value. They give
 * nothing for empty text, faults, truncated bodies, proxy pages or a methodCall root.
 */
#include "linkcontrol/DecisionAnswers.h"

#include <gtest/gtest.h>

namespace harvolen {
namespace {

std::string Response(const std::string& value) {
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value +
           "</value></param></params></methodResponse>";
}

// A fault response: although it holds a value, both functions must give nothing for it.
const std::string kFault =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
    "<value><int>5</int></value></member></struct></value></fault></methodResponse>";

struct AnswerCase {
    const char* what;
    std::string answer;
    std::optional<size_t> items;
    std::optional<int64_t> integer;
};

TEST(DecisionAnswers, OnlyAnAnswerThatIsAResponseCountsAsCarriedOut) {
    const std::string array =
        "<array><data><value><int>7</int></value><value>8</value></data></array>";
    // A response counts as carried out even when its content does not fit the question. A scalar
    // gives zero items, and an array gives no integer. A text that is no number gives zero items
    // and no integer. Spaces around a bare integer are ignored.
    const std::vector<AnswerCase> cases = {
        {"an array of two ids", Response(array), 2, std::nullopt},
        {"an empty array", Response("<array><data/></array>"), 0, std::nullopt},
        {"a scalar where an array was expected", Response("<int>3</int>"), 0, 3},
        {"a bare integer text", Response(" 12 "), 0, 12},
        {"no answer", "", std::nullopt, std::nullopt},
        {"a fault", kFault, std::nullopt, std::nullopt},
        {"half a body", Response(array).substr(0, 60), std::nullopt, std::nullopt},
        {"an array without data", Response("<array/>"), std::nullopt, std::nullopt},
        {"a call, not a response",
         "<methodCall><params><param><value><int>1</int></value></param></params></methodCall>",
         std::nullopt, std::nullopt},
        {"a text that is no number", Response("<string>done</string>"), 0, std::nullopt},
        {"a page of the proxy", "<html><body>Bad gateway</body></html>", std::nullopt,
         std::nullopt},
    };
    for (const AnswerCase& c : cases) {
        EXPECT_EQ(AnsweredItemCount(c.answer), c.items) << c.what;
        EXPECT_EQ(AnsweredInteger(c.answer), c.integer) << c.what;
    }
}

}  // namespace
}  // namespace harvolen
