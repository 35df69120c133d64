/*
 * Turns a dataset into a Qt item tree grouped by column values. Load copies each row once into
 * rows_ as raw and display texts, with one key per row, and keeps no pointer to the dataset.
 * Rebuild then builds a tree of Nodes, one level per grouping column, with the layout's fixed
 * levels first and the user's choice after; leaves name their source row. The Qt model methods
 * walk the tree through each index's internal pointer, so every change to rows or grouping is
 * bracketed by beginResetModel and endResetModel.
 */
#include "ui/GroupedListModel.h"

#include "db/Dataset.h"
#include "ui/FormatFloat.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace harvolen {

// A group row (with children) or a data row (a leaf naming its dataset row).
struct GroupedListModel::Node {
    // Raw back pointer to the owning node; it is nullptr only for the root.
    Node* parent = nullptr;
    int row = 0;  // position among the parent's children
    bool group = false;
    int column = -1;  // grouping column of a group row
    QString value;
    // The parent's key extended by this level's column number and value, joined with the
    // characters 0x1F and 0x1E; empty for the root.
    QString key;
    // One formatted total per layout summary, taken over every row below the group.
    QStringList summaries;
    // Index into rows_ for a data row; it stays -1 for group rows and the root.
    int sourceRow = -1;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// Displayed texts are compared as whole numbers; anything else is no number.
std::optional<long long> WholeNumber(const QString& text) {
    // Surrounding blanks are ignored, but a plus sign, a decimal point or a grouping blank makes
    // the text no number: "12" parses, while "12.0" and "1 200" do not.
    const std::string s = text.trimmed().toStdString();
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

QString Display(const ColumnDef& column, const Value& value) {
    switch (column.kind) {
        // Currency cells use ",0.00 р.", so 1234.5 shows as "1 234.50 р.". A null shows nothing,
        // and a value for which AsCurrency throws shows its raw text.
        case CellKind::Currency:
            if (value.IsNull()) {
                return {};
            }
            try {
                return QString::fromStdString(FormatFloat(",0.00 р.", value.AsCurrency()));
            } catch (const std::exception&) {
                return QString::fromStdString(value.AsText());
            }
        case CellKind::FullType:
            // Only the text "0" reads as the standard type; every other text, including an empty
            // one, reads as full.
            return value.AsText() == "0" ? QStringLiteral("Стандарт") : QStringLiteral("Полный");
        case CellKind::CheckBox:
            // Check boxes show no text; their state comes from Qt::CheckStateRole in data().
            return {};
        case CellKind::Number:
        case CellKind::Text:
        case CellKind::AsStored:
            break;
    }
    return QString::fromStdString(value.AsText());
}

// Group values sort as numbers when both are whole numbers, else as text.
bool GroupLess(const QString& a, const QString& b) {
    // Numbers order numerically, so "9" comes before "10". A pair containing any non-number falls
    // back to QString comparison.
    const auto na = WholeNumber(a);
    const auto nb = WholeNumber(b);
    if (na && nb) {
        return *na < *nb;
    }
    return a < b;
}

QColor WindowColour() {
    return QGuiApplication::palette().color(QPalette::Base);
}
QColor DefaultTextColour() {
    return QGuiApplication::palette().color(QPalette::Text);
}

}  // namespace

GroupedListModel::GroupedListModel(const ListLayout& def, QObject* parent)
    : QAbstractItemModel(parent), layout_(def), root_(std::make_unique<Node>()) {}

GroupedListModel::~GroupedListModel() = default;

void GroupedListModel::Load(const Dataset* dataset) {
    beginResetModel();
    rows_.clear();
    keys_.clear();
    // A null or closed dataset leaves rows_ and keys_ empty, and the rebuilt tree has no rows.
    if (dataset && dataset->IsOpen()) {
        std::vector<int> fieldOf;
        for (const ColumnDef& c : layout_.columns) {
            // FieldIndex gives a negative index for a field the dataset lacks; that column then
            // gets default, empty cells below.
            fieldOf.push_back(dataset->FieldIndex(c.field));
        }
        const int keyField = dataset->FieldIndex(layout_.keyField);
        rows_.reserve(dataset->RecordCount());
        keys_.reserve(dataset->RecordCount());
        for (size_t r = 0; r < dataset->RecordCount(); ++r) {
            // Without a key field every key is empty, and SourceRowOfKey then finds no row.
            keys_.push_back(keyField < 0
                                ? QString()
                                : QString::fromStdString(
                                      dataset->FieldAt(r, static_cast<size_t>(keyField)).AsText()));
            std::vector<Cell> cells;
            for (size_t c = 0; c < layout_.columns.size(); ++c) {
                Cell cell;
                if (fieldOf[c] >= 0) {
                    const Value& v = dataset->FieldAt(r, static_cast<size_t>(fieldOf[c]));
                    cell.isNull = v.IsNull();
                    cell.raw = QString::fromStdString(v.AsText());
                    cell.text = Display(layout_.columns[c], v);
                }
                cells.push_back(std::move(cell));
            }
            rows_.push_back(std::move(cells));
        }
    }
    Rebuild();
    endResetModel();
}

void GroupedListModel::SetUserGrouping(std::vector<int> columns) {
    beginResetModel();
    userGrouping_ = std::move(columns);
    Rebuild();
    endResetModel();
}

std::vector<int> GroupedListModel::GroupColumns() const {
    // Fixed grouping columns sort by level, then by column index. User columns follow in their
    // given order, skipping any column that is already fixed. For example, fixed columns 0 and 1
    // with user grouping {1, 5} give {0, 1, 5}.
    std::vector<std::pair<int, int>> fixed;
    for (size_t c = 0; c < layout_.columns.size(); ++c) {
        if (layout_.columns[c].groupLevel >= 0) {
            fixed.emplace_back(layout_.columns[c].groupLevel, static_cast<int>(c));
        }
    }
    std::sort(fixed.begin(), fixed.end());
    std::vector<int> out;
    for (const auto& [level, column] : fixed) {
        out.push_back(column);
    }
    for (int c : userGrouping_) {
        if (std::find(out.begin(), out.end(), c) == out.end()) {
            out.push_back(c);
        }
    }
    return out;
}

void GroupedListModel::Rebuild() {
    // Replacing the tree frees every Node that existing indexes point at, which is why Load and
    // SetUserGrouping call this between beginResetModel and endResetModel.
    root_ = std::make_unique<Node>();
    // Each row lands in exactly one group per level, and so in exactly one leaf, which fills every
    // slot of leafOfRow_.
    leafOfRow_.assign(rows_.size(), nullptr);
    std::vector<int> all(rows_.size());
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<int>(i);
    }
    BuildLevel(*root_, all, GroupColumns(), 0);
}

