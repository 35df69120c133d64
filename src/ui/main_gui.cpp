// harvolen: the desktop program.

#include "settings/Settings.h"
#include "ui/HarvolenProgram.h"
#include "ui/MessageBoxes.h"
#include "ui/UiFont.h"

#include <QApplication>

#include <iostream>
#include <optional>

using namespace harvolen;

namespace {

// The settings file: --config FILE (or --config=FILE), else harvolen.ini
// beside the program. Nullopt for a --config without a file.
std::optional<std::string> ConfigPath(const QStringList& args) {
    std::string path = DefaultSettingsPath();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--config")) {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            path = args[++i].toStdString();
        } else if (args[i].startsWith(QLatin1String("--config="))) {
            path = args[i].mid(9).toStdString();
        }
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setFont(UiFont());

    const std::optional<std::string> configPath = ConfigPath(QApplication::arguments());
    if (!configPath) {
        std::cerr << "usage: harvolen [--config FILE]" << std::endl;
        return 2;
    }
    return RunHarvolen(*configPath);
}
