#pragma once

#include "base/ValueTypes.h"

#include <cstdint>
#include <string>
#include <variant>

namespace harvolen {

// A value bound to a statement parameter or read from a dataset field.
class Value {
public:
    using Storage =
        std::variant<std::monostate, std::string, int64_t, Currency, double, Date, Timestamp, bool>;

    Value() = default;
    static Value Null() { return Value(); }
    static Value Text(std::string text) { return Value(Storage(std::move(text))); }
    static Value Integer(int64_t v) { return Value(Storage(v)); }
    static Value Money(Currency c) { return Value(Storage(c)); }
    static Value Real(double v) { return Value(Storage(v)); }
    static Value OfDate(Date d) { return Value(Storage(d)); }
    static Value OfTimestamp(Timestamp t) { return Value(Storage(t)); }
    static Value Boolean(bool b) { return Value(Storage(b)); }

    bool IsNull() const { return std::holds_alternative<std::monostate>(storage_); }
    const Storage& Get() const { return storage_; }

    // Conversions as a dataset field offers them. AsText of a null is empty;
    // the numeric conversions of a null are 0; a text that is not a number
    // raises DbError.
    std::string AsText() const;
    int64_t AsInt64() const;
    int AsInt() const { return static_cast<int>(AsInt64()); }
    Currency AsCurrency() const;
    double AsDouble() const;
    Date AsDate() const;
    Timestamp AsTimestamp() const;

private:
    explicit Value(Storage s) : storage_(std::move(s)) {}
    Storage storage_;
};

}  // namespace harvolen
