/*
 * Builds a new database from the schema script linked into the program. SplitSqlScript cuts the
 * script into single statements and drops comments. CreateDatabaseWithSchema creates the file,
 * attaches with WIN1251, and runs each statement in a transaction of its own, committing after
 * each one.
 */
#include "db/Schema.h"

#include "db/Connection.h"
#include "db/FirebirdClient.h"
#include "db/Transaction.h"

// The script's bytes and length. SchemaSql uses the stored size, so the text needs no terminating
// zero.
extern const char kSchemaSql[];
extern const std::size_t kSchemaSqlSize;

namespace harvolen {

std::string_view SchemaSql() {
    return std::string_view(kSchemaSql, kSchemaSqlSize);
}

// Literals are copied whole, so a ";" inside quotes does not split. Comments are skipped, and
// surrounding whitespace is trimmed. For example "a; -- x\n b;" gives ["a", "b"]: the newline
// after the comment is kept as ordinary text and trimmed later. A doubled quote in 'it''s' closes
// one literal and opens the next, so it still stays in one piece.
std::vector<std::string> SplitSqlScript(std::string_view script) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        size_t b = current.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            size_t e = current.find_last_not_of(" \t\r\n");
            out.push_back(current.substr(b, e - b + 1));
        }
        current.clear();
    };
    size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        if (c == '\'' || c == '"') {
            const size_t start = i++;
            while (i < script.size() && script[i] != c)
                ++i;
            // Moves past the closing quote, or stops at the end when the literal is never closed.
            i = std::min(i + 1, script.size());
            current.append(script.substr(start, i - start));
        } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
            while (i < script.size() && script[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
            const size_t end = script.find("*/", i + 2);
            // A block comment that is never closed swallows the rest of the script.
            i = end == std::string_view::npos ? script.size() : end + 2;
        } else if (c == ';') {
            flush();
            ++i;
        } else {
            current.push_back(c);
            ++i;
        }
    }
    // Keeps a last statement that has no trailing ";".
    flush();
    return out;
}

void CreateDatabaseWithSchema(const std::string& path, const std::string& user,
                              const std::string& password) {
    // WIN1251 matches the charset that SqlCommand sends with text parameters and the cp1251
    // conversion it applies to SQL and results.
    Connection::CreateDatabase(path, user, password, "WIN1251");
    Connection connection;
    connection.SetDatabaseName(path);
    connection.AddParam("user_name=" + user);
    connection.AddParam("password=" + password);
    connection.AddParam("lc_ctype=WIN1251");
    connection.Open();
    Transaction ddl(connection, {"wait", "write", "concurrency"});
    for (const std::string& sql : SplitSqlScript(SchemaSql())) {
        // Each statement gets its own transaction and commit, so a table created by one statement
        // is committed before a later statement uses it. If a statement fails, the DbError
        // propagates and the statements before it stay committed in the new file.
        ddl.Start();
        fb::Call([&](auto* st) {
            // The statement text goes to the engine as it is, in dialect 3, with no parameters and
            // no output message.
            connection.Attachment()->execute(st, ddl.Handle(), 0, sql.c_str(), 3, nullptr, nullptr,
                                             nullptr, nullptr);
            return 0;
        });
        ddl.Commit();
    }
    connection.Close();
}

}  // namespace harvolen
