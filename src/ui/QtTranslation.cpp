/*
 * Loads Qt's Russian base translation from the translations folder that Qt reports and installs it
 * in the whole application. A missing file is reported on standard error.
 */
#include "ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <iostream>

namespace harvolen {

bool InstallQtTranslation(QTranslator& translator) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(QStringLiteral("qtbase_ru"), folder)) {
        std::cerr << "Qt's Russian translation (qtbase_ru.qm) is not in " << folder.toStdString()
                  << "; Qt's own texts stay English" << std::endl;
        return false;
    }
    // False also when the application declines to install the translator that was loaded.
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace harvolen
