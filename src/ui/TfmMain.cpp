/*
 * Builds the main window and acts as the commands' UserInterface. The constructor lays out the
 * ribbon, a tab page for each of the four lists, the decisions history, the message log, the
 * status bar and the pop-up menus. It then wires ribbon buttons and menu items to slots that hand
 * the work to command functions with the data module. A list reloads whenever its page becomes
 * current, and the focused row of a list view moves its dataset's current row. Immediate log lines
 * reach the log and a message box at once; other lines wait in a shared buffer that a 100 ms timer
 * empties only while no command is pumping events. The stop flag is set by the stop button, by
 * Shift+Esc, by the hotkey and by closing the window.
 */
#include "ui/TfmMain.h"

#include "app/MainDatasets.h"
#include "app/Tdm.h"
#include "exchange/HttpTransport.h"
#include "linkcontrol/LinkCheckRun.h"
#include "linkcontrol/PriceConfirm.h"
#include "linkcontrol/ProjectImport.h"
#include "linkcontrol/RunState.h"
#include "sites/WebmasterImport.h"
#include "ui/DecisionsPage.h"
#include "ui/ListView.h"
#include "ui/MessageBoxes.h"
#include "ui/Ribbon.h"
#include "ui/TfmAccountEdit.h"
#include "ui/UiFont.h"
#include "ui/platform/GlobalHotkey.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <iostream>

