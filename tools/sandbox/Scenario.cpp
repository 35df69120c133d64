/*
 * Turns scenario JSON text into a Scenario, and on any problem throws ScenarioError with a message
 * that starts with a dotted path such as "accounts[0].projects[1].id". Scenario::Parse first
 * checks the top-level keys, then passes each section to its own parser: hosts, proxy auth,
 * accounts (with their projects, URLs, placements, sites and new prices), donors, index, counters
 * and faults. Exchange objects become ordered RpcValue member lists built from per-type definition
 * tables. Each member is taken from the JSON with a known type, or from a default that may use the
 * parent id or a shared IdAllocator, and keys not in a table pass through as extra members.
 * Parsing placements fills linksByPage, which the checks of generated page figures read once every
 * section is parsed, and a last pass rejects duplicate ids and logins.
 */
#include "Scenario.h"

#include "PageBuilder.h"
#include "TextCodec.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace harvolen::sandbox {
namespace {

using nlohmann::json;
using Kind = RpcValue::Kind;

// Every parse error goes through here, so each message begins with the place in the scenario where
// it arose. Because it is [[noreturn]], it can end value-returning paths without a dummy return.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw ScenarioError(path + ": " + what);
}

// An empty parent gives the bare key, so top-level errors read "hosts" and not ".hosts".
std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// For example, Index("faults", 2) gives "faults[2]".
std::string Index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// An explicit JSON null counts as absent, so "key": null makes the Get helpers below use their
// fallback. BuildMembers does not use this and treats null differently.
const json* Find(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

void RequireObject(const json& value, const std::string& path) {
    if (!value.is_object()) {
        Fail(path, "expected an object");
    }
}

const json& RequireArray(const json& value, const std::string& path) {
    if (!value.is_array()) {
        Fail(path, "expected an array");
    }
    return value;
}

// Absent or null returns the fallback if one is given and otherwise fails with "missing". A
// present value must be a JSON integer: 2.5 or "2" fails instead of being converted.
int64_t GetInt(const json& object, const char* key, const std::string& path,
               std::optional<int64_t> fallback = std::nullopt) {
    const json* value = Find(object, key);
    if (!value) {
        if (!fallback) {
            Fail(Join(path, key), "missing");
        }
        return *fallback;
    }
    if (!value->is_number_integer()) {
        Fail(Join(path, key), "expected an integer");
    }
    return value->get<int64_t>();
}

// Follows the same rules as GetInt. An empty-string fallback still counts as a fallback, so
// GetString(o, "k", p, "") never fails when the key is absent.
std::string GetString(const json& object, const char* key, const std::string& path,
                      std::optional<std::string> fallback = std::nullopt) {
    const json* value = Find(object, key);
    if (!value) {
        if (!fallback) {
            Fail(Join(path, key), "missing");
        }
        return *fallback;
    }
    if (!value->is_string()) {
        Fail(Join(path, key), "expected a string");
    }
    return value->get<std::string>();
}

// Booleans always have a default, so only a present value of the wrong type fails, for example
// "yes" or 1.
bool GetBool(const json& object, const char* key, const std::string& path, bool fallback) {
    const json* value = Find(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        Fail(Join(path, key), "expected true or false");
    }
    return value->get<bool>();
}

// is_number also accepts integers, so "balance": 5 reads as 5.0.
double GetDouble(const json& object, const char* key, const std::string& path, double fallback) {
    const json* value = Find(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_number()) {
        Fail(Join(path, key), "expected a number");
    }
    return value->get<double>();
}

// A scenario value sent as an extra member: its JSON type decides the XML-RPC type.
RpcValue FromJson(const json& value, const std::string& path, int depth = 0) {
    // Depth grows by one per array or object level. A value nested more than 16 levels deep fails
    // here instead of recursing further.
    if (depth > 16) {
        Fail(path, "nested too deeply");
    }
    switch (value.type()) {
        case json::value_t::boolean:
            return RpcValue::Boolean(value.get<bool>());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return RpcValue::Int(value.get<int64_t>());
        case json::value_t::number_float:
            return RpcValue::Double(value.get<double>());
        case json::value_t::string:
            return RpcValue::String(value.get<std::string>());
        case json::value_t::array: {
            std::vector<RpcValue> items;
            for (size_t i = 0; i < value.size(); ++i) {
                items.push_back(FromJson(value[i], Index(path, i), depth + 1));
            }
            return RpcValue::Array(std::move(items));
        }
        case json::value_t::object: {
            // Members follow the order in which the json object iterates its keys, which for
            // nlohmann::json is sorted by key and not the order in the text.
            RpcValue::Members members;
            for (const auto& [key, item] : value.items()) {
                members.emplace_back(key, FromJson(item, Join(path, key), depth + 1));
            }
            return RpcValue::Struct(std::move(members));
        }
        // Null and any other type end here, including a null inside an array or object. Top-level
        // nulls never reach this point, because BuildMembers skips them first.
        default:
            Fail(path, "unsupported value");
    }
}

// A scenario value given for a member of known type.
RpcValue Typed(const json& value, Kind kind, const std::string& path) {
    // Only three coercions apply: a string for a DateTime member becomes a DateTime, any number
    // for a Double member becomes a Double (so 3 is sent as 3.0), and an integer for a Boolean
    // member becomes true when it is non-zero. Anything else keeps its own JSON type through
    // FromJson, so a string given for an Int member stays a string.
    if (kind == Kind::DateTime && value.is_string()) {
        return RpcValue::DateTime(value.get<std::string>());
    }
    if (kind == Kind::Double && value.is_number()) {
        return RpcValue::Double(value.get<double>());
    }
    if (kind == Kind::Boolean && value.is_number_integer()) {
        return RpcValue::Boolean(value.get<int64_t>() != 0);
    }
    return FromJson(value, path);
}

// Sites and pages get stable ids in order of first appearance.
struct IdAllocator {
    // emplace never overwrites, so a key seen before returns its first id. A new key gets the base
    // plus the number already stored plus one: the first host gets 700001 and the second 700002,
    // and pages start at 800001. Parse shares one allocator across all accounts.
    std::map<std::string, int64_t> sites;
    std::map<std::string, int64_t> pages;
    int64_t Site(const std::string& host) {
        return sites.emplace(host, 700000 + static_cast<int64_t>(sites.size()) + 1).first->second;
    }
    int64_t Page(const std::string& key) {
        return pages.emplace(key, 800000 + static_cast<int64_t>(pages.size()) + 1).first->second;
    }
};

// Default for every date_created, and for date_last_mpp_changed on sites, when the scenario does
// not give one.
constexpr const char* kCreated = "20090301T12:00:00";

// What a member's default may depend on besides the scenario object.
struct MemberContext {
    // Held by reference, so a context must not outlive the string it was built from. Callers build
    // one in braces around a local path string for a single BuildMembers call.
    const std::string& path;
    // Holds the enclosing project id for URLs and the enclosing URL id for placements. It stays
    // zero where nothing reads it.
    int64_t parentId = 0;
    // Only placements pass an allocator, and only the placement defaults read it.
    IdAllocator* ids = nullptr;
};

// A member the exchange writes for an object, with its type and default.
struct MemberDefinition {
    const char* name;
    Kind kind;
    // Called only when the key is absent from the object. A fallback that calls Missing makes the
    // member required.
    RpcValue (*fallback)(const json& object, const MemberContext& context);
};

RpcValue::Members BuildMembers(const json& object, const std::vector<MemberDefinition>& definitions,
                               std::initializer_list<const char*> structural,
                               const MemberContext& context) {
    // Works in two passes. The first adds the defined members in table order; the second adds
    // every other non-null key as an extra, in the json object's key order. For example, a site
    // {"id": 1, "url": "a", "x": 5} gives id, url, then the remaining site defaults, and x last.
    RpcValue::Members members;
    members.reserve(definitions.size());
    for (const MemberDefinition& definition : definitions) {
        const auto it = object.find(definition.name);
        // An absent key takes the default. A present null leaves the member out entirely, so
        // "status": null gives an object with no status at all. A null id therefore skips the
        // required check, and MemberId later fails with "expected an integer id".
        if (it == object.end()) {
            members.emplace_back(definition.name, definition.fallback(object, context));
        } else if (!it->is_null()) {  // null leaves the member out
            members.emplace_back(definition.name,
                                 Typed(*it, definition.kind, Join(context.path, definition.name)));
        }
    }
    // Structural keys such as "urls" or "placements" hold child objects that are parsed
    // separately, so they must not also be sent as members of the parent.
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        const auto same = [&key](const char* name) { return key == name; };
        if (value.is_null() || std::any_of(structural.begin(), structural.end(), same) ||
            std::any_of(
                definitions.begin(), definitions.end(),
                [&](const MemberDefinition& definition) { return key == definition.name; })) {
            continue;
        }
        members.emplace_back(key, FromJson(value, Join(context.path, key)));
    }
    return members;
}

