#include "ui/HarvolenProgram.h"

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "exchange/HttpTransport.h"
#include "ui/StartupInterface.h"
#include "ui/TfmMain.h"

#include <QApplication>

namespace harvolen {

int RunHarvolen(const std::string& settingsPath) {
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
        // Blocking network calls of the commands keep the window served.
        dm.http->SetMessagePump([&window] { window.ProcessEvents(); });
        window.show();
        status = QApplication::exec();
        dm.http->SetMessagePump({});
        ui.Attach(nullptr);
    }
    dm.DataModuleDestroy();
    return status;
}

}  // namespace harvolen
