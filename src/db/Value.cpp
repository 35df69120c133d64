/*
 * Converts the value held in the variant to each requested type. Null gives zero or a default date
 * or timestamp. Text must parse completely, or a DbError is raised. Dates and timestamps turn only
 * into each other or into text.
 */
#include "db/Value.h"

#include "db/DbError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace harvolen {

std::string Value::AsText() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(Currency c) const { return c.ToString(); }
        std::string operator()(double v) const {
            char buf[64];
            // Up to 15 significant digits, so 0.1 prints as "0.1" rather than its full binary
            // expansion.
            std::snprintf(buf, sizeof(buf), "%.15g", v);
            return buf;
        }
        std::string operator()(const Date& d) const { return FormatDate(d); }
        std::string operator()(const Timestamp& t) const { return FormatTimestamp(t); }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
    };
    return std::visit(Visitor{}, storage_);
}

int64_t Value::AsInt64() const {
    struct Visitor {
        int64_t operator()(std::monostate) const { return 0; }
        int64_t operator()(const std::string& s) const {
            int64_t v = 0;
            // from_chars accepts no leading spaces or '+'. An out-of-range number sets ec.
            // Trailing characters, as in "12a", leave ptr short of the end; every one of these
            // cases is rejected.
            const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec != std::errc() || ptr != s.data() + s.size()) {
                throw DbError("'" + s + "' is not a valid integer value", 0);
            }
            return v;
        }
        int64_t operator()(int64_t v) const { return v; }
        int64_t operator()(Currency c) const {
            // Scaled holds units times 10000, rounded half away from zero: a scaled value of 25000
            // (2.5) gives 3, and 12345 gives 1.
            return static_cast<int64_t>(std::llround(static_cast<double>(c.scaled) / 10000.0));
        }
        int64_t operator()(double v) const { return static_cast<int64_t>(std::llround(v)); }
        int64_t operator()(const Date&) const { throw DbError("a date is not an integer", 0); }
        int64_t operator()(const Timestamp&) const {
            throw DbError("a timestamp is not an integer", 0);
        }
        int64_t operator()(bool b) const { return b ? 1 : 0; }
    };
    return std::visit(Visitor{}, storage_);
}

Currency Value::AsCurrency() const {
    if (const auto* c = std::get_if<Currency>(&storage_)) {
        return *c;
    }
    if (const auto* s = std::get_if<std::string>(&storage_)) {
        const auto parsed = Currency::Parse(*s);
        if (!parsed) {
            throw DbError("'" + *s + "' is not a valid currency value", 0);
        }
        return *parsed;
    }
    if (const auto* d = std::get_if<double>(&storage_)) {
        // Rounds to the nearest ten-thousandth: 1.23456 becomes a scaled value of 12346.
        return Currency{static_cast<int64_t>(std::llround(*d * 10000.0))};
    }
    // Integer, bool and null go through AsInt64, so null gives FromUnits(0). A date or timestamp
    // raises from AsInt64.
    return Currency::FromUnits(AsInt64());
}

double Value::AsDouble() const {
    if (const auto* c = std::get_if<Currency>(&storage_)) {
        return c->ToDouble();
    }
    if (const auto* d = std::get_if<double>(&storage_)) {
        return *d;
    }
    if (const auto* s = std::get_if<std::string>(&storage_)) {
        try {
            size_t used = 0;
            // stod skips leading whitespace, and the check below rejects anything left over. Its
            // own exceptions for bad or out-of-range text are swallowed, so the caller always sees
            // DbError.
            const double v = std::stod(*s, &used);
            if (used == s->size()) {
                return v;
            }
        } catch (const std::exception&) {
        }
        throw DbError("'" + *s + "' is not a valid floating point value", 0);
    }
    return static_cast<double>(AsInt64());
}

Date Value::AsDate() const {
    if (const auto* d = std::get_if<Date>(&storage_)) {
        return *d;
    }
    if (const auto* t = std::get_if<Timestamp>(&storage_)) {
        // The time of day is dropped.
        return t->date;
    }
    if (IsNull()) {
        return Date{};
    }
    throw DbError("'" + AsText() + "' is not a valid date", 0);
}

Timestamp Value::AsTimestamp() const {
    if (const auto* t = std::get_if<Timestamp>(&storage_)) {
        return *t;
    }
    if (const auto* d = std::get_if<Date>(&storage_)) {
        // A date alone becomes midnight, with every time field zero.
        return Timestamp{*d, 0, 0, 0, 0};
    }
    if (IsNull()) {
        return Timestamp{};
    }
    throw DbError("'" + AsText() + "' is not a valid timestamp", 0);
}

}  // namespace harvolen
