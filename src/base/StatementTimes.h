#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Time spent per database statement, for the benchmarks: which statement
// grows as the tables grow. Statements are grouped by their text with every
// number replaced by "#", so that "... where id=17" and "... where id=18"
// are one statement. Off unless switched on; when off, a statement costs one
// atomic load.
namespace harvolen {

struct StatementTime {
    std::string sql;       // the text with its numbers as "#"
    int64_t calls = 0;
    int64_t waitNs = 0;    // waiting for the database mutex
    int64_t runNs = 0;     // holding it: prepare, execute, fetch and commit
};

void EnableStatementTimes(bool on);
bool StatementTimesEnabled();
void RecordStatementTime(std::string_view sql, int64_t waitNs, int64_t runNs);
// Every statement recorded since the last reset, the longest total run first.
std::vector<StatementTime> ReadStatementTimes();
void ResetStatementTimes();

// The text a statement is grouped under: each run of digits that does not
// continue a name ("md5", "l1" stay) becomes "#".
std::string StatementShape(std::string_view sql);

}  // namespace harvolen
