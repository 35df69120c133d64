/*
 * Forwards every UserInterface call to the window once Attach has given one. Before that, messages
 * go to standard error and to parentless message boxes, and questions go to a warning Yes/No box.
 * Editing and file choice give nothing, and the page, command, status, list and log-buffer calls
 * are dropped.
 */
#include "ui/StartupInterface.h"

#include "ui/MessageBoxes.h"

#include <QCoreApplication>

#include <iostream>

namespace harvolen {

void StartupInterface::LogMessage(const std::string& text, bool showBox) {
    if (window_) {
        window_->LogMessage(text, showBox);
        return;
    }
    // Before attach, the text always reaches standard error, and a box is shown only when showBox
    // asks for it.
    std::cerr << text << std::endl;
    if (showBox) {
        ShowMessageBox(nullptr, QString::fromStdString(text));
    }
}

void StartupInterface::ShowMessage(const std::string& text) {
    if (window_) {
        window_->ShowMessage(text);
    } else {
        ShowMessageBox(nullptr, QString::fromStdString(text));
    }
}

bool StartupInterface::AskYesNo(const std::string& text) {
    return window_ ? window_->AskYesNo(text)
                   : AskWarningYesNo(nullptr, QString::fromStdString(text));
}

std::optional<AccountInput> StartupInterface::EditAccount(const AccountInput& initial) {
    // With no window there is no editor, so the caller sees the same empty result as a cancelled
    // edit.
    return window_ ? window_->EditAccount(initial) : std::nullopt;
}

std::optional<SiteInput> StartupInterface::EditSite(const SiteInput& initial) {
    return window_ ? window_->EditSite(initial) : std::nullopt;
}

std::optional<std::string> StartupInterface::ChooseOpenFile() {
    return window_ ? window_->ChooseOpenFile() : std::nullopt;
}

void StartupInterface::ShowPage(Page page) {
    if (window_)
        window_->ShowPage(page);
}

void StartupInterface::SetCommandEnabled(CommandId command, bool enabled) {
    if (window_)
        window_->SetCommandEnabled(command, enabled);
}

void StartupInterface::SetStatusText(int panel, const std::string& text) {
    if (window_)
        window_->SetStatusText(panel, text);
}

void StartupInterface::ShowList(ListId list) {
    if (window_)
        window_->ShowList(list);
}

void StartupInterface::EmptyLogBuffer() {
    if (window_) {
        window_->EmptyLogBuffer();
    }
}

void StartupInterface::ProcessEvents() {
    if (window_) {
        window_->ProcessEvents();
    } else {
        // Events are still processed on the application directly, so long start-up work can keep
        // the event loop served.
        QCoreApplication::processEvents();
    }
}

void StartupInterface::RequestTerminate() {
    if (window_) {
        window_->RequestTerminate();
    } else {
        // Asks the application's event loop to end with code 1.
        QCoreApplication::exit(1);
    }
}

}  // namespace harvolen
