#pragma once

#include <QString>

class QWidget;

namespace harvolen {

// The application title: the caption of every message box.
inline const QString kApplicationTitle = QStringLiteral("Harvolen v.1");

// A modal message box with an OK button.
void ShowMessageBox(QWidget* parent, const QString& text);
// A modal warning box with the buttons Yes and No; true for Yes.
bool AskWarningYesNo(QWidget* parent, const QString& text);

}  // namespace harvolen
