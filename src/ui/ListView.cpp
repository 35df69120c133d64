/*
 * Shows a GroupedListModel as a tree whose group rows are drawn as one band of text and whose
 * current row is framed rather than filled, so that cells keep the colours their colour rule gives
 * them. ColourRuleDelegate paints the cells the model marks for custom drawing. ListView sets the
 * selection mode, header moves and a grouping menu from the model's layout. Around every model
 * reset it saves the open groups and the focused row by group key and record key; afterwards it
 * reapplies column visibility, expansion and focus, in that order.
 */
#include "ui/ListView.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <functional>

namespace harvolen {

namespace {

// Counts a row's ancestors: 0 for a top-level row, 1 for a row inside one group, and so on.
int Depth(const QModelIndex& index) {
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        ++depth;
    }
    return depth;
}

}  // namespace

void ColourRuleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // Cells without custom drawing get the standard painting, including its selection highlight.
    // Custom cells take their background, text colour and alignment from the model's roles, and
    // their text is elided to a rect inset by 3 pixels on each side.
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
    // Columns stretch to share the width, and header clicks are off, so the list is never sorted
    // from the header.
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

    // Columns can be moved only in lists with user grouping. The visual positions of the unmovable
    // columns are taken here, before any move, and KeepFixedColumnsInPlace restores them.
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
        // Qt calls these in connection order, so a move of a fixed column is undone before the
        // tree column is chosen again.
        connect(header(), &QHeaderView::sectionMoved, this, &ListView::KeepFixedColumnsInPlace);
        connect(header(), &QHeaderView::sectionMoved, this, &ListView::FollowFirstVisibleColumn);
    }

    // State is saved before the reset, while the old indexes are still valid, and restored
    // afterwards by key, because rows and groups may change position.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        SaveExpansion();
        SaveFocus();
    });
    // Visibility comes first because grouping may hide the focused column or the tree column.
    // Expansion comes before focus because RestoreFocus skips rows inside closed groups.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumnVisibility();
        RestoreExpansion();
        RestoreFocus();
    });
    // In always-expanded mode, any collapse is undone at once.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (alwaysExpanded_) {
            expand(index);
        }
    });
    // Double clicks on group rows emit nothing here; mouseDoubleClickEvent toggles the group
    // instead.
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
    // A column the user groups by is hidden, because its value already stands in the group rows.
    for (size_t c = 0; c < def.columns.size(); ++c) {
        const bool userGrouped =
            std::find(grouped.begin(), grouped.end(), static_cast<int>(c)) != grouped.end();
        setColumnHidden(static_cast<int>(c), def.columns[c].hidden || userGrouped);
    }
    // Without grouping columns the list is flat, so no root decoration or indentation is reserved.
    setRootIsDecorated(!model_->GroupColumns().empty());
    FollowFirstVisibleColumn();
}

void ListView::FollowFirstVisibleColumn() {
    // The tree (indentation and the arrows' mouse area) sits in the leftmost
    // shown column. Left on a hidden column, as the grouping columns are, the
    // arrows could not be clicked at all.
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        // If every column is hidden, the tree position is left as it was.
        if (!isColumnHidden(logical)) {
            setTreePosition(logical);
            return;
        }
    }
}

void ListView::SetAlwaysExpanded(bool on) {
    alwaysExpanded_ = on;
    if (on) {
        expandAll();
    } else {
        // Forgetting the keys keeps the next reset from reopening groups that had been open
        // before.
        collapseAll();
        expandedKeys_.clear();
    }
}