namespace harvolen {

namespace {

// A status-bar panel that asks for a width of its own.
class StatusPanel : public QLabel {
public:
    // The width is kept only so that sizeHint can report it; the label itself gets no fixed size.
    StatusPanel(const QString& text, int width, QWidget* parent)
        : QLabel(text, parent), width_(width) {}
    // Reports the requested width with the label's own height, so the status bar lays the panel
    // out at that width.
    QSize sizeHint() const override { return {width_, QLabel::sizeHint().height()}; }

private:
    int width_;
};

// Applied to the tab widget's palette and then to every page's palette, so that all pages share
// one background.
const QColor kPageAreaColour(240, 251, 255);

// The ribbon item that a command enables or disables.
const char* ItemOf(CommandId command) {
    // The names returned here match the button names that ConnectRibbon connects. AccountRoles has
    // no ribbon item: its switches are menu actions, so it falls back to commandActions_ in
    // SetCommandEnabled, and CommandEnabled returns true for it.
    switch (command) {
        case CommandId::AccountList:
            return "bbAccountList";
        case CommandId::AccountAdd:
            return "bbAccountAdd";
        case CommandId::AccountDel:
            return "bbAccountDel";
        case CommandId::AccountEdit:
            return "bbAccountEdit";
        case CommandId::GetBalance:
            return "bGetBalance";
        case CommandId::MysiteList:
            return "bbMysiteList";
        case CommandId::MysiteAdd:
            return "bbMysiteAdd";
        case CommandId::MysiteDel:
            return "bbMysiteDel";
        case CommandId::MySiteEdit:
            return "bbMySiteEdit";
        case CommandId::CheckTYC:
            return "bbCheckTYC";
        case CommandId::CheckIndex:
            return "bbCheckIndex";
        case CommandId::LoadFromWM:
            return "bbLoadFromWM";
        case CommandId::LoadFromSEO:
            return "bbLoadFromSEO";
        case CommandId::LoadFromFile:
            return "bbLoadFromFile";
        case CommandId::WebmasterList:
            return "bbWebmasterList";
        case CommandId::LoadWMSites:
            return "bbLoadWMSites";
        case CommandId::SeoProject:
            return "bbSeoProject";
        case CommandId::LoadProjectURL:
            return "bLoadProjectURL";
        case CommandId::SEONewLinkCheck:
            return "bbSEONewLinkCheck";
        case CommandId::StopCheck:
            return "bbStopCheck";
        case CommandId::SEOPrice:
            return "bbSEOPrice";
        case CommandId::TestSetting:
            return "bbTestSetting";
        case CommandId::ClearCash:
            return "bClearCash";
        case CommandId::AccountRoles:
            break;
    }
    // Reached only for AccountRoles, or for a value the switch does not list.
    return nullptr;
}

// CRLF is replaced before lone CRs, so "a\r\nb\rc" becomes "a\nb\nc". In the other order "a\r\nb"
// would become "a\n\nb", with an empty line.
QString NormalisedLineBreaks(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

}  // namespace

// The order of steps matters: the list pages must fill views_ and models_ before BuildMenus calls
// views_.at, which throws for a missing key.
TfmMain::TfmMain(Tdm& dm, MainDatasets& datasets, QWidget* parent)
    : QMainWindow(parent), dm_(dm), datasets_(datasets) {
    setObjectName("TfmMain");
    setWindowTitle(QStringLiteral("Harvolen"));
    setFont(UiFont());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ribbon_ = new Ribbon(central);
    layout->addWidget(ribbon_);

    pcMain = new QTabWidget(central);
    pcMain->setObjectName("pcMain");
    pcMain->setAutoFillBackground(true);
    QPalette pagePalette = pcMain->palette();
    pagePalette.setColor(QPalette::Window, kPageAreaColour);
    pcMain->setPalette(pagePalette);
    // Each call also registers the page's model and view under its ListId. FocusedUrlId,
    // ReloadList and the menus all look them up there.
    tsAccount = MakeListPage(ListId::Accounts, "tsAccount");
    tsMySite = MakeListPage(ListId::MySites, "tsMySite");
    tsWebMaster = MakeListPage(ListId::WebMaster, "tsWebMaster");
    tsSEOURL = MakeListPage(ListId::SeoUrls, "tsSEOURL");
    tsLogs = new QWidget(pcMain);
    tsLogs->setObjectName("tsLogs");
    auto* logLayout = new QVBoxLayout(tsLogs);
    logLayout->setContentsMargins(0, 0, 0, 0);
    mLog = new QPlainTextEdit(tsLogs);
    mLog->setObjectName("mLog");
    mLog->setReadOnly(true);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(mLog);
    pcMain->addTab(tsAccount, QStringLiteral("Аккаунты"));
    pcMain->addTab(tsMySite, QStringLiteral("Мои сайты"));
    pcMain->addTab(tsWebMaster, QStringLiteral("Веб-мастер"));
    pcMain->addTab(tsSEOURL, QStringLiteral("SEO-проекты"));
    // The history reloads itself when shown and carries its own pop-up menu.
    auto* tsDecisions = new DecisionsPage(dm_, pcMain);
    tsDecisions->setObjectName("tsDecisions");
    pcMain->addTab(tsDecisions, QStringLiteral("История решений"));
    pcMain->addTab(tsLogs, QStringLiteral("Журнал сообщений"));
    for (QWidget* page :
         {tsAccount, tsMySite, tsWebMaster, tsSEOURL, static_cast<QWidget*>(tsDecisions), tsLogs}) {
        page->setAutoFillBackground(true);
        page->setPalette(pagePalette);
    }
    // The log page is made current before PageChanged is connected, so building the tabs triggers
    // no list reload.
    pcMain->setCurrentWidget(tsLogs);
    layout->addWidget(pcMain, 1);
    setCentralWidget(central);

    BuildStatusBar();
    BuildMenus();
    ConnectRibbon();
    // Connected only now, so only tab changes made by the user or the commands reload a list.
    connect(pcMain, &QTabWidget::currentChanged, this, &TfmMain::PageChanged);

    // The stop hotkey, system-wide where the platform offers it; the
    // application-wide shortcut covers the window itself everywhere.
    hotkey_ = GlobalHotkey::Create([this] {
        // Queued, so the handler runs later from the event loop and not inside the hotkey's own
        // callback.
        QMetaObject::invokeMethod(this, &TfmMain::StopHotkeyPressed, Qt::QueuedConnection);
    });
    hotkey_->Register();
    auto* stopShortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Escape), this);
    stopShortcut->setContext(Qt::ApplicationShortcut);
    // Shift+Esc leads to the same stop path as the ribbon's stop button.
    connect(stopShortcut, &QShortcut::activated, this, &TfmMain::bbStopCheckClick);

    // From now on code outside the window logs through LogOrBuffer. The sink
    // keeps the buffer alive on its own, so a late line from a worker thread
    // never reaches a destroyed window.
    logBuffer_ = std::make_shared<LogBuffer>();
    // The sink copies the shared pointer, so it works on the buffer even after the window is gone.
    // The QPointer becomes null once the window is destroyed, and immediate lines then go to
    // standard error instead.
    dm_.logSink = [buffer = logBuffer_, window = QPointer<TfmMain>(this)](const std::string& text,
                                                                          bool immediate) {
        if (!immediate) {
            buffer->Append(text);
        } else if (window) {
            window->LogMessage(text, true);
        } else {
            std::cerr << text << std::endl;
        }
    };

