#pragma once

#include "base/UserInterface.h"

namespace harvolen {

// The data module's UserInterface for the whole run. The data module comes
// first at start-up, before any window: until the main window is attached its
// failures are shown in plain message boxes; afterwards every call goes to
// the window.
class StartupInterface : public UserInterface {
public:
    void Attach(UserInterface* window) { window_ = window; }

    void LogMessage(const std::string& text, bool showBox) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<AccountInput> EditAccount(const AccountInput& initial) override;
    std::optional<SiteInput> EditSite(const SiteInput& initial) override;
    std::optional<std::string> ChooseOpenFile() override;
    void ShowPage(Page page) override;
    void SetCommandEnabled(CommandId command, bool enabled) override;
    void SetStatusText(int panel, const std::string& text) override;
    void ShowList(ListId list) override;
    void EmptyLogBuffer() override;
    void ProcessEvents() override;
    void RequestTerminate() override;

private:
    UserInterface* window_ = nullptr;
};

}  // namespace harvolen
