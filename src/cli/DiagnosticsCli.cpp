// harvolen-cli diagnostics: what the page check sees on one page, and what
// one search engine answers to one query.

#include "analysis/EngineCounters.h"
#include "analysis/PageAnalysis.h"
#include "cli/CliInterface.h"
#include "app/Tdm.h"
#include "cli/CliCommand.h"
#include "base/Encoding.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/PageVerdict.h"

#include <fstream>
#include <ostream>
#include <sstream>

namespace harvolen {
namespace {

const char* YesNo(bool b) {
    return b ? "yes" : "no";
}

// The first argument not starting with "--" is ADDRESS. A second such argument, an unknown option,
// or an option in last place without its value gives kCliUsage.
int PageCheck(CliContext& ctx, const std::vector<std::string>& args) {
    std::optional<std::string> file;
    std::optional<std::string> link;
    std::string status;
    std::string address;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--file" || a == "--link" || a == "--status") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--file")
                file = v;
            else if (a == "--link")
                link = v;
            else
                status = v;
        } else if (a.rfind("--", 0) != 0 && address.empty()) {
            address = a;
        } else {
            return kCliUsage;
        }
    }
    if (address.empty()) {
        return kCliUsage;
    }
    std::string page;
    // With --file the page is read whole from disk in binary mode instead of being fetched, so no
    // network call is made and the abort check below does not apply.
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            ctx.err << "cannot read " << *file << "\n";
            return kCliFailed;
        }
        std::ostringstream body;
        body << in.rdbuf();
        page = std::string(TrimControl(body.str()));  // as the page fetch trims it
    } else {
        try {
            // A ProxyPortError from the fetch ends the command as failed, with a message on
            // standard error.
            page = ctx.dm.http->SearchGet("", address);
        } catch (const ProxyPortError&) {
            ctx.err << "Неверные настройки прокси-сервера!\n";
            return kCliFailed;
        }
        if (ctx.dm.http->Aborted()) {
            return kCliStopped;  // no verdict on a page that was not waited for
        }
    }
    // All the measurements and the verdict below take this lower-cased copy, so the page is
    // converted only once.
    const std::string lower = AsciiLower(page);
    // The link is looked for only when --link is given and --status is exactly OK. With --link
    // alone the line reads "not tested", although JudgePage still receives both values.
    const bool linkTested = link && status == "OK";
    ctx.out << "answer: " << YesNo(!page.empty()) << "\n"
            << "external links: " << ExternalLinkCount(lower, address) << "\n"
            << "text size: " << TextSizeWithoutTags(lower) << "\n"
            << "link on page: " << (linkTested ? YesNo(LinkOnPage(lower, *link, "")) : "not tested")
            << "\n";
    const PageVerdict verdict =
        JudgePage(lower, address, PageLimits::From(ctx.dm.settings), status, link, "");
    ctx.out << "verdict: " << verdict.logLine << std::endl;
    return kCliOk;
}

// Any argument other than --engine VALUE is the query, and a second one gives kCliUsage. A
// trailing --engine without a value is itself taken as the query.
int SearchCount(CliContext& ctx, const std::vector<std::string>& args) {
    std::string engineText = "YandexXML";
    std::string query;
    bool haveQuery = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--engine" && i + 1 < args.size()) {
            engineText = args[++i];
        } else if (!haveQuery) {
            query = args[i];
            haveQuery = true;
        } else {
            return kCliUsage;
        }
    }
    if (!haveQuery) {
        return kCliUsage;
    }
    // MailRu is matched here by name; every other text, including the YandexXML default, is passed
    // to ChooseEngine.
    const SearchEngine engine =
        engineText == "MailRu" ? SearchEngine::MailRu : ChooseEngine(engineText);
    // MakeSearchCounter builds a counter for the chosen engine, and that counter is called once on
    // the query. The count is printed only when the transport was not aborted.
    const int count = MakeSearchCounter(*ctx.dm.http, engine)(query);
    if (ctx.dm.http->Aborted()) {
        return kCliStopped;  // -1 would claim the engine gave no usable answer
    }
    ctx.out << count << std::endl;
    return kCliOk;
}

}  // namespace

void AddDiagnosticsCommands(CliCommands& commands) {
    commands.push_back({{"page", "check"},
                        "page check [--file FILE] ADDRESS [--link URL] [--status OK]",
                        false,
                        PageCheck});
    commands.push_back({{"search", "count"},
                        "search count [--engine YandexXML|LiveJournal|Qip|MailRu] QUERY",
                        false,
                        SearchCount});
}

}  // namespace harvolen