    // The timer empties the buffer every 100 ms, but IdleEmptyLogBuffer skips each tick on which a
    // command is running or a modal loop is open.
    logTimer_ = new QTimer(this);
    logTimer_->setInterval(100);
    connect(logTimer_, &QTimer::timeout, this, &TfmMain::IdleEmptyLogBuffer);
    logTimer_->start();

    // Blocking network calls of the commands keep the window served.
    if (dm_.http) {
        // While the pump is installed, each blocking HTTP call runs ProcessEvents. That raises
        // pumpDepth_ and keeps the buffered lines waiting.
        dm_.http->SetMessagePump([this] { ProcessEvents(); });
    }

    // Centres the 733x477 window in the primary screen's available area. For an area of 1920x1040
    // at the origin, the centre is (959,519), and the window's top-left lands at (593,281).
    resize(733, 477);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(733 / 2, 477 / 2));
    }
}

// Removes the pump first, so the transport can no longer call ProcessEvents on a window that is
// being destroyed.
TfmMain::~TfmMain() {
    if (dm_.http) {
        dm_.http->SetMessagePump({});
    }
    hotkey_->Unregister();
}

// Builds one list page: a model with the list's layout, owned by the window, and a view inside the
// page.
QWidget* TfmMain::MakeListPage(ListId list, const char* pageName) {
    auto* page = new QWidget(pcMain);
    page->setObjectName(pageName);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* model = new GroupedListModel(LayoutOf(list), this);
    auto* view = new ListView(model, page);
    pageLayout->addWidget(view);
    models_[list] = model;
    views_[list] = view;

    // The dataset's current row follows the focused row, so that commands
    // act on the row the user sees focused.
    const DatasetId dataset = MainDatasets::DatasetOf(list);
    // The guard ignores a row of -1 and any row past the dataset's record count. In those cases
    // the dataset stays on its previous row.
    connect(view, &ListView::currentSourceRowChanged, this, [this, dataset](int row) {
        Dataset* ds = datasets_.Get(dataset);
        if (ds && ds->IsOpen() && row >= 0 && static_cast<size_t>(row) < ds->RecordCount()) {
            ds->MoveTo(static_cast<size_t>(row));
        }
    });
    // Only the accounts and own-sites lists open their edit command on a double click; the other
    // two lists have none.
    switch (list) {
        case ListId::Accounts:
            view->setObjectName("gAccount");
            connect(view, &ListView::dataRowDoubleClicked, this, &TfmMain::bbAccountEditClick);
            break;
        case ListId::MySites:
            view->setObjectName("gMySite");
            connect(view, &ListView::dataRowDoubleClicked, this, &TfmMain::bbMySiteEditClick);
            break;
        case ListId::WebMaster:
            view->setObjectName("gWebMaster");
            break;
        case ListId::SeoUrls:
            view->setObjectName("gSEOUrl");
            break;
    }
    return page;
}

// Panel 0 shows the latest log line (it starts at 400 px and may shrink to 150). Panel 1 is a
// counter, shown at first as "0/0".
void TfmMain::BuildStatusBar() {
    QStatusBar* sbMain = statusBar();
    sbMain->setObjectName("sbMain");
    sbMain->setSizeGripEnabled(false);
    sbPanel0 = new StatusPanel(QStringLiteral("Hello!"), 400, sbMain);
    sbPanel0->setObjectName("sbPanel0");
    sbPanel0->setMinimumWidth(150);
    sbPanel0->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sbPanel1 = new StatusPanel(QStringLiteral("0/0"), 150, sbMain);
    sbPanel1->setObjectName("sbPanel1");
    sbMain->addWidget(sbPanel0, 0);
    // Stretch 1 gives any extra width of the bar to panel 1.
    sbMain->addWidget(sbPanel1, 1);
}

