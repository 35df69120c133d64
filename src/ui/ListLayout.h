#pragma once

#include "app/MainDatasets.h"
#include "base/UserInterface.h"

#include <string>
#include <vector>

namespace harvolen {

// How a column shows its field.
enum class CellKind {
    Number,    // the value, right-aligned
    Text,      // the value
    Currency,  // an amount with two decimals and the rouble sign
    FullType,  // "Стандарт" for "0", "Полный" otherwise
    CheckBox,  // a read-only check box, checked for "1"
    AsStored,  // the value as the database gives it
};

enum class SummaryKind { Count, Sum };

// The colour rule that draws every data cell of a list.
enum class ColourRule { None, Accounts, OwnSites, SeoUrls };

enum class SelectionKind { SingleCell, WholeRows, SeveralCells };

struct ColumnDef {
    std::string field;
    std::string caption;
    CellKind kind = CellKind::Text;
    bool hidden = false;
    int groupLevel = -1;    // fixed grouping level, -1 for none
    bool groupable = true;  // the user may group by it (lists that offer grouping)
    bool movable = true;
};

struct SummaryDef {
    std::string format;  // in the notation of FormatFloat
    std::string field;
    SummaryKind kind = SummaryKind::Count;
};

// What one list of the main window shows: the columns in their order (the
// order the colour rules count in, hidden ones included), the summaries of
// each group row, the text of an empty list and how rows are selected.
struct ListLayout {
    ListId list;
    DatasetId dataset;
    std::vector<ColumnDef> columns;
    std::vector<SummaryDef> groupSummaries;
    std::string emptyText;
    bool userGrouping = false;  // offers grouping by the groupable columns
    SelectionKind selection = SelectionKind::SingleCell;
    ColourRule colourRule = ColourRule::None;
    // The field that names a record across reloads, so that the focus stays
    // on the record the user chose and never lands on another by position.
    std::string keyField = "ID";
};

const ListLayout& LayoutOf(ListId list);

}  // namespace harvolen
