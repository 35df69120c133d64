#pragma once

#include "ui/ListLayout.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QStringList>

#include <memory>
#include <vector>

namespace harvolen {

class Dataset;

// A read-only list over a copy of one dataset's rows, grouped by the list's
// fixed grouping columns and by any the user chose. Group rows carry the
// group value and the group summaries; data cells carry the colours of the
// list's colour rule. The copy makes the list independent of the dataset's
// lifetime: a dataset that a failure destroyed simply leaves the list empty.
class GroupedListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        IsGroupRole = Qt::UserRole + 1,  // bool
        GroupValueRole,                  // QString, group rows
        GroupSummariesRole,              // QStringList, group rows
        GroupKeyRole,                    // QString identifying the group and its parents
        SourceRowRole,                   // int, data rows: row of the dataset
        CustomDrawRole,                  // bool: the colour rule draws this cell
    };

    explicit GroupedListModel(const ListLayout& def, QObject* parent = nullptr);
    ~GroupedListModel() override;

    const ListLayout& Layout() const { return layout_; }

    // Takes a copy of the dataset's rows; nullptr empties the list.
    void Load(const Dataset* dataset);
    // Columns the user groups by, after the fixed grouping levels.
    void SetUserGrouping(std::vector<int> columns);
    const std::vector<int>& UserGrouping() const { return userGrouping_; }
    // Every grouping column, outermost first.
    std::vector<int> GroupColumns() const;

    int SourceRowCount() const { return static_cast<int>(rows_.size()); }
    // The text a data cell shows.
    QString CellText(int sourceRow, int column) const;
    QModelIndex IndexOfSourceRow(int sourceRow, int column = 0) const;
    // The value of the layout's key field in a row, empty when the dataset
    // has no such field; and the row holding a key, -1 when none does.
    QString RowKey(int sourceRow) const;
    int SourceRowOfKey(const QString& key) const;
    // The group row's text: "caption : value (summary, ...)".
    QString GroupRowText(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node;
    struct Cell {
        QString text;
        QString raw;  // the value as stored, for check boxes and sums
        bool isNull = true;
    };

    void Rebuild();
    void BuildLevel(Node& parent, const std::vector<int>& rows,
                    const std::vector<int>& groupColumns, size_t level);
    QStringList Summaries(const std::vector<int>& rows) const;
    const Node* NodeOf(const QModelIndex& index) const;
    QVariant CellColour(int sourceRow, int column, bool background) const;

    ListLayout layout_;
    std::vector<int> userGrouping_;
    std::vector<std::vector<Cell>> rows_;
    std::vector<QString> keys_;
    std::unique_ptr<Node> root_;
    std::vector<const Node*> leafOfRow_;
};

// The colours of the colour rules: the standard named colours.
namespace ListColours {
inline const QColor kRed(255, 0, 0);
inline const QColor kGreen(0, 128, 0);
inline const QColor kBlue(0, 0, 255);
inline const QColor kOlive(128, 128, 0);
}  // namespace ListColours

}  // namespace harvolen
