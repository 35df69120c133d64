// harvolen-screenshots: opens the main window on a database, as harvolen does,
// shows each page (and the dialogs) in turn and saves what the screen shows
// as PNG files. scripts/screenshot runs it under Xvfb on sample data.

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "ui/ListView.h"
#include "ui/Ribbon.h"
#include "ui/StartupInterface.h"
#include "ui/TfmAccountEdit.h"
#include "ui/TfmMain.h"
#include "ui/TfmSiteEdit.h"
#include "ui/TfmTestSetting.h"
#include "ui/UiFont.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>

#include <iostream>

using namespace harvolen;

namespace {

// Keeps serving events for ms milliseconds of wall time, in slices of at most 20 ms, so pending
// layouts, paints and timers take effect before a grab.
void Settle(int ms = 250) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Settles, then grabs the widget's own native window from its screen and writes dir/name.png.
// Prints the path with saved or FAILED and returns whether the save worked, which main folds into
// its exit code.
bool Save(QWidget* window, const QString& dir, const QString& name) {
    Settle();
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString path = QDir(dir).filePath(name + ".png");
    const bool ok = shot.save(path);
    std::cout << (ok ? "saved " : "FAILED ") << path.toStdString() << std::endl;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setFont(UiFont());
    const QStringList args = QApplication::arguments();
    const qsizetype config = args.indexOf("--config");
    const qsizetype out = args.indexOf("--out");
    // Each option must be present and followed by a value. For example, "--config a.ini --out"
    // gives out + 1 == size, so the usage line is printed and the tool returns 2.
    if (config < 0 || out < 0 || config + 1 >= args.size() || out + 1 >= args.size()) {
        std::cerr << "usage: harvolen-screenshots --config FILE --out DIR" << std::endl;
        return 2;
    }
    const QString dir = args[out + 1];
    QDir().mkpath(dir);

    StartupInterface ui;
    Tdm dm(ui, args[config + 1].toStdString());
    // When the data module cannot be created, no window is made and the tool returns 1, the same
    // code as a failed shot.
    if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
        return 1;
    }
    bool ok = true;
    {
        MainDatasets datasets(dm);
        TfmMain window(dm, datasets);
        ui.Attach(&window);
        window.show();
        // For each ribbon tab, prints the width its scroll area's content asks for beside the
        // ribbon's width, which shows whether that tab's content is wider than the ribbon.
        for (int t = 0; t < window.GetRibbon()->count(); ++t) {
            std::cout << "ribbon tab " << t << " wants "
                      << qobject_cast<QScrollArea*>(window.GetRibbon()->widget(t))
                             ->widget()
                             ->sizeHint()
                             .width()
                      << " of " << window.GetRibbon()->width() << " pixels" << std::endl;
        }
        std::cout << "stop hotkey registered: " << (window.HotkeyRegistered() ? "yes" : "no")
                  << std::endl;

        window.LogMessage("Обработка начата в 13.12.2025 10:00:00", false);
        // This sample line goes through LogOrBuffer rather than straight into the log; the next
        // line begins with CR LF.
        window.LogOrBuffer("Сбой во время выполнения QueryCloseExecCommit", false);
        window.LogMessage("\r\nАвторизация optimizer прошла успешно!", false);
        Settle(300);  // the idle timer moves the buffered line into the log
        ok &= Save(&window, dir, "1-log");

        window.GetRibbon()->setCurrentIndex(0);
        window.bbAccountListClick();
        ok &= Save(&window, dir, "2-accounts");

        window.GetRibbon()->setCurrentIndex(1);
        window.bbMysiteListClick();
        ok &= Save(&window, dir, "3-mysites");
        // The grouped shot groups the list by column 2 and expands every group. ClearGrouping then
        // restores the flat list before the next page.
        window.List(ListId::MySites)->GroupByColumn(2);
        window.List(ListId::MySites)->expandAll();
        ok &= Save(&window, dir, "3b-mysites-grouped-by-queue");
        window.List(ListId::MySites)->ClearGrouping();

        window.GetRibbon()->setCurrentIndex(2);
        window.bbWebmasterListClick();
        ok &= Save(&window, dir, "4-webmaster");
        window.List(ListId::WebMaster)->expandAll();
        ok &= Save(&window, dir, "4b-webmaster-open");

        window.GetRibbon()->setCurrentIndex(3);
        window.bbSeoProjectClick();
        ok &= Save(&window, dir, "5-seo");
        window.miExpandListClick();
        ok &= Save(&window, dir, "5b-seo-expanded");

        // The URL list's pop-up menu, over the list.
        ListView* seo = window.List(ListId::SeoUrls);
        // The menu opens at point (120, 60) of the URL list's viewport, mapped to screen
        // coordinates.
        window.SeoMenu()->popup(seo->viewport()->mapToGlobal(QPoint(120, 60)));
        Settle();
        // A pop-up menu is a top-level window of its own, so grabbing the main window alone would
        // leave it out. The whole screen (window id 0) is grabbed and cut to the main window's
        // frame.
        const QPixmap screen = window.screen()->grabWindow(0);
        const QString menuShot = QDir(dir).filePath("5c-seo-menu.png");
        ok &= screen.copy(window.frameGeometry()).save(menuShot);
        std::cout << "saved " << menuShot.toStdString() << std::endl;
        // The menu is closed so it does not cover the dialogs shot next.
        window.SeoMenu()->close();

        // Each dialog is opened with show() rather than exec(), so control comes back for the
        // grab; reject() then dismisses it.
        TfmAccountEdit account(&window);
        account.SetInitial("optimizer", true, false);
        account.findChild<QLineEdit*>("ePass")->setText("secret");
        account.show();
        ok &= Save(&account, dir, "6-account-dialog");
        account.reject();

        TfmSiteEdit site(&window);
        site.SetValues("donor-one.test", 5, "192.0.2.10");
        site.show();
        ok &= Save(&site, dir, "7-site-dialog");
        site.reject();

        TfmTestSetting settings(&window);
        // The settings dialog is filled from the data module's loaded settings.
        settings.LoadFrom(dm.settings);
        settings.show();
        ok &= Save(&settings, dir, "8-test-setting-dialog");
        settings.reject();

        // The interface is detached while the window still exists; the window is destroyed when
        // this block ends.
        ui.Attach(nullptr);
    }
    dm.DataModuleDestroy();
    // Returns 0 only when every shot was saved.
    return ok ? 0 : 1;
}