// The return type exists only to fit the fallback signature; it always throws.
[[noreturn]] RpcValue Missing(const MemberContext& context, const char* name) {
    Fail(Join(context.path, name), "missing");
}

// Both are captureless lambdas, so they convert to the plain function pointer in MemberDefinition.
// SANDBOX_CONST ignores its inputs, and SANDBOX_REQUIRED turns an absent key into a "missing"
// error at the member's path.
#define SANDBOX_CONST(expr) [](const json&, const MemberContext&) { return expr; }
#define SANDBOX_REQUIRED(name) \
    [](const json&, const MemberContext& c) -> RpcValue { Missing(c, name); }

// Does a linear search where the first match wins. Member names do not repeat, because extras are
// never keys that the table already defines.
const RpcValue* FindMember(const RpcValue::Members& members, std::string_view name) {
    for (const auto& [key, value] : members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Returns empty text when the member was left out, so callers such as the linksByPage filling get
// "" instead of an error.
std::string MemberText(const RpcValue::Members& members, std::string_view name) {
    const RpcValue* value = FindMember(members, name);
    return value ? value->Text() : std::string();
}

// Reads the id from the member's text through ParseInteger. A dropped id, or text that
// ParseInteger rejects, fails at "<path>.id".
int64_t MemberId(const RpcValue::Members& members, const char* name, const std::string& path) {
    const RpcValue* value = FindMember(members, name);
    const auto id = value ? ParseInteger(value->Text()) : std::nullopt;
    if (!id) {
        Fail(Join(path, name), "expected an integer id");
    }
    return *id;
}

// Uses the object's own string when there is one, and the fallback otherwise; any value that is
// not a string also falls back. This lets date_price_changed and date_blocked follow date_placed
// when the scenario sets only that.
RpcValue DateOr(const json& object, const char* key, const char* fallback) {
    const json* value = Find(object, key);
    return RpcValue::DateTime(value && value->is_string() ? value->get<std::string>() : fallback);
}

// The tables are function-local statics, built once on first use. Only id and url are required for
// a site.
const std::vector<MemberDefinition>& SiteSpecs() {
    static const std::vector<MemberDefinition> definitions = {
        {"id", Kind::Int, SANDBOX_REQUIRED("id")},
        {"url", Kind::String, SANDBOX_REQUIRED("url")},
        {"cy", Kind::Int, SANDBOX_CONST(RpcValue::Int(0))},
        {"pr", Kind::Int, SANDBOX_CONST(RpcValue::Int(0))},
        {"category_id", Kind::Int, SANDBOX_CONST(RpcValue::Int(1))},
        {"date_created", Kind::DateTime, SANDBOX_CONST(RpcValue::DateTime(kCreated))},
        {"status", Kind::String, SANDBOX_CONST(RpcValue::String("OK"))},
        {"comment_admin", Kind::String, SANDBOX_CONST(RpcValue::String(""))},
        {"domain_level", Kind::Int, SANDBOX_CONST(RpcValue::Int(2))},
        {"flag_auto", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"mpp_1", Kind::Double, SANDBOX_CONST(RpcValue::Double(3))},
        {"mpp_2", Kind::Double, SANDBOX_CONST(RpcValue::Double(2))},
        {"mpp_3", Kind::Double, SANDBOX_CONST(RpcValue::Double(1))},
        {"flag_blocked_in_yandex", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"flag_hide_url", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"links_delimiter", Kind::String, SANDBOX_CONST(RpcValue::String(" | "))},
        {"links_css_class", Kind::String, SANDBOX_CONST(RpcValue::String(""))},
        {"links_css_class_context", Kind::String, SANDBOX_CONST(RpcValue::String(""))},
        {"stop_words", Kind::String, SANDBOX_CONST(RpcValue::String(""))},
        {"flag_use_unprintable_words_stop_list", Kind::Boolean,
         SANDBOX_CONST(RpcValue::Boolean(false))},
        {"flag_use_adult_words_stop_list", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"flag_not_for_sale", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"amount_today", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"amount_yesterday", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"amount_total", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"in_yaca", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"in_dmoz", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"nof_yandex", Kind::Int, SANDBOX_CONST(RpcValue::Int(0))},
        {"nof_google", Kind::Int, SANDBOX_CONST(RpcValue::Int(0))},
        {"date_last_mpp_changed", Kind::DateTime, SANDBOX_CONST(RpcValue::DateTime(kCreated))},
    };
    return definitions;
}

const std::vector<MemberDefinition>& ProjectSpecs() {
    static const std::vector<MemberDefinition> definitions = {
        {"id", Kind::Int, SANDBOX_REQUIRED("id")},
        {"name", Kind::String,
         [](const json& o, const MemberContext&) {
             // Uses the id's JSON text, so id 5 gives "Project 5", while an id given as the string
             // "5" gives "Project \"5\"", because dump keeps the quotes.
             const json* id = Find(o, "id");
             return RpcValue::String("Project " + (id ? id->dump() : std::string()));
         }},
        {"flag_cancel_links_yabl", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"nof_ext_links_max_l1", Kind::Int, SANDBOX_CONST(RpcValue::Int(10))},
        {"nof_ext_links_max_l2", Kind::Int, SANDBOX_CONST(RpcValue::Int(10))},
        {"nof_ext_links_max_l3", Kind::Int, SANDBOX_CONST(RpcValue::Int(10))},
        {"flag_ext_links_max_no_wl", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"nof_days_to_keep_errors", Kind::Int, SANDBOX_CONST(RpcValue::Int(3))},
        {"flag_allow_nonunique_urls", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"date_created", Kind::DateTime, SANDBOX_CONST(RpcValue::DateTime(kCreated))},
        {"amount_today", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"amount_yesterday", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"amount_total", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
    };
    return definitions;
}

// project_id defaults to context.parentId, so a URL inside project 12 reports project_id 12 unless
// it sets its own.
const std::vector<MemberDefinition>& UrlSpecs() {
    static const std::vector<MemberDefinition> definitions = {
        {"id", Kind::Int, SANDBOX_REQUIRED("id")},
        {"project_id", Kind::Int,
         [](const json&, const MemberContext& c) { return RpcValue::Int(c.parentId); }},
        {"url", Kind::String, SANDBOX_REQUIRED("url")},
        {"name", Kind::String,
         [](const json& o, const MemberContext& c) {
             // The name defaults to the URL itself. url is required earlier in the table, so it is
             // already present when this runs.
             return RpcValue::String(GetString(o, "url", c.path));
         }},
        {"flag_require_confirm", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(true))},
        {"flag_auto", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"date_created", Kind::DateTime, SANDBOX_CONST(RpcValue::DateTime(kCreated))},
        {"amount_today", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"amount_yesterday", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"amount_total", Kind::Double, SANDBOX_CONST(RpcValue::Double(0))},
        {"nof_links", Kind::Int,
         [](const json& o, const MemberContext&) {
             // Counts the scenario's placements for this URL, or 0 when there are none. A
             // placements value that is not an array also gives 0 here, but ParseAccount's
             // RequireArray then rejects it.
             const auto it = o.find("placements");
             return RpcValue::Int(it != o.end() && it->is_array() ? it->size() : 0);
         }},
    };
    return definitions;
}

// Default placement date, also used as the fallback for date_price_changed and date_blocked.
constexpr const char* kPlaced = "20091231T10:00:00";

const std::vector<MemberDefinition>& PlacementSpecs() {
    static const std::vector<MemberDefinition> definitions = {
        {"id", Kind::Int, SANDBOX_REQUIRED("id")},
        {"status", Kind::String, SANDBOX_CONST(RpcValue::String("WAIT_SEO"))},
        {"site_id", Kind::Int,
         [](const json& o, const MemberContext& c) {
             return RpcValue::Int(c.ids->Site(HostOfAddress(GetString(o, "site_url", c.path))));
         }},
        {"page_uri", Kind::String, SANDBOX_REQUIRED("page_uri")},
        {"site_cy", Kind::Int, SANDBOX_CONST(RpcValue::Int(10))},
        {"page_id", Kind::Int,
         [](const json& o, const MemberContext& c) {
             // Keyed by PageKey, so placements on the same page get the same page id even across
             // URLs and accounts.
             return RpcValue::Int(c.ids->Page(
                 PageKey(GetString(o, "site_url", c.path), GetString(o, "page_uri", c.path))));
         }},
        {"page_pr", Kind::Int, SANDBOX_CONST(RpcValue::Int(0))},
        {"page_level", Kind::Int, SANDBOX_CONST(RpcValue::Int(2))},
        {"page_nof_ext_links", Kind::Int, SANDBOX_CONST(RpcValue::Int(3))},
        {"txt", Kind::String, SANDBOX_CONST(RpcValue::String("#a#link#/a#"))},
        {"price", Kind::Double, SANDBOX_CONST(RpcValue::Double(1))},
        {"price_new", Kind::Double,
         [](const json& o, const MemberContext& c) {
             // price_new follows the placement's own price, or 1 when price is absent.
             return RpcValue::Double(GetDouble(o, "price", c.path, 1));
         }},
        {"date_placed", Kind::DateTime, SANDBOX_CONST(RpcValue::DateTime(kPlaced))},
        {"flag_context", Kind::Boolean, SANDBOX_CONST(RpcValue::Boolean(false))},
        {"filter_auto_id", Kind::Int, SANDBOX_CONST(RpcValue::Int(0))},
        {"site_url", Kind::String, SANDBOX_REQUIRED("site_url")},
        {"date_price_changed", Kind::DateTime,
         [](const json& o, const MemberContext&) { return DateOr(o, "date_placed", kPlaced); }},
        {"date_blocked", Kind::DateTime,
         [](const json& o, const MemberContext&) { return DateOr(o, "date_placed", kPlaced); }},
        {"url_id", Kind::Int,
         [](const json&, const MemberContext& c) { return RpcValue::Int(c.parentId); }},
        {"nof_yandex", Kind::Int, SANDBOX_CONST(RpcValue::Int(100))},
        {"nof_google", Kind::Int, SANDBOX_CONST(RpcValue::Int(50))},
    };
    return definitions;
}

// Only id and price_new are required. The date defaults appear both here and in
// date_price_changed's fallback, so they agree when date is absent.
const std::vector<MemberDefinition>& NewPriceSpecs() {
    static const std::vector<MemberDefinition> definitions = {
        {"id", Kind::Int, SANDBOX_REQUIRED("id")},
        {"date", Kind::DateTime, SANDBOX_CONST(RpcValue::DateTime("20100115T09:30:00"))},
        {"price", Kind::Double, SANDBOX_CONST(RpcValue::Double(1))},
        {"date_price_changed", Kind::DateTime,
         [](const json& o, const MemberContext&) {
             return DateOr(o, "date", "20100115T09:30:00");
         }},
        {"price_new", Kind::Double, SANDBOX_REQUIRED("price_new")},
    };
    return definitions;
}

#undef SANDBOX_CONST
#undef SANDBOX_REQUIRED

// Reads in binary mode so the served bytes match the file exactly. Callers resolve the name
// against baseDir, so relative names are taken from the scenario's directory.
std::string ReadFileBytes(const std::filesystem::path& file, const std::string& path) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail(path, "cannot read file " + file.string());
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// With no keys at all this gives one external link, a 1500-character text and the link present.
PageFigures ParseFigures(const json& object, const std::string& path) {
    RequireObject(object, path);
    PageFigures figures;
    figures.externalLinks = static_cast<int>(GetInt(object, "externalLinks", path, 1));
    figures.textSize = static_cast<int>(GetInt(object, "textSize", path, 1500));
    const std::string link = GetString(object, "link", path, "present");
    if (link == "present") {
        figures.link = LinkPlace::Present;
    } else if (link == "absent") {
        figures.link = LinkPlace::Absent;
    } else if (link == "noindex") {
        figures.link = LinkPlace::Noindex;
    } else if (link == "script") {
        figures.link = LinkPlace::Script;
    } else {
        Fail(Join(path, "link"), "expected present, absent, noindex or script");
    }
    figures.brokenScript = GetBool(object, "brokenScript", path, false);
    if (const json* url = Find(object, "linkUrl")) {
        figures.linkUrl = GetString(object, "linkUrl", path);
        (void)url;
    }
    if (Find(object, "anchor")) {
        figures.anchor = GetString(object, "anchor", path);
    }
    // Negative values are checked only after every field is read, so a type error in a later field
    // is reported before a negative count.
    if (figures.externalLinks < 0 || figures.textSize < 0) {
        Fail(path, "figures must not be negative");
    }
    return figures;
}

// A page has at most one body source. With none, the body stays empty; the status still defaults
// to 200.
PageSpec ParsePage(const json& object, const std::string& path,
                   const std::filesystem::path& baseDir) {
    RequireObject(object, path);
    PageSpec page;
    page.status = static_cast<int>(GetInt(object, "status", path, 200));
    if (page.status < 100 || page.status > 599) {
        Fail(Join(path, "status"), "not an HTTP status");
    }
    // The charset is compared in lower case, so "Windows-1251" and "CP1251" are accepted. Any
    // other value except utf-8 fails.
    const std::string charset = AsciiLower(GetString(object, "charset", path, "utf-8"));
    if (charset == "windows-1251" || charset == "cp1251") {
        page.cp1251 = true;
    } else if (charset != "utf-8") {
        Fail(Join(path, "charset"), "expected utf-8 or windows-1251");
    }
    int sources = 0;
    if (Find(object, "body")) {
        const std::string body = GetString(object, "body", path);
        // JSON text is always UTF-8, so for a windows-1251 page it is converted to make the bytes
        // match the declared charset. Base64 and file bodies are used as given.
        page.body = page.cp1251 ? Utf8ToCp1251(body) : body;
        ++sources;
    }
    if (Find(object, "bodyBase64")) {
        const auto bytes = Base64Decode(GetString(object, "bodyBase64", path));
        if (!bytes) {
            Fail(Join(path, "bodyBase64"), "not base64");
        }
        page.body = *bytes;
        ++sources;
    }
    if (Find(object, "bodyFile")) {
        page.body =
            ReadFileBytes(baseDir / GetString(object, "bodyFile", path), Join(path, "bodyFile"));
        ++sources;
    }
    if (const json* figures = Find(object, "figures")) {
        page.figures = ParseFigures(*figures, Join(path, "figures"));
        // A figures page is always windows-1251, whatever charset says.
        page.cp1251 = true;
        ++sources;
    }
    // Counting every source lets the error name all four options instead of one source silently
    // winning. For example, body together with bodyFile fails.
    if (sources > 1) {
        Fail(path, "give only one of body, bodyBase64, bodyFile and figures");
    }
    page.contentType = GetString(object, "contentType", path, "");
    if (const json* headers = Find(object, "headers")) {
        RequireObject(*headers, Join(path, "headers"));
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string()) {
                Fail(Join(Join(path, "headers"), name), "expected a string");
            }
            // Headers keep the json object's key order and are not checked for duplicates against
            // those the server adds.
            page.headers.emplace_back(name, value.get<std::string>());
        }
    }
    page.delayMs = static_cast<int>(GetInt(object, "delayMs", path, 0));
    page.silent = GetBool(object, "silent", path, false);
    page.drop = GetBool(object, "drop", path, false);
    page.repeatTo = GetInt(object, "repeatTo", path, 0);
    page.endless = GetBool(object, "endless", path, false);
    // repeatTo and the integer fields above default to zero or false; only repeatTo is
    // range-checked here.
    if (page.repeatTo < 0) {
        Fail(Join(path, "repeatTo"), "must not be negative");
    }
    return page;
}

