#include "ui/ListView.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <functional>

namespace harvolen {

void ColourRuleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    if (!index.data(GroupedListModel::CustomDrawRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(3, 0, -3, 0);
    const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                       Qt::ElideRight, textRect.width());
    painter->drawText(textRect, static_cast<int>(alignment), text);
    painter->restore();
}

ListView::ListView(GroupedListModel* model, QWidget* parent) : QTreeView(parent), model_(model) {
    setModel(model_);
    setItemDelegate(new ColourRuleDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    setAllColumnsShowFocus(false);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);

    const ListLayout& def = model_->Layout();
    switch (def.selection) {
        case SelectionKind::SingleCell:
            setSelectionMode(QAbstractItemView::SingleSelection);
            setSelectionBehavior(QAbstractItemView::SelectItems);
            break;
        case SelectionKind::WholeRows:
            setSelectionMode(QAbstractItemView::SingleSelection);
            setSelectionBehavior(QAbstractItemView::SelectRows);
            setAllColumnsShowFocus(true);
            break;
        case SelectionKind::SeveralCells:
            setSelectionMode(QAbstractItemView::ExtendedSelection);
            setSelectionBehavior(QAbstractItemView::SelectItems);
            break;
    }

    if (def.userGrouping) {
        header()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header(), &QHeaderView::customContextMenuRequested, this,
                &ListView::ShowHeaderMenu);
        header()->setSectionsMovable(true);
        for (size_t c = 0; c < def.columns.size(); ++c) {
            if (!def.columns[c].movable) {
                fixedVisual_[static_cast<int>(c)] = header()->visualIndex(static_cast<int>(c));
            }
        }
        connect(header(), &QHeaderView::sectionMoved, this, &ListView::KeepFixedColumnsInPlace);
    }

    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &ListView::SaveExpansion);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumnVisibility();
        RestoreExpansion();
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (alwaysExpanded_) {
            expand(index);
        }
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && !index.data(GroupedListModel::IsGroupRole).toBool()) {
            emit dataRowDoubleClicked(index.data(GroupedListModel::SourceRowRole).toInt());
        }
    });
    ApplyColumnVisibility();
}

void ListView::ApplyColumnVisibility() {
    const ListLayout& def = model_->Layout();
    const std::vector<int>& grouped = model_->UserGrouping();
    for (size_t c = 0; c < def.columns.size(); ++c) {
        const bool userGrouped =
            std::find(grouped.begin(), grouped.end(), static_cast<int>(c)) != grouped.end();
        setColumnHidden(static_cast<int>(c), def.columns[c].hidden || userGrouped);
    }
    setRootIsDecorated(!model_->GroupColumns().empty());
}

void ListView::SetAlwaysExpanded(bool on) {
    alwaysExpanded_ = on;
    if (on) {
        expandAll();
    } else {
        collapseAll();
        expandedKeys_.clear();
    }
}

void ListView::SaveExpansion() {
    if (alwaysExpanded_) {
        return;
    }
    expandedKeys_.clear();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model_->rowCount(parent); ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            if (i.data(GroupedListModel::IsGroupRole).toBool() && isExpanded(i)) {
                expandedKeys_.insert(i.data(GroupedListModel::GroupKeyRole).toString());
                walk(i);
            }
        }
    };
    walk({});
}

void ListView::RestoreExpansion() {
    if (alwaysExpanded_) {
        expandAll();
        return;
    }
    RestoreExpansion({});
}

void ListView::RestoreExpansion(const QModelIndex& parent) {
    for (int r = 0; r < model_->rowCount(parent); ++r) {
        const QModelIndex i = model_->index(r, 0, parent);
        if (i.data(GroupedListModel::IsGroupRole).toBool() &&
            expandedKeys_.contains(i.data(GroupedListModel::GroupKeyRole).toString())) {
            expand(i);
            RestoreExpansion(i);
        }
    }
}

