#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harvolen::sandbox {

// A typed XML-RPC value as the exchange writes it, with the writer of answer
// documents and the reader of call documents. Texts are UTF-8.
class RpcValue {
public:
    enum class Kind { String, Int, Double, Boolean, DateTime, Array, Struct };
    using Members = std::vector<std::pair<std::string, RpcValue>>;

    RpcValue() = default;
    static RpcValue String(std::string text);
    static RpcValue Int(int64_t value);
    static RpcValue Double(double value);
    static RpcValue Boolean(bool value);
    // text such as 20091231T10:00:00, written as it is.
    static RpcValue DateTime(std::string text);
    static RpcValue Array(std::vector<RpcValue> items);
    static RpcValue Struct(Members members);

    Kind GetKind() const { return kind_; }
    // The text of a scalar as it appears in the document.
    const std::string& Text() const { return text_; }
    const std::vector<RpcValue>& Items() const { return items_; }
    const Members& GetMembers() const { return members_; }
    Members& MutableMembers() { return members_; }

    // Appends the <value> element, indented by depth tabs.
    void Write(std::string& out, int depth) const;
    // Plain JSON picture: scalars as their text, arrays and structs nested.
    nlohmann::json ToJson() const;

private:
    Kind kind_ = Kind::String;
    std::string text_;
    std::vector<RpcValue> items_;
    Members members_;
};

// A call document could not be read.
class RpcParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call as the program posts it.
struct RpcCall {
    std::string method;
    std::vector<RpcValue> params;
};

// Reads a methodCall document. A value without a type element is a string.
RpcCall ReadRpcCall(std::string_view body);

std::string WriteRpcResponse(const RpcValue& value);
std::string WriteRpcFault(int code, std::string_view message);

// Escapes the five XML special characters.
std::string XmlEscape(std::string_view text);

}  // namespace harvolen::sandbox
