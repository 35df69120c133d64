/*
 * Reference versions of the page checks: cutting a page down to its body, removing tags and
 * elements, collapsing blanks, and counting text size and external links. LinkOnPage and
 * TextSizeWithoutTags first pass the page through BodyCut, which drops "<!" constructs, cuts to
 * the body and removes script and noindex elements. Each reports failure (false or -1) whenever
 * that cut fails. TextSizeWithoutTags then strips every tag, collapses blanks and drops "&...;"
 * references before counting bytes. ExternalLinkCount skips the cut and scans the whole raw page.
 */
#include "unit/analysis/PageAnalysisReference.h"

#include <optional>
#include <vector>

namespace harvolen::reference {
namespace {

constexpr size_t npos = std::string::npos;

// Body cut steps 1 to 4; nullopt where the steps say the function fails.
std::optional<std::string> BodyCut(std::string_view page) {
    std::string s(page);
    // 1. "<!" through the first ">" after it, again and again from the start.
    for (;;) {
        // The search restarts at 0 after each erase because the erase shifts every later position.
        const size_t open = s.find("<!");
        if (open == npos) {
            break;
        }
        const size_t close = s.find('>', open);
        if (close == npos) {
            // A "<!" with no ">" after it fails the whole cut, so "<body>a<!-- c" ends up as -1 in
            // TextSizeWithoutTags.
            return std::nullopt;
        }
        // Only the text up to the first ">" goes, so "<!-- c > d -->" leaves " d -->" behind.
        s.erase(open, close - open + 1);
    }
    // 2. Everything through the ">" after the first "<body".
    const size_t body = s.find("<body");
    // Without "<body", or without a ">" after it, nothing is cut from the front; "no body tag"
    // stays whole.
    if (body != npos) {
        const size_t close = s.find('>', body);
        if (close != npos) {
            s.erase(0, close + 1);
        }
    }
    // 3. Everything from the first "</body".
    const size_t end = s.find("</body");
    if (end != npos) {
        s.erase(end);
    }
    // 4. Script, then noindex elements.
    if (!StripElement(s, "script") || !StripElement(s, "noindex")) {
        return std::nullopt;
    }
    return s;
}

}  // namespace

std::string HostOfUrl(std::string_view address) {
    std::string s(address);
    if (s.compare(0, 7, "http://") == 0) {
        s.erase(0, 7);
    }
    const size_t slash = s.find('/');
    if (slash == 0) {
        return "";
    }
    if (slash != npos) {
        return s.substr(0, slash);
    }
    return s;
}

std::string CollapseSpaces(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char ch : text) {
        // The unsigned cast keeps bytes above 127 out of the separator test, so only bytes 0 to 32
        // split words; " \ta\nb  " gives "a b".
        if (static_cast<unsigned char>(ch) <= 32) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(ch);
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += words[i];
    }
    return out;
}

// Repeatedly erases "<name" through the next ">", searching from the start each time. The name is
// only a prefix ("a" also takes "<abbr"), and an empty name takes every tag. The first "<name"
// with no ">" after it stops the loop and stays in the text together with everything after it.
std::string StripOpenTags(std::string_view text, std::string_view name) {
    std::string s(text);
    const std::string open = "<" + std::string(name);
    for (;;) {
        const size_t start = s.find(open);
        if (start == npos) {
            break;
        }
        const size_t close = s.find('>', start);
        if (close == npos) {
            break;
        }
        s.erase(start, close - start + 1);
    }
    return s;
}

// Erases from "<name" through the ">" after the first following "</name". Nesting is ignored, and
// a removal that joins fragments can form a new opening. Returns true once no opening is left.
// Returns false when an opening lacks a closing, or a closing lacks a ">"; removals already made
// stay in the text.
bool StripElement(std::string& text, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const std::string closing = "</" + std::string(name);
    for (;;) {
        const size_t start = text.find(open);
        if (start == npos) {
            return true;
        }
        const size_t closeTag = text.find(closing, start);
        if (closeTag == npos) {
            return false;
        }
        const size_t close = text.find('>', closeTag);
        if (close == npos) {
            return false;
        }
        text.erase(start, close - start + 1);
    }
}

bool LinkOnPage(std::string_view page, std::string_view address, std::string_view /*linkText*/) {
    const std::optional<std::string> body = BodyCut(page);
    if (!body) {
        return false;
    }
    const std::string tag = "<a href=\"" + std::string(address) + "\" target=\"_blank\"";
    // Matches the tag exactly: double quotes, href before target, and the address compared byte
    // for byte.
    return body->find(tag) != npos;
}

int TextSizeWithoutTags(std::string_view page) {
    const std::optional<std::string> body = BodyCut(page);
    if (!body) {
        return -1;
    }
    // The empty name strips every tag before the blanks are collapsed.
    std::string s = CollapseSpaces(StripOpenTags(*body, ""));
    // Each "&" through its next ";" is erased, stopping at the first "&" with no ";" after it.
    // Collapsing has already run, so "a &amp; b" becomes "a  b" with size 4.
    for (;;) {
        const size_t amp = s.find('&');
        if (amp == npos) {
            break;
        }
        const size_t semi = s.find(';', amp);
        if (semi == npos) {
            break;
        }
        s.erase(amp, semi - amp + 1);
    }
    // The size counts bytes, not characters.
    return static_cast<int>(s.size());
}

int ExternalLinkCount(std::string_view pageView, std::string_view pageAddress) {
    const std::string page(pageView);
    if (page.empty()) {
        return -1;
    }
    struct Range {
        size_t start;
        size_t end;  // npos: no end
    };
    std::vector<Range> ranges;
    // Each "<noindex" is paired with the first "</noindex" at or after it. Many openers closed
    // once all share that one end.
    for (size_t start = page.find("<noindex"); start != npos;
         start = page.find("<noindex", start + 1)) {
        ranges.push_back({start, page.find("</noindex", start)});
    }

    std::string host(pageAddress);
    const size_t slash = host.find('/');
    if (slash != npos) {
        host.erase(slash);
    }
    if (host.compare(0, 4, "www.") == 0) {
        host.erase(0, 4);
    }

    int count = 0;
    // Only "<a " followed by a space counts as an anchor.
    for (size_t anchor = page.find("<a "); anchor != npos; anchor = page.find("<a ", anchor + 1)) {
        bool hidden = false;
        for (const Range& r : ranges) {
            // An anchor is hidden only when it lies strictly inside a range that has an end; an
            // unclosed "<noindex" hides nothing.
            if (r.end != npos && anchor > r.start && anchor < r.end) {
                hidden = true;
            }
        }
        if (hidden) {
            continue;
        }
        const size_t close = page.find('>', anchor);
        const size_t scheme = page.find("http:", anchor);
        // "http:" must occur before the anchor's first ">", in any attribute, or the anchor is
        // skipped.
        if (close == npos || scheme == npos || scheme > close) {
            continue;
        }
        std::string target = page.substr(scheme + 5, close - scheme - 5);
        while (!target.empty() && target[0] == '/') {
            target.erase(0, 1);
        }
        if (target.compare(0, 4, "www.") == 0) {
            target.erase(0, 4);
        }
        // This is a prefix test, so "donor.testing.example" counts as own while "sub.donor.test"
        // counts as external. An empty host matches every target, so no link is counted.
        if (target.compare(0, host.size(), host) != 0) {
            ++count;
        }
    }
    return count;
}

}  // namespace harvolen::reference