void GroupedListModel::BuildLevel(Node& parent, const std::vector<int>& rows,
                                  const std::vector<int>& groupColumns, size_t level) {
    // Past the last grouping column, the rows become leaves in dataset order. With no grouping at
    // all they hang directly off the root as a flat list.
    if (level == groupColumns.size()) {
        for (int r : rows) {
            auto leaf = std::make_unique<Node>();
            leaf->parent = &parent;
            leaf->row = static_cast<int>(parent.children.size());
            leaf->sourceRow = r;
            leafOfRow_[static_cast<size_t>(r)] = leaf.get();
            parent.children.push_back(std::move(leaf));
        }
        return;
    }
    const int column = groupColumns[level];
    // Groups in ascending order of their value, rows in dataset order inside.
    std::vector<QString> order;
    std::map<QString, std::vector<int>> members;
    // The map gathers each value's rows, and order records first appearance. The stable sort
    // therefore keeps that order for values GroupLess treats as equal, such as " 5" and "5".
    for (int r : rows) {
        const QString& v = rows_[static_cast<size_t>(r)][static_cast<size_t>(column)].text;
        auto [it, inserted] = members.try_emplace(v);
        if (inserted) {
            order.push_back(v);
        }
        it->second.push_back(r);
    }
    std::stable_sort(order.begin(), order.end(), GroupLess);
    for (const QString& v : order) {
        auto group = std::make_unique<Node>();
        group->parent = &parent;
        group->row = static_cast<int>(parent.children.size());
        group->group = true;
        group->column = column;
        group->value = v;
        group->key = parent.key + QChar(0x1F) + QString::number(column) + QChar(0x1E) + v;
        // Totals are taken over every row of the group, across all deeper levels, before its
        // children are built.
        group->summaries = Summaries(members[v]);
        BuildLevel(*group, members[v], groupColumns, level + 1);
        parent.children.push_back(std::move(group));
    }
}

