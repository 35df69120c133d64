/*
 * Reads XML-RPC call documents into RpcValue trees and writes answer and fault documents from
 * them. Scalars keep their document text in text_, set by the factories. Write therefore puts Int,
 * Double and Boolean text out as it is and escapes only strings, dates and member names. ReadValue
 * recurses through arrays and structs with a depth count that ReadRpcCall starts at 0 for each
 * parameter. ToJson flattens a tree into plain JSON.
 */
#include "RpcValue.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

namespace harvolen::sandbox {
namespace {

// Values nested deeper than this raise an error, so a parameter may hold 33 levels, 0 to 32.
constexpr int kMaxDepth = 32;

std::string FormatDouble(double value) {
    // Infinities and NaN are written as "0".
    if (!std::isfinite(value)) {
        return "0";
    }
    char buffer[64];
    // Uses fixed notation in the shortest form that reads back the same: 1.5 gives "1.5". A value
    // such as 1e300 needs more than 64 characters, so to_chars fails and "0" is written.
    const auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, ptr);
}

void Indent(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth), '\t');
}

// Joins only the direct text and CDATA children; text inside nested elements is left out.
std::string ElementText(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

RpcValue ReadValue(const pugi::xml_node& value, int depth) {
    if (depth > kMaxDepth) {
        throw RpcParseError("values nested too deeply");
    }
    // The first element child names the type. Without one, the value's own text is taken as a
    // string, as XML-RPC reads it.
    pugi::xml_node typed;
    for (const pugi::xml_node& child : value.children()) {
        if (child.type() == pugi::node_element) {
            typed = child;
            break;
        }
    }
    if (!typed) {
        return RpcValue::String(ElementText(value));
    }
    const std::string_view name = typed.name();
    if (name == "string") {
        return RpcValue::String(ElementText(typed));
    }
    if (name == "int" || name == "i4" || name == "i8") {
        const std::string text = ElementText(typed);
        int64_t number = 0;
        // The whole text must be a number, so " 5", "+5" and "5x" all raise an error.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || ptr != text.data() + text.size()) {
            throw RpcParseError("not an integer: " + text);
        }
        return RpcValue::Int(number);
    }
    if (name == "double") {
        // strtod reads what it can with no check of the rest, so text that is no number gives 0.
        return RpcValue::Double(std::strtod(ElementText(typed).c_str(), nullptr));
    }
    if (name == "boolean") {
        // Only the exact text "1" is true.
        return RpcValue::Boolean(ElementText(typed) == "1");
    }
    if (name == "dateTime.iso8601") {
        return RpcValue::DateTime(ElementText(typed));
    }
    if (name == "base64") {
        // Base64 text is kept undecoded, as a string.
        return RpcValue::String(ElementText(typed));
    }
    if (name == "array") {
        std::vector<RpcValue> items;
        const pugi::xml_node data = typed.child("data");
        if (!data) {
            throw RpcParseError("array without data");
        }
        for (const pugi::xml_node& item : data.children("value")) {
            items.push_back(ReadValue(item, depth + 1));
        }
        return RpcValue::Array(std::move(items));
    }
    if (name == "struct") {
        RpcValue::Members members;
        for (const pugi::xml_node& member : typed.children("member")) {
            const pugi::xml_node memberValue = member.child("value");
            if (!memberValue) {
                throw RpcParseError("struct member without value");
            }
            // A member without a name element gets an empty name. Members with the same name are
            // all kept, in document order.
            members.emplace_back(ElementText(member.child("name")),
                                 ReadValue(memberValue, depth + 1));
        }
        return RpcValue::Struct(std::move(members));
    }
    throw RpcParseError("unknown value type: " + std::string(name));
}

}  // namespace

RpcValue RpcValue::String(std::string text) {
    RpcValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    return v;
}

RpcValue RpcValue::Int(int64_t value) {
    RpcValue v;
    v.kind_ = Kind::Int;
    v.text_ = std::to_string(value);
    return v;
}

RpcValue RpcValue::Double(double value) {
    RpcValue v;
    v.kind_ = Kind::Double;
    v.text_ = FormatDouble(value);
    return v;
}

