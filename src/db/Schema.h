#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harvolen {

// The text of schema.sql, built into the program.
std::string_view SchemaSql();

// Splits a script into statements at ";" outside literals and comments;
// comments and blank statements are dropped.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Creates a new database file and every table, view and index of the schema,
// with the embedded engine for a plain path. Raises DbError.
void CreateDatabaseWithSchema(const std::string& path, const std::string& user,
                              const std::string& password);

}  // namespace harvolen