void ListView::SaveExpansion() {
    // Nothing is saved in always-expanded mode, because the restore expands every group anyway.
    if (alwaysExpanded_) {
        return;
    }
    expandedKeys_.clear();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model_->rowCount(parent); ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            // Only open groups are descended into, so a group left open inside a closed parent is
            // not remembered and comes back closed. Keys include the parents, so equal values
            // under different parents stay apart.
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

void ListView::SaveFocus() {
    focusedKey_.clear();
    focusedGroupKey_.clear();
    const QModelIndex i = currentIndex();
    if (!i.isValid()) {
        return;
    }
    focusedColumn_ = i.column();
    // For a data row the record's key is kept rather than its row number. If the layout's key
    // field is missing, the key is empty and RestoreFocus finds nothing to restore.
    if (i.data(GroupedListModel::IsGroupRole).toBool()) {
        focusedGroupKey_ = i.data(GroupedListModel::GroupKeyRole).toString();
    } else {
        focusedKey_ = model_->RowKey(i.data(GroupedListModel::SourceRowRole).toInt());
    }
}

void ListView::RestoreFocus() {
    QModelIndex target;
    if (!focusedKey_.isEmpty()) {
        target = model_->IndexOfSourceRow(model_->SourceRowOfKey(focusedKey_));
    } else if (!focusedGroupKey_.isEmpty()) {
        target = FindGroup(focusedGroupKey_);
    }
    if (!target.isValid() || !IsShown(target)) {
        return;
    }
    // If the saved column is now hidden, for instance because the user grouped by it, focus goes
    // to the tree column of the same row.
    FocusIndex(isColumnHidden(focusedColumn_) ? target.siblingAtColumn(treePosition())
                                              : target.siblingAtColumn(focusedColumn_));
}

QModelIndex ListView::FindGroup(const QString& key, const QModelIndex& parent) const {
    for (int r = 0; r < model_->rowCount(parent); ++r) {
        const QModelIndex i = model_->index(r, 0, parent);
        if (!i.data(GroupedListModel::IsGroupRole).toBool()) {
            continue;
        }
        const QString k = i.data(GroupedListModel::GroupKeyRole).toString();
        if (k == key) {
            return i;
        }
        // The search goes inside a group only when that group's key starts the sought key, so it
        // follows a single branch when child keys begin with their parent's key.
        if (key.startsWith(k)) {
            if (QModelIndex found = FindGroup(key, i); found.isValid()) {
                return found;
            }
        }
    }
    return {};
}

bool ListView::IsShown(const QModelIndex& index) const {
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        if (!isExpanded(p)) {
            return false;
        }
    }
    return true;
}

void ListView::FocusIndex(const QModelIndex& index) {
    // Whole-row lists select the entire row. Otherwise NoUpdate adds no flag, so only the cell is
    // selected.
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect |
                   (selectionBehavior() == SelectRows ? QItemSelectionModel::Rows
                                                      : QItemSelectionModel::NoUpdate));
}

int ListView::CurrentSourceRow() const {
    const QModelIndex i = currentIndex();
    // Returns -1 when there is no current index, when it is a group row, or when it lies inside a
    // closed group, where the current index can remain after a collapse.
    if (!i.isValid() || i.data(GroupedListModel::IsGroupRole).toBool() || !IsShown(i)) {
        return -1;
    }
    return i.data(GroupedListModel::SourceRowRole).toInt();
}

void ListView::SetCurrentSourceRow(int sourceRow) {
    const QModelIndex i = model_->IndexOfSourceRow(sourceRow, treePosition());
    // A row inside a closed group stays unfocused rather than opening it.
    if (i.isValid() && IsShown(i)) {
        FocusIndex(i);
    }
}

void ListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // The focus frame spans the row, not only the focused cell.
    for (const QModelIndex& i : {previous, current}) {
        if (i.isValid()) {
            viewport()->update(RowRect(i));
        }
    }
    // Only data rows report a source row; moving onto a group row emits nothing.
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
    // A column can be grouped by only once, so no grouping level repeats.
    return def.columns[static_cast<size_t>(column)].groupable &&
           std::find(grouped.begin(), grouped.end(), column) == grouped.end();
}