RpcValue RpcValue::Boolean(bool value) {
    RpcValue v;
    v.kind_ = Kind::Boolean;
    v.text_ = value ? "1" : "0";
    return v;
}

RpcValue RpcValue::DateTime(std::string text) {
    RpcValue v;
    v.kind_ = Kind::DateTime;
    v.text_ = std::move(text);
    return v;
}

RpcValue RpcValue::Array(std::vector<RpcValue> items) {
    RpcValue v;
    v.kind_ = Kind::Array;
    v.items_ = std::move(items);
    return v;
}

RpcValue RpcValue::Struct(Members members) {
    RpcValue v;
    v.kind_ = Kind::Struct;
    v.members_ = std::move(members);
    return v;
}

// Items sit one tab deeper than their array. Struct member tags sit one tab deeper than the
// struct, and their values two tabs deeper.
void RpcValue::Write(std::string& out, int depth) const {
    Indent(out, depth);
    switch (kind_) {
        case Kind::String:
            out += "<value><string>" + XmlEscape(text_) + "</string></value>\n";
            return;
        case Kind::Int:
            out += "<value><int>" + text_ + "</int></value>\n";
            return;
        case Kind::Double:
            out += "<value><double>" + text_ + "</double></value>\n";
            return;
        case Kind::Boolean:
            out += "<value><boolean>" + text_ + "</boolean></value>\n";
            return;
        case Kind::DateTime:
            out += "<value><dateTime.iso8601>" + XmlEscape(text_) + "</dateTime.iso8601></value>\n";
            return;
        case Kind::Array:
            out += "<value><array><data>\n";
            for (const RpcValue& item : items_) {
                item.Write(out, depth + 1);
            }
            Indent(out, depth);
            out += "</data></array></value>\n";
            return;
        case Kind::Struct:
            out += "<value><struct>\n";
            for (const auto& [name, value] : members_) {
                Indent(out, depth + 1);
                out += "<member><name>" + XmlEscape(name) + "</name>\n";
                value.Write(out, depth + 2);
                Indent(out, depth + 1);
                out += "</member>\n";
            }
            Indent(out, depth);
            out += "</struct></value>\n";
            return;
    }
}

nlohmann::json RpcValue::ToJson() const {
    // Every scalar, Int and Boolean included, becomes a JSON string of its text.
    if (kind_ == Kind::Array) {
        nlohmann::json items = nlohmann::json::array();
        for (const RpcValue& item : items_) {
            items.push_back(item.ToJson());
        }
        return items;
    }
    if (kind_ == Kind::Struct) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, value] : members_) {
            // A later member of the same name overwrites an earlier one, and the keys come out
            // sorted, as nlohmann::json orders object keys.
            object[name] = value.ToJson();
        }
        return object;
    }
    return text_;
}

RpcCall ReadRpcCall(std::string_view body) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
    if (!parsed) {
        throw RpcParseError(std::string("not XML: ") + parsed.description());
    }
    const pugi::xml_node call = doc.child("methodCall");
    if (!call) {
        throw RpcParseError("no methodCall element");
    }
    RpcCall result;
    result.method = ElementText(call.child("methodName"));
    if (result.method.empty()) {
        throw RpcParseError("no methodName");
    }
    // A call without a params element has no parameters.
    for (const pugi::xml_node& param : call.child("params").children("param")) {
        const pugi::xml_node value = param.child("value");
        if (!value) {
            throw RpcParseError("param without value");
        }
        result.params.push_back(ReadValue(value, 0));
    }
    return result;
}

// The value is wrapped as the single parameter of the answer.
std::string WriteRpcResponse(const RpcValue& value) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n<params>\n<param>\n";
    value.Write(out, 0);
    out += "</param>\n</params>\n</methodResponse>\n";
    return out;
}

std::string WriteRpcFault(int code, std::string_view message) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n<fault>\n";
    // The fault is written as a struct of faultCode and faultString, the form XML-RPC gives
    // faults.
    RpcValue::Struct({{"faultCode", RpcValue::Int(code)},
                      {"faultString", RpcValue::String(std::string(message))}})
        .Write(out, 0);
    out += "</fault>\n</methodResponse>\n";
    return out;
}

// Works byte by byte, so UTF-8 sequences pass through untouched: none of their bytes is one of the
// five.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace harvolen::sandbox
