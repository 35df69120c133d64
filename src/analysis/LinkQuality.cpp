#include "analysis/LinkQuality.h"

#include "base/Encoding.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace harvolen {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A start tag: its name and the text between the name and the closing ">".
struct Tag {
    std::string_view name;
    std::string_view attributes;
};

// The end of a tag whose attributes begin at from: the position of its ">",
// skipping ">" inside quoted values; npos when the page ends first.
size_t TagEnd(std::string_view page, size_t from) {
    char quote = 0;
    for (size_t i = from; i < page.size(); ++i) {
        const char c = page[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Calls visit(tag) for every start tag, left to right, until it returns true
// or the page ends; true when a visit did. Every byte is passed over once:
// the searches only ever move forward.
template <typename Visit>
bool AnyTag(std::string_view page, Visit&& visit) {
    size_t pos = 0;
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = page.substr(pos);
        if (rest.starts_with("<!--")) {
            const size_t close = page.find("-->", pos + 4);
            if (close == std::string_view::npos) {
                return false;
            }
            pos = close + 3;
            continue;
        }
        size_t nameEnd = pos + 1;
        while (nameEnd < page.size() && IsNameByte(page[nameEnd])) {
            ++nameEnd;
        }
        if (nameEnd == pos + 1 || page[pos + 1] < 'a' || page[pos + 1] > 'z') {
            // A closing tag, a declaration or a lone "<": not a start tag.
            ++pos;
            continue;
        }
        const size_t end = TagEnd(page, nameEnd);
        if (end == std::string_view::npos) {
            return false;
        }
        const Tag tag{page.substr(pos + 1, nameEnd - pos - 1), page.substr(nameEnd, end - nameEnd)};
        if (visit(tag)) {
            return true;
        }
        pos = end + 1;
        // Script and style hold text, not tags.
        if (tag.name == "script" || tag.name == "style") {
            const std::string closing = "</" + std::string(tag.name);
            const size_t close = page.find(closing, pos);
            if (close == std::string_view::npos) {
                return false;
            }
            pos = close + closing.size();
        }
    }
    return false;
}

// The value of the attribute name in a tag's attribute text, unquoted;
// nullopt when the tag has no such attribute, "" for one without a value.
std::optional<std::string_view> Attribute(std::string_view attributes, std::string_view name) {
    size_t i = 0;
    const size_t n = attributes.size();
    while (i < n) {
        while (i < n && (IsSpace(attributes[i]) || attributes[i] == '/')) {
            ++i;
        }
        const size_t nameStart = i;
        while (i < n && !IsSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') {
            ++i;
        }
        const std::string_view attributeName = attributes.substr(nameStart, i - nameStart);
        while (i < n && IsSpace(attributes[i])) {
            ++i;
        }
        std::string_view value;
        if (i < n && attributes[i] == '=') {
            ++i;
            while (i < n && IsSpace(attributes[i])) {
                ++i;
            }
            if (i < n && (attributes[i] == '"' || attributes[i] == '\'')) {
                const char quote = attributes[i++];
                const size_t close = attributes.find(quote, i);
                const size_t valueEnd = close == std::string_view::npos ? n : close;
                value = attributes.substr(i, valueEnd - i);
                i = valueEnd == n ? n : valueEnd + 1;
            } else {
                const size_t valueStart = i;
                while (i < n && !IsSpace(attributes[i])) {
                    ++i;
                }
                value = attributes.substr(valueStart, i - valueStart);
            }
        }
        if (attributeName == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Whether a list of words (separated by blanks or commas, as rel and the
// robots content are written) holds one of the tokens.
bool HasToken(std::string_view words, std::initializer_list<std::string_view> tokens) {
    size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() && (IsSpace(words[i]) || words[i] == ',')) {
            ++i;
        }
        const size_t start = i;
        while (i < words.size() && !IsSpace(words[i]) && words[i] != ',') {
            ++i;
        }
        const std::string_view word = words.substr(start, i - start);
        for (std::string_view token : tokens) {
            if (!word.empty() && word == token) {
                return true;
            }
        }
    }
    return false;
}

// An address as host and path, for comparing two names of one page: no
// scheme, no fragment, no leading "www.", "/" for an empty path.
std::string PageKey(std::string_view address) {
    if (const size_t hash = address.find('#'); hash != std::string_view::npos) {
        address = address.substr(0, hash);
    }
    size_t slash = address.find_first_of("/?");
    std::string_view host = address.substr(0, slash);
    std::string path(slash == std::string_view::npos ? "" : address.substr(slash));
    if (host.starts_with("www.")) {
        host.remove_prefix(4);
    }
    if (path.empty() || path.front() == '?') {
        path.insert(0, "/");
    }
    return AsciiLower(host) + path;
}

// The canonical href as an address without scheme, resolved against the
// page's own address where it is relative.
std::string Resolved(std::string_view href, std::string_view pageAddress) {
    for (std::string_view scheme : {"http://", "https://", "//"}) {
        if (href.starts_with(scheme)) {
            return std::string(href.substr(scheme.size()));
        }
    }
    const size_t pathStart = pageAddress.find('/');
    const std::string_view host = pageAddress.substr(0, pathStart);
    if (href.starts_with("/")) {
        return std::string(host) + std::string(href);
    }
    std::string_view path =
        pathStart == std::string_view::npos ? "/" : pageAddress.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    const std::string_view folder = path.substr(0, path.rfind('/') + 1);
    if (href.starts_with("?")) {
        return std::string(host) + std::string(path) + std::string(href);
    }
    return std::string(host) + std::string(folder) + std::string(href);
}

}  // namespace

bool LinkIsNofollow(std::string_view lowerPage, std::string_view linkUrl) {
    const std::string url = AsciiLower(Trimmed(linkUrl));
    if (url.empty()) {
        return false;
    }
    return AnyTag(lowerPage, [&](const Tag& tag) {
        if (tag.name != "a") {
            return false;
        }
        const auto href = Attribute(tag.attributes, "href");
        if (!href || Trimmed(*href) != url) {
            return false;
        }
        const auto rel = Attribute(tag.attributes, "rel");
        return rel && HasToken(*rel, {"nofollow", "sponsored", "ugc"});
    });
}

bool MetaRobotsCloses(std::string_view lowerPage) {
    return AnyTag(lowerPage, [](const Tag& tag) {
        if (tag.name != "meta") {
            return false;
        }
        const auto name = Attribute(tag.attributes, "name");
        if (!name || Trimmed(*name) != "robots") {
            return false;
        }
        const auto content = Attribute(tag.attributes, "content");
        return content && HasToken(*content, {"noindex", "nofollow", "none"});
    });
}

bool CanonicalPointsElsewhere(std::string_view lowerPage, std::string_view pageAddress) {
    std::optional<std::string_view> canonical;
    AnyTag(lowerPage, [&](const Tag& tag) {
        if (tag.name != "link") {
            return false;
        }
        const auto rel = Attribute(tag.attributes, "rel");
        if (!rel || !HasToken(*rel, {"canonical"})) {
            return false;
        }
        canonical = Attribute(tag.attributes, "href");
        return true;
    });
    if (!canonical || Trimmed(*canonical).empty()) {
        return false;
    }
    const std::string own = AsciiLower(pageAddress);
    return PageKey(Resolved(Trimmed(*canonical), own)) != PageKey(own);
}

}  // namespace harvolen