void ListView::GroupByColumn(int column) {
    if (!CanGroupBy(column)) {
        return;
    }
    std::vector<int> grouped = model_->UserGrouping();
    // The new column becomes the innermost user level, below those chosen before it.
    grouped.push_back(column);
    model_->SetUserGrouping(std::move(grouped));
}

void ListView::ClearGrouping() {
    model_->SetUserGrouping({});
}

void ListView::ShowHeaderMenu(const QPoint& pos) {
    // Outside any section logicalIndexAt gives -1, and then the menu offers only the removal of
    // the grouping.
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

// Example: a fixed column sits at visual 3, and dragging a column from 1 to 5 shifts it to 2, so
// the dragged section is sent back to 1. The flag stops the sectionMoved signal of that move back
// from being handled again.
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

// The row's height comes from its first shown column. Its width runs from the scrolled left edge
// across the header or the viewport, whichever is wider. The rect is empty when every column is
// hidden.
QRect ListView::RowRect(const QModelIndex& index) const {
    for (int c = 0; c < model_->columnCount(); ++c) {
        if (!isColumnHidden(c)) {
            const QRect cell = visualRect(index.siblingAtColumn(c));
            return {-header()->offset(), cell.top(), qMax(header()->length(), viewport()->width()),
                    cell.height()};
        }
    }
    return {};
}

QRect ListView::BranchRect(const QModelIndex& index) const {
    // Where drawRow draws a group row's arrow, and where the tree view takes
    // clicks on it: the last step of the row's indentation.
    const QRect row = RowRect(index);
    // For example, with an indentation of 20, a group at depth 1 has its arrow from x = 20 to 40,
    // shifted left by the horizontal scroll.
    return {row.left() + indentation() * Depth(index), row.top(), indentation(), row.height()};
}

bool ListView::IsCurrentRow(const QModelIndex& index) const {
    const QModelIndex current = currentIndex();
    // This compares row and parent but not column, so any cell of the current row counts.
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click anywhere on a group row opens or closes it. The tree
    // view alone would react only in the first column, the one the model
    // gives children to, and never when that column is hidden.
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Double clicks on the arrow are left to QTreeView, which already takes clicks there, so this
    // handler does not toggle the group on top of it.
    if (event->button() == Qt::LeftButton && index.isValid() &&
        index.data(GroupedListModel::IsGroupRole).toBool() && !BranchRect(index).contains(pos)) {
        // The model gives children only to column 0, so expansion is set on that column whatever
        // column was clicked.
        const QModelIndex group = index.siblingAtColumn(0);
        setExpanded(group, !isExpanded(group));
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void ListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    if (!index.data(GroupedListModel::IsGroupRole).toBool()) {
        QTreeView::drawRow(painter, option, index);
    } else {
        DrawGroupRow(painter, option, index);
    }
    if (IsCurrentRow(index)) {
        // A frame, so that the cells keep their colour rule's colours.
        painter->save();
        // A 2-pixel pen inset by one pixel keeps the frame inside the row, and the mitre join
        // gives it square corners.
        QPen pen(palette().color(QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const QRect row(-header()->offset(), option.rect.top(),
                        qMax(header()->length(), viewport()->width()), option.rect.height());
        painter->drawRect(QRectF(row).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

void ListView::DrawGroupRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The branch indicator, then the group text across the row.
    const int left = -header()->offset();
    // The indent covers the ancestors' steps plus the arrow's own step, so the text starts after
    // the arrow.
    const int indent = indentation() * (Depth(index) + 1);
    const QRect row(left, option.rect.top(), viewport()->width() - left, option.rect.height());
    // A group row is highlighted when it is selected or when it is only current.
    const bool selected = selectionModel()->isSelected(index) || IsCurrentRow(index);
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
    // Only the top-level row count is checked; a list whose layout has no empty text shows
    // nothing.
    if (model_->rowCount() == 0 && !empty.isEmpty()) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                         empty);
    }
}

}  // namespace harvolen
