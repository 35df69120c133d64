#pragma once

#include "ui/GroupedListModel.h"

#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <map>

namespace harvolen {

// Draws a cell of a list with a colour rule: the cell is filled with the
// rule's background and its text drawn in the rule's colour, and nothing
// else (no selection highlight) is drawn. Cells of other lists are drawn as
// usual.
class ColourRuleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// One list of the main window: a read-only grid over a GroupedListModel whose
// columns fill its width. Group rows span the whole row and open and close by
// mouse (their arrow, a double click anywhere on them) and by keyboard; the
// groups that were open and the focused record stay so across reloads; the
// focused row carries a frame over whatever the colour rule drew; an empty
// list shows its empty text. A list that offers grouping does so through its
// header's context menu.
class ListView : public QTreeView {
    Q_OBJECT

public:
    ListView(GroupedListModel* model, QWidget* parent = nullptr);

    GroupedListModel* Model() const { return model_; }

    // On: every group is opened and stays open. Off: every group is closed.
    void SetAlwaysExpanded(bool on);
    bool AlwaysExpanded() const { return alwaysExpanded_; }

    // The dataset row of the focused data row, -1 when a group row or nothing
    // is focused, or the focused row is inside a closed group.
    int CurrentSourceRow() const;
    void SetCurrentSourceRow(int sourceRow);

    // The header context menu of a list that offers grouping (exposed so that
    // it can be driven without a mouse).
    void GroupByColumn(int column);
    void ClearGrouping();
    bool CanGroupBy(int column) const;

signals:
    void dataRowDoubleClicked(int sourceRow);
    void currentSourceRowChanged(int sourceRow);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SaveExpansion();
    void RestoreExpansion();
    void RestoreExpansion(const QModelIndex& parent);
    void SaveFocus();
    void RestoreFocus();
    QModelIndex FindGroup(const QString& key, const QModelIndex& parent = {}) const;
    // True when every group above the row is open.
    bool IsShown(const QModelIndex& index) const;
    void FocusIndex(const QModelIndex& index);
    bool IsCurrentRow(const QModelIndex& index) const;
    // The whole width of the row, and the arrow of a group row.
    QRect RowRect(const QModelIndex& index) const;
    QRect BranchRect(const QModelIndex& index) const;
    void DrawGroupRow(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    void ApplyColumnVisibility();
    void FollowFirstVisibleColumn();
    void ShowHeaderMenu(const QPoint& pos);
    void KeepFixedColumnsInPlace(int logical, int oldVisual, int newVisual);

    GroupedListModel* model_;
    bool alwaysExpanded_ = false;
    bool movingBack_ = false;
    QSet<QString> expandedKeys_;
    QString focusedKey_;       // the focused data row's record
    QString focusedGroupKey_;  // or the focused group row
    int focusedColumn_ = 0;
    std::map<int, int> fixedVisual_;  // visual position of each column that cannot move
};

}  // namespace harvolen