// The add helper creates an action, names it and connects it to a member slot. It returns the
// action so that a caller can keep it.
void TfmMain::BuildMenus() {
    const auto add = [this](QMenu* menu, const char* name, const QString& caption,
                            void (TfmMain::*slot)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    pmAccount = new QMenu(this);
    pmAccount->setObjectName("pmAccount");
    QList<QAction*> roles;
    roles << add(pmAccount, "miSEO", QStringLiteral("Работать как SEO"), &TfmMain::miSEOClick);
    roles << add(pmAccount, "miSEOnot", QStringLiteral("НЕ Работать как SEO"),
                 &TfmMain::miSEOnotClick);
    pmAccount->addSeparator();
    roles << add(pmAccount, "miWM", QStringLiteral("Работать как WM"), &TfmMain::miWMClick);
    roles << add(pmAccount, "miWMnot", QStringLiteral("НЕ Работать как WM"),
                 &TfmMain::miWMnotClick);
    // All four role switches are stored under AccountRoles, so a single SetCommandEnabled call
    // turns all of them on or off together.
    commandActions_[CommandId::AccountRoles] = roles;

    pmSEO = new QMenu(this);
    pmSEO->setObjectName("pmSEO");
    QAction* checkOff =
        add(pmSEO, "miCheckOFF", QStringLiteral("Отключить проверку"), &TfmMain::miCheckOFFClick);
    QAction* checkOn =
        add(pmSEO, "miCheckOn", QStringLiteral("Включить проверку"), &TfmMain::miCheckOnClick);
    // The switches of one URL offer themselves only over a URL row.
    connect(pmSEO, &QMenu::aboutToShow, this, [this, checkOff, checkOn] {
        // A CurrentSourceRow below zero means no data row is focused, for example when a group row
        // is.
        const bool url = views_.at(ListId::SeoUrls)->CurrentSourceRow() >= 0;
        checkOff->setEnabled(url);
        checkOn->setEnabled(url);
    });
    // The invert item is not gated by aboutToShow: it works on all URLs, not on the focused one.
    add(pmSEO, "miCheckInvert", QStringLiteral("Инвертировать состояние проверки"),
        &TfmMain::miCheckInvertClick);
    pmSEO->addSeparator();
    add(pmSEO, "miExpandList", QStringLiteral("Раскрыть список"), &TfmMain::miExpandListClick);
    add(pmSEO, "miUnExpandList", QStringLiteral("Свернуть список"), &TfmMain::miUnExpandListClick);

    // Only the accounts and SEO lists get context menus.
    for (const auto& [list, menu] :
         {std::pair{ListId::Accounts, pmAccount}, std::pair{ListId::SeoUrls, pmSEO}}) {
        ListView* view = views_.at(list);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [view, menu = menu](const QPoint& pos) {
                    // The menu acts on the row under the mouse: focus it first.
                    if (const QModelIndex row = view->indexAt(pos); row.isValid()) {
                        view->setCurrentIndex(row);
                    }
                    // exec runs a nested event loop. While it is open the loop level is above 1,
                    // so the idle timer holds the buffered lines.
                    menu->exec(view->viewport()->mapToGlobal(pos));
                });
    }
}

// Every name in the table must exist in the ribbon, because Button's result is connected without a
// check.
void TfmMain::ConnectRibbon() {
    const std::pair<const char*, void (TfmMain::*)()> buttons[] = {
        {"bbAccountList", &TfmMain::bbAccountListClick},
        {"bbAccountAdd", &TfmMain::bbAccountAddClick},
        {"bbAccountDel", &TfmMain::bbAccountDelClick},
        {"bbAccountEdit", &TfmMain::bbAccountEditClick},
        {"bGetBalance", &TfmMain::bGetBalanceClick},
        {"bbMysiteList", &TfmMain::bbMysiteListClick},
        {"bbMysiteAdd", &TfmMain::bbMysiteAddClick},
        {"bbMysiteDel", &TfmMain::bbMysiteDelClick},
        {"bbMySiteEdit", &TfmMain::bbMySiteEditClick},
        {"bbCheckTYC", &TfmMain::bbCheckTYCClick},
        {"bbCheckIndex", &TfmMain::bbCheckIndexClick},
        {"bbLoadFromWM", &TfmMain::bbLoadFromWMClick},
        {"bbLoadFromSEO", &TfmMain::bbLoadFromSEOClick},
        {"bbLoadFromFile", &TfmMain::bbLoadFromFileClick},
        {"bbWebmasterList", &TfmMain::bbWebmasterListClick},
        {"bbLoadWMSites", &TfmMain::bbLoadWMSitesClick},
        {"bbSeoProject", &TfmMain::bbSeoProjectClick},
        {"bLoadProjectURL", &TfmMain::bLoadProjectURLClick},
        {"bbSEONewLinkCheck", &TfmMain::bbSEONewLinkCheckClick},
        {"bbStopCheck", &TfmMain::bbStopCheckClick},
        {"bbSEOPrice", &TfmMain::bbSEOPriceClick},
        {"bbTestSetting", &TfmMain::bbTestSettingClick},
        {"bClearCash", &TfmMain::bClearCashClick},
    };
    // One connection per button, each to the slot paired with it in the table.
    for (const auto& [name, slot] : buttons) {
        connect(ribbon_->Button(name), &QToolButton::clicked, this, slot);
    }
    // The check boxes and drop-downs hold options that the commands read
    // when they start; a change needs no handler.
}

