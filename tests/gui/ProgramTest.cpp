/*
 * Runs the whole program through RunHarvolen with a settings path and checks how it starts and
 * ends. A failed start-up must show exactly one message box, return 1 and never create a TfmMain
 * window. A normal start must open the window on the log page and return 0 once it is closed. Qt's
 * own button texts must be Russian only while the program runs. RunHarvolen does not return while
 * the window is open, so each running test queues a single-shot timer beforehand that fires inside
 * the program's event loop, looks at the window and closes it.
 */
#include "GuiTestMain.h"
#include "app/Tdm.h"
#include "ui/HarvolenProgram.h"
#include "ui/TfmMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace harvolen::test {

// The start-up and shutdown of the program harvolen.
class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void failedStartUpShowsItsMessageAndEndsWithOne_data() {
        QTest::addColumn<bool>("settingsFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("no settings file")
            << false
            << "Инициализационный файл отсутсвует! Обратитесь в службу технической поддержки.";
        // This row writes a settings file whose DBServer names a database file that is never
        // created, so the expected message only has to contain that file name.
        QTest::newRow("no database") << true << "missing.fdb";
    }

    void failedStartUpShowsItsMessageAndEndsWithOne() {
        QFETCH(bool, settingsFile);
        QFETCH(QString, message);
        TempDir dir;
        // Without a settings file, the path given to RunHarvolen names a file that never exists in
        // the temporary folder.
        if (settingsFile) {
            WriteFile(dir.File("harvolen.ini"), "[DB]\nDBServer=" + dir.File("missing.fdb") + "\n");
        }
        BoxAnswerer boxes;
        // The answerer is armed before the run because the message box opens and blocks inside
        // RunHarvolen.
        boxes.Arm();
        QCOMPARE(RunHarvolen(dir.File("harvolen.ini")), 1);
        QCOMPARE(boxes.texts.size(), 1);
        // On failure, the actual box text is printed instead of a bare false.
        QVERIFY2(boxes.texts[0].contains(message), qPrintable(boxes.texts[0]));
        // The window never opened.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QVERIFY(!qobject_cast<TfmMain*>(w));
        }
    }

    void runsTheWindowUntilItIsClosed() {
        TestDatabase db;
        bool sawWindow = false;
        // The timer is queued before RunHarvolen starts its event loop, so it fires 200 ms into
        // the program's run; closing the window there is what lets RunHarvolen return 0.
        QTimer::singleShot(200, [&sawWindow] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<TfmMain*>(w); window && window->isVisible()) {
                    // Only the page shown at start counts: the log page, tsLogs.
                    sawWindow = window->Pages()->currentWidget()->objectName() == "tsLogs";
                    window->close();
                }
            }
        });
        QCOMPARE(RunHarvolen(db.IniPath()), 0);
        QVERIFY(sawWindow);
    }

    void qtsOwnTextsAreRussianWhileTheProgramRuns() {
        // The test program itself installs no translation.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString("&Yes"));
        TestDatabase db;
        QString yes;
        // The answerer is given QMessageBox::No and armed only inside the timer callback, right
        // before AskYesNo, so it catches just that one question.
        BoxAnswerer boxes(QMessageBox::No);
        QTimer::singleShot(200, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<TfmMain*>(w); window && window->isVisible()) {
                    // This is read while the program's loop is running, after the program has
                    // installed its translation.
                    yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
                    boxes.Arm();
                    window->AskYesNo("Удалить?");
                    window->close();
                }
            }
        });
        QCOMPARE(RunHarvolen(db.IniPath()), 0);
        QCOMPARE(yes, QString("&Да"));
        QCOMPARE(boxes.buttons.size(), 1);
        QStringList captions = boxes.buttons[0];
        // The button order in a message box depends on the platform, so the captions are sorted
        // before they are compared.
        captions.sort();
        QCOMPARE(captions, (QStringList{"&Да", "&Нет"}));
    }
};

HARVOLEN_GUI_TEST(ProgramTest)

}  // namespace harvolen::test

#include "ProgramTest.moc"
