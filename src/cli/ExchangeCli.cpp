// harvolen-cli commands that work with the exchange: accounts, webmaster
// sites, projects and URLs, new prices.

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "cli/CliCommand.h"
#include "cli/CliInterface.h"
#include "exchange/ExchangeSession.h"
#include "linkcontrol/PriceConfirm.h"
#include "linkcontrol/ProjectImport.h"
#include "sites/AccountCommands.h"
#include "sites/WebmasterImport.h"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <iostream>

namespace harvolen {
namespace {

std::optional<int64_t> ParseId(const std::string& text) {
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

// One line of standard input, without its line break; on a terminal the
// typed characters are not echoed.
std::string ReadPassword(CliContext& ctx) {
    const bool tty = &ctx.in == &std::cin && ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        ctx.err << "Пароль: " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(ctx.in, line);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        ctx.err << std::endl;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// LOGIN [--seo] [--wm] after the fixed arguments; false for anything else.
// rolesGiven tells whether either role flag was there.
bool ParseAccountArgs(const std::vector<std::string>& args, size_t from, AccountInput& input,
                      bool* rolesGiven = nullptr) {
    if (args.size() <= from) {
        return false;
    }
    input.name = args[from];
    for (size_t i = from + 1; i < args.size(); ++i) {
        if (args[i] == "--seo") {
            input.seo = true;
        } else if (args[i] == "--wm") {
            input.wm = true;
        } else {
            return false;
        }
    }
    if (rolesGiven) {
        *rolesGiven = input.seo || input.wm;
    }
    return true;
}

// What the account dialog gives back: the digest of the password read from
// standard input, or nothing when name or password hold only blanks.
void PrepareAccountDialog(CliContext& ctx, AccountInput input) {
    const std::string password = ReadPassword(ctx);
    if (!AccountCredentialsEntered(input.name, password)) {
        ctx.ui.ShowMessage(kNoCredentialsMessage);
        ctx.ui.SetAccountAnswer(std::nullopt);
        return;
    }
    input.digest = Md5Hex(password);
    ctx.ui.SetAccountAnswer(std::move(input));
}

// The account a command names by id stands in for the focused row of the
// window's list; nullopt (and a message) when there is no such account.
std::optional<AccountRow> AccountById(CliContext& ctx, int64_t id) {
    auto ds = ctx.dm.NewDataset(std::string(MainDatasets::InitialSql(DatasetId::IBQAcc)) +
                                " where id = " + std::to_string(id));
    ctx.dm.QueryCloseOpen(ds, "");
    auto row = CurrentAccountRow(ds.get());
    if (!row) {
        ctx.err << "no account with id " << id << "\n";
    }
    return row;
}

int AccountsAdd(CliContext& ctx, const std::vector<std::string>& args) {
    AccountInput input;
    if (!ParseAccountArgs(args, 0, input)) {
        return kCliUsage;
    }
    PrepareAccountDialog(ctx, std::move(input));
    return AccountAdd(ctx.dm) ? kCliOk : kCliFailed;
}

int AccountsEdit(CliContext& ctx, const std::vector<std::string>& args) {
    AccountInput input;
    bool rolesGiven = false;
    const auto id = args.empty() ? std::nullopt : ParseId(args[0]);
    if (!id || !ParseAccountArgs(args, 1, input, &rolesGiven)) {
        return kCliUsage;
    }
    const auto focused = AccountById(ctx, *id);
    if (!focused) {
        return kCliFailed;
    }
    // Like the dialog, which opens with the account's roles ticked: an edit
    // without role flags (a new password, say) keeps them.
    if (!rolesGiven) {
        input.seo = focused->seo;
        input.wm = focused->wm;
    }
    PrepareAccountDialog(ctx, std::move(input));
    return AccountEdit(ctx.dm, focused) ? kCliOk : kCliFailed;
}

int AccountsDelete(CliContext& ctx, const std::vector<std::string>& args) {
    const auto id = args.size() == 1 ? ParseId(args[0]) : std::nullopt;
    if (!id) {
        return kCliUsage;
    }
    const auto focused = AccountById(ctx, *id);
    if (!focused) {
        return kCliFailed;
    }
    AccountDelete(ctx.dm, focused);
    return kCliOk;
}

int AccountsRole(CliContext& ctx, const std::vector<std::string>& args) {
    const auto id = args.size() == 3 ? ParseId(args[0]) : std::nullopt;
    if (!id || (args[1] != "seo" && args[1] != "wm") || (args[2] != "on" && args[2] != "off")) {
        return kCliUsage;
    }
    const auto focused = AccountById(ctx, *id);
    if (!focused) {
        return kCliFailed;
    }
    AccountSetRole(ctx.dm, focused, args[1] == "seo" ? AccountRole::Seo : AccountRole::Wm,
                   args[2] == "on");
    return kCliOk;
}

int AccountsBalance(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    // The CLI shows the list first, as the window has done before its button is pressed.
    MainDatasets lists(ctx.dm);
    lists.Reload(ListId::Accounts);
    RequestBalances(ctx.dm, lists.Get(DatasetId::IBQAcc));
    // The window shows the figures in its list; a cron user reads them here.
    return PrintList(ctx, ListId::Accounts);
}

int WmImport(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return LoadWebmasterSites(ctx.dm) ? kCliOk : kCliFailed;
}

int SeoImport(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0] != "--reload-projects")) {
        return kCliUsage;
    }
    const bool reload = args.size() == 1;
    return LoadProjectsAndUrls(ctx.dm, [reload] { return reload; }) ? kCliOk : kCliFailed;
}

int SeoCheck(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "invert") {
        InvertUrlChecks(ctx.dm);
        return kCliOk;
    }
    const auto id = args.size() == 2 ? ParseId(args[1]) : std::nullopt;
    if (!id || (args[0] != "on" && args[0] != "off")) {
        return kCliUsage;
    }
    SetUrlCheck(ctx.dm, id, args[0] == "on");
    return kCliOk;
}

int PricesConfirm(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return kCliUsage;
    }
    return ConfirmNewPrices(ctx.dm) ? kCliOk : kCliFailed;
}

}  // namespace

void AddExchangeCommands(CliCommands& commands) {
    commands.push_back({{"accounts", "add"},
                        "accounts add LOGIN [--seo] [--wm]   (password on standard input)",
                        true,
                        AccountsAdd});
    commands.push_back({{"accounts", "edit"},
                        "accounts edit ID LOGIN [--seo] [--wm]   (password on standard input; no "
                        "role flag keeps the roles)",
                        true,
                        AccountsEdit});
    commands.push_back({{"accounts", "delete"},
                        "accounts delete ID   (asks; --yes answers yes)",
                        true,
                        AccountsDelete});
    commands.push_back({{"accounts", "balance"}, "accounts balance", true, AccountsBalance});
    commands.push_back(
        {{"accounts", "role"}, "accounts role ID seo|wm on|off", true, AccountsRole});
    commands.push_back({{"wm", "import"}, "wm import", true, WmImport});
    commands.push_back({{"seo", "import"}, "seo import [--reload-projects]", true, SeoImport});
    commands.push_back(
        {{"seo", "check"}, "seo check on|off URL_ID | seo check invert", true, SeoCheck});
    commands.push_back({{"prices", "confirm"}, "prices confirm", true, PricesConfirm});
}

}  // namespace harvolen