FaultRule ParseFault(const json& object, const std::string& path) {
    RequireObject(object, path);
    FaultRule rule;
    // The host is lowered so it can be compared with the request host. An empty selector field
    // matches any request.
    rule.host = AsciiLower(GetString(object, "host", path, ""));
    rule.engine = GetString(object, "engine", path, "");
    rule.path = GetString(object, "path", path, "");
    rule.method = GetString(object, "method", path, "");
    rule.httpMethod = GetString(object, "httpMethod", path, "");
    static const std::set<std::string> kEngines = {"",          "exchange", "yandexXml",
                                                   "mailRu",    "qip",      "liveJournal",
                                                   "savedCopy", "counter",  "donor"};
    // An empty engine passes this check and means the rule is not limited to one engine.
    if (!kEngines.count(rule.engine)) {
        Fail(Join(path, "engine"), "unknown engine " + rule.engine);
    }
    // httpMethod alone does not count as a selector, so a rule with only "httpMethod": "GET" fails
    // here.
    if (rule.host.empty() && rule.engine.empty() && rule.path.empty() && rule.method.empty()) {
        Fail(path, "a fault needs host, engine, path or method to select requests");
    }
    const std::string action = GetString(object, "action", path);
    static const std::map<std::string, FaultAction> kActions = {
        {"status", FaultAction::Status},       {"delay", FaultAction::Delay},
        {"drop", FaultAction::Drop},           {"silence", FaultAction::Silence},
        {"malformed", FaultAction::Malformed}, {"truncated", FaultAction::Truncated},
        {"fault", FaultAction::Fault}};
    const auto it = kActions.find(action);
    if (it == kActions.end()) {
        Fail(Join(path, "action"),
             "expected status, delay, drop, silence, malformed, truncated or fault");
    }
    rule.action = it->second;
    // The status defaults to 500 and is range-checked for every action, including those that send
    // no status.
    rule.status = static_cast<int>(GetInt(object, "status", path, 500));
    if (rule.status < 100 || rule.status > 599) {
        Fail(Join(path, "status"), "not an HTTP status");
    }
    rule.delayMs = static_cast<int>(
        GetInt(object, "delayMs", path, rule.action == FaultAction::Silence ? 600000 : 0));
    if (rule.action == FaultAction::Delay && rule.delayMs <= 0) {
        Fail(Join(path, "delayMs"), "a delay needs a positive delayMs");
    }
    if (Find(object, "body")) {
        rule.body = GetString(object, "body", path);
    }
    rule.code = static_cast<int>(GetInt(object, "code", path, 1));
    // Passing rule.message as the fallback keeps whatever default FaultRule starts with.
    rule.message = GetString(object, "message", path, rule.message);
    rule.after = GetInt(object, "after", path, 0);
    // When times is absent, rule.times stays empty, which is distinct from "times": 0.
    if (Find(object, "times")) {
        rule.times = GetInt(object, "times", path);
    }
    if (rule.after < 0 || (rule.times && *rule.times < 0) || rule.delayMs < 0) {
        Fail(path, "after, times and delayMs must not be negative");
    }
    return rule;
}

