#include "ProgramWindow.h"
#include "ui/TfmTestSetting.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <filesystem>

namespace harvolen::test {

namespace {

// A hand-kept settings file: one of the eight keys is there already, with
// blanks around its "=", and a blank line ends the section.
const char* const kSystemLines = "ConnectTimeout=5000\nMaxExtLink = 7\n; a remark\n";

QSpinBox* Spin(TfmTestSetting& d, const char* name) {
    return d.findChild<QSpinBox*>(name);
}
QCheckBox* Box(TfmTestSetting& d, const char* name) {
    return d.findChild<QCheckBox*>(name);
}

// Puts other values than the defaults into every control.
void EditEverything(TfmTestSetting& d) {
    Box(d, "cbCheckExt")->setChecked(true);
    Spin(d, "seMaxNoResponce")->setValue(5);
    Spin(d, "seMaxExtLink")->setValue(9);
    Spin(d, "seMinSitePages")->setValue(4);
    Spin(d, "seMinTextSize")->setValue(1200);
    Spin(d, "seMaxDelayIndex")->setValue(-30);  // the dialog sets no bounds
    Box(d, "cbCreateTxt")->setChecked(false);
    Box(d, "cbUseMiltiThread")->setChecked(false);
}

QString SettingsText(const Settings& s) {
    return QString("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(s.CheckExtLink)
        .arg(s.MaxNoResponce.load())
        .arg(s.MaxExtLink.load())
        .arg(s.MinSitePages.load())
        .arg(s.MinTextSize.load())
        .arg(s.MaxDelayIndex.load())
        .arg(s.CreateTxt)
        .arg(s.UseMiltiThread);
}

}  // namespace

// "Настройка проверки" and "Очистить кешь" from the ribbon, on a real
// database and settings file.
class CheckSettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() { f = std::make_unique<ProgramWindow>(kSystemLines); }
    void cleanup() { f.reset(); }

    void theBoxEnablesItsTwoValuesAndCancelChangesNothing() {
        const std::string fileBefore = ReadFile(f->db.IniPath());
        const QString settingsBefore = SettingsText(f->dm.settings);
        QVERIFY(!f->dm.settings.CheckExtLink);
        QString onOpen, afterCheck;
        ModalDriver<TfmTestSetting> driver([&](TfmTestSetting& d) {
            const auto enabled = [&d] {
                QString out;
                for (const char* name : {"seMaxNoResponce", "seMaxExtLink", "seMinSitePages",
                                         "seMinTextSize", "seMaxDelayIndex"}) {
                    out += Spin(d, name)->isEnabled() ? '1' : '0';
                }
                return out;
            };
            onOpen = enabled();
            QTest::mouseClick(Box(d, "cbCheckExt"), Qt::LeftButton);
            afterCheck = enabled();
            EditEverything(d);
            d.findChild<QPushButton*>("bCancel")->click();
        });
        f->window->bbTestSettingClick();
        QCOMPARE(driver.seen, 1);
        QCOMPARE(onOpen, QString("00111"));
        QCOMPARE(afterCheck, QString("11111"));
        QCOMPARE(SettingsText(f->dm.settings), settingsBefore);
        QCOMPARE(ReadFile(f->db.IniPath()), fileBefore);
    }

