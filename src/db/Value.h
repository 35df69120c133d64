#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace harvolen {

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

struct Timestamp {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fraction = 0;  // ten-thousandths of a second
    bool operator==(const Timestamp&) const = default;
    auto operator<=>(const Timestamp&) const = default;
};

// A money amount with four decimal places, as the exchange reports it.
struct Currency {
    int64_t scaled = 0;  // amount * 10000
    static Currency FromUnits(int64_t units) { return Currency{units * 10000}; }
    // "12.5", "-1", "1234,56"; nullopt when the text is not a plain decimal
    // number with one separator of the given kind and at most four decimals.
    static std::optional<Currency> Parse(std::string_view text, char separator = '.');
    double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
    // "1234.5" style: trailing zeros of the fraction dropped.
    std::string ToString() const;
    // Fixed number of decimals (0 to 4), rounded half away from zero.
    std::string ToFixed(int decimals) const;
    bool operator==(const Currency&) const = default;
    auto operator<=>(const Currency&) const = default;
};

std::string FormatDate(const Date& d);            // 2009-12-31
std::string FormatTimestamp(const Timestamp& t);  // 2009-12-31 10:00:00
bool IsValidDate(int year, int month, int day);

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