// Each known key overrides the host already in EngineHosts and is lowered. A key that is absent or
// null keeps its default.
void ParseHosts(const json& object, EngineHosts& hosts) {
    RequireObject(object, "hosts");
    const std::pair<const char*, std::string*> fields[] = {
        {"exchange", &hosts.exchange},       {"yandexXml", &hosts.yandexXml},
        {"yandexCache", &hosts.yandexCache}, {"cyCounter", &hosts.cyCounter},
        {"mailRu", &hosts.mailRu},           {"qip", &hosts.qip},
        {"liveJournal", &hosts.liveJournal}};
    for (const auto& [key, target] : fields) {
        *target = AsciiLower(GetString(object, key, "hosts", *target));
    }
    // Any other key fails, so a misspelt engine name is caught instead of being ignored.
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::none_of(std::begin(fields), std::end(fields),
                         [&key](const auto& f) { return key == f.first; })) {
            Fail(Join("hosts", key), "unknown engine");
        }
    }
}

Account ParseAccount(const json& object, const std::string& path, IdAllocator& ids,
                     Scenario& scenario) {
    RequireObject(object, path);
    Account account;
    account.id = GetInt(object, "id", path);
    account.login = GetString(object, "login", path);
    account.password = GetString(object, "password", path);
    // The digest is the lowercase hex MD5 of the password after conversion to windows-1251, so
    // non-ASCII passwords hash as their single-byte form.
    account.digest = Md5HexLower(Utf8ToCp1251(account.password));
    // Accounts are full unless they say "full": false, and their balance starts at 0.
    account.full = GetBool(object, "full", path, true);
    account.balance = GetDouble(object, "balance", path, 0);
    if (const json* projects = Find(object, "projects")) {
        const std::string ppath = Join(path, "projects");
        RequireArray(*projects, ppath);
        for (size_t p = 0; p < projects->size(); ++p) {
            const json& pj = (*projects)[p];
            const std::string pp = Index(ppath, p);
            RequireObject(pj, pp);
            Project project;
            // {pp} builds a MemberContext with parentId 0 and no allocator; "urls" is structural
            // and is parsed below.
            project.members = BuildMembers(pj, ProjectSpecs(), {"urls"}, {pp});
            project.id = MemberId(project.members, "id", pp);
            if (const json* urls = Find(pj, "urls")) {
                RequireArray(*urls, Join(pp, "urls"));
                for (size_t u = 0; u < urls->size(); ++u) {
                    const json& uj = (*urls)[u];
                    const std::string up = Index(Join(pp, "urls"), u);
                    RequireObject(uj, up);
                    SeoUrl url;
                    // Passing project.id gives each URL's project_id default its enclosing
                    // project.
                    url.members = BuildMembers(uj, UrlSpecs(), {"placements"}, {up, project.id});
                    url.id = MemberId(url.members, "id", up);
                    // The URL's target address, which is paired below with each placement's txt as
                    // the link to show on the donor page.
                    const std::string target = MemberText(url.members, "url");
                    if (const json* placements = Find(uj, "placements")) {
                        RequireArray(*placements, Join(up, "placements"));
                        for (size_t k = 0; k < placements->size(); ++k) {
                            const json& kj = (*placements)[k];
                            const std::string kp = Index(Join(up, "placements"), k);
                            RequireObject(kj, kp);
                            Placement placement;
                            placement.members =
                                BuildMembers(kj, PlacementSpecs(), {}, {kp, url.id, &ids});
                            placement.id = MemberId(placement.members, "id", kp);
                            placement.urlId = url.id;
                            placement.status = MemberText(placement.members, "status");
                            // Links accumulate per page key, so two placements on the same page
                            // give that page two links. checkFigures in Parse reads this once all
                            // accounts are parsed.
                            scenario
                                .linksByPage[PageKey(MemberText(placement.members, "site_url"),
                                                     MemberText(placement.members, "page_uri"))]
                                .push_back({target, MemberText(placement.members, "txt")});
                            url.placements.push_back(std::move(placement));
                        }
                    }
                    project.urls.push_back(std::move(url));
                }
            }
            account.projects.push_back(std::move(project));
        }
    }
    if (const json* sites = Find(object, "sites")) {
        RequireArray(*sites, Join(path, "sites"));
        for (size_t s = 0; s < sites->size(); ++s) {
            const std::string sp = Index(Join(path, "sites"), s);
            RequireObject((*sites)[s], sp);
            // Sites are kept only as member lists, with no parsed id.
            account.sites.push_back(BuildMembers((*sites)[s], SiteSpecs(), {}, {sp}));
        }
    }
    if (const json* prices = Find(object, "newPrices")) {
        RequireArray(*prices, Join(path, "newPrices"));
        for (size_t n = 0; n < prices->size(); ++n) {
            const std::string np = Index(Join(path, "newPrices"), n);
            const json& nj = (*prices)[n];
            RequireObject(nj, np);
            NewPrice price;
            // project_id is read here as a required integer and listed as structural, so it is
            // stored on NewPrice and not sent as a member.
            price.projectId = GetInt(nj, "project_id", np);
            price.members = BuildMembers(nj, NewPriceSpecs(), {"project_id"}, {np});
            price.id = MemberId(price.members, "id", np);
            account.newPrices.push_back(std::move(price));
        }
    }
    return account;
}

