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
    // Panel 1 (the progress of a run) goes to standard error, rewritten in
    // place on a terminal; panel 0 only repeats the log.
    void SetStatusText(int panel, const std::string& text) override;
    void ShowList(ListId) override {}
    void EmptyLogBuffer() override;
    // The CLI has no events; the lines of worker threads are printed here, so
    // that a command waiting for a thread shows them as they come.
    void ProcessEvents() override { EmptyLogBuffer(); }
    void RequestTerminate() override { terminateRequested_ = true; }

    // The sink for code outside the commands: a line with the immediate flag
    // is printed at once, any other is buffered until EmptyLogBuffer.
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
    // Ends a progress line left on the terminal before other output.
    void ClearProgress();

    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    LogBuffer buffer_;
    bool progressOnTerminal_ = false;
    bool progressShown_ = false;
    bool answerYes_;
    bool terminateRequested_ = false;
    int messages_ = 0;
    std::optional<AccountInput> accountAnswer_;
    std::optional<SiteInput> siteAnswer_;
    std::optional<std::string> fileAnswer_;
};

}  // namespace harvolen
