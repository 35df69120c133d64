#pragma once

#include "base/UserInterface.h"
#include "base/Log.h"

#include <iosfwd>
#include <mutex>
#include <optional>

namespace harvolen {

// The UserInterface of harvolen-cli: log lines go to standard output as they
// are logged, message boxes to standard error, a yes/no question is answered
// by the --yes switch, and the account dialog is filled in advance from the
// command line and standard input.
class CliInterface : public UserInterface {
public:
    CliInterface(std::ostream& out, std::ostream& err, bool answerYes);

    void LogMessage(const std::string& text, bool showBox) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<AccountInput> EditAccount(const AccountInput& initial) override;
    std::optional<SiteInput> EditSite(const SiteInput& initial) override;
    std::optional<std::string> ChooseOpenFile() override;
    void ShowPage(Page) override {}
    void SetCommandEnabled(CommandId, bool) override {}
    void SetStatusText(int, const std::string&) override {}
    void ShowList(ListId) override {}
    void ProcessEvents() override {}
    void RequestTerminate() override { terminateRequested_ = true; }

    // The sink for code outside the commands: every line is printed at once.
    LogSink Sink();
    // What the account dialog will hand back on its next opening; nullopt
    // makes it behave as if the user cancelled.
    void SetAccountAnswer(std::optional<AccountInput> answer) {
        accountAnswer_ = std::move(answer);
    }
    // What the site dialog and the open-file dialog hand back on their next
    // opening; nullopt behaves as a cancel.
    void SetSiteAnswer(std::optional<SiteInput> answer) { siteAnswer_ = std::move(answer); }
    void SetFileAnswer(std::optional<std::string> answer) { fileAnswer_ = std::move(answer); }
    bool TerminateRequested() const { return terminateRequested_; }
    // Number of message boxes shown, for the exit status of a command.
    int MessageCount() const { return messages_; }

private:
    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    bool answerYes_;
    bool terminateRequested_ = false;
    int messages_ = 0;
    std::optional<AccountInput> accountAnswer_;
    std::optional<SiteInput> siteAnswer_;
    std::optional<std::string> fileAnswer_;
};

}  // namespace harvolen