void ParseIndex(const json& object, const std::filesystem::path& baseDir, Scenario& scenario) {
    RequireObject(object, "index");
    if (const json* sites = Find(object, "sites")) {
        RequireObject(*sites, "index.sites");
        for (const auto& [host, count] : sites->items()) {
            // Counts must be non-negative integers; -1 or 2.5 fails.
            if (!count.is_number_integer() || count.get<int64_t>() < 0) {
                Fail("index.sites." + host, "expected a count of pages");
            }
            scenario.index.siteCounts[AsciiLower(host)] = count.get<int64_t>();
        }
    }
    if (const json* pages = Find(object, "pages")) {
        RequireObject(*pages, "index.pages");
        for (const auto& [address, entry] : pages->items()) {
            const std::string path = "index.pages." + address;
            IndexedPage page;
            page.address = address;
            // Only the host part is lowered, and an address with no slash gets "/": "Example.com"
            // becomes "example.com/", and "A.com/Page" becomes "a.com/Page". Later code relies on
            // the slash being there.
            const auto slash = page.address.find('/');
            page.address = AsciiLower(page.address.substr(0, slash)) +
                           (slash == std::string::npos ? "/" : page.address.substr(slash));
            // An entry is either the anchors array itself or an object with optional anchors and
            // copy. For any other type, RequireArray below fails.
            const json* anchors = &entry;
            if (entry.is_object()) {
                anchors = Find(entry, "anchors");
                if (const json* copy = Find(entry, "copy")) {
                    // true or false only sets hasCopy; an object is parsed as the page served as
                    // the saved copy.
                    if (copy->is_boolean()) {
                        page.hasCopy = copy->get<bool>();
                    } else {
                        page.copy = ParsePage(*copy, Join(path, "copy"), baseDir);
                    }
                }
            }
            if (anchors) {
                RequireArray(*anchors, Join(path, "anchors"));
                for (const json& anchor : *anchors) {
                    if (!anchor.is_string()) {
                        Fail(Join(path, "anchors"), "expected texts");
                    }
                    // Anchors are lowered so they can be compared without regard to case.
                    page.anchors.push_back(LowerUtf8(anchor.get<std::string>()));
                }
            }
            scenario.index.pages.push_back(std::move(page));
        }
    }
}