// Any panel number other than 0 reads panel 1.
QString TfmMain::StatusText(int panel) const {
    return panel == 0 ? sbPanel0->text() : sbPanel1->text();
}

bool TfmMain::HotkeyRegistered() const {
    return hotkey_->Registered();
}

// ---- the message log -------------------------------------------------------

void TfmMain::AppendToLog(const std::string& text) {
    // The log gets every line of the text. Status panel 0 gets the same text on a single line, so
    // "a\nb\n" shows as "a b".
    const QString lines = NormalisedLineBreaks(text);
    mLog->appendPlainText(lines);
    sbPanel0->setText(QString(lines).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed());
}

// Events are pumped after the append, so the new line is painted even when it is logged from
// inside a blocking command.
void TfmMain::LogMessage(const std::string& text, bool showBox) {
    AppendToLog(text);
    if (showBox) {
        ShowMessageBox(this, QString::fromStdString(text));
    }
    ProcessEvents();
}

// This goes through the same sink as the code outside the window, so it gets the same thread
// rules.
void TfmMain::LogOrBuffer(const std::string& text, bool immediate) {
    dm_.logSink(text, immediate);
}

void TfmMain::EmptyLogBuffer() {
    // TakeFirst returns an empty optional once the buffer is drained, which ends the loop. Lines
    // come out oldest first.
    while (std::optional<std::string> line = logBuffer_->TakeFirst()) {
        AppendToLog(*line);
    }
}

void TfmMain::IdleEmptyLogBuffer() {
    // Only from the top of the event loop: inside a command (which pumps
    // events through ProcessEvents) or under a modal box the lines wait, so
    // that a run's monitor step stays the one that shows them.
    if (pumpDepth_ == 0 && QThread::currentThread()->loopLevel() <= 1) {
        EmptyLogBuffer();
    }
}

// ---- UserInterface ------------------------------------------------------------

void TfmMain::ShowMessage(const std::string& text) {
    ShowMessageBox(this, QString::fromStdString(text));
}

bool TfmMain::AskYesNo(const std::string& text) {
    return AskWarningYesNo(this, QString::fromStdString(text));
}

// The dialog's result is judged by its digest alone: an empty digest means it was cancelled or
// closed. Only the digest leaves the dialog, never the password.
std::optional<AccountInput> TfmMain::EditAccount(const AccountInput& initial) {
    TfmAccountEdit dialog(this);
    dialog.SetInitial(initial.name, initial.seo, initial.wm);
    dialog.exec();
    if (dialog.Digest().empty()) {
        return std::nullopt;
    }
    return AccountInput{dialog.Name(), dialog.Digest(), dialog.Seo(), dialog.Wm()};
}

// The log page is the default, so Page::Logs and any value not listed both show the log.
void TfmMain::ShowPage(Page page) {
    QWidget* widget = tsLogs;
    switch (page) {
        case Page::Account:
            widget = tsAccount;
            break;
        case Page::MySite:
            widget = tsMySite;
            break;
        case Page::WebMaster:
            widget = tsWebMaster;
            break;
        case Page::SeoUrl:
            widget = tsSEOURL;
            break;
        case Page::Logs:
            break;
    }
    pcMain->setCurrentWidget(widget);
}

