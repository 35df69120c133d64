/*
 * Builds XML-RPC request texts and reads the exchange's answers with pugixml. Requests are
 * assembled as pugixml trees by StartCall and AppendTextValue, then WriteRequest serialises them
 * into a fixed CR LF, tab-indented layout with escaping. Answers all go through LoadDocument and
 * FindAnswerValue. ParseScalarAnswer turns every failure into a fixed text, while AnswerValue,
 * ParseArray and ParseStruct raise XmlRpcError. ParseArray returns each item as raw XML text,
 * which ParseStruct then parses again in a document of its own. Both tree walks are iterative, and
 * ExchangeDate and DecodePageLines are standalone text helpers.
 */
#include "exchange/XmlRpc.h"

#include "base/Encoding.h"

#include <sstream>

namespace harvolen {
namespace {

// ParseScalarAnswer returns this text for every failure, so a caller sees it as an ordinary string
// result.
constexpr const char* kScalarFailure = "Error in XML format!";

// Default parsing keeps texts whole (no trimming) and drops the texts that
// pugixml counts as whitespace; ElementText drops the remaining control-only
// texts. Character references are resolved, line ends normalised.
constexpr unsigned kParseOptions = pugi::parse_default;

// An empty text counts as control-only. Only bytes 0 to 32 count as control, so blanks, tabs and
// line ends do, but the bytes of UTF-8 multibyte sequences (above 127) never do.
bool IsControlOnly(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) > 32) {
            return false;
        }
    }
    return true;
}

// The texts of an element's element, text and CDATA descendants in document
// order, joined by single spaces. Walks the tree with parent links instead of
// recursion, so that hostile nesting depth cannot exhaust the stack.
std::string ElementText(pugi::xml_node element) {
    std::string out;
    // Empty pieces are skipped, and a space goes only between non-empty pieces, so "a", "", "b"
    // gives "a b".
    const auto append = [&out](const char* piece) {
        if (*piece == '\0') {
            return;
        }
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += piece;
    };
    // element itself is never visited, so its own name adds nothing. Example:
    // <value><a>x</a><b>y</b></value> gives "x y".
    pugi::xml_node node = element.first_child();
    while (node && node != element) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_pcdata) {
            if (!IsControlOnly(node.value())) {
                append(node.value());
            }
        } else if (type == pugi::node_cdata) {
            append(node.value());
        } else if (type == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Next node in document order that is still inside element.
        while (node != element && !node.next_sibling()) {
            node = node.parent();
        }
        if (node != element) {
            node = node.next_sibling();
        }
    }
    return out;
}

bool LoadDocument(pugi::xml_document& doc, const std::string& text) {
    return static_cast<bool>(doc.load_buffer(text.data(), text.size(), kParseOptions));
}

// params/param/value under the document element, or a null node.
pugi::xml_node FindAnswerValue(const pugi::xml_document& doc) {
    // child() on a null node gives a null node, so any missing step along the path yields null
    // without further checks.
    return doc.document_element().child("params").child("param").child("value");
}

// Only & < > " and CR are replaced. Apostrophes and other bytes pass unchanged, which is enough
// inside element text.
void EscapeInto(std::string& out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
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
            // A raw CR would be turned into a line feed by the receiver's parser.
            case '\r':
                out += "&#13;";
                break;
            default:
                out.push_back(*p);
        }
    }
}

// The request layout the exchange has always been sent: declaration, CR LF
// before every element, one tab per level, text-only elements on one line,
// empty elements as empty-element tags. Iterative for the same reason as
// ElementText.
std::string WriteRequest(const pugi::xml_document& doc) {
    // The declaration has no line end before it, and every element line begins with CR LF, so the
    // result never ends with a line break.
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    pugi::xml_node node = doc.document_element();
    int depth = 0;
    while (node) {
        out += "\r\n";
        out.append(static_cast<size_t>(depth), '\t');
        out += '<';
        out += node.name();
        const pugi::xml_node first = node.first_child();
        // An element without children is written as <name/>. For example, StartCall with an empty
        // method gives <methodName/>.
        if (!first) {
            out += "/>";
        } else if (first.type() == pugi::node_pcdata && !first.next_sibling()) {
            out += '>';
            EscapeInto(out, first.value());
            out += "</";
            out += node.name();
            out += '>';
        } else {
            out += '>';
            node = first;
            ++depth;
            continue;
        }
        // After a leaf, climbs: each finished parent gets its closing tag on its own line, one tab
        // less. Example: methodCall holding methodName "m" gives
        // "\r\n<methodCall>\r\n\t<methodName>m</methodName>\r\n</methodCall>". Reaching the
        // document node, which is not an element, ends the walk.
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (node.type() != pugi::node_element) {
                node = pugi::xml_node();
                break;
            }
            --depth;
            out += "\r\n";
            out.append(static_cast<size_t>(depth), '\t');
            out += "</";
            out += node.name();
            out += '>';
        }
        if (node) {
            node = node.next_sibling();
        }
    }
    return out;
}

// methodName is always present, even when empty. The root is returned so that callers add params
// under it.
pugi::xml_node StartCall(pugi::xml_document& doc, std::string_view method) {
    pugi::xml_node root = doc.append_child("methodCall");
    pugi::xml_node name = root.append_child("methodName");
    if (!method.empty()) {
        name.append_child(pugi::node_pcdata).set_value(method.data(), method.size());
    }
    return root;
}

// An empty text gives <value/>, which is read as an empty string. Each value is bare text with no
// <string> wrapper.
void AppendTextValue(pugi::xml_node parent, const std::string& text) {
    pugi::xml_node value = parent.append_child("value");
    if (!text.empty()) {
        value.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
    }
}