// Pictures are read before sites so that each site's value can be checked against them, whatever
// order the JSON text uses.
void ParseCounters(const json& object, const std::filesystem::path& baseDir, Scenario& scenario) {
    RequireObject(object, "counters");
    if (const json* pictures = Find(object, "pictures")) {
        RequireObject(*pictures, "counters.pictures");
        for (const auto& [value, picture] : pictures->items()) {
            const std::string path = "counters.pictures." + value;
            RequireObject(picture, path);
            // When both base64 and file are given, base64 is used and file is ignored.
            if (Find(picture, "base64")) {
                const auto bytes = Base64Decode(GetString(picture, "base64", path));
                if (!bytes) {
                    Fail(Join(path, "base64"), "not base64");
                }
                scenario.pictures[value] = *bytes;
            } else if (Find(picture, "file")) {
                scenario.pictures[value] =
                    ReadFileBytes(baseDir / GetString(picture, "file", path), Join(path, "file"));
            } else {
                Fail(path, "give base64 or file");
            }
        }
    }
    if (const json* sites = Find(object, "sites")) {
        RequireObject(*sites, "counters.sites");
        for (const auto& [site, value] : sites->items()) {
            std::string shown;
            // The number 15 becomes "15", the same key as a picture named "15", so numbers and
            // strings refer to the same pictures.
            if (value.is_number_integer()) {
                shown = std::to_string(value.get<int64_t>());
            } else if (value.is_string()) {
                shown = value.get<std::string>();
            } else {
                Fail("counters.sites." + site, "expected the value the picture shows");
            }
            if (!scenario.pictures.count(shown)) {
                Fail("counters.sites." + site, "no picture for value " + shown);
            }
            // Site names are lowered; the value stays as given, because it must match a picture
            // key exactly.
            scenario.counterSites[AsciiLower(site)] = shown;
        }
    }
}