int ListView::CurrentSourceRow() const {
    const QModelIndex i = currentIndex();
    if (!i.isValid() || i.data(GroupedListModel::IsGroupRole).toBool()) {
        return -1;
    }
    return i.data(GroupedListModel::SourceRowRole).toInt();
}

void ListView::SetCurrentSourceRow(int sourceRow) {
    const QModelIndex i = model_->IndexOfSourceRow(sourceRow, 0);
    if (!i.isValid()) {
        return;
    }
    // A row inside a closed group stays unfocused rather than opening it.
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) {
        if (!isExpanded(p)) {
            return;
        }
    }
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect |
               (selectionBehavior() == SelectRows ? QItemSelectionModel::Rows
                                                  : QItemSelectionModel::NoUpdate));
}

void ListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (current.isValid() && !current.data(GroupedListModel::IsGroupRole).toBool()) {
        emit currentSourceRowChanged(current.data(GroupedListModel::SourceRowRole).toInt());
    }
}

bool ListView::CanGroupBy(int column) const {
    const ListLayout& def = model_->Layout();
    if (!def.userGrouping || column < 0 || column >= static_cast<int>(def.columns.size())) {
        return false;
    }
    const std::vector<int>& grouped = model_->UserGrouping();
    return def.columns[static_cast<size_t>(column)].groupable &&
           std::find(grouped.begin(), grouped.end(), column) == grouped.end();
}

void ListView::GroupByColumn(int column) {
    if (!CanGroupBy(column)) {
        return;
    }
    std::vector<int> grouped = model_->UserGrouping();
    grouped.push_back(column);
    model_->SetUserGrouping(std::move(grouped));
}

void ListView::ClearGrouping() {
    model_->SetUserGrouping({});
}

void ListView::ShowHeaderMenu(const QPoint& pos) {
    const int column = header()->logicalIndexAt(pos);
    QMenu menu(this);
    if (column >= 0) {
        const QString caption =
            model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        QAction* group =
            menu.addAction(QStringLiteral("Группировать по столбцу «%1»").arg(caption));
        group->setEnabled(CanGroupBy(column));
        connect(group, &QAction::triggered, this, [this, column] { GroupByColumn(column); });
    }
    QAction* clear = menu.addAction(QStringLiteral("Убрать группировку"));
    clear->setEnabled(!model_->UserGrouping().empty());
    connect(clear, &QAction::triggered, this, &ListView::ClearGrouping);
    menu.exec(header()->mapToGlobal(pos));
}

void ListView::KeepFixedColumnsInPlace(int, int oldVisual, int newVisual) {
    if (movingBack_) {
        return;
    }
    for (const auto& [logical, visual] : fixedVisual_) {
        if (header()->visualIndex(logical) != visual) {
            movingBack_ = true;
            header()->moveSection(newVisual, oldVisual);
            movingBack_ = false;
            return;
        }
    }
}

void ListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    if (!index.data(GroupedListModel::IsGroupRole).toBool()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // A group row: the branch indicator, then the group text across the row.
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        ++depth;
    }
    const int left = -header()->offset();
    const int indent = indentation() * (depth + 1);
    const QRect row(left, option.rect.top(), viewport()->width() - left, option.rect.height());
    const bool selected = selectionModel()->isSelected(index) || currentIndex() == index;
    painter->fillRect(row, selected ? palette().color(QPalette::Highlight)
                                    : palette().color(QPalette::AlternateBase));
    drawBranches(painter, QRect(left, row.top(), indent, row.height()), index);
    painter->save();
    painter->setPen(selected ? palette().color(QPalette::HighlightedText)
                             : palette().color(QPalette::Text));
    const QRect textRect = row.adjusted(indent + 2, 0, -2, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(model_->GroupRowText(index), Qt::ElideRight,
                                                    textRect.width()));
    painter->restore();
}

void ListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    const QString empty = QString::fromStdString(model_->Layout().emptyText);
    if (model_->rowCount() == 0 && !empty.isEmpty()) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                         empty);
    }
}

}  // namespace harvolen
