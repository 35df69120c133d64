#pragma once

#include <optional>
#include <string>

// The commands talk to the person only through this port. The window
// implements it with Qt; harvolen-cli implements it on standard output.
namespace harvolen {

// Pages of the main window's page area.
enum class Page { Account, MySite, WebMaster, SeoUrl, Logs };

// The four lists of the main window.
enum class ListId { Accounts, MySites, WebMaster, SeoUrls };

// Ribbon commands that a running command may disable and enable again.
enum class CommandId {
    AccountList,
    AccountAdd,
    AccountDel,
    AccountEdit,
    GetBalance,
    MysiteList,
    MysiteAdd,
    MysiteDel,
    MySiteEdit,
    CheckTYC,
    CheckIndex,
    LoadFromWM,
    LoadFromSEO,
    LoadFromFile,
    WebmasterList,
    LoadWMSites,
    SeoProject,
    LoadProjectURL,
    SEONewLinkCheck,
    StopCheck,
    SEOPrice,
    TestSetting,
    ClearCash,
    AccountRoles,  // the role items of the accounts pop-up menu
};

// What the account dialog hands back: the name as typed, the password digest
// (empty when the user cancelled) and the two role boxes. The password itself
// never leaves the dialog.
struct AccountInput {
    std::string name;
    std::string digest;
    bool seo = false;
    bool wm = false;
};

// What the own-site dialog edits: the address, the queue number and the IP.
struct SiteInput {
    std::string url;
    int wave = 0;
    std::string ip;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Appends a line to the message log and status panel 0; with showBox set
    // also shows it in a message box. User-interface thread only.
    virtual void LogMessage(const std::string& text, bool showBox) = 0;
    // A message box.
    virtual void ShowMessage(const std::string& text) = 0;
    // A warning box with the buttons Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // The account dialog, filled with initial; nullopt when cancelled.
    virtual std::optional<AccountInput> EditAccount(const AccountInput& initial) = 0;
    // The own-site dialog, filled with initial; nullopt when cancelled.
    virtual std::optional<SiteInput> EditSite(const SiteInput& initial) = 0;
    // The open-file dialog; the chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> ChooseOpenFile() = 0;
    virtual void ShowPage(Page page) = 0;
    virtual void SetCommandEnabled(CommandId command, bool enabled) = 0;
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    // The list command: shows the list's page and reloads it.
    virtual void ShowList(ListId list) = 0;
    // Moves every line that worker threads have logged into the LogBuffer,
    // oldest first, to the message log and status panel 0.
    virtual void EmptyLogBuffer() = 0;
    // Serves pending window events (no-op without a window).
    virtual void ProcessEvents() = 0;
    // Asks the program to end once control returns to its event loop.
    virtual void RequestTerminate() = 0;
};

}  // namespace harvolen
