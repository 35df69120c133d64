#include "analysis/PageAnalysis.h"

#include <string.h>  // memmem

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace harvolen {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Leftmost occurrence of pattern in text at or after from.
size_t FindIn(std::string_view text, std::string_view pattern, size_t from = 0) {
    if (from > text.size()) {
        return kNone;
    }
    if (pattern.empty()) {
        return from;
    }
    const void* hit =
        memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

size_t FindByte(std::string_view text, char ch, size_t from = 0) {
    if (from >= text.size()) {
        return kNone;
    }
    const void* hit = std::memchr(text.data() + from, ch, text.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

int ClampToInt(int64_t value) {
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(value);
}

// "First occurrence at or after pos" for positions that only grow: the answer
// of an earlier query stays valid until pos passes it, so a page full of
// anchors without a ">" is searched once, not once per anchor.
class ForwardSearch {
  public:
    ForwardSearch(std::string_view text, std::string_view pattern)
        : text_(text), pattern_(pattern) {}

    size_t From(size_t pos) {
        if (!searched_ || (found_ != kNone && found_ < pos)) {
            found_ = FindIn(text_, pattern_, pos);
            searched_ = true;
        }
        return found_;
    }

  private:
    std::string_view text_;
    std::string_view pattern_;
    bool searched_ = false;
    size_t found_ = kNone;
};

// Replays "find the leftmost marker, remove a stretch starting at it, search
// again from the start of the changed text" in one forward pass.
//
// The text is held in three pieces: `settled_`, the output so far, which never
// contains the marker (everything before the leftmost marker is final, because
// removals only happen at or after it); `pending_`, bytes a removal left in
// front of the untouched input, stored reversed so the next byte is at the
// back; and `rest_`, the untouched input. A removal can join bytes on both
// sides of it into a new marker (as in "<scr" + "<script>..</script>" + "ipt>"),
// so the marker is found by a KMP automaton whose state describes the tail of
// `settled_`; while that tail holds no marker prefix, memmem jumps ahead.
//
// After NextMarker() returns true, the marker starts the unsettled text
// (pending_ then rest_); the caller looks ahead in it and either drops a
// stretch from its front or stops.
class MarkerScanner {
  public:
    MarkerScanner(std::string_view text, std::string_view marker) : marker_(marker), rest_(text) {
        const size_t m = marker_.size();
        dfa_.assign(m * 256, 0);
        dfa_[Byte(marker_[0])] = 1;
        uint32_t fallback = 0;
        for (size_t j = 1; j < m; ++j) {
            for (size_t c = 0; c < 256; ++c) {
                dfa_[j * 256 + c] = dfa_[fallback * 256 + c];
            }
            dfa_[j * 256 + Byte(marker_[j])] = static_cast<uint32_t>(j + 1);
            fallback = dfa_[fallback * 256 + Byte(marker_[j])];
        }
        settled_.reserve(text.size());
    }

    bool NextMarker() {
        const size_t m = marker_.size();
        for (;;) {
            char ch;
            if (!pending_.empty()) {
                ch = pending_.back();
                pending_.pop_back();
            } else if (state_ == 0) {
                const size_t hit = FindIn(rest_, marker_);
                if (hit == kNone) {
                    settled_.append(rest_);
                    rest_ = {};
                    return false;
                }
                settled_.append(rest_.substr(0, hit));
                rest_.remove_prefix(hit);
                return true;
            } else if (rest_.empty()) {
                return false;
            } else {
                ch = rest_.front();
                rest_.remove_prefix(1);
            }
            settled_.push_back(ch);
            state_ = dfa_[state_ * 256 + Byte(ch)];
            if (state_ == m) {
                settled_.resize(settled_.size() - m);
                for (size_t j = m; j-- > 0;) {
                    pending_.push_back(marker_[j]);
                }
                return true;
            }
        }
    }

    // Position of the first ch at or after from in the unsettled text.
    size_t FindByte(char ch, size_t from) const {
        const size_t p = pending_.size();
        for (size_t k = from; k < p; ++k) {
            if (PendingAt(k) == ch) {
                return k;
            }
        }
        const size_t hit = harvolen::FindByte(rest_, ch, from > p ? from - p : 0);
        return hit == kNone ? kNone : hit + p;
    }

    // Position of the first pattern at or after from in the unsettled text.
    size_t Find(std::string_view pattern, size_t from) const {
        const size_t p = pending_.size();
        const size_t size = p + rest_.size();
        for (size_t k = from; k < p; ++k) {
            if (size - k < pattern.size()) {
                return kNone;
            }
            size_t j = 0;
            while (j < pattern.size() && At(k + j) == pattern[j]) {
                ++j;
            }
            if (j == pattern.size()) {
                return k;
            }
        }
        const size_t hit = FindIn(rest_, pattern, from > p ? from - p : 0);
        return hit == kNone ? kNone : hit + p;
    }

    // Removes the first count bytes of the unsettled text.
    void Drop(size_t count) {
        const size_t fromPending = std::min(count, pending_.size());
        pending_.resize(pending_.size() - fromPending);
        rest_.remove_prefix(count - fromPending);
        Resync();
    }

    std::string Finish() && {
        settled_.append(pending_.rbegin(), pending_.rend());
        settled_.append(rest_);
        return std::move(settled_);
    }

  private:
    static size_t Byte(char ch) { return static_cast<unsigned char>(ch); }

    char PendingAt(size_t k) const { return pending_[pending_.size() - 1 - k]; }
    char At(size_t k) const {
        return k < pending_.size() ? PendingAt(k) : rest_[k - pending_.size()];
    }

    // The automaton state after the settled text. Only its last m-1 bytes can
    // hold a marker prefix, and it holds no whole marker.
    void Resync() {
        const size_t keep = std::min(settled_.size(), marker_.size() - 1);
        state_ = 0;
        for (size_t k = settled_.size() - keep; k < settled_.size(); ++k) {
            state_ = dfa_[state_ * 256 + Byte(settled_[k])];
        }
    }

    std::string_view marker_;
    std::vector<uint32_t> dfa_;  // state * 256 + byte -> next state; state m is a match
    std::string settled_;
    std::string pending_;
    std::string_view rest_;
    uint32_t state_ = 0;
};

// Removes every "<!" through the first ">" after it; nullopt when a "<!" has
// no ">" after it.
std::optional<std::string> StripDeclarations(std::string_view page) {
    MarkerScanner scanner(page, "<!");
    while (scanner.NextMarker()) {
        const size_t close = scanner.FindByte('>', 0);
        if (close == kNone) {
            return std::nullopt;
        }
        scanner.Drop(close + 1);
    }
    return std::move(scanner).Finish();
}

// The body cut shared by LinkOnPage and TextSizeWithoutTags: declarations and
// comments out, the text before the body tag and from "</body" on out, then
// script and noindex elements out. nullopt when any of them is unterminated.
std::optional<std::string> BodyCut(std::string_view page) {
    std::optional<std::string> text = StripDeclarations(page);
    if (!text) {
        return std::nullopt;
    }
    std::string_view body = *text;
    const size_t open = FindIn(body, "<body");
    if (open != kNone) {
        const size_t close = FindByte(body, '>', open);
        if (close != kNone) {
            body.remove_prefix(close + 1);
        }
    }
    const size_t end = FindIn(body, "</body");
    if (end != kNone) {
        body = body.substr(0, end);
    }
    std::string cut(body);
    if (!StripElement(cut, "script") || !StripElement(cut, "noindex")) {
        return std::nullopt;
    }
    return cut;
}

// Length of what stays of a text after collapsing its whitespace and then
// removing every "&" through the first ";" after it, fed in pieces. The
// collapsed text is never built: a blank is produced only when a word
// follows, and a reference stretch is counted aside until its ";" shows
// whether it goes (";" found) or stays (text ended first).
class VisibleTextCounter {
  public:
    void Feed(std::string_view piece) {
        for (const char ch : piece) {
            if (static_cast<unsigned char>(ch) <= 32) {
                blankDue_ = wordSeen_;
                continue;
            }
            if (blankDue_) {
                Emit(' ');
                blankDue_ = false;
            }
            wordSeen_ = true;
            Emit(ch);
        }
    }

    int64_t Total() const { return kept_ + (inReference_ ? referenceLength_ : 0); }

  private:
    void Emit(char ch) {
        if (inReference_) {
            if (ch == ';') {
                inReference_ = false;
                referenceLength_ = 0;
            } else {
                ++referenceLength_;
            }
        } else if (ch == '&') {
            inReference_ = true;
            referenceLength_ = 1;
        } else {
            ++kept_;
        }
    }

    bool wordSeen_ = false;
    bool blankDue_ = false;
    bool inReference_ = false;
    int64_t referenceLength_ = 0;
    int64_t kept_ = 0;
};

}  // namespace

std::string HostOfUrl(std::string_view address) {
    if (address.starts_with("http://")) {
        address.remove_prefix(7);
    }
    const size_t slash = address.find('/');
    return std::string(slash == kNone ? address : address.substr(0, slash));
}

std::string CollapseSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool blankDue = false;
    for (const char ch : text) {
        if (static_cast<unsigned char>(ch) <= 32) {
            blankDue = !out.empty();
            continue;
        }
        if (blankDue) {
            out.push_back(' ');
            blankDue = false;
        }
        out.push_back(ch);
    }
    return out;
}

std::string StripOpenTags(std::string_view text, std::string_view name) {
    const std::string marker = "<" + std::string(name);
    MarkerScanner scanner(text, marker);
    while (scanner.NextMarker()) {
        const size_t close = scanner.FindByte('>', 0);
        if (close == kNone) {
            break;
        }
        scanner.Drop(close + 1);
    }
    return std::move(scanner).Finish();
}

bool StripElement(std::string& text, std::string_view name) {
    const std::string opening = "<" + std::string(name);
    if (FindIn(text, opening) == kNone) {
        return true;
    }
    const std::string closing = "</" + std::string(name);
    bool complete = true;
    MarkerScanner scanner(text, opening);
    while (scanner.NextMarker()) {
        const size_t closeTag = scanner.Find(closing, 0);
        const size_t end = closeTag == kNone ? kNone : scanner.FindByte('>', closeTag);
        if (end == kNone) {
            complete = false;
            break;
        }
        scanner.Drop(end + 1);
    }
    std::string result = std::move(scanner).Finish();
    text = std::move(result);
    return complete;
}

bool LinkOnPage(std::string_view page, std::string_view address, std::string_view /*linkText*/) {
    const std::optional<std::string> body = BodyCut(page);
    if (!body) {
        return false;
    }
    const std::string tag = "<a href=\"" + std::string(address) + "\" target=\"_blank\"";
    return FindIn(*body, tag) != kNone;
}

int TextSizeWithoutTags(std::string_view page) {
    const std::optional<std::string> body = BodyCut(page);
    if (!body) {
        return -1;
    }
    // Tag removal with the empty name, fused with the counting: a "<" closes
    // the text before it, and a "<" without a ">" after it keeps everything
    // from there on.
    const std::string_view text = *body;
    VisibleTextCounter counter;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = FindByte(text, '<', pos);
        if (open == kNone) {
            counter.Feed(text.substr(pos));
            break;
        }
        counter.Feed(text.substr(pos, open - pos));
        const size_t close = FindByte(text, '>', open + 1);
        if (close == kNone) {
            counter.Feed(text.substr(open));
            break;
        }
        pos = close + 1;
    }
    return ClampToInt(counter.Total());
}

int ExternalLinkCount(std::string_view page, std::string_view pageAddress) {
    if (page.empty()) {
        return -1;
    }
    std::string_view ownHost = pageAddress.substr(0, pageAddress.find('/'));
    if (ownHost.starts_with("www.")) {
        ownHost.remove_prefix(4);
    }

    // A "<noindex" range reaches to the first "</noindex" after its start, so
    // ranges that start later never end earlier: an anchor is hidden exactly
    // when the last range starting before it ends after it.
    size_t nextRangeStart = FindIn(page, "<noindex");
    size_t rangeStart = kNone;
    ForwardSearch rangeEnd(page, "</noindex");
    ForwardSearch tagEnd(page, ">");
    ForwardSearch scheme(page, "http:");

    int64_t count = 0;
    for (size_t anchor = FindIn(page, "<a "); anchor != kNone;
         anchor = FindIn(page, "<a ", anchor + 1)) {
        while (nextRangeStart != kNone && nextRangeStart < anchor) {
            rangeStart = nextRangeStart;
            nextRangeStart = FindIn(page, "<noindex", nextRangeStart + 1);
        }
        if (rangeStart != kNone) {
            const size_t end = rangeEnd.From(rangeStart);
            if (end != kNone && anchor < end) {
                continue;
            }
        }
        const size_t close = tagEnd.From(anchor);
        const size_t address = scheme.From(anchor);
        if (close == kNone || address == kNone || address > close) {
            continue;
        }
        std::string_view target = page.substr(address + 5, close - (address + 5));
        while (target.starts_with('/')) {
            target.remove_prefix(1);
        }
        if (target.starts_with("www.")) {
            target.remove_prefix(4);
        }
        if (!target.starts_with(ownHost)) {
            ++count;
        }
    }
    return ClampToInt(count);
}

}  // namespace harvolen
