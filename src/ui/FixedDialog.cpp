/*
 * Gives a dialog the program's shared frame: object name, program font, title and an unresizable
 * client size.
 */
#include "ui/FixedDialog.h"

#include "ui/UiFont.h"

namespace harvolen {

void SetUpFixedDialog(QDialog& dialog, const char* name, const QString& title, int width,
                      int height) {
    dialog.setObjectName(name);
    dialog.setFont(UiFont());
    dialog.setWindowTitle(title);
    dialog.setFixedSize(width, height);
}

}  // namespace harvolen