// Every ribbon item with the command's name is switched, since the loop does not stop at the first
// match. Commands without a ribbon item switch their stored actions. For a command that has none,
// operator[] adds an empty list, and nothing changes.
void TfmMain::SetCommandEnabled(CommandId command, bool enabled) {
    if (const char* item = ItemOf(command)) {
        for (const RibbonItem& i : ribbon_->Items()) {
            if (i.name == QLatin1String(item)) {
                i.widget->setEnabled(enabled);
            }
        }
        return;
    }
    for (QAction* action : commandActions_[command]) {
        action->setEnabled(enabled);
    }
}

// Any panel number other than 0 writes to panel 1.
void TfmMain::SetStatusText(int panel, const std::string& text) {
    (panel == 0 ? sbPanel0 : sbPanel1)->setText(QString::fromStdString(text));
}

// When the page is already current, setCurrentWidget would emit no currentChanged signal. In that
// case the list is reloaded directly instead.
void TfmMain::ShowList(ListId list) {
    QWidget* page = tsSEOURL;
    switch (list) {
        case ListId::Accounts:
            page = tsAccount;
            break;
        case ListId::MySites:
            page = tsMySite;
            break;
        case ListId::WebMaster:
            page = tsWebMaster;
            break;
        case ListId::SeoUrls:
            break;
    }
    if (pcMain->currentWidget() != page) {
        pcMain->setCurrentWidget(page);  // showing the page reloads its list
    } else {
        ReloadList(list);
    }
}

// pumpDepth_ counts nested pumps. A pump inside a pump raises it to 2, and it is back at 0 only
// when the outermost pump returns.
void TfmMain::ProcessEvents() {
    ++pumpDepth_;
    QCoreApplication::processEvents();
    --pumpDepth_;
}

