/*
 * Checks the main window's frame on a fresh database with no sample rows: its caption, size, page
 * order, status-bar panels, ribbon items, pop-up menus, command enabling and the stop request.
 * init builds a new WindowFixture and clears the global StopRequested flag before each test, and
 * cleanup destroys the fixture. Ribbon items are flattened into pipe-separated strings so the
 * whole ribbon can be compared in one step against an expected list. Each item's widget is checked
 * against its own record as it is flattened.
 */
#include "WindowFixture.h"
#include "linkcontrol/RunState.h"
#include "ui/ListView.h"
#include "ui/Ribbon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace harvolen::test {

namespace {

// Maps each ribbon item kind to the word used in the expected strings. An out-of-range value falls
// through the switch and returns an empty string.
QString KindName(RibbonItemKind kind) {
    switch (kind) {
        case RibbonItemKind::LargeButton:
            return "large";
        case RibbonItemKind::SmallButton:
            return "button";
        case RibbonItemKind::CheckBox:
            return "check";
        case RibbonItemKind::DropDown:
            return "drop-down";
    }
    return {};
}

// Menu items as "name:caption", a separator as "-".
QStringList MenuItems(QMenu* menu) {
    // A separator has no useful name or text, so it is written as "-". This keeps the menu's
    // grouping visible in the compared list.
    QStringList out;
    for (QAction* a : menu->actions()) {
        out << (a->isSeparator() ? QString("-") : a->objectName() + ":" + a->text());
    }
    return out;
}

}  // namespace

