/*
 * Builds a donor page in a fixed order: a one-word menu link, a filler paragraph, the purchased
 * links in their place, partner image links without text, and an optional unclosed script.
 * RenderLinks runs twice, once in Problem and once in Build. Its visible words and counted links
 * decide how much filler and how many partner links the page gets, so the text-size and
 * external-link figures come out exact. Visible text is measured as its words joined by single
 * blanks.
 */
#include "PageBuilder.h"

#include "TextCodec.h"

#include <array>

namespace harvolen::sandbox {
namespace {

// Splits on every byte up to 32, so blanks and control bytes, and drops empty runs: "  a \n b "
// gives {"a", "b"}. The unsigned cast keeps Windows-1251 letters above 127 inside words.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 32) {
            if (!current.empty()) {
                words.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

// Visible text must not carry markup or references that would change its measure.
std::string Sanitize(std::string_view utf8) {
    // Each of the five characters becomes one '-', so the converted text keeps its byte length.
    std::string text = Utf8ToCp1251(utf8);
    for (char& c : text) {
        if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') {
            c = '-';
        }
    }
    return text;
}

std::string JoinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += word;
    }
    return out;
}

// Gives the byte length of the words joined by single blanks, the same as JoinWords produces.
// {"ab", "cde"} measures 2 + 3 + 1 = 6, and no words measure 0.
int Measure(const std::vector<std::string>& words) {
    int size = 0;
    for (const std::string& word : words) {
        size += static_cast<int>(word.size());
    }
    return words.empty() ? 0 : size + static_cast<int>(words.size()) - 1;
}

const std::vector<std::string>& FillerWords() {
    // Built once on first use. Each entry is converted to Windows-1251, so its size is the byte
    // count the page carries.
    static const std::vector<std::string> words = [] {
        const std::array<const char*, 20> utf8 = {
            "текст",    "страница", "сайт",   "новости",  "статья",  "информация", "раздел",
            "материал", "описание", "услуги", "компания", "каталог", "товары",     "цены",
            "доставка", "контакты", "отзывы", "вопросы",  "ответы",  "помощь"};
        std::vector<std::string> out;
        for (const char* word : utf8) {
            out.push_back(Utf8ToCp1251(word));
        }
        return out;
    }();
    return words;
}

// Words joined by single blanks (and paragraph breaks) of exactly size bytes.
std::string Filler(int size) {
    const auto& words = FillerWords();
    std::string out;
    int remaining = size;
    size_t next = 0;
    int inParagraph = 0;
    // After each step remaining is 0 or at least 2, never 1. A later separator therefore always
    // leaves room for at least one byte of word.
    while (remaining > 0) {
        const int sep = out.empty() ? 0 : 1;
        std::string word = words[next++ % words.size()];
        const int len = static_cast<int>(word.size());
        // A word that would leave exactly one byte, which a separator alone would fill, gets one
        // more copy of its last byte. With 7 left, a blank and a 5-byte word become a blank and 6
        // bytes.
        if (remaining - sep - len == 1) {
            word.push_back(word.back());
        } else if (sep + len > remaining) {
            word.assign(static_cast<size_t>(remaining - sep), word[0]);
        }
        if (sep) {
            // Every 40th separator is a paragraph break instead of a blank, and it is counted as
            // one byte of the measure like a blank.
            out += ++inParagraph % 40 == 0 ? "</p>\n<p>" : " ";
        }
        out += word;
        remaining -= sep + static_cast<int>(word.size());
    }
    return out;
}

}  // namespace

bool CountsAsExternal(std::string_view url, std::string_view host) {
    const size_t http = url.find("http:");
    if (http == std::string_view::npos) {
        return false;
    }
    std::string_view rest = url.substr(http + 5);
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    if (rest.substr(0, 4) == "www.") {
        rest.remove_prefix(4);
    }
    std::string_view own = host;
    if (own.substr(0, 4) == "www.") {
        own.remove_prefix(4);
    }
    return rest.substr(0, own.size()) != own;
}

PageBuilder::PageBuilder(const PageFigures& figures, std::string_view host,
                         std::vector<PageLink> links)
    : figures_(figures), host_(AsciiLower(host)), links_(std::move(links)) {
    // A linkUrl in the figures replaces every given link with that single one, its text defaulting
    // to an anchor reading "link". Otherwise an anchor in the figures replaces each link's text.
    if (figures_.linkUrl) {
        links_ = {{*figures_.linkUrl, figures_.anchor.value_or("#a#link#/a#")}};
    } else if (figures_.anchor) {
        for (PageLink& link : links_) {
            link.txt = *figures_.anchor;
        }
    }
}

