/*
 * Builds the application's modal message boxes. Each is captioned with the application title and
 * has the object name "MessageBox", so that it can be found by name.
 */
#include "ui/MessageBoxes.h"

#include <QMessageBox>

namespace harvolen {

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, parent);
    box.setObjectName("MessageBox");
    box.exec();
}

bool AskWarningYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, kApplicationTitle, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName("MessageBox");
    // Any result other than Yes gives false.
    return box.exec() == QMessageBox::Yes;
}

}  // namespace harvolen