// Queued, so the window closes only after the current command has returned to the event loop.
void TfmMain::RequestTerminate() {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---- pages and lists ------------------------------------------------------------

void TfmMain::PageChanged(int index) {
    // The decisions and log pages reload nothing here; the decisions page handles its own reload.
    QWidget* page = pcMain->widget(index);
    if (page == tsAccount) {
        ReloadList(ListId::Accounts);
    } else if (page == tsMySite) {
        ReloadList(ListId::MySites);
    } else if (page == tsWebMaster) {
        ReloadList(ListId::WebMaster);
    } else if (page == tsSEOURL) {
        ReloadList(ListId::SeoUrls);
    }
}

// The model is loaded from the dataset even when Reload failed, so the list then shows whatever
// the dataset holds, possibly nothing.
void TfmMain::ReloadList(ListId list) {
    // The result is not examined: after a failure the list stays empty and
    // the failure is in the log buffer.
    datasets_.Reload(list);
    const Dataset* dataset = datasets_.Get(MainDatasets::DatasetOf(list));
    // The list keeps the focus on the record the user had focused; only
    // without one does it take the dataset's current row, and then only a
    // row it shows.
    ListView* view = views_.at(list);
    models_.at(list)->Load(dataset);
    // The dataset's record number is taken as a source row. This matches the focus handler in
    // MakeListPage, which maps source rows to records one to one.
    if (!view->currentIndex().isValid() && dataset && dataset->IsOpen() && !dataset->IsEmpty()) {
        view->SetCurrentSourceRow(static_cast<int>(dataset->RecNo()));
    }
}

void TfmMain::bbAccountListClick() {
    ShowList(ListId::Accounts);
}
void TfmMain::bbMysiteListClick() {
    ShowList(ListId::MySites);
}
void TfmMain::bbWebmasterListClick() {
    ShowList(ListId::WebMaster);
}
void TfmMain::bbSeoProjectClick() {
    ShowList(ListId::SeoUrls);
}

// Expanding and collapsing apply only to the SEO URL list.
void TfmMain::miExpandListClick() {
    views_.at(ListId::SeoUrls)->SetAlwaysExpanded(true);
}
void TfmMain::miUnExpandListClick() {
    views_.at(ListId::SeoUrls)->SetAlwaysExpanded(false);
}

// ---- the stop request ----------------------------------------------------------

void TfmMain::bbStopCheckClick() {
    // The qualified name calls the namespace's free function, not this member slot, which would
    // call itself.
    harvolen::bbStopCheckClick();
}

void TfmMain::StopHotkeyPressed() {
    // The flag is read by the running check; this only sets it and does not wait for the run to
    // end.
    StopRequested = true;
    // The keystroke goes on to the active application; while it is sent the
    // grab is off, or the window would catch its own keystroke again.
    hotkey_->Unregister();
    hotkey_->Forward();
    hotkey_->Register();
}

// The event goes on to QMainWindow, so the close itself is not refused here.
void TfmMain::closeEvent(QCloseEvent* event) {
    // A link-check run in progress ends at its next look at the flag, and
    // the program then joins its threads before the database closes.
    StopRequested = true;
    hotkey_->Unregister();
    QMainWindow::closeEvent(event);
}

// ---- commands of the accounts, sites and link-control areas ------------------

void TfmMain::bbAccountAddClick() {
    AccountAdd(dm_);
}
void TfmMain::bbAccountDelClick() {
    AccountDelete(dm_, FocusedAccount());
}
void TfmMain::bbAccountEditClick() {
    // The double click comes here too; it must not start a second exchange
    // command while one runs and has disabled the button.
    if (!CommandEnabled(CommandId::AccountEdit)) {
        return;
    }
    AccountEdit(dm_, FocusedAccount());
}
void TfmMain::bGetBalanceClick() {
    // The balances are requested for the accounts dataset as it stands, with no focused row
    // needed.
    RequestBalances(dm_, datasets_.Get(DatasetId::IBQAcc));
}
void TfmMain::bbLoadWMSitesClick() {
    LoadWebmasterSites(dm_);
}
void TfmMain::bLoadProjectURLClick() {
    QCheckBox* reload = ribbon_->CheckBox(QStringLiteral("cbbReloadProject"));
    // The check box is read through a callable, so the command sees its state at the moment it
    // asks, not at the moment of the click.
    LoadProjectsAndUrls(dm_, [reload] { return reload->isChecked(); });
}
void TfmMain::bbSEOPriceClick() {
    ConfirmNewPrices(dm_);
}
void TfmMain::miSEOClick() {
    AccountSetRole(dm_, FocusedAccount(), AccountRole::Seo, true);
}
void TfmMain::miSEOnotClick() {
    AccountSetRole(dm_, FocusedAccount(), AccountRole::Seo, false);
}
void TfmMain::miWMClick() {
    AccountSetRole(dm_, FocusedAccount(), AccountRole::Wm, true);
}
void TfmMain::miWMnotClick() {
    AccountSetRole(dm_, FocusedAccount(), AccountRole::Wm, false);
}
void TfmMain::miCheckOFFClick() {
    // Nothing happens without a focused URL row, which matches the items being disabled in that
    // case.
    if (const std::optional<int64_t> url = FocusedUrlId()) {
        SetUrlCheck(dm_, url, false);
    }
}
void TfmMain::miCheckOnClick() {
    if (const std::optional<int64_t> url = FocusedUrlId()) {
        SetUrlCheck(dm_, url, true);
    }
}
void TfmMain::miCheckInvertClick() {
    // Inverting needs no focused row: it is handed the data module alone.
    InvertUrlChecks(dm_);
}

// Relies on the dataset's current row, which the focus handler in MakeListPage keeps on the
// focused record.
std::optional<AccountRow> TfmMain::FocusedAccount() const {
    return CurrentAccountRow(datasets_.Get(DatasetId::IBQAcc));
}

std::optional<int64_t> TfmMain::FocusedUrlId() const {
    // The URL of the data row focused in the list, as the list shows it. The
    // dataset's current row is no guide: after a reload, or with a group row
    // focused, it can be a URL the user never chose.
    const int row = views_.at(ListId::SeoUrls)->CurrentSourceRow();
    bool ok = false;
    // A key that is not a number, as on a group row, leaves ok false. A key "42" gives 42.
    const qlonglong id = models_.at(ListId::SeoUrls)->RowKey(row).toLongLong(&ok);
    if (row < 0 || !ok) {
        return std::nullopt;
    }
    return id;
}

// Returns true for commands with no ribbon item, and for a name the ribbon does not hold. Only a
// ribbon item that is actually found can report itself disabled.
bool TfmMain::CommandEnabled(CommandId command) const {
    if (const char* item = ItemOf(command)) {
        for (const RibbonItem& i : ribbon_->Items()) {
            if (i.name == QLatin1String(item)) {
                return i.widget->isEnabled();
            }
        }
    }
    return true;
}

}  // namespace harvolen
