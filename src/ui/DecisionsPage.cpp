/*
 * Shows the decision history as a grouped, read-only list: a shared static layout drives a
 * GroupedListModel shown by the page's ListView. Whenever the page becomes visible it opens the
 * whole history through DecisionList and hands the rows to the model. The pop-up menu's one action
 * asks for a file name and leaves the writing to SaveDecisionsCsv.
 */
#include "ui/DecisionsPage.h"

#include "app/Tdm.h"
#include "db/Dataset.h"
#include "linkcontrol/DecisionHistory.h"
#include "linkcontrol/DecisionList.h"
#include "ui/ListView.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QVBoxLayout>

namespace harvolen {
namespace {

ListLayout DecisionsLayout() {
    // The history is none of the window's four lists; the list and dataset
    // ids of the layout are not read by the model, which takes its rows from
    // the page.
    ListLayout s{ListId::SeoUrls,          DatasetId::IBQ,  {}, {}, {}, false,
                 SelectionKind::WholeRows, ColourRule::None};
    // DECIDED_ON at group level 0 and ACCOUNT_NAME at level 1 give the fixed grouping: by day
    // first, then by account within the day.
    s.columns = {
        {"DECIDED_ON", "Дата", CellKind::AsStored, true, 0},
        {"ACCOUNT_NAME", "Аккаунт", CellKind::Text, true, 1},
        {"DECIDED_AT", "Время решения", CellKind::AsStored},
        {"PLACEMENT_ID", "ID ссылки", CellKind::Number},
        {"PAGE", "Страница", CellKind::Text},
        {"VERDICT_TEXT", "Решение", CellKind::Text},
        {"REASON_TEXT", "Причина", CellKind::Text},
        {"DELIVERY_TEXT", "Отправка", CellKind::Text},
        {"DELIVERED_AT", "Отправлено", CellKind::AsStored},
        {"ACCEPTED", "ACCEPTED", CellKind::AsStored, true},
        {"REFUSED", "REFUSED", CellKind::AsStored, true},
        {"BLACKLISTED", "BLACKLISTED", CellKind::AsStored, true},
    };
    // Each summary sums one column over a group's rows. With "Одобрено=,0", a total of 1234 shows
    // as "Одобрено=1 234" and a total of zero as "Одобрено=0".
    s.groupSummaries = {
        {"Одобрено=,0", "ACCEPTED", SummaryKind::Sum},
        {"Отказано=,0", "REFUSED", SummaryKind::Sum},
        {"GBL=,0", "BLACKLISTED", SummaryKind::Sum},
    };
    s.emptyText = "<Нет данных для отображения>";
    return s;
}

}  // namespace

const ListLayout& DecisionsPage::Layout() {
    // As a function-local static, the layout is built once on first use, and the reference handed
    // to the model stays valid for the whole run.
    static const ListLayout layout = DecisionsLayout();
    return layout;
}

DecisionsPage::DecisionsPage(Tdm& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    model_ = new GroupedListModel(Layout(), this);
    view_ = new ListView(model_, this);
    view_->setObjectName("gDecisions");
    layout->addWidget(view_);

    menu_ = new QMenu(this);
    menu_->setObjectName("pmDecisions");
    QAction* save = menu_->addAction(QStringLiteral("Сохранить в CSV..."));
    save->setObjectName("miDecisionsCsv");
    connect(save, &QAction::triggered, this, &DecisionsPage::AskAndSaveCsv);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu opens only when the view requests it. The position is mapped through the viewport
    // to screen coordinates, which QMenu::exec expects.
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->exec(view_->viewport()->mapToGlobal(pos)); });
}

DecisionsPage::~DecisionsPage() = default;

void DecisionsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloading on every show picks up decisions stored since the page was last visible.
    Reload();
}

void DecisionsPage::Reload() {
    // A database without the history shows an empty list; the log says why, once.
    if (!DecisionHistory(dm_).Kept() || DecisionList::Open(dm_, DecisionFilter{}, rows_)) {
        // Loading no dataset clears the model, so the list is empty instead of keeping rows from
        // an earlier reading.
        model_->Load(nullptr);
        return;
    }
    model_->Load(rows_.get());
}

void DecisionsPage::AskAndSaveCsv() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить в CSV"),
                                                      QStringLiteral("decisions.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog returns an empty path, and then nothing is written.
    if (!path.isEmpty()) {
        SaveCsv(path);
    }
}

void DecisionsPage::SaveCsv(const QString& path) {
    // The empty filter selects the whole history, whatever the list currently shows.
    SaveDecisionsCsv(dm_, DecisionFilter{}, path.toStdString());
}

}  // namespace harvolen
