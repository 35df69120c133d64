#include "linkcontrol/DecisionList.h"

#include "app/Tdm.h"
#include "base/UserInterface.h"
#include "linkcontrol/DecisionHistory.h"

#include <fstream>
#include <ostream>

namespace harvolen {
namespace {

// An SQL literal of one of our own texts.
std::string Literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

// The words of a code column, for the window: a CASE over the code table,
// with otherText for a code it does not know (or none).
std::string Captioned(const std::string& column, const std::vector<CodeCaption>& captions,
                      const std::string& otherText) {
    std::string sql = "case coalesce(" + column + ", '')";
    for (const CodeCaption& c : captions) {
        sql += " when " + Literal(c.code) + " then " + Literal(c.caption);
    }
    return sql + " else " + otherText + " end";
}

}  // namespace

const std::vector<std::string>& DecisionList::ExportColumns() {
    static const std::vector<std::string> columns = {
        "ID",           "DECIDED_AT", "ACCOUNT_ID",   "LOGIN",     "PLACEMENT_ID",
        "SITE_ID",      "SITE_URL",   "PAGE_URI",     "VERDICT",   "REASON",
        "REASON_VALUE", "DELIVERY",   "DELIVERED_AT", "FAILED_AT", "FAILURES"};
    return columns;
}

std::string DecisionList::Sql(const DecisionFilter& filter) {
    std::string sql =
        "select D.ID, D.DECIDED_AT, D.ACCOUNT_ID, A.LOGIN, D.PLACEMENT_ID, D.SITE_ID, D.SITE_URL, "
        "D.PAGE_URI, D.VERDICT, D.REASON, D.REASON_VALUE, D.DELIVERY, D.DELIVERED_AT, "
        "D.FAILED_AT, D.FAILURES, cast(D.DECIDED_AT as date) as DECIDED_ON, "
        "coalesce(A.LOGIN, cast(D.ACCOUNT_ID as varchar(20))) as ACCOUNT_NAME, "
        "D.SITE_URL || D.PAGE_URI as PAGE, " +
        Captioned("D.VERDICT", VerdictCaptions(), "D.VERDICT") + " as VERDICT_TEXT, " +
        Captioned("D.REASON", ReasonCaptions(), "D.REASON") +
        " || coalesce(' ' || D.REASON_VALUE, '') as REASON_TEXT, " +
        Captioned("D.DELIVERY", DeliveryCaptions(), Literal("Ждёт отправки")) +
        " as DELIVERY_TEXT, "
        "iif(D.VERDICT = " +
        Literal(VerdictCode(DecisionReason::Passed)) +
        ", 1, 0) as ACCEPTED, iif(D.VERDICT = " + Literal(VerdictCode(DecisionReason::NotIndexed)) +
        ", 1, 0) as REFUSED, iif(D.VERDICT = " +
        Literal(VerdictCode(DecisionReason::SiteOutOfIndex)) +
        ", 1, 0) as BLACKLISTED "
        "from DECISIONS D left join ACCOUNT A on A.ID = D.ACCOUNT_ID where 1 = 1";
    if (filter.since) {
        sql += " and D.DECIDED_AT >= :since";
    }
    if (filter.account) {
        sql += " and D.ACCOUNT_ID = :account";
    }
    if (filter.verdict) {
        sql += " and D.VERDICT = :verdict";
    }
    return sql + " order by D.DECIDED_AT, D.ID";
}

bool DecisionList::Open(Tdm& dm, const DecisionFilter& filter, std::unique_ptr<Dataset>& handle) {
    if (!handle) {
        handle = dm.NewDataset();
    }
    const std::string sql = Sql(filter);
    if (handle->Sql() != sql) {
        handle->SetSql(sql);
    }
    if (filter.since) {
        handle->SetDate("since", *filter.since);
    }
    if (filter.account) {
        handle->SetInt("account", *filter.account);
    }
    if (filter.verdict) {
        handle->SetText("verdict", *filter.verdict);
    }
    return dm.QueryCloseOpen(handle, "");
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

void DecisionList::WriteCsv(std::ostream& out, const Dataset& rows) {
    out << "\xEF\xBB\xBF";
    const std::vector<std::string>& columns = ExportColumns();
    std::vector<int> indexes;
    for (size_t c = 0; c < columns.size(); ++c) {
        out << (c ? "," : "") << CsvField(columns[c]);
        indexes.push_back(rows.FieldIndex(columns[c]));
    }
    out << "\r\n";
    for (size_t r = 0; r < rows.RecordCount(); ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const int index = indexes[c];
            const std::string text =
                index < 0 ? std::string() : rows.FieldAt(r, static_cast<size_t>(index)).AsText();
            out << (c ? "," : "") << CsvField(text);
        }
        out << "\r\n";
    }
}

bool SaveDecisionsCsv(Tdm& dm, const DecisionFilter& filter, const std::string& path) {
    if (!DecisionHistory(dm).Kept()) {
        return false;
    }
    std::unique_ptr<Dataset> rows;
    if (DecisionList::Open(dm, filter, rows)) {
        dm.ui.ShowMessage("Не удалось прочитать историю решений.");
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    DecisionList::WriteCsv(file, *rows);
    file.close();
    if (!file) {
        dm.ui.ShowMessage("Не удалось сохранить файл " + path);
        return false;
    }
    dm.ui.LogMessage(
        "Решений сохранено в файл " + path + ": " + std::to_string(rows->RecordCount()), false);
    return true;
}

}  // namespace harvolen
