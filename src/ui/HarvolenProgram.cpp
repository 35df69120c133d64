#include "ui/HarvolenProgram.h"

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "ui/QtTranslation.h"
#include "ui/StartupInterface.h"
#include "ui/TfmMain.h"

#include <QApplication>
#include <QTranslator>

namespace harvolen {

int RunHarvolen(const std::string& settingsPath) {
    // Qt's standard texts in Russian before the first box, start-up's included.
    QTranslator qtTexts;
    InstallQtTranslation(qtTexts);
    StartupInterface ui;
    Tdm dm(ui, settingsPath);
    if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
        return 1;
    }
    int status = 0;
    {
        MainDatasets datasets(dm);
        TfmMain window(dm, datasets);
        ui.Attach(&window);
        window.show();
        status = QApplication::exec();
        ui.Attach(nullptr);
    }
    dm.DataModuleDestroy();
    return status;
}

}  // namespace harvolen
