// The window's slots of the link-check run, its settings and its cache.

#include "ui/TfmMain.h"

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "linkcontrol/CheckSettings.h"
#include "linkcontrol/LinkCheckRun.h"
#include "linkcontrol/RunState.h"
#include "ui/Ribbon.h"
#include "ui/TfmTestSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>

namespace harvolen {

void TfmMain::bbSEONewLinkCheckClick() {
    QComboBox* searcher = ribbon_->DropDown(QStringLiteral("cbSearcher"));
    QComboBox* linkType = ribbon_->DropDown(QStringLiteral("cbLinkType"));
    QCheckBox* reload = ribbon_->CheckBox(QStringLiteral("chReloadNewLink"));
    RunChoices choices;
    choices.engine = searcher->currentText().toStdString();
    choices.linkType = [linkType] { return LinkTypeOf(linkType->currentText().toStdString()); };
    choices.reloadLinks = [reload] { return reload->isChecked(); };
    // A window closed during the run keeps asking it to stop. The close sets
    // the stop flag once, but the resumption pause clears it as it begins;
    // the run would then go on for a minute and more in a window that is
    // gone, and the program would not end.
    QTimer closedWindowStop;
    closedWindowStop.setInterval(50);
    connect(&closedWindowStop, &QTimer::timeout, this, [this, shown = isVisible()] {
        if (shown && !isVisible()) {
            StopRequested = true;
        }
    });
    closedWindowStop.start();
    LinkCheckRun run(dm_, std::move(choices), datasets_.Handle(DatasetId::IBQ));
    run.Command();
}

void TfmMain::bbTestSettingClick() {
    TfmTestSetting dialog(this);
    dialog.LoadFrom(dm_.settings);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // In force at once, for a run in progress too; the file is written only
    // when it exists, and a failed write is not the dialog's to report.
    dialog.StoreTo(dm_.settings);
    SaveCheckSettings(dm_);
}

void TfmMain::bClearCashClick() {
    ClearCheckCache(dm_);
}

}  // namespace harvolen