template <typename T, typename Key>
void RequireUnique(std::set<T>& seen, const T& value, const Key& what) {
    // The message has no path prefix, only the description the caller built, such as "login bob
    // appears twice".
    if (!seen.insert(value).second) {
        throw ScenarioError(std::string(what) + " appears twice");
    }
}

}  // namespace

std::string HostOfAddress(std::string_view address) {
    std::string text = AsciiLower(address);
    if (text.rfind("http://", 0) == 0) {
        text.erase(0, 7);
    }
    if (text.rfind("www.", 0) == 0) {
        text.erase(0, 4);
    }
    return text.substr(0, text.find('/'));
}

std::string PageKey(std::string_view siteUrl, std::string_view pageUri) {
    std::string text(siteUrl);
    if (AsciiLower(text).rfind("http://", 0) == 0) {
        text.erase(0, 7);
    }
    if (AsciiLower(text).rfind("www.", 0) == 0) {
        text.erase(0, 4);
    }
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    const auto slash = text.find('/');
    const std::string host = AsciiLower(text.substr(0, slash));
    const std::string rest = slash == std::string::npos ? "" : text.substr(slash);
    std::string path = rest + std::string(pageUri);
    if (path.empty() || path[0] != '/') {
        path.insert(path.begin(), '/');
    }
    return host + path;
}