QStringList GroupedListModel::Summaries(const std::vector<int>& rows) const {
    QStringList out;
    for (const SummaryDef& s : layout_.groupSummaries) {
        Currency total;
        // Count gives the number of rows as whole units. Sum adds the raw texts of the column
        // named by the summary's field, skipping texts that Currency::Parse rejects. If the field
        // is missing from the columns, find_if returns the end iterator, column equals the column
        // count, and the total stays zero.
        if (s.kind == SummaryKind::Count) {
            total = Currency::FromUnits(static_cast<int64_t>(rows.size()));
        } else {
            const auto it = std::find_if(layout_.columns.begin(), layout_.columns.end(),
                                         [&](const ColumnDef& c) { return c.field == s.field; });
            const size_t column = static_cast<size_t>(it - layout_.columns.begin());
            for (int r : rows) {
                if (column < layout_.columns.size()) {
                    const Cell& cell = rows_[static_cast<size_t>(r)][column];
                    if (const auto amount = Currency::Parse(cell.raw.toStdString())) {
                        total.scaled += amount->scaled;
                    }
                }
            }
        }
        out << QString::fromStdString(FormatFloat(s.format, total));
    }
    return out;
}

QString GroupedListModel::CellText(int sourceRow, int column) const {
    if (sourceRow < 0 || sourceRow >= SourceRowCount() || column < 0 ||
        column >= static_cast<int>(layout_.columns.size())) {
        return {};
    }
    return rows_[static_cast<size_t>(sourceRow)][static_cast<size_t>(column)].text;
}

QModelIndex GroupedListModel::IndexOfSourceRow(int sourceRow, int column) const {
    // Rows outside the loaded range give an invalid index; any row inside it has a leaf after
    // Rebuild.
    if (sourceRow < 0 || sourceRow >= SourceRowCount()) {
        return {};
    }
    const Node* leaf = leafOfRow_[static_cast<size_t>(sourceRow)];
    return createIndex(leaf->row, column, const_cast<Node*>(leaf));
}

QString GroupedListModel::RowKey(int sourceRow) const {
    if (sourceRow < 0 || sourceRow >= SourceRowCount()) {
        return {};
    }
    return keys_[static_cast<size_t>(sourceRow)];
}

// A linear search that returns the first row with the key. An empty key never matches, so rows
// read without a key field are never found.
int GroupedListModel::SourceRowOfKey(const QString& key) const {
    if (key.isEmpty()) {
        return -1;
    }
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
}

QString GroupedListModel::GroupRowText(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    if (!node || !node->group) {
        return {};
    }
    // The text reads, for example, "Аккаунт : alpha (Одобрено=2, Отказано=0, GBL=1)"; without
    // summaries the parenthesis is left out.
    QString text =
        QString::fromStdString(layout_.columns[static_cast<size_t>(node->column)].caption) + " : " +
        node->value;
    if (!node->summaries.isEmpty()) {
        text += " (" + node->summaries.join(", ") + ")";
    }
    return text;
}

const GroupedListModel::Node* GroupedListModel::NodeOf(const QModelIndex& index) const {
    // An invalid index stands for the root, whose children are the top-level rows.
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : root_.get();
}

QModelIndex GroupedListModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = NodeOf(parent);
    // Every column of a node gets an index on the same Node pointer; only the index itself records
    // the column.
    if (!p || row < 0 || row >= static_cast<int>(p->children.size()) || column < 0 ||
        column >= columnCount()) {
        return {};
    }
    return createIndex(row, column, p->children[static_cast<size_t>(row)].get());
}