// Reads 1 to 4 characters as an unsigned decimal; -1 when empty or not digits.
int ReadDatePart(std::string_view text, size_t pos, size_t len) {
    // A start past the end gives -1. substr clamps the length, so a short tail is still read:
    // "2009123" gives month 12 and day 3.
    if (pos >= text.size()) {
        return -1;
    }
    const std::string_view part = text.substr(pos, len);
    // At most four digits are read, so value stays below 10000 and cannot overflow.
    int value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string BuildCall(std::string_view method, const std::vector<std::string>& params) {
    pugi::xml_document doc;
    pugi::xml_node root = StartCall(doc, method);
    if (!params.empty()) {
        pugi::xml_node paramsNode = root.append_child("params");
        for (const std::string& param : params) {
            AppendTextValue(paramsNode.append_child("param"), param);
        }
    }
    return WriteRequest(doc);
}

// All items form a single array parameter, params/param/value/array/data, with one value per item.
std::string BuildCallWithArray(std::string_view method, const std::vector<std::string>& items) {
    pugi::xml_document doc;
    pugi::xml_node root = StartCall(doc, method);
    if (!items.empty()) {
        pugi::xml_node data = root.append_child("params")
                                  .append_child("param")
                                  .append_child("value")
                                  .append_child("array")
                                  .append_child("data");
        for (const std::string& item : items) {
            AppendTextValue(data, item);
        }
    }
    return WriteRequest(doc);
}

std::string ParseScalarAnswer(const std::string& answer) {
    try {
        pugi::xml_document doc;
        if (!LoadDocument(doc, answer)) {
            return kScalarFailure;
        }
        // A value that holds nested elements, such as <string>x</string>, gives the texts inside
        // them joined by spaces.
        const pugi::xml_node value = FindAnswerValue(doc);
        if (!value) {
            return kScalarFailure;
        }
        return ElementText(value);
    } catch (...) {
        // Only allocation can fail here; the callers expect a text in any case.
        return kScalarFailure;
    }
}

pugi::xml_node AnswerValue(const std::string& answer, pugi::xml_document& doc) {
    // doc is reset so the caller can reuse it. The returned node belongs to doc and is valid only
    // while doc lives and is not reloaded.
    doc.reset();
    if (!LoadDocument(doc, answer)) {
        throw XmlRpcError("The exchange answer is not XML");
    }
    const pugi::xml_node value = FindAnswerValue(doc);
    if (!value) {
        throw XmlRpcError("The exchange answer has no value");
    }
    return value;
}

std::vector<std::string> ParseArray(pugi::xml_node value) {
    std::vector<std::string> items;
    const pugi::xml_node array = value.child("array");
    if (!array) {
        return items;
    }
    const pugi::xml_node data = array.child("data");
    if (!data) {
        throw XmlRpcError("The exchange answer has an array without data");
    }
    // Children of data other than value are skipped. Each item is printed raw (no indentation, no
    // line breaks) including its own <value> tag, so ParseStruct finds struct under that document
    // element.
    for (const pugi::xml_node item : data.children("value")) {
        std::ostringstream text;
        item.print(text, "", pugi::format_raw, pugi::encoding_utf8);
        items.push_back(std::move(text).str());
    }
    return items;
}

XMLStructArray ParseStruct(const std::string& item) {
    pugi::xml_document doc;
    if (!LoadDocument(doc, item)) {
        throw XmlRpcError("An answer item is not XML");
    }
    // struct must be a direct child of the item's value element.
    const pugi::xml_node structNode = doc.document_element().child("struct");
    if (!structNode) {
        throw XmlRpcError("An answer item is not a structure");
    }
    XMLStructArray members;
    // Members keep document order and duplicate names are kept. A struct with no members gives an
    // empty result. A nested struct inside a value is flattened to its joined texts.
    for (const pugi::xml_node member : structNode.children("member")) {
        const pugi::xml_node name = member.child("name");
        const pugi::xml_node value = member.child("value");
        if (!name || !value) {
            throw XmlRpcError("A structure member lacks its name or value");
        }
        members.push_back(XMLStruct{ElementText(name), ElementText(value)});
    }
    return members;
}

Date ExchangeDate(std::string_view text) {
    // Example: "20091231T10:00:00" reads year 2009, month 12 and day 31. Characters after the
    // eighth are never looked at.
    const int year = ReadDatePart(text, 0, 4);
    const int month = ReadDatePart(text, 4, 2);
    const int day = ReadDatePart(text, 6, 2);
    if (year < 0 || month < 0 || day < 0 || !IsValidDate(year, month, day)) {
        // The message quotes at most 64 characters of the text.
        throw XmlRpcError("'" + std::string(text.substr(0, 64)) + "' is not a valid date");
    }
    return Date{year, month, day};
}

std::string DecodePageLines(std::string_view page) {
    std::string out;
    // Reserves an eighth more than the page for the added CR LF pairs and for Windows-1251 bytes
    // that grow when converted to UTF-8.
    out.reserve(page.size() + page.size() / 8);
    size_t pos = 0;
    while (pos < page.size()) {
        // CR LF, a lone CR and a lone LF each end one line. Every line is checked for UTF-8 on its
        // own, so one page may mix both encodings.
        const size_t end = page.find_first_of("\r\n", pos);
        const std::string_view line =
            page.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        out += "\r\n";
        if (IsValidUtf8(line)) {
            out += line;
        } else {
            out += Cp1251ToUtf8(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
        // A CR LF pair counts as one line end. Example: "a\r\nb\n" gives "\r\na\r\nb". A final
        // line end adds no empty line, and an empty page gives "".
        if (page[end] == '\r' && pos < page.size() && page[pos] == '\n') {
            ++pos;
        }
    }
    return out;
}

}  // namespace harvolen
