// The window's slots of the own-sites page: each calls its command.

#include "ui/TfmMain.h"

#include "app/MainDatasets.h"
#include "sites/OwnSiteMetrics.h"
#include "sites/OwnSites.h"
#include "ui/ListView.h"
#include "ui/Ribbon.h"
#include "ui/TfmSiteEdit.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>

#include <functional>

namespace harvolen {
namespace {

// While a long own-sites command runs, closing the window waits for it: the
// close is held back, the command is asked to end once the site in hand is
// done, and the window closes as soon as the command has returned. The data
// module is thus never taken down under a command, and no site is stored
// half measured.
class CloseWaitsForCommand : public QObject {
public:
    CloseWaitsForCommand(QWidget* window, std::function<void()> held)
        : window_(window), held_(std::move(held)) {
        window_->installEventFilter(this);
    }
    ~CloseWaitsForCommand() override {
        if (!window_) {
            return;
        }
        window_->removeEventFilter(this);
        if (closeRequested_) {
            QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
        }
    }
    CloseWaitsForCommand(const CloseWaitsForCommand&) = delete;
    CloseWaitsForCommand& operator=(const CloseWaitsForCommand&) = delete;

    bool CloseRequested() const { return closeRequested_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::Close) {
            return QObject::eventFilter(watched, event);
        }
        if (!closeRequested_) {
            closeRequested_ = true;
            held_();
        }
        event->ignore();
        return true;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> held_;
    bool closeRequested_ = false;
};

// A widget or ribbon command switched off for the length of a command, and on
// again however the command ends.
class OffWhileRunning {
public:
    explicit OffWhileRunning(std::function<void(bool)> setEnabled)
        : setEnabled_(std::move(setEnabled)) {
        setEnabled_(false);
    }
    ~OffWhileRunning() { setEnabled_(true); }
    OffWhileRunning(const OffWhileRunning&) = delete;
    OffWhileRunning& operator=(const OffWhileRunning&) = delete;

private:
    std::function<void(bool)> setEnabled_;
};

// The site of the data row focused in the list. A group row, or a list that
// no longer matches its dataset, has none.
std::optional<OwnSiteRow> FocusedSite(const ListView* view, const GroupedListModel* model,
                                      const Dataset* sites) {
    const int row = view->CurrentSourceRow();
    if (row < 0) {
        return std::nullopt;
    }
    std::optional<OwnSiteRow> site = SiteRowAt(sites, static_cast<size_t>(row));
    if (!site || model->RowKey(row) != QString::number(site->id)) {
        return std::nullopt;
    }
    return site;
}

// A long own-sites command with the window's close held back for it and its
// own button off while it runs.
template <typename Command>
void RunLongCommand(TfmMain& window, CommandId button, Command&& command) {
    CloseWaitsForCommand close(&window, [&window] {
        window.SetStatusText(0, "Окно закроется, когда команда закончит текущий сайт");
    });
    OffWhileRunning off([&window, button](bool on) { window.SetCommandEnabled(button, on); });
    command(OwnSitesOptions{.stopRequested = [&close] { return close.CloseRequested(); }});
}

}  // namespace

std::optional<SiteInput> TfmMain::EditSite(const SiteInput& initial) {
    TfmSiteEdit dialog(this);
    dialog.SetValues(initial.url, initial.wave, initial.ip);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return SiteInput{dialog.Url(), dialog.Wave(), dialog.Ip()};
}

std::optional<std::string> TfmMain::ChooseOpenFile() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("Текстовый файлы (*.txt);;Все файлы (*.*)"));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void TfmMain::bbMysiteAddClick() {
    RunLongCommand(*this, CommandId::MysiteAdd,
                   [this](const OwnSitesOptions& options) { OwnSiteAdd(dm_, options); });
}

void TfmMain::bbMysiteDelClick() {
    OwnSiteDelete(dm_, FocusedSite(views_.at(ListId::MySites), models_.at(ListId::MySites),
                                   datasets_.Get(DatasetId::IBQSite)));
}

void TfmMain::bbMySiteEditClick() {
    // The double click comes here too, but a measurement has the list off.
    if (!views_.at(ListId::MySites)->isEnabled()) {
        return;
    }
    OwnSiteEdit(dm_, FocusedSite(views_.at(ListId::MySites), models_.at(ListId::MySites),
                                 datasets_.Get(DatasetId::IBQSite)));
}

void TfmMain::bbCheckTYCClick() {
    // The list is off while its rows are measured, so it is neither changed
    // nor re-sorted under the command.
    OffWhileRunning grid([this](bool on) { views_.at(ListId::MySites)->setEnabled(on); });
    RunLongCommand(*this, CommandId::CheckTYC,
                   [this](const OwnSitesOptions& options) { CheckOwnSitesCitation(dm_, options); });
}

void TfmMain::bbCheckIndexClick() {
    // The engine is read once, when the command starts.
    const SearchEngine engine =
        ChooseEngine(ribbon_->DropDown(QStringLiteral("cbSearcher"))->currentText().toStdString());
    OffWhileRunning grid([this](bool on) { views_.at(ListId::MySites)->setEnabled(on); });
    RunLongCommand(*this, CommandId::CheckIndex, [this, engine](const OwnSitesOptions& options) {
        CheckOwnSitesIndex(dm_, engine, options);
    });
}

void TfmMain::bbLoadFromWMClick() {
    RunLongCommand(*this, CommandId::LoadFromWM,
                   [this](const OwnSitesOptions& options) { LoadOwnSitesFromWm(dm_, options); });
}

void TfmMain::bbLoadFromSEOClick() {
    RunLongCommand(*this, CommandId::LoadFromSEO,
                   [this](const OwnSitesOptions& options) { LoadOwnSitesFromSeo(dm_, options); });
}

void TfmMain::bbLoadFromFileClick() {
    RunLongCommand(*this, CommandId::LoadFromFile,
                   [this](const OwnSitesOptions& options) { LoadOwnSitesFromFile(dm_, options); });
}

}  // namespace harvolen
