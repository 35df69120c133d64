#include "ui/HarvolenProgram.h"

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "base/StopSignals.h"
#include "ui/QtTranslation.h"
#include "ui/StartupInterface.h"
#include "ui/StopSignalWatcher.h"
#include "ui/TfmMain.h"

#include <QApplication>
#include <QTranslator>

namespace harvolen {

int RunHarvolen(const std::string& settingsPath) {
    // Qt's standard texts in Russian before the first box, start-up's included.
    QTranslator qtTexts;
    InstallQtTranslation(qtTexts);
    // Caught from before the database opens, so that a signal during
    // start-up closes the window as soon as it is up.
    StopSignals stopSignals(StopSignals::Calls::Restart);
    StartupInterface ui;
    Tdm dm(ui, settingsPath);
    stopSignals.Hold();  // the database engine takes them while it loads
    const Tdm::CreateResult created = dm.DataModuleCreate();
    stopSignals.TakeOver();
    if (created != Tdm::CreateResult::Ok) {
        return 1;
    }
    int status = 0;
    {
        MainDatasets datasets(dm);
        TfmMain window(dm, datasets);
        new StopSignalWatcher(stopSignals, &window);
        ui.Attach(&window);
        window.show();
        status = QApplication::exec();
        ui.Attach(nullptr);
    }
    dm.DataModuleDestroy();
    return status;
}

}  // namespace harvolen