    void okTakesEffectAtOnceAndWritesTheKeysInTheirOrder() {
        const std::string fileBefore = ReadFile(f->db.IniPath());
        QString shown;
        ModalDriver<TfmTestSetting> driver([&](TfmTestSetting& d) {
            shown = QString("%1 %2")
                        .arg(Spin(d, "seMinTextSize")->value())
                        .arg(Box(d, "cbCreateTxt")->isChecked());
            EditEverything(d);
            d.findChild<QPushButton*>("bOK")->click();
        });
        f->window->bbTestSettingClick();
        QCOMPARE(driver.seen, 1);
        QCOMPARE(shown, QString("1000 1"));  // loaded from the settings
        QCOMPARE(SettingsText(f->dm.settings), QString("1 5 9 4 1200 -30 0 0"));

        // The key that was there keeps its place and its blanks; the others
        // follow the section's last line in the dialog's order, then the
        // optional checks; every other line stays as it was.
        std::string expected = fileBefore;
        const std::string old = "MaxExtLink = 7\n";
        QVERIFY(expected.find(old) != std::string::npos);
        expected.replace(expected.find(old), old.size(), "MaxExtLink = 9\n");
        const std::string last = "MinDelay=0\n";
        QVERIFY(expected.find(last) != std::string::npos);
        expected.insert(expected.find(last) + last.size(),
                        "MaxNoResponce=5\nMinSitePages=4\nMinTextSize=1200\nMaxDelayIndex=-30\n"
                        "CheckExtLink=1\nCreateTxt=0\nUseMiltiThread=0\n"
                        // The optional page checks, not on the dialog, as they stand.
                        "CheckNofollow=0\nCheckMetaRobots=0\nCheckCanonical=0\n");
        QCOMPARE(QString::fromStdString(ReadFile(f->db.IniPath())),
                 QString::fromStdString(expected));

        // The next opening shows what is in force.
        QString reopened;
        ModalDriver<TfmTestSetting> again([&](TfmTestSetting& d) {
            reopened = QString("%1 %2 %3")
                           .arg(Box(d, "cbCheckExt")->isChecked())
                           .arg(Spin(d, "seMaxDelayIndex")->value())
                           .arg(Spin(d, "seMaxNoResponce")->isEnabled());
            d.findChild<QPushButton*>("bCancel")->click();
        });
        f->window->bbTestSettingClick();
        QCOMPARE(reopened, QString("1 -30 1"));
    }

    void okWithoutASettingsFileChangesTheValuesAndWritesNothing() {
        std::filesystem::remove(f->db.IniPath());
        ModalDriver<TfmTestSetting> driver([](TfmTestSetting& d) {
            EditEverything(d);
            d.findChild<QPushButton*>("bOK")->click();
        });
        f->window->bbTestSettingClick();
        QCOMPARE(driver.seen, 1);
        QCOMPARE(SettingsText(f->dm.settings), QString("1 5 9 4 1200 -30 0 0"));
        QVERIFY(!std::filesystem::exists(f->db.IniPath()));
        // Nothing to report: the values last until the program ends.
        QVERIFY(!f->window->Log()->toPlainText().contains("harvolen.ini"));
    }

    void clearingTheCacheKeepsTheSilentPagesOfTheLastWeek() {
        ExecOn(f->dm, "insert into siteindex (url, indexed) values ('donor.test', 5)");
        ExecOn(f->dm, "insert into siteindex (url, indexed) values ('other.test', 0)");
        ExecOn(f->dm, "insert into pagesnoresp (id, checkdate) values (1, current_timestamp - 8)");
        ExecOn(f->dm, "insert into pagesnoresp (id, checkdate) values (2, current_timestamp - 6)");
        ExecOn(f->dm, "insert into pagesnoresp (id, checkdate) values (3, current_timestamp)");
        BoxAnswerer boxes;
        boxes.Arm();
        f->Button("bClearCash")->click();
        QCOMPARE(boxes.texts, QStringList{"Кешь очищен!"});
        QCOMPARE(f->window->Log()->toPlainText(), QString("Кешь очищен!"));
        QCOMPARE(f->window->StatusText(0), QString("Кешь очищен!"));
        QVERIFY(QueryOn(f->dm, "select url from siteindex").empty());
        QCOMPARE(QueryOn(f->dm, "select id from pagesnoresp order by id"),
                 (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
    }

    void aFailedFirstDeleteLeavesTheSilentPagesAndIsLogged() {
        // Without SITEINDEX the first statement fails; the second then finds
        // the shared statement gone and runs nothing.
        ExecOn(f->dm, "drop table siteindex");
        ExecOn(f->dm, "insert into pagesnoresp (id, checkdate) values (1, current_timestamp - 8)");
        BoxAnswerer boxes;
        boxes.Arm();
        f->window->bClearCashClick();
        QCOMPARE(boxes.texts, QStringList{"Кешь очищен!"});
        // The helpers' lines wait in the buffer; the box's line is logged at once.
        f->window->EmptyLogBuffer();
        QCOMPARE(f->window->Log()->toPlainText().split('\n'),
                 (QStringList{"Кешь очищен!", "Сбой во время выполнения QueryCloseExecCommit",
                              "Сбой до выполнения QueryCloseExecCommit"}));
        QCOMPARE(QueryOn(f->dm, "select id from pagesnoresp"),
                 (std::vector<std::vector<std::string>>{{"1"}}));
    }

private:
    std::unique_ptr<ProgramWindow> f;
};

HARVOLEN_GUI_TEST(CheckSettingsDialogTest)

}  // namespace harvolen::test

#include "CheckSettingsDialogTest.moc"
