#pragma once

#include <QDialog>
#include <QString>

namespace harvolen {

// The frame every dialog of the program shares: a fixed dialog border with
// only the close button in the title bar, the program's font, a fixed
// client size.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
    Qt::MSWindowsFixedSizeDialogHint;

void SetUpFixedDialog(QDialog& dialog, const char* name, const QString& title, int width,
                      int height);

}  // namespace harvolen
