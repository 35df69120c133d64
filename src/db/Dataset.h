#pragma once

#include "db/SqlCommand.h"

#include <string>
#include <vector>

namespace harvolen {

// A row-returning statement, normally on the read transaction. Opening it
// fetches every row; reading happens afterwards without the database.
class Dataset : public SqlCommand {
public:
    using SqlCommand::SqlCommand;

    // Runs the select and fetches all rows; raises DbError.
    void Open();
    void Close();
    bool IsOpen() const { return open_; }

    // Column names as the database reports them (aliases, upper case unless quoted).
    const std::vector<std::string>& FieldNames() const { return fieldNames_; }
    int FieldIndex(std::string_view name) const;  // -1 when absent
    size_t RecordCount() const { return rows_.size(); }

    void First() { current_ = 0; }
    void Next() {
        if (current_ < rows_.size())
            ++current_;
    }
    bool Eof() const { return current_ >= rows_.size(); }
    bool IsEmpty() const { return rows_.empty(); }
    size_t RecNo() const { return current_; }
    void MoveTo(size_t row) { current_ = row; }

    // The current row's field; raises DbError when there is no such field or
    // no current row.
    const Value& Field(std::string_view name) const;
    const Value& FieldAt(size_t row, size_t column) const { return rows_.at(row).at(column); }
    std::string AsText(std::string_view name) const { return Field(name).AsText(); }
    int64_t AsInt64(std::string_view name) const { return Field(name).AsInt64(); }
    int AsInt(std::string_view name) const { return Field(name).AsInt(); }

private:
    bool open_ = false;
    std::vector<std::string> fieldNames_;
    std::vector<std::vector<Value>> rows_;
    size_t current_ = 0;
};

}  // namespace harvolen
