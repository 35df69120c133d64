#pragma once

class QTranslator;

namespace harvolen {

// Qt's own texts (the standard buttons of message boxes, the editors'
// context menus, the file dialog) in Russian, like the rest of the window.
// Loads Qt's translation from Qt's translations folder into the translator
// and installs it in the application for the translator's lifetime. False,
// with a line on standard error, when this system lacks it: Qt's texts then
// stay English and nothing else changes.
bool InstallQtTranslation(QTranslator& translator);

}  // namespace harvolen
