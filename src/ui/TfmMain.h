#pragma once

#include "base/UserInterface.h"
#include "base/Log.h"
#include "sites/AccountCommands.h"
#include "ui/GroupedListModel.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QWidget;

namespace harvolen {

class GlobalHotkey;
class ListView;
class MainDatasets;
class Ribbon;
class Tdm;

// The main window: the ribbon of commands, the four lists, the message log
// and the status bar. It is a thin layer: its slots call the commands, and it
// is the commands' UserInterface. It owns the LogBuffer and makes LogOrBuffer
// the data module's LogSink while it exists.
class TfmMain : public QMainWindow, public UserInterface {
    Q_OBJECT

public:
    TfmMain(Tdm& dm, MainDatasets& datasets, QWidget* parent = nullptr);
    ~TfmMain() override;

    // UserInterface
    void LogMessage(const std::string& text, bool showBox) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<AccountInput> EditAccount(const AccountInput& initial) override;
    std::optional<SiteInput> EditSite(const SiteInput& initial) override;
    std::optional<std::string> ChooseOpenFile() override;
    void ShowPage(Page page) override;
    void SetCommandEnabled(CommandId command, bool enabled) override;
    void SetStatusText(int panel, const std::string& text) override;
    void ShowList(ListId list) override;
    void ProcessEvents() override;
    void RequestTerminate() override;

    // Logs a line: with immediate set as LogMessage with a message box (on
    // the user-interface thread only); otherwise, from any thread, into the
    // LogBuffer without touching the window.
    void LogOrBuffer(const std::string& text, bool immediate);
    // Moves every buffered line, oldest first, into the log and status panel
    // 0: no message box, no event processing. The link-check run's monitor
    // step does this; an idle timer does it otherwise.
    void EmptyLogBuffer() override;
    LogBuffer& Buffer() { return *logBuffer_; }

    // For the window's tests and the screenshots.
    Ribbon* GetRibbon() const { return ribbon_; }
    QTabWidget* Pages() const { return pcMain; }
    ListView* List(ListId list) const { return views_.at(list); }
    GroupedListModel* ListModel(ListId list) const { return models_.at(list); }
    QMenu* AccountMenu() const { return pmAccount; }
    QMenu* SeoMenu() const { return pmSEO; }
    QPlainTextEdit* Log() const { return mLog; }
    QString StatusText(int panel) const;
    bool HotkeyRegistered() const;

public slots:
    // List commands: show the list's page and reload its list.
    void bbAccountListClick();
    void bbMysiteListClick();
    void bbWebmasterListClick();
    void bbSeoProjectClick();

    void bbAccountAddClick();
    void bbAccountDelClick();
    void bbAccountEditClick();
    void bGetBalanceClick();
    void bbMysiteAddClick();
    void bbMysiteDelClick();
    void bbMySiteEditClick();
    void bbCheckTYCClick();
    void bbCheckIndexClick();
    void bbLoadFromWMClick();
    void bbLoadFromSEOClick();
    void bbLoadFromFileClick();
    void bbLoadWMSitesClick();
    void bLoadProjectURLClick();
    void bbSEONewLinkCheckClick();
    void bbStopCheckClick();
    void bbSEOPriceClick();
    void bbTestSettingClick();
    void bClearCashClick();

    void miSEOClick();
    void miSEOnotClick();
    void miWMClick();
    void miWMnotClick();
    void miCheckOFFClick();
    void miCheckOnClick();
    void miCheckInvertClick();
    void miExpandListClick();
    void miUnExpandListClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* MakeListPage(ListId list, const char* pageName);
    void BuildMenus();
    void BuildStatusBar();
    void ConnectRibbon();
    void PageChanged(int index);
    // The page reload: reopen the list's dataset and show what it holds.
    void ReloadList(ListId list);
    std::optional<AccountRow> FocusedAccount() const;
    std::optional<int64_t> FocusedUrlId() const;
    bool CommandEnabled(CommandId command) const;
    void StopHotkeyPressed();
    void AppendToLog(const std::string& text);
    void IdleEmptyLogBuffer();

    Tdm& dm_;
    MainDatasets& datasets_;
    std::shared_ptr<LogBuffer> logBuffer_;
    std::unique_ptr<GlobalHotkey> hotkey_;
    int pumpDepth_ = 0;

    Ribbon* ribbon_ = nullptr;
    QTabWidget* pcMain = nullptr;
    QWidget* tsAccount = nullptr;
    QWidget* tsMySite = nullptr;
    QWidget* tsWebMaster = nullptr;
    QWidget* tsSEOURL = nullptr;
    QWidget* tsLogs = nullptr;
    QPlainTextEdit* mLog = nullptr;
    QLabel* sbPanel0 = nullptr;
    QLabel* sbPanel1 = nullptr;
    QMenu* pmAccount = nullptr;
    QMenu* pmSEO = nullptr;
    QTimer* logTimer_ = nullptr;
    std::map<ListId, ListView*> views_;
    std::map<ListId, GroupedListModel*> models_;
    std::map<CommandId, QList<QAction*>> commandActions_;
};

}  // namespace harvolen
