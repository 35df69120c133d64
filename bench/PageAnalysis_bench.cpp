// Page analysis on real documentation pages and on generated hostile pages,
// the one-pass functions beside the literal steps they replay.
//
// Benchmark names: <fast|reference>/<function>/<page>, where page is "real"
// (every page of bench/pages, lower-cased as the checker does) or
// "<kind>/<size>" for a generated page. The literal steps are quadratic, so
// they run on the real pages and on the 128 KB hostile pages only.
// HARVOLEN_BENCH_WARM=1 runs the hostile pages warm as well (same copy every
// iteration), to show what the cache alone does to the size ratio.
#include "analysis/PageAnalysis.h"
#include "base/Encoding.h"
#include "unit/analysis/PageAnalysisReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace harvolen {
namespace {

// A function under test, given the page to work on. StripElement changes
// the page in place; the harness restores it outside the timing.
using PageFunction = std::function<int64_t(std::string&)>;

struct AnalysisFunction {
    const char* name;
    PageFunction fast;
    PageFunction reference;
    bool changesPage = false;
};

const char* const kPageAddress = "www.donor.test/page.html";
const char* const kLink = "http://buyer.example/";

std::vector<AnalysisFunction> Functions() {
    namespace ref = reference;
    return {
        {"HostOfUrl", [](std::string& p) { return int64_t(HostOfUrl(p).size()); },
         [](std::string& p) { return int64_t(ref::HostOfUrl(p).size()); }},
        {"CollapseSpaces", [](std::string& p) { return int64_t(CollapseSpaces(p).size()); },
         [](std::string& p) { return int64_t(ref::CollapseSpaces(p).size()); }},
        {"StripOpenTags", [](std::string& p) { return int64_t(StripOpenTags(p, "").size()); },
         [](std::string& p) { return int64_t(ref::StripOpenTags(p, "").size()); }},
        {"StripElement(script)",
         [](std::string& p) { return int64_t(StripElement(p, "script")) + int64_t(p.size()); },
         [](std::string& p) { return int64_t(ref::StripElement(p, "script")) + int64_t(p.size()); },
         true},
        {"StripElement(noindex)",
         [](std::string& p) { return int64_t(StripElement(p, "noindex")) + int64_t(p.size()); },
         [](std::string& p) {
             return int64_t(ref::StripElement(p, "noindex")) + int64_t(p.size());
         },
         true},
        {"LinkOnPage", [](std::string& p) { return int64_t(LinkOnPage(p, kLink, "")); },
         [](std::string& p) { return int64_t(ref::LinkOnPage(p, kLink, "")); }},
        {"TextSizeWithoutTags", [](std::string& p) { return int64_t(TextSizeWithoutTags(p)); },
         [](std::string& p) { return int64_t(ref::TextSizeWithoutTags(p)); }},
        {"ExternalLinkCount",
         [](std::string& p) { return int64_t(ExternalLinkCount(p, kPageAddress)); },
         [](std::string& p) { return int64_t(ref::ExternalLinkCount(p, kPageAddress)); }},
    };
}

std::vector<std::string> RealPages() {
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(HARVOLEN_BENCH_PAGES)) {
        if (entry.path().extension() != ".html") {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        pages.push_back(AsciiLower(content.str()));
    }
    return pages;
}

// Repeats the units in turn until the text reaches size bytes.
std::string Fill(const std::vector<std::string>& units, size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (size_t i = 0; text.size() < size; ++i) {
        text += units[i % units.size()];
    }
    return text;
}

// About 100 000 tags per MB, comments and outside links among them.
std::string TagPage(size_t size) {
    return "<html><head><title>t</title></head><body>" +
           Fill({"<p>hello ", "<!--c-->", "<a href=\"http://o.example/\">", "x</a> ", "&amp; ",
                 "<b>w</b> ", "<i>"},
                size) +
           "</body></html>";
}

// Half a page of tags, then a comment that no ">" ever closes.
std::string OpenCommentPage(size_t size) {
    return TagPage(size / 2) + "<!-- never closed " +
           Fill({"word ", "<p class=x ", "&nbsp ", "more words "}, size / 2);
}

// 10 000 "<noindex" openers per MB, each followed by a link, all closed by
// one "</noindex>" at the very end.
std::string NoindexPage(size_t size) {
    const std::string unit =
        "<noindex><a href=\"http://o.example/\">link</a> some text that pads the unit to a "
        "hundred bytes ";
    return "<html><body>" + Fill({unit}, size) + "</noindex></body></html>";
}

// Markers of every kind, and not one ">".
std::string NoClosePage(size_t size) {
    return Fill({"<a href=http://o.example/ ", "<p class=x ", "text ", "&amp ", "<b ", "<noindex ",
                 "<script "},
                size);
}

struct HostilePage {
    const char* kind;
    std::function<std::string(size_t)> make;
};

const std::vector<HostilePage> kHostile = {
    {"tags", TagPage},
    {"open-comment", OpenCommentPage},
    {"noindex-openers", NoindexPage},
    {"no-gt", NoClosePage},
};

constexpr size_t kKB = 1024;
constexpr size_t kMB = 1024 * 1024;

// Real pages run warm, the way the checker analyses a page it has just
// received.
void RegisterWarm(const std::string& name, const PageFunction& function, bool changesPage,
                  const std::vector<std::string>* pages) {
    size_t bytes = 0;
    for (const std::string& page : *pages) {
        bytes += page.size();
    }
    benchmark::RegisterBenchmark(name.c_str(), [function, changesPage, pages,
                                                bytes](benchmark::State& state) {
        std::vector<std::string> work = *pages;
        for (auto _ : state) {
            for (std::string& page : work) {
                benchmark::DoNotOptimize(function(page));
            }
            if (changesPage) {
                state.PauseTiming();
                work = *pages;
                state.ResumeTiming();
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    })->Unit(benchmark::kMicrosecond);
}

// Hostile pages are compared across sizes, so every size must come from the
// same level of the memory hierarchy: a 1 MB page analysed again and again
// stays in the L2 cache, an 8 MB one cannot, and the difference (about two
// to one for plain copying here) would pass for growth with the page. Each
// iteration therefore takes the next of several copies spanning 32 MB.
constexpr size_t kColdSpan = 32 * 1024 * 1024;

void RegisterCold(const std::string& name, const PageFunction& function, bool changesPage,
                  const std::string* page) {
    const bool warm = std::getenv("HARVOLEN_BENCH_WARM") != nullptr;
    benchmark::RegisterBenchmark(name.c_str(), [function, changesPage, page,
                                                warm](benchmark::State& state) {
        const size_t count = warm ? 1 : std::max<size_t>(1, kColdSpan / page->size());
        std::vector<std::string> copies(count, *page);
        size_t next = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(function(copies[next]));
            if (changesPage) {
                // Restored now, the copy is cold again by its next turn.
                state.PauseTiming();
                copies[next] = *page;
                state.ResumeTiming();
            }
            next = next + 1 == copies.size() ? 0 : next + 1;
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
    })->Unit(benchmark::kMicrosecond);
}

// The two implementations must agree on every benchmark input they both run.
bool Agree(const std::vector<AnalysisFunction>& functions,
           const std::vector<std::vector<std::string>*>& inputs) {
    bool agree = true;
    for (const auto& f : functions) {
        for (const auto* pages : inputs) {
            for (const std::string& page : *pages) {
                std::string forFast = page;
                std::string forReference = page;
                if (f.fast(forFast) != f.reference(forReference) || forFast != forReference) {
                    std::fprintf(stderr, "%s: fast and reference differ on a %zu-byte page\n",
                                 f.name, page.size());
                    agree = false;
                }
            }
        }
    }
    return agree;
}

}  // namespace
}  // namespace harvolen

int main(int argc, char** argv) {
    using namespace harvolen;
    // Inputs live until the end of main; the benchmarks refer to them.
    static std::vector<std::string> real = RealPages();
    static std::vector<std::vector<std::string>> hostile;  // per kind: 128 KB, 1 MB, 8 MB
    hostile.reserve(kHostile.size() * 3);
    const std::vector<AnalysisFunction> functions = Functions();

    std::vector<std::vector<std::string>*> checked = {&real};
    for (const HostilePage& kind : kHostile) {
        for (const size_t size : {128 * kKB, kMB, 8 * kMB}) {
            hostile.push_back({kind.make(size)});
        }
        checked.push_back(&hostile[hostile.size() - 3]);
    }
    if (real.empty() || !Agree(functions, checked)) {
        std::fprintf(stderr, "no pages in %s, or the implementations disagree\n",
                     HARVOLEN_BENCH_PAGES);
        return 1;
    }

    for (const AnalysisFunction& f : functions) {
        RegisterWarm(std::string("fast/") + f.name + "/real", f.fast, f.changesPage, &real);
        RegisterWarm(std::string("reference/") + f.name + "/real", f.reference, f.changesPage,
                     &real);
        for (size_t k = 0; k < kHostile.size(); ++k) {
            const std::string fast = std::string("fast/") + f.name + "/" + kHostile[k].kind;
            const std::string slow = std::string("reference/") + f.name + "/" + kHostile[k].kind;
            RegisterCold(fast + "/128KB", f.fast, f.changesPage, &hostile[3 * k][0]);
            RegisterCold(slow + "/128KB", f.reference, f.changesPage, &hostile[3 * k][0]);
            RegisterCold(fast + "/1MB", f.fast, f.changesPage, &hostile[3 * k + 1][0]);
            RegisterCold(fast + "/8MB", f.fast, f.changesPage, &hostile[3 * k + 2][0]);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
