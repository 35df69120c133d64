#include "ui/UiFont.h"

#include <QStringList>

namespace harvolen {

QFont UiFont() {
    static const bool substituted = [] {
        const QStringList standIns = {QStringLiteral("DejaVu Sans Condensed"),
                                      QStringLiteral("Liberation Sans Narrow"),
                                      QStringLiteral("Arial Narrow")};
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), standIns);
        return true;
    }();
    (void)substituted;
    return QFont(QStringLiteral("Tahoma"), 8);
}

}  // namespace harvolen
