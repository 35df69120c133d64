// harvolen-cli commands of the own sites: the registry and its imports, and
// the two measurements. Each logs as the window does.

#include "app/Tdm.h"
#include "cli/CliCommand.h"
#include "cli/CliInterface.h"
#include "sites/OwnSiteMetrics.h"
#include "sites/OwnSites.h"

#include <charconv>
#include <ostream>

namespace harvolen {
namespace {

std::optional<int64_t> ParseInteger(const std::string& text) {
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

// The queue number as the dialog's spin edit takes it: 0 to 100.
std::optional<int> ParseWave(const std::string& text) {
    const auto v = ParseInteger(text);
    if (!v || *v < 0 || *v > 100) {
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

// [--wave N] [--ip IP] from position from on, into input; false for anything
// else, or for --ip where allowIp is off.
bool ParseSiteOptions(const std::vector<std::string>& args, size_t from, bool allowIp,
                      SiteInput& input) {
    for (size_t i = from; i < args.size(); ++i) {
        if (i + 1 >= args.size()) {
            return false;
        }
        if (args[i] == "--wave") {
            const auto wave = ParseWave(args[++i]);
            if (!wave) {
                return false;
            }
            input.wave = *wave;
        } else if (args[i] == "--ip" && allowIp) {
            input.ip = args[++i];
        } else {
            return false;
        }
    }
    return true;
}

// The stored site a command names by id stands in for the focused row of the
// window's list; nullopt (and a message) when there is no such site.
std::optional<OwnSiteRow> SiteById(CliContext& ctx, const std::string& text) {
    const auto id = ParseInteger(text);
    auto row = id ? ReadOwnSite(ctx.dm, *id) : std::nullopt;
    if (!row) {
        ctx.err << "no site with id " << text << "\n";
    }
    return row;
}

int SitesAdd(CliContext& ctx, const std::vector<std::string>& args) {
    SiteInput input;
    if (args.empty() || !ParseSiteOptions(args, 1, false, input)) {
        return kCliUsage;
    }
    input.url = args[0];
    ctx.ui.SetSiteAnswer(input);
    return OwnSiteAdd(ctx.dm, OwnSitesOptions{}) ? kCliOk : kCliFailed;
}

int SitesEdit(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() < 2 || !ParseInteger(args[0])) {
        return kCliUsage;
    }
    const auto focused = SiteById(ctx, args[0]);
    if (!focused) {
        return kCliFailed;
    }
    // Like the dialog, which opens filled with the row: what is not given stays.
    SiteInput input{args[1], focused->wave, focused->ip};
    if (!ParseSiteOptions(args, 2, true, input)) {
        return kCliUsage;
    }
    ctx.ui.SetSiteAnswer(input);
    return OwnSiteEdit(ctx.dm, focused) ? kCliOk : kCliFailed;
}

int SitesDelete(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 1 || !ParseInteger(args[0])) {
        return kCliUsage;
    }
    const auto focused = SiteById(ctx, args[0]);
    if (!focused) {
        return kCliFailed;
    }
    // Answered no (without --yes), the site stays and nothing failed.
    OwnSiteDelete(ctx.dm, focused);
    return kCliOk;
}

int SitesImportFile(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return kCliUsage;
    }
    ctx.ui.SetFileAnswer(args[0]);
    return LoadOwnSitesFromFile(ctx.dm, OwnSitesOptions{}) ? kCliOk : kCliFailed;
}

int SitesImportWm(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return LoadOwnSitesFromWm(ctx.dm, OwnSitesOptions{}) ? kCliOk : kCliFailed;
}

int SitesImportSeo(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return LoadOwnSitesFromSeo(ctx.dm, OwnSitesOptions{}) ? kCliOk : kCliFailed;
}

int SitesCheckTyc(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return CheckOwnSitesCitation(ctx.dm, OwnSitesOptions{}) ? kCliOk : kCliFailed;
}

int SitesCheckIndex(CliContext& ctx, const std::vector<std::string>& args) {
    std::string engine = "YandexXML";  // the selector's initial value
    if (args.size() == 2 && args[0] == "--engine") {
        engine = args[1];
    } else if (!args.empty()) {
        return kCliUsage;
    }
    return CheckOwnSitesIndex(ctx.dm, ChooseEngine(engine), OwnSitesOptions{}) ? kCliOk
                                                                               : kCliFailed;
}

}  // namespace

void AddSitesCommands(CliCommands& commands) {
    commands.push_back({{"sites", "add"}, "sites add URL [--wave N]", true, SitesAdd});
    commands.push_back(
        {{"sites", "edit"}, "sites edit ID URL [--wave N] [--ip IP]", true, SitesEdit});
    commands.push_back(
        {{"sites", "delete"}, "sites delete ID   (asks; --yes answers yes)", true, SitesDelete});
    commands.push_back({{"sites", "import-file"}, "sites import-file FILE", true, SitesImportFile});
    commands.push_back({{"sites", "import-wm"}, "sites import-wm", true, SitesImportWm});
    commands.push_back({{"sites", "import-seo"}, "sites import-seo", true, SitesImportSeo});
    commands.push_back({{"sites", "check-tyc"}, "sites check-tyc", true, SitesCheckTyc});
    commands.push_back({{"sites", "check-index"},
                        "sites check-index [--engine YandexXML|LiveJournal|Qip]",
                        true,
                        SitesCheckIndex});
}

}  // namespace harvolen
