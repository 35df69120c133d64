/*
 * Serves the UserInterface port on plain streams. Log lines go to the output stream, while
 * messages, questions and status panel 1 go to the error stream. Every write takes one mutex.
 * Dialog calls return an answer stored in the object beforehand and then forget it. Sink sends
 * immediate worker lines to LogMessage and buffers the rest for EmptyLogBuffer.
 */
#include "cli/CliInterface.h"

#include <unistd.h>

#include <iostream>
#include <ostream>

namespace harvolen {

CliInterface::CliInterface(std::ostream& out, std::ostream& err, bool answerYes)
    : out_(out), err_(err), answerYes_(answerYes) {
    // Overwriting in place needs the real standard error on a terminal; any other stream gets one
    // line per update.
    progressOnTerminal_ = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
}

// Callers hold mutex_. A carriage return plus the erase-line escape wipe the progress line before
// other text is printed.
void CliInterface::ClearProgress() {
    if (progressShown_) {
        err_ << "\r\x1b[K" << std::flush;
        progressShown_ = false;
    }
}

void CliInterface::SetStatusText(int panel, const std::string& text) {
    if (panel != 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (progressOnTerminal_) {
        err_ << "\r\x1b[K" << text << std::flush;
        progressShown_ = true;
    } else {
        err_ << text << std::endl;
    }
}

void CliInterface::EmptyLogBuffer() {
    // Lines are taken before locking, and an empty batch leaves any progress line in place.
    std::vector<std::string> lines = buffer_.TakeAll();
    if (lines.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    ClearProgress();
    for (const std::string& line : lines) {
        out_ << line << "\n";
    }
    out_.flush();
}

void CliInterface::LogMessage(const std::string& text, bool showBox) {
    std::lock_guard lock(mutex_);
    ClearProgress();
    out_ << text << std::endl;
    if (showBox) {
        err_ << text << std::endl;
        ++messages_;
    }
}

void CliInterface::ShowMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearProgress();
    err_ << text << std::endl;
    ++messages_;
}

bool CliInterface::AskYesNo(const std::string& text) {
    std::lock_guard lock(mutex_);
    // No input is read; the preset answer is echoed and returned.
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
            buffer_.Append(text);
        }
    };
}

}  // namespace harvolen
