#pragma once

#include "base/ValueTypes.h"

#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

// An answer that does not have the shape a caller reads (not XML, a fault,
// a missing element), or a date text ExchangeDate cannot read.
class XmlRpcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One member of an answer structure.
struct XMLStruct {
    std::string Name;
    std::string Value;
};
using XMLStructArray = std::vector<XMLStruct>;

// Request documents: every parameter an XML-RPC string (bare text in its
// value). With no parameters (no items) there is no "params" element.
std::string BuildCall(std::string_view method, const std::vector<std::string>& params);
std::string BuildCallWithArray(std::string_view method, const std::vector<std::string>& items);

// The text of params/param/value, or "Error in XML format!". Never raises.
std::string ParseScalarAnswer(const std::string& answer);

// Loads answer into doc and returns its params/param/value; raises XmlRpcError.
pugi::xml_node AnswerValue(const std::string& answer, pugi::xml_document& doc);

// The items of value's array, each as XML text; empty when value holds no
// array; raises XmlRpcError when the array has no data element.
std::vector<std::string> ParseArray(pugi::xml_node value);

// The members of one array item; raises XmlRpcError.
XMLStructArray ParseStruct(const std::string& item);

// "20091231T10:00:00" gives 2009-12-31: year, month and day from the first
// eight characters; raises XmlRpcError when they do not form a date.
Date ExchangeDate(std::string_view text);

// A page decoded line by line: a valid UTF-8 line stays, any other line is
// read as Windows-1251. Every line is preceded by CR LF in the result.
std::string DecodePageLines(std::string_view page);

}  // namespace harvolen
