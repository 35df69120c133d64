#pragma once

#include "db/Value.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Firebird {
class IStatement;
class IMessageMetadata;
}  // namespace Firebird

namespace harvolen {

class Connection;
class Transaction;

// What statements and datasets share: the SQL text with its named parameters
// (":name", turned into positional ones for Firebird), typed parameter values
// and the prepared statement. A value bound as text goes to Firebird as text
// and Firebird converts it to the column type.
class SqlCommand {
public:
    SqlCommand(Connection& connection, Transaction& transaction);
    virtual ~SqlCommand();
    SqlCommand(const SqlCommand&) = delete;
    SqlCommand& operator=(const SqlCommand&) = delete;

    // A new text forgets the parameter values of the old one.
    void SetSql(std::string sql);
    const std::string& Sql() const { return sql_; }

    Connection& GetConnection() const { return connection_; }
    Transaction& GetTransaction() const { return transaction_; }

    bool HasParam(std::string_view name) const;
    // Raises DbError when the text has no parameter of that name.
    void SetParam(std::string_view name, Value value);
    void SetText(std::string_view name, std::string text) {
        SetParam(name, Value::Text(std::move(text)));
    }
    void SetInt(std::string_view name, int64_t v) { SetParam(name, Value::Integer(v)); }
    void SetCurrency(std::string_view name, Currency c) { SetParam(name, Value::Money(c)); }
    void SetDate(std::string_view name, Date d) { SetParam(name, Value::OfDate(d)); }
    void SetTimestamp(std::string_view name, Timestamp t) { SetParam(name, Value::OfTimestamp(t)); }
    void SetNull(std::string_view name) { SetParam(name, Value::Null()); }
    const Value& Param(std::string_view name) const;
    // Parameter names in upper case, in order of first appearance.
    std::vector<std::string> ParamNames() const;

protected:
    // Prepares when needed; raises DbError.
    Firebird::IStatement* Prepared();
    // Builds the input message for the current values.
    struct InputMessage {
        Firebird::IMessageMetadata* metadata = nullptr;
        std::vector<unsigned char> buffer;
        ~InputMessage();
    };
    void BuildInput(InputMessage& message);
    void ReleasePrepared();

private:
    Connection& connection_;
    Transaction& transaction_;
    std::string sql_;
    std::string positionalSql_;
    std::vector<std::string> positions_;  // parameter name of each "?"
    std::map<std::string, Value, std::less<>> values_;
    Firebird::IStatement* prepared_ = nullptr;
    uint64_t preparedGeneration_ = 0;
};

// Turns ":name" parameters into "?" and lists the names in order, leaving
// string literals, quoted identifiers and comments alone. Exposed for tests.
std::string ToPositionalSql(std::string_view sql, std::vector<std::string>& names);

}  // namespace harvolen