PageBuilder::Rendered PageBuilder::RenderLinks() const {
    Rendered out;
    if (figures_.link == LinkPlace::Absent) {
        return out;
    }
    for (const PageLink& link : links_) {
        const std::string txt = Sanitize(link.txt);
        const std::string open = "#a#", close = "#/a#";
        const size_t a = txt.find(open);
        const size_t b = txt.find(close);
        std::string before, anchor = txt, after;
        // Without both markers in order, the whole text is the anchor. Words and JoinWords fold
        // the blanks in each part to single ones.
        if (a != std::string::npos && b != std::string::npos && b > a) {
            before = txt.substr(0, a);
            anchor = txt.substr(a + open.size(), b - a - open.size());
            after = txt.substr(b + close.size());
        }
        const std::string href = Utf8ToCp1251(link.url);
        const std::string tag =
            "<a href=\"" + href + "\" target=\"_blank\">" + JoinWords(Words(anchor)) + "</a>";
        const std::string line =
            JoinWords(Words(before)) + " " + tag + " " + JoinWords(Words(after));
        switch (figures_.link) {
            case LinkPlace::Present:
                out.html += "<p>" + line + "</p>\n";
                // Only a link in plain view adds its words to the visible text that FillerTextSize
                // subtracts.
                for (const auto* part : {&before, &anchor, &after}) {
                    for (std::string& word : Words(*part)) {
                        out.words.push_back(std::move(word));
                    }
                }
                break;
            case LinkPlace::Noindex:
                out.html += "<noindex><p>" + line + "</p></noindex>\n";
                break;
            case LinkPlace::Script:
                out.html +=
                    "<script type=\"text/javascript\">document.write('" + tag + "');</script>\n";
                break;
            case LinkPlace::Absent:
                break;
        }
        // Links inside noindex are never counted. Script links count as external even though their
        // words add no visible text.
        if (figures_.link != LinkPlace::Noindex && CountsAsExternal(href, host_)) {
            ++out.externalLinks;
        }
    }
    return out;
}

// The menu word and the visible link words are fixed, and the filler joins them with one
// separator. With fixed 50: textSize 50 gives 0 and 52 gives a filler of 1. 51 would leave a
// filler of 0 bytes after its separator, and anything below 50 cannot be reached, so both give -1.
int PageBuilder::FillerTextSize(const Rendered& links) const {
    std::vector<std::string> words = {Utf8ToCp1251("Главная")};
    words.insert(words.end(), links.words.begin(), links.words.end());
    const int fixed = Measure(words);
    if (figures_.textSize == fixed) {
        return 0;
    }
    const int filler = figures_.textSize - fixed - 1;
    return filler >= 1 ? filler : -1;
}

std::string PageBuilder::Problem() const {
    const Rendered links = RenderLinks();
    if (links.externalLinks > figures_.externalLinks) {
        return "externalLinks " + std::to_string(figures_.externalLinks) +
               " is fewer than the purchased links that count (" +
               std::to_string(links.externalLinks) + ")";
    }
    if (FillerTextSize(links) < 0) {
        return "textSize " + std::to_string(figures_.textSize) +
               " cannot be met exactly: the menu and link texts take part of it";
    }
    return {};
}

std::string PageBuilder::Build() const {
    if (const std::string problem = Problem(); !problem.empty()) {
        throw ScenarioError(problem);
    }
    const Rendered links = RenderLinks();
    std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\n"
        "<title>" +
        host_ +
        "</title>\n</head>\n<body>\n<!-- content -->\n"
        "<p><a href=\"/\">" +
        Utf8ToCp1251("Главная") + "</a></p>\n";
    const int filler = FillerTextSize(links);
    if (filler > 0) {
        page += "<p>\n" + Filler(filler) + "\n</p>\n";
    }
    page += links.html;
    // Partner anchors make up the difference to the externalLinks figure; their images have an
    // empty alt, so they add no visible words.
    const int partners = figures_.externalLinks - links.externalLinks;
    if (partners > 0) {
        page += "<div class=\"partners\">\n";
        for (int i = 1; i <= partners; ++i) {
            const std::string n = std::to_string(i);
            page += "<a href=\"http://partner" + n + ".example/\" target=\"_blank\"><img src=\"/b" +
                    n + ".gif\" alt=\"\"></a>\n";
        }
        page += "</div>\n";
    }
    // Leaves a script element unclosed just before the end of the body.
    if (figures_.brokenScript) {
        page += "<script type=\"text/javascript\">var counter = 1;\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

}  // namespace harvolen::sandbox