Scenario Scenario::Parse(std::string_view jsonText, const std::filesystem::path& baseDir) {
    json root;
    try {
        root = json::parse(jsonText.begin(), jsonText.end());
    } catch (const json::exception& e) {
        // Not only parse_error: a number too large for a double is out_of_range.
        throw ScenarioError(std::string("not valid JSON: ") + e.what());
    }
    RequireObject(root, "scenario");
    // A key outside this set fails with its own name as the path. "comment" is accepted and never
    // read.
    static const std::set<std::string> kKeys = {"hosts",    "proxyAuth", "liveJournalZeroAsCount",
                                                "accounts", "donors",    "index",
                                                "counters", "faults",    "comment"};
    for (const auto& [key, value] : root.items()) {
        if (!kKeys.count(key)) {
            Fail(key, "unknown section");
        }
        (void)value;
    }
    Scenario scenario;
    // Errors thrown by json conversions in the section parsers are turned into ScenarioError as
    // well, so callers only ever see ScenarioError.
    try {
        if (const json* hosts = Find(root, "hosts")) {
            ParseHosts(*hosts, scenario.hosts);
        }
        if (const json* auth = Find(root, "proxyAuth")) {
            RequireObject(*auth, "proxyAuth");
            scenario.proxyAuth = {GetString(*auth, "user", "proxyAuth"),
                                  GetString(*auth, "password", "proxyAuth")};
        }
        // The empty path makes a type error read just "liveJournalZeroAsCount".
        scenario.liveJournalZeroAsCount = GetBool(root, "liveJournalZeroAsCount", "", false);
        // One allocator for all accounts keeps site and page ids consistent across them.
        IdAllocator ids;
        if (const json* accounts = Find(root, "accounts")) {
            RequireArray(*accounts, "accounts");
            for (size_t i = 0; i < accounts->size(); ++i) {
                scenario.accounts.push_back(
                    ParseAccount((*accounts)[i], Index("accounts", i), ids, scenario));
            }
        }
        if (const json* donors = Find(root, "donors")) {
            RequireObject(*donors, "donors");
            // Donors are stored under lowered host names. Each path key must start with "/", and
            // otherPages is the page served for paths not listed.
            for (const auto& [host, site] : donors->items()) {
                const std::string path = "donors." + host;
                RequireObject(site, path);
                DonorSite donor;
                if (const json* pages = Find(site, "pages")) {
                    RequireObject(*pages, Join(path, "pages"));
                    for (const auto& [pagePath, page] : pages->items()) {
                        if (pagePath.empty() || pagePath[0] != '/') {
                            Fail(Join(path, "pages") + "." + pagePath, "a path starts with /");
                        }
                        donor.pages[pagePath] =
                            ParsePage(page, Join(path, "pages") + "." + pagePath, baseDir);
                    }
                }
                if (const json* other = Find(site, "otherPages")) {
                    donor.otherPages = ParsePage(*other, Join(path, "otherPages"), baseDir);
                }
                scenario.donors[AsciiLower(host)] = std::move(donor);
            }
        }
        if (const json* index = Find(root, "index")) {
            ParseIndex(*index, baseDir, scenario);
        }
        if (const json* counters = Find(root, "counters")) {
            ParseCounters(*counters, baseDir, scenario);
        }
        if (const json* faults = Find(root, "faults")) {
            RequireArray(*faults, "faults");
            for (size_t i = 0; i < faults->size(); ++i) {
                scenario.faults.push_back(ParseFault((*faults)[i], Index("faults", i)));
            }
        }
    } catch (const json::exception& e) {
        throw ScenarioError(std::string("unreadable value: ") + e.what());
    }

    // Runs after every section is parsed, so linksByPage holds the links of all accounts. Each
    // figures page is built with the links for its page key, and a non-empty Problem fails at
    // "<where>.figures".
    const auto checkFigures = [&scenario](const PageSpec& page, const std::string& host,
                                          const std::string& path, const std::string& where) {
        if (!page.figures) {
            return;
        }
        const auto links = scenario.linksByPage.find(PageKey(host, path));
        const std::string problem =
            PageBuilder(
                *page.figures, host,
                links == scenario.linksByPage.end() ? std::vector<PageLink>{} : links->second)
                .Problem();
        if (!problem.empty()) {
            Fail(where + ".figures", problem);
        }
    };
    for (const auto& [host, donor] : scenario.donors) {
        for (const auto& [path, page] : donor.pages) {
            checkFigures(page, host, path, "donors." + host + ".pages." + path);
        }
    }
    for (const IndexedPage& page : scenario.index.pages) {
        if (page.copy) {
            // The address always contains a slash because ParseIndex adds one, so this splits
            // "site.ru/a" into host "site.ru" and path "/a".
            const std::string host = page.address.substr(0, page.address.find('/'));
            checkFigures(*page.copy, host, page.address.substr(host.size()),
                         "index.pages." + page.address + ".copy");
        }
    }

    // Ids are unique across the whole scenario, not per parent: two projects with id 3 in
    // different accounts fail.
    std::set<int64_t> accountIds, projectIds, urlIds, placementIds;
    std::set<std::string> logins;
    for (const Account& account : scenario.accounts) {
        RequireUnique(accountIds, account.id, "account id " + std::to_string(account.id));
        RequireUnique(logins, account.login, "login " + account.login);
        for (const Project& project : account.projects) {
            RequireUnique(projectIds, project.id, "project id " + std::to_string(project.id));
            for (const SeoUrl& url : project.urls) {
                RequireUnique(urlIds, url.id, "URL id " + std::to_string(url.id));
                for (const Placement& placement : url.placements) {
                    RequireUnique(placementIds, placement.id,
                                  "placement id " + std::to_string(placement.id));
                }
            }
        }
    }
    return scenario;
}

}  // namespace harvolen::sandbox