// The window's frame: caption, size, pages, status bar, ribbon, menus and
// the stop request.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // StopRequested is a shared flag that outlives any window, so it is cleared here. Otherwise a
    // stop set in one test would show up in the next.
    void init() {
        f = std::make_unique<WindowFixture>(false);
        StopRequested = false;
    }
    void cleanup() { f.reset(); }

    void captionSizePagesAndStatusBar() {
        TfmMain& w = *f->window;
        QCOMPARE(w.windowTitle(), QString("Harvolen"));
        QCOMPARE(w.size(), QSize(733, 477));
        QTabWidget* pages = w.Pages();
        QStringList tabs, names;
        for (int i = 0; i < pages->count(); ++i) {
            tabs << pages->tabText(i);
            names << pages->widget(i)->objectName();
        }
        QCOMPARE(tabs, (QStringList{"Аккаунты", "Мои сайты", "Веб-мастер", "SEO-проекты",
                                    "История решений", "Журнал сообщений"}));
        QCOMPARE(names,
                 (QStringList{"tsAccount", "tsMySite", "tsWebMaster", "tsSEOURL", "tsDecisions", "tsLogs"}));
        // The log page is the one shown at start-up, and it is painted with its own filled
        // background colour.
        QCOMPARE(pages->currentWidget()->objectName(), QString("tsLogs"));
        QCOMPARE(pages->currentWidget()->palette().color(QPalette::Window), QColor(240, 251, 255));
        QVERIFY(pages->currentWidget()->autoFillBackground());
        // Top to bottom: ribbon, pages, status bar.
        QVERIFY(w.GetRibbon()->geometry().bottom() < pages->geometry().top());
        QCOMPARE(w.statusBar()->objectName(), QString("sbMain"));
        QCOMPARE(w.StatusText(0), QString("Hello!"));
        QCOMPARE(w.StatusText(1), QString("0/0"));
        auto* panel0 = w.statusBar()->findChild<QLabel*>("sbPanel0");
        // The first panel has a minimum width of 150 but asks for 400, so it only shrinks when the
        // window is narrow.
        QCOMPARE(panel0->minimumWidth(), 150);
        QCOMPARE(panel0->sizeHint().width(), 400);
        // The second panel's text is replaced in place and read back unchanged, with no formatting
        // applied.
        w.SetStatusText(1, "3(0)/1(0)");
        QCOMPARE(w.StatusText(1), QString("3(0)/1(0)"));
    }

    void ribbonItemsInOrder() {
        Ribbon* r = f->window->GetRibbon();
        QStringList tabs;
        for (int i = 0; i < r->count(); ++i)
            tabs << r->tabText(i) + "/" + r->GroupCaption(i);
        QCOMPARE(tabs, (QStringList{"Аккаунты/Аккаунты Sape", "Мои сайты/Мои сайты",
                                    "Веб-мастер/Веб-мастер", "SEO-проекты/SEO-проекты"}));
        QCOMPARE(r->tabText(r->currentIndex()), QString("SEO-проекты"));

        // tab | name | kind | caption | hint | starts a group
        const QStringList expected = {
            "0|bbAccountList|large|Спискок аккаунтов|Показать спискок аккаунтов Sape|0",
            "0|bbAccountAdd|button|Добавить аккаунт|Добавить аккаунт|0",
            "0|bbAccountDel|button|Удалить аккаунт|Удалить аккаунт|0",
            "0|bbAccountEdit|button|Редактировать аккаунт|Редактировать аккаунт|0",
            "0|bGetBalance|large|Запросить баланс|Запросить баланс|0",
            "1|bbMysiteList|large|Список сайтов|Список сайтов|0",
            "1|bbMysiteAdd|button|Добавить сайт|Добавить сайт|0",
            "1|bbMysiteDel|button|Удалить сайт|Удалить сайт|0",
            "1|bbMySiteEdit|button|Редактировать сайт|Редактировать сайт|0",
            "1|bbCheckTYC|large|Проверить ТИЦ|Проверить ТИЦ|0",
            "1|bbCheckIndex|large|Проверить индексируемость|Проверить индексируемость|0",
            "1|bbLoadFromWM|button|Загрузить из WM|Загрузить из WM|0",
            "1|bbLoadFromSEO|button|Загрузить из SEO|Загрузить из SEO|0",
            "1|bbLoadFromFile|button|Загрузить из файла|Загрузить из файла|0",
            "2|bbWebmasterList|large|Список сайтов|Список сайтов|0",
            "2|bbLoadWMSites|button|Загрузить список WM-Сайтов|Загрузить список WM-Сайтов|0",
            "3|bbSeoProject|large|SEO-проекты|SEO-проекты|0",
            "3|bLoadProjectURL|button|Загрузить URL`ы|Загрузить URL`ы|0",
            "3|cbbReloadProject|check|Перезагрузить проекты|Перезагрузить проекты|0",
            "3|bbSEONewLinkCheck|large|Проверить ссылки|Проверить ссылки|1",
            "3|bbStopCheck|large|Остановить проверку|Остановить проверку|0",
            "3|cbLinkType|drop-down|Проверить ссылки|Проверить ссылки|0",
            "3|cbSearcher|drop-down|Поисковик|Поисковик|0",
            "3|chReloadNewLink|check|Перезапросить ссылки|Перезапросить ссылки|0",
            "3|bbSEOPrice|large|Подтвердить цены|Подтвердить цены|1",
            "3|bbTestSetting|large|Настройка проверки|Настройка проверки|0",
            "3|bClearCash|large|Очистить кешь|Очистить кешь индексированности страниц|0",
        };
        QStringList actual;
        for (const RibbonItem& i : r->Items()) {
            // The first arg fills %1 with the tab number. The four-string arg then fills %2 to %5
            // in order, and the last arg fills %6 with 1 or 0 for beginGroup.
            actual << QString("%1|%2|%3|%4|%5|%6")
                          .arg(i.tab)
                          .arg(i.name, KindName(i.kind), i.caption, i.hint)
                          .arg(i.beginGroup ? 1 : 0);
            // Each widget must carry the item's name and hint, so lookups by name and tooltips
            // agree with the item list.
            QCOMPARE(i.widget->objectName(), i.name);
            QCOMPARE(i.widget->toolTip(), i.hint);
            if (auto* b = qobject_cast<QToolButton*>(i.widget)) {
                // Newlines are turned into spaces because the button text may wrap over two lines,
                // while the caption is held on one line.
                QCOMPARE(b->text().replace('\n', ' '), i.caption);
                QVERIFY2(!b->icon().isNull(), qPrintable(i.name));
                // Large buttons put their text under the icon. Every other button kind puts it
                // beside the icon.
                QCOMPARE(b->toolButtonStyle(), i.kind == RibbonItemKind::LargeButton
                                                   ? Qt::ToolButtonTextUnderIcon
                                                   : Qt::ToolButtonTextBesideIcon);
            } else if (auto* c = qobject_cast<QCheckBox*>(i.widget)) {
                QCOMPARE(c->text(), i.caption);
            }
        }
        QCOMPARE(actual, expected);

        // The link-type drop-down has three fixed entries and starts on the middle one.
        QComboBox* linkType = r->DropDown("cbLinkType");
        QCOMPARE(linkType->currentText(), QString("Новые"));
        QCOMPARE(linkType->count(), 3);
        QCOMPARE(linkType->itemText(0) + "," + linkType->itemText(1) + "," + linkType->itemText(2),
                 QString("Все,Новые,Старые"));
        QComboBox* searcher = r->DropDown("cbSearcher");
        QCOMPARE(searcher->currentText(), QString("YandexXML"));
        QCOMPARE(searcher->itemText(1) + "," + searcher->itemText(2), QString("LiveJournal,Qip"));
        QVERIFY(searcher->isEditable());
        // The searcher is editable, so typed text becomes the current text without being added to
        // the list. The count therefore stays at 3.
        searcher->setCurrentText("Другой");  // typed text is taken as it is
        QCOMPARE(searcher->currentText(), QString("Другой"));
        QCOMPARE(searcher->count(), 3);
        // The two check boxes start in opposite states: project reloading is off and link
        // re-requesting is on.
        QVERIFY(!r->CheckBox("cbbReloadProject")->isChecked());
        QVERIFY(r->CheckBox("chReloadNewLink")->isChecked());
    }

    void popUpMenus() {
        QCOMPARE(MenuItems(f->window->AccountMenu()),
                 (QStringList{"miSEO:Работать как SEO", "miSEOnot:НЕ Работать как SEO", "-",
                              "miWM:Работать как WM", "miWMnot:НЕ Работать как WM"}));
        QCOMPARE(MenuItems(f->window->SeoMenu()),
                 (QStringList{"miCheckOFF:Отключить проверку", "miCheckOn:Включить проверку",
                              "miCheckInvert:Инвертировать состояние проверки", "-",
                              "miExpandList:Раскрыть список", "miUnExpandList:Свернуть список"}));
        // Only the accounts list and the SEO URL list use custom context menus. The own-sites list
        // keeps the default policy.
        QCOMPARE(f->window->List(ListId::Accounts)->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(f->window->List(ListId::SeoUrls)->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(f->window->List(ListId::MySites)->contextMenuPolicy(), Qt::DefaultContextMenu);

        // The expand item of the menu drives the list.
        for (QAction* a : f->window->SeoMenu()->actions()) {
            if (a->objectName() == "miExpandList")
                a->trigger();
        }
        QVERIFY(f->window->List(ListId::SeoUrls)->AlwaysExpanded());
    }

    void commandsAreEnabledAndDisabled() {
        TfmMain& w = *f->window;
        // Disabling one command greys only its own button; a neighbouring button on the same tab
        // stays enabled.
        w.SetCommandEnabled(CommandId::GetBalance, false);
        QVERIFY(!w.GetRibbon()->Button("bGetBalance")->isEnabled());
        QVERIFY(w.GetRibbon()->Button("bbAccountList")->isEnabled());
        w.SetCommandEnabled(CommandId::GetBalance, true);
        QVERIFY(w.GetRibbon()->Button("bGetBalance")->isEnabled());
        // The AccountRoles command covers the whole account menu, so every item but the separators
        // must be disabled.
        w.SetCommandEnabled(CommandId::AccountRoles, false);
        for (QAction* a : w.AccountMenu()->actions()) {
            if (!a->isSeparator())
                QVERIFY(!a->isEnabled());
        }
    }

    void stopButtonAndShortcutSetTheStopRequest() {
        TfmMain& w = *f->window;
        QVERIFY(!StopRequested);
        // A plain click on the stop button must set the shared flag.
        w.GetRibbon()->Button("bbStopCheck")->click();
        QVERIFY(StopRequested);

        StopRequested = false;
        // No system-wide hotkey on this platform; the window's shortcut stays.
        QVERIFY(!w.HotkeyRegistered());
        // The window is activated and the test waits until it is active, because a window shortcut
        // only fires in the active window.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The key goes to the accounts list, a child widget, so the shortcut must work wherever
        // focus sits in the window.
        QTest::keyClick(w.List(ListId::Accounts), Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(StopRequested);

        // Nothing else stops: an escape alone does not.
        StopRequested = false;
        // The same key without Shift must leave the flag clear.
        QTest::keyClick(w.List(ListId::Accounts), Qt::Key_Escape);
        QVERIFY(!StopRequested);
    }

private:
    std::unique_ptr<WindowFixture> f;
};

HARVOLEN_GUI_TEST(WindowTest)

}  // namespace harvolen::test

#include "WindowTest.moc"
