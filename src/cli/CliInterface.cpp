#include "cli/CliInterface.h"

#include <ostream>

namespace harvolen {

CliInterface::CliInterface(std::ostream& out, std::ostream& err, bool answerYes)
    : out_(out), err_(err), answerYes_(answerYes) {}

void CliInterface::LogMessage(const std::string& text, bool showBox) {
    std::lock_guard lock(mutex_);
    out_ << text << std::endl;
    if (showBox) {
        err_ << text << std::endl;
        ++messages_;
    }
}

void CliInterface::ShowMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    err_ << text << std::endl;
    ++messages_;
}

bool CliInterface::AskYesNo(const std::string& text) {
    std::lock_guard lock(mutex_);
    err_ << text << (answerYes_ ? " [yes]" : " [no]") << std::endl;
    return answerYes_;
}

std::optional<AccountInput> CliInterface::EditAccount(const AccountInput&) {
    auto answer = std::move(accountAnswer_);
    accountAnswer_.reset();
    return answer;
}

std::optional<SiteInput> CliInterface::EditSite(const SiteInput&) {
    auto answer = std::move(siteAnswer_);
    siteAnswer_.reset();
    return answer;
}

std::optional<std::string> CliInterface::ChooseOpenFile() {
    auto answer = std::move(fileAnswer_);
    fileAnswer_.reset();
    return answer;
}

LogSink CliInterface::Sink() {
    return [this](const std::string& text, bool immediate) {
        if (immediate) {
            LogMessage(text, true);
        } else {
            std::lock_guard lock(mutex_);
            out_ << text << std::endl;
        }
    };
}

}  // namespace harvolen
