/*
 * Checks the account, site and link-check settings dialogs: their titles, fixed sizes, captions,
 * layout order and ranges, and how each accepts, refuses or cancels. Dialogs are built directly,
 * and their controls are found by object name through Child. Message boxes are answered by
 * BoxAnswerer. One slot opens the account dialog through the main window, with a timer that drives
 * it once it is modal. The settings dialog is also round-tripped through Settings with LoadFrom
 * and StoreTo.
 */
#include "WindowFixture.h"
#include "ui/TfmAccountEdit.h"
#include "ui/TfmSiteEdit.h"
#include "ui/TfmTestSetting.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <climits>

namespace harvolen::test {

namespace {

// Finds a named descendant of type T; when none exists it warns with the name and returns null, so
// a renamed control shows in the log.
template <typename T>
T* Child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    if (!w)
        qWarning("no %s", name);
    return w;
}

// Texts of all QLabel descendants, in findChildren order.
QStringList LabelTexts(QWidget* parent) {
    QStringList out;
    for (QLabel* l : parent->findChildren<QLabel*>())
        out << l->text();
    return out;
}

}  // namespace

// The three dialogs: their controls, sizes, buttons and rules.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void accountDialogControls() {
        TfmAccountEdit d;
        QCOMPARE(d.windowTitle(), QString("Введите учетные данные"));
        QCOMPARE(d.size(), QSize(226, 195));
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(LabelTexts(&d), (QStringList{"Имя", "Пароль"}));
        // Shown so the layout has positioned the controls before their y values are compared.
        d.show();
        auto* pass = Child<QLineEdit>(&d, "ePass");
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
        QCOMPARE(Child<QCheckBox>(&d, "cbSEO")->text(), QString("Работает как SEO"));
        QCOMPARE(Child<QCheckBox>(&d, "cbWM")->text(), QString("Работает как WEB-мастер"));
        QVERIFY(!Child<QCheckBox>(&d, "cbSEO")->isChecked());
        QVERIFY(!Child<QCheckBox>(&d, "cbWM")->isChecked());
        QCOMPARE(Child<QPushButton>(&d, "bOk")->text(), QString("Ok"));
        QCOMPARE(Child<QPushButton>(&d, "bCancel")->text(), QString("Отмена"));
        // Top to bottom.
        QVERIFY(Child<QLineEdit>(&d, "eName")->y() < pass->y());
        QVERIFY(pass->y() < Child<QCheckBox>(&d, "cbSEO")->y());
        QVERIFY(Child<QCheckBox>(&d, "cbSEO")->y() < Child<QCheckBox>(&d, "cbWM")->y());

        // The eye shows the password only while it is toggled on.
        auto* show = Child<QAction>(pass, "acShowPass");
        show->toggle();
        QCOMPARE(pass->echoMode(), QLineEdit::Normal);
        show->toggle();
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
    }

    // The refusal rows check that names and passwords made only of blanks count as missing; the
    // accepted rows give a digest that the test compares literally.
    void accountDialogOk_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("digest");  // empty: refused with the message
        QTest::newRow("empty name") << ""
                                    << "pw"
                                    << "";
        QTest::newRow("blank name") << "   "
                                    << "pw"
                                    << "";
        QTest::newRow("blank password") << "name"
                                        << "  \t "
                                        << "";
        QTest::newRow("empty both") << ""
                                    << ""
                                    << "";
        // Blanks lead to refusal only when nothing else is typed; here they are kept and hashed as
        // typed.
        QTest::newRow("blanks kept in the digest") << " name "
                                                   << "pw "
                                                   << "FA9531516C03347756D30EB42F4B5D9C";
        // Cyrillic input; the row name says the digest is taken over windows-1251 bytes.
        QTest::newRow("windows-1251 bytes") << "имя"
                                            << "пароль"
                                            << "749789E4982B0C563F6729AAC100A614";
    }

    // On refusal the dialog stays open after one box, with no digest and the password untouched;
    // on success it closes as accepted, exposes the digest and the name as typed, and clears the
    // password field.
    void accountDialogOk() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, digest);
        TfmAccountEdit d;
        d.show();
        Child<QLineEdit>(&d, "eName")->setText(name);
        Child<QLineEdit>(&d, "ePass")->setText(password);
        BoxAnswerer boxes;
        // Armed before the click because the refusal box is modal and would otherwise block it.
        boxes.Arm();
        Child<QPushButton>(&d, "bOk")->click();
        if (digest.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList{"Имя или пароль не введены!"});
            QVERIFY(d.isVisible());
            QVERIFY(d.Digest().empty());
            QCOMPARE(Child<QLineEdit>(&d, "ePass")->text(), password);
        } else {
            QVERIFY(boxes.texts.isEmpty());
            QVERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(QString::fromStdString(d.Digest()), digest);
            QCOMPARE(QString::fromStdString(d.Name()), name);  // as typed
            QVERIFY(Child<QLineEdit>(&d, "ePass")->text().isEmpty());
        }
    }

    // Cancel also clears the typed password and leaves no digest.
    void accountDialogCancelGivesNoDigest() {
        TfmAccountEdit d;
        d.show();
        Child<QLineEdit>(&d, "eName")->setText("name");
        Child<QLineEdit>(&d, "ePass")->setText("secret");
        Child<QPushButton>(&d, "bCancel")->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.Digest().empty());
        QVERIFY(Child<QLineEdit>(&d, "ePass")->text().isEmpty());
    }

    // EditAccount runs the dialog modally, so the answer is scheduled first: a zero-delay timer
    // fires inside the modal loop, checks the prefill against the values passed in, types a
    // password, ticks WM and clicks Ok or Cancel.
    void windowEditAccountOpensTheDialog() {
        WindowFixture f(false);
        const auto answer = [](const char* password, bool ok) {
            QTimer::singleShot(0, [password, ok] {
                auto* d = qobject_cast<TfmAccountEdit*>(QApplication::activeModalWidget());
                QVERIFY(d);
                QCOMPARE(Child<QLineEdit>(d, "eName")->text(), QString("optimizer"));
                QVERIFY(Child<QLineEdit>(d, "ePass")->text().isEmpty());
                QVERIFY(Child<QCheckBox>(d, "cbSEO")->isChecked());
                QVERIFY(!Child<QCheckBox>(d, "cbWM")->isChecked());
                Child<QLineEdit>(d, "ePass")->setText(password);
                Child<QCheckBox>(d, "cbWM")->setChecked(true);
                Child<QPushButton>(d, ok ? "bOk" : "bCancel")->click();
            });
        };
        answer("secret", true);
        // The prefill is name optimizer, no digest, SEO on and WM off; the result carries the
        // digest of the typed password and both roles.
        const auto input = f.window->EditAccount({"optimizer", {}, true, false});
        QVERIFY(input);
        QCOMPARE(input->name, std::string("optimizer"));
        QCOMPARE(input->digest, std::string("5EBE2294ECD0E0F08EAB7690D2A6EE69"));
        QVERIFY(input->seo && input->wm);

        answer("secret", false);
        // Cancel gives an empty result.
        QVERIFY(!f.window->EditAccount({"optimizer", {}, true, false}));
    }

    void siteDialog() {
        TfmSiteEdit d;
        QCOMPARE(d.windowTitle(), QString("Редактор сайтов"));
        QCOMPARE(d.size(), QSize(221, 176));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QCOMPARE(LabelTexts(&d), (QStringList{"URL", "IP", "Очередь"}));
        d.show();
        auto* order = Child<QSpinBox>(&d, "seOrder");
        QCOMPARE(order->minimum(), 0);
        QCOMPARE(order->maximum(), 100);
        auto* url = Child<QLineEdit>(&d, "eURL");
        auto* ip = Child<QLineEdit>(&d, "eIP");
        QVERIFY(url->y() < ip->y());
        QVERIFY(ip->x() < order->x());
        QCOMPARE(ip->y(), order->y());
        // SetValues takes url, wave and ip in that order.
        d.SetValues("donor.test", 5, "192.0.2.1");
        QCOMPARE(d.Url(), std::string("donor.test"));
        QCOMPARE(d.Wave(), 5);
        QCOMPARE(d.Ip(), std::string("192.0.2.1"));
        // 999 is clamped to the spin box maximum of 100.
        d.SetValues("x", 999, "");
        QCOMPARE(d.Wave(), 100);  // the dialog's range

        // Shown again before each button, since a click closes the dialog.
        d.show();
        Child<QPushButton>(&d, "bOk")->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        d.show();
        Child<QPushButton>(&d, "bCancel")->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void testSettingDialogControls() {
        TfmTestSetting d;
        QCOMPARE(d.windowTitle(), QString("Настройки проверки ссылок"));
        QCOMPARE(d.size(), QSize(273, 410));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        const std::pair<const char*, const char*> checks[] = {
            {"cbCheckExt", "Проверять внешние ссылки"},
            {"cbCreateTxt", "Создавать файлы с проверенными ссылками"},
            {"cbUseMiltiThread", "Использывать многопоточную проверку"},
        };
        for (const auto& [name, text] : checks) {
            QCOMPARE(Child<QCheckBox>(&d, name)->text(), QString(text));
        }
        const std::pair<const char*, const char*> spins[] = {
            {"seMaxNoResponce",
             "Максимум дней, после которых не отвечающая страница будет отвергнута"},
            {"seMaxExtLink", "Максимальное кол-во внешних ссылок на странице"},
            {"seMinSitePages", "Минимальное число поиндексированных страниц "},
            {"seMinTextSize", "Мин. размер текста без тегов, байт"},
            {"seMaxDelayIndex", "Макс. задержка индексации, дней"},
        };
        d.show();
        // Each spin box must sit lower than the one before it, starting below the first check box.
        int previousY = Child<QCheckBox>(&d, "cbCheckExt")->y();
        for (const auto& [name, text] : spins) {
            auto* spin = Child<QSpinBox>(&d, name);
            QVERIFY(spin->y() > previousY);
            previousY = spin->y();
            QCOMPARE(spin->minimum(), INT_MIN);  // no bounds
            QCOMPARE(spin->maximum(), INT_MAX);
            QLabel* label = nullptr;
            // A spin box's caption is the label whose buddy it is; if several match, the last one
            // wins.
            for (QLabel* l : d.findChildren<QLabel*>()) {
                if (l->buddy() == spin)
                    label = l;
            }
            QVERIFY(label);
            QCOMPARE(label->text(), QString(text));
            QVERIFY(label->wordWrap());
            QVERIFY(label->x() < spin->x());
        }
        auto* clear = Child<QPushButton>(&d, "bClearCash");
        QCOMPARE(clear->text(), QString("Очистить кешь проверки"));
        // The cache button starts out disabled.
        QVERIFY(!clear->isEnabled());
        auto* ok = Child<QPushButton>(&d, "bOK");
        QCOMPARE(ok->text(), QString("OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(Child<QPushButton>(&d, "bCancel")->text(), QString("Отмена"));

        // Enter accepts, Escape cancels.
        d.show();
        // Return triggers the default OK button.
        QTest::keyClick(&d, Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // The first two spin boxes follow cbCheckExt, while the other three stay enabled. With
    // external checks off the pattern is 00111, and a click turns it to 11111. LoadFrom applies
    // the same rule.
    void testSettingEnablingRuleAndValues() {
        Settings s;
        s.CheckExtLink = false;
        s.MaxNoResponce = 4;
        s.MaxExtLink = 8;
        s.MinSitePages = 3;
        s.MinTextSize = 900;
        s.MaxDelayIndex = 61;
        s.CreateTxt = false;
        s.UseMiltiThread = true;
        TfmTestSetting d;
        d.LoadFrom(s);
        auto* check = Child<QCheckBox>(&d, "cbCheckExt");
        // One character per spin box in the order listed, 1 for enabled.
        const auto enabledStates = [&d] {
            QString out;
            for (const char* name : {"seMaxNoResponce", "seMaxExtLink", "seMinSitePages",
                                     "seMinTextSize", "seMaxDelayIndex"}) {
                out += Child<QSpinBox>(&d, name)->isEnabled() ? '1' : '0';
            }
            return out;
        };
        QCOMPARE(enabledStates(), QString("00111"));
        check->click();
        QCOMPARE(enabledStates(), QString("11111"));
        check->click();
        QCOMPARE(enabledStates(), QString("00111"));
        s.CheckExtLink = true;
        d.LoadFrom(s);
        QCOMPARE(enabledStates(), QString("11111"));
        QCOMPARE(Child<QSpinBox>(&d, "seMinTextSize")->value(), 900);
        QVERIFY(!Child<QCheckBox>(&d, "cbCreateTxt")->isChecked());

        // The spin box is unbounded, so -5 is kept; StoreTo then copies every control back into a
        // fresh Settings.
        Child<QSpinBox>(&d, "seMaxExtLink")->setValue(-5);  // no bounds
        Child<QCheckBox>(&d, "cbUseMiltiThread")->setChecked(false);
        Settings out;
        d.StoreTo(out);
        // Values left untouched since LoadFrom come back unchanged.
        QVERIFY(out.CheckExtLink);
        QCOMPARE(out.MaxNoResponce.load(), 4);
        QCOMPARE(out.MaxExtLink.load(), -5);
        QCOMPARE(out.MinSitePages.load(), 3);
        QCOMPARE(out.MinTextSize.load(), 900);
        QCOMPARE(out.MaxDelayIndex.load(), 61);
        QVERIFY(!out.CreateTxt);
        QVERIFY(!out.UseMiltiThread);
    }
};

HARVOLEN_GUI_TEST(DialogsTest)

}  // namespace harvolen::test

#include "DialogsTest.moc"