QModelIndex GroupedListModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    const Node* p = NodeOf(child)->parent;
    // Top-level rows have the invalid index as parent. A parent index always uses column 0, the
    // only column that reports children in rowCount.
    if (!p || p == root_.get()) {
        return {};
    }
    return createIndex(p->row, 0, const_cast<Node*>(p));
}

int GroupedListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    const Node* p = NodeOf(parent);
    return p ? static_cast<int>(p->children.size()) : 0;
}

int GroupedListModel::columnCount(const QModelIndex&) const {
    return static_cast<int>(layout_.columns.size());
}

QVariant GroupedListModel::CellColour(int sourceRow, int column, bool background) const {
    // Expects a valid source row; data() passes the leaf's own.
    const auto& row = rows_[static_cast<size_t>(sourceRow)];
    QColor back = WindowColour();
    QColor fore = DefaultTextColour();
    switch (layout_.colourRule) {
        case ColourRule::None:
            // Without a rule the invalid variant leaves the view's default colours. The other
            // rules return a colour for every cell, using the palette's colours where nothing
            // applies.
            return {};
        case ColourRule::Accounts:
            // COLOR is f_seo + 2 * f_wm: SEO red, WM blue, both green.
            switch (WholeNumber(row[4].text).value_or(0)) {
                case 1:
                    fore = ListColours::kRed;
                    break;
                case 2:
                    fore = ListColours::kBlue;
                    break;
                case 3:
                    fore = ListColours::kGreen;
                    break;
                default:
                    break;
            }
            break;
        case ColourRule::OwnSites:
            // TIC and index against their previous values.
            if (column == 3 || column == 5) {
                const auto current = WholeNumber(row[static_cast<size_t>(column)].text);
                const auto previous = WholeNumber(row[static_cast<size_t>(column) + 1].text);
                if (current && previous) {
                    back = *current > *previous   ? ListColours::kGreen
                           : *current < *previous ? ListColours::kRed
                                                  : ListColours::kOlive;
                    fore = WindowColour();
                }
            }
            break;
        case ColourRule::SeoUrls:
            // A URL whose check is switched off.
            if (row[7].text == "-1") {
                back = ListColours::kRed;
                fore = WindowColour();
            }
            break;
    }
    return background ? back : fore;
}

QVariant GroupedListModel::data(const QModelIndex& index, int role) const {
    const Node* node = NodeOf(index);
    if (!index.isValid() || !node) {
        return {};
    }
    if (node->group) {
        switch (role) {
            case Qt::DisplayRole:
                // Group rows show their text only in column 0; the other columns give no display
                // value.
                return index.column() == 0 ? GroupRowText(index) : QVariant();
            case IsGroupRole:
                return true;
            case GroupValueRole:
                return node->value;
            case GroupSummariesRole:
                return node->summaries;
            case GroupKeyRole:
                return node->key;
            default:
                return {};
        }
    }
    const int r = node->sourceRow;
    const int c = index.column();
    const ColumnDef& column = layout_.columns[static_cast<size_t>(c)];
    switch (role) {
        case Qt::DisplayRole:
            return CellText(r, c);
        case Qt::CheckStateRole:
            if (column.kind == CellKind::CheckBox) {
                // Only the raw text "1" is checked; any other raw text is unchecked.
                return rows_[static_cast<size_t>(r)][static_cast<size_t>(c)].raw == "1"
                           ? Qt::Checked
                           : Qt::Unchecked;
            }
            return {};
        case Qt::TextAlignmentRole:
            if (column.kind == CellKind::Number || column.kind == CellKind::Currency) {
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            }
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            return CellColour(r, c, true);
        case Qt::ForegroundRole:
            return CellColour(r, c, false);
        case IsGroupRole:
            return false;
        case SourceRowRole:
            return r;
        case CustomDrawRole:
            return layout_.colourRule != ColourRule::None;
        default:
            return {};
    }
}

QVariant GroupedListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromStdString(layout_.columns[static_cast<size_t>(section)].caption);
    }
    return {};
}

Qt::ItemFlags GroupedListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Read-only: no editing, and check boxes cannot be toggled.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace harvolen
