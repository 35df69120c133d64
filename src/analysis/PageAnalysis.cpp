#include "analysis/PageAnalysis.h"

#include "base/TimeShares.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace harvolen {
namespace {

constexpr size_t kNone = std::string_view::npos;

// How common a byte is in lower-cased HTML, higher is more common; bytes not
// listed are rare. Only the order matters.
constexpr std::array<uint8_t, 256> kCommonness = [] {
    std::array<uint8_t, 256> rank{};
    const char common[] = "!z;q&j7964583x_k210v:wbyfg-\nm.uhcdplrsnio/><a=t\"e ";
    for (size_t i = 0; common[i] != '\0'; ++i) {
        rank[static_cast<unsigned char>(common[i])] = static_cast<uint8_t>(i + 1);
    }
    return rank;
}();

// Leftmost occurrence of pattern in text at or after from. The search runs
// memchr over the pattern's least common byte and compares around each hit:
// markers such as "<!" or "<noindex" hold a byte that is rare in pages, while
// their "<" is everywhere.
size_t FindIn(std::string_view text, std::string_view pattern, size_t from = 0) {
    if (from > text.size()) {
        return kNone;
    }
    const size_t m = pattern.size();
    if (m == 0) {
        return from;
    }
    if (text.size() - from < m) {
        return kNone;
    }
    size_t rare = 0;
    for (size_t j = 1; j < m; ++j) {
        if (kCommonness[static_cast<unsigned char>(pattern[j])] <
            kCommonness[static_cast<unsigned char>(pattern[rare])]) {
            rare = j;
        }
    }
    const char* const data = text.data();
    const char* pos = data + from + rare;
    const char* const last = data + text.size() - (m - rare);  // last place the rare byte can be
    while (pos <= last) {
        const void* hit = std::memchr(pos, pattern[rare], static_cast<size_t>(last - pos) + 1);
        if (hit == nullptr) {
            return kNone;
        }
        const char* start = static_cast<const char*>(hit) - rare;
        if (start[0] == pattern[0] && std::memcmp(start, pattern.data(), m) == 0) {
            return static_cast<size_t>(start - data);
        }
        pos = static_cast<const char*>(hit) + 1;
    }
    return kNone;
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
// `settled_`; while that tail holds no marker prefix, a plain search jumps
// ahead.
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

// The outcome of a removal step run on a view. Steps write a new text only
// when they removed something, and not at all when they fail: callers of the
// body cut discard a failed text, and every avoided copy of a large page
// keeps it closer to the cache.
enum class Removal { Untouched, Changed, Unterminated };

// Removes every "<!" through the first ">" after it.
Removal StripDeclarations(std::string_view page, std::string& out) {
    if (FindIn(page, "<!") == kNone) {
        return Removal::Untouched;
    }
    MarkerScanner scanner(page, "<!");
    while (scanner.NextMarker()) {
        const size_t close = scanner.FindByte('>', 0);
        if (close == kNone) {
            return Removal::Unterminated;
        }
        scanner.Drop(close + 1);
    }
    out = std::move(scanner).Finish();
    return Removal::Changed;
}

// StripElement's steps. With keepOnFailure, out also receives the text of an
// unterminated run (what was removed so far stays removed).
Removal StripElementSteps(std::string_view text, std::string_view name, std::string& out,
                          bool keepOnFailure) {
    const std::string opening = "<" + std::string(name);
    if (FindIn(text, opening) == kNone) {
        return Removal::Untouched;
    }
    const std::string closing = "</" + std::string(name);
    MarkerScanner scanner(text, opening);
    while (scanner.NextMarker()) {
        const size_t closeTag = scanner.Find(closing, 0);
        const size_t end = closeTag == kNone ? kNone : scanner.FindByte('>', closeTag);
        if (end == kNone) {
            if (keepOnFailure) {
                out = std::move(scanner).Finish();
            }
            return Removal::Unterminated;
        }
        scanner.Drop(end + 1);
    }
    out = std::move(scanner).Finish();
    return Removal::Changed;
}

// The body cut shared by LinkOnPage and TextSizeWithoutTags: declarations and
// comments out, the text before the body tag and from "</body" on out, then
// script and noindex elements out. `text` views the result, which lives in
// the page or in one of the buffers.
struct CutBody {
    std::string_view text;
    std::string buffers[2];
};

bool BodyCut(std::string_view page, CutBody& cut) {
    std::string_view text = page;
    switch (StripDeclarations(text, cut.buffers[0])) {
        case Removal::Unterminated:
            return false;
        case Removal::Changed:
            text = cut.buffers[0];
            break;
        case Removal::Untouched:
            break;
    }
    const size_t open = FindIn(text, "<body");
    if (open != kNone) {
        const size_t close = FindByte(text, '>', open);
        if (close != kNone) {
            text.remove_prefix(close + 1);
        }
    }
    const size_t end = FindIn(text, "</body");
    if (end != kNone) {
        text = text.substr(0, end);
    }
    // Each step reads the text of the one before, so the two alternate buffers.
    int next = 1;
    for (const char* name : {"script", "noindex"}) {
        switch (StripElementSteps(text, name, cut.buffers[next], false)) {
            case Removal::Unterminated:
                return false;
            case Removal::Changed:
                text = cut.buffers[next];
                next = 1 - next;
                break;
            case Removal::Untouched:
                break;
        }
    }
    cut.text = text;
    return true;
}

// Whitespace collapsing without building the collapsed text: a blank counts
// only when a word follows it. Branch-free per byte, since blanks in prose
// fall too irregularly for a branch to predict.
struct CollapsedLength {
    int64_t length = 0;
    bool wordSeen = false;
    bool blankDue = false;

    // Adds bytes from p on, up to end or to the first "<" or "&" that the
    // flags make a stop; returns where it stopped.
    template <bool kStopAtTag, bool kStopAtReference>
    const char* Add(const char* p, const char* end) {
        int64_t n = length;
        unsigned seen = wordSeen;
        unsigned due = blankDue;
        for (; p != end; ++p) {
            if ((kStopAtTag && *p == '<') || (kStopAtReference && *p == '&')) {
                break;
            }
            const unsigned word = static_cast<unsigned char>(*p) > 32;
            n += word + (word & due);
            due = (word ^ 1u) & seen;
            seen |= word;
        }
        length = n;
        wordSeen = seen != 0;
        blankDue = due != 0;
        return p;
    }
};

// Tag removal with the empty name, seen from a "<" at p: past the first ">"
// after it, or, when there is none, p itself with `tags` cleared, since from
// there on nothing is removed and the "<" is text.
const char* SkipTag(const char* p, const char* end, bool& tags) {
    const void* close = std::memchr(p + 1, '>', static_cast<size_t>(end - p - 1));
    if (close == nullptr) {
        tags = false;
        return p;
    }
    return static_cast<const char*>(close) + 1;
}

// Size of the visible text of a cut body: tags removed, whitespace collapsed,
// then every "&" through the first ";" after it removed, the three steps
// fused in one pass. A removed reference is simply passed over; only a "&"
// that no ";" follows needs its stretch measured, once, at the end.
int64_t VisibleTextSize(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    CollapsedLength kept;
    bool tags = true;
    const char* reference = nullptr;  // the "&" whose ";" is still to come
    bool referenceTags = true;        // `tags` when it came
    while (p != end) {
        if (reference != nullptr) {
            while (p != end && *p != ';' && !(tags && *p == '<')) {
                ++p;
            }
            if (p == end) {
                break;
            }
            if (*p == '<') {
                p = SkipTag(p, end, tags);
                continue;
            }
            // The ";" was a word byte of the collapsed text: no blank is due.
            reference = nullptr;
            kept.wordSeen = true;
            kept.blankDue = false;
            ++p;
            continue;
        }
        p = tags ? kept.Add<true, true>(p, end) : kept.Add<false, true>(p, end);
        if (p == end) {
            break;
        }
        if (*p == '<') {
            p = SkipTag(p, end, tags);
            continue;
        }
        // A blank due before the "&" stands outside the reference.
        kept.length += kept.blankDue ? 1 : 0;
        kept.blankDue = false;
        kept.wordSeen = true;
        reference = p++;
        referenceTags = tags;
    }
    if (reference != nullptr) {
        // No ";" came: the "&" and all after it stay, collapsed.
        CollapsedLength rest;
        rest.length = 1;
        rest.wordSeen = true;
        bool restTags = referenceTags;
        const char* q = reference + 1;
        while (q != end) {
            q = restTags ? rest.Add<true, false>(q, end) : rest.Add<false, false>(q, end);
            if (q != end) {
                q = SkipTag(q, end, restTags);
            }
        }
        kept.length += rest.length;
    }
    return kept.length;
}

}  // namespace

std::string HostOfUrl(std::string_view address) {
    if (address.starts_with("http://")) {
        address.remove_prefix(7);
    }
    const size_t slash = address.find('/');
    return std::string(slash == kNone ? address : address.substr(0, slash));
}

std::string CollapseSpaces(std::string_view text) {
    TimeShareScope timing(TimeShare::Analysis);
    const auto isWordByte = [&text](size_t k) { return static_cast<unsigned char>(text[k]) > 32; };
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && !isWordByte(pos)) {
            ++pos;
        }
        if (pos == text.size()) {
            return out;
        }
        size_t end = pos;
        while (end < text.size() && isWordByte(end)) {
            ++end;
        }
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(text.substr(pos, end - pos));
        pos = end;
    }
}

std::string StripOpenTags(std::string_view text, std::string_view name) {
    TimeShareScope timing(TimeShare::Analysis);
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
    TimeShareScope timing(TimeShare::Analysis);
    std::string result;
    const Removal removal = StripElementSteps(text, name, result, true);
    if (removal != Removal::Untouched) {
        text = std::move(result);
    }
    return removal != Removal::Unterminated;
}

bool LinkOnPage(std::string_view page, std::string_view address, std::string_view /*linkText*/) {
    TimeShareScope timing(TimeShare::Analysis);
    CutBody body;
    if (!BodyCut(page, body)) {
        return false;
    }
    const std::string tag = "<a href=\"" + std::string(address) + "\" target=\"_blank\"";
    return FindIn(body.text, tag) != kNone;
}

int TextSizeWithoutTags(std::string_view page) {
    TimeShareScope timing(TimeShare::Analysis);
    CutBody body;
    if (!BodyCut(page, body)) {
        return -1;
    }
    return ClampToInt(VisibleTextSize(body.text));
}

int ExternalLinkCount(std::string_view page, std::string_view pageAddress) {
    TimeShareScope timing(TimeShare::Analysis);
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
