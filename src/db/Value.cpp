#include "db/Value.h"

#include "db/DbError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace harvolen {

std::optional<Currency> Currency::Parse(std::string_view text, char separator) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const size_t sep = text.find(separator);
    const std::string_view whole = text.substr(0, sep);
    const std::string_view frac = sep == std::string_view::npos ? "" : text.substr(sep + 1);
    if ((whole.empty() && frac.empty()) || frac.size() > 4 ||
        (sep != std::string_view::npos && frac.empty() && whole.empty())) {
        return std::nullopt;
    }
    int64_t units = 0;
    for (char c : whole) {
        if (c < '0' || c > '9' || units > 92233720368546LL) {
            return std::nullopt;
        }
        units = units * 10 + (c - '0');
    }
    int64_t fraction = 0;
    for (size_t i = 0; i < 4; ++i) {
        int digit = 0;
        if (i < frac.size()) {
            if (frac[i] < '0' || frac[i] > '9') {
                return std::nullopt;
            }
            digit = frac[i] - '0';
        }
        fraction = fraction * 10 + digit;
    }
    const int64_t scaled = units * 10000 + fraction;
    return Currency{negative ? -scaled : scaled};
}

std::string Currency::ToString() const {
    const bool negative = scaled < 0;
    const uint64_t abs =
        negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string out = (negative ? "-" : "") + std::to_string(abs / 10000);
    uint64_t frac = abs % 10000;
    if (frac != 0) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "%04llu", static_cast<unsigned long long>(frac));
        std::string f(buf);
        while (!f.empty() && f.back() == '0') {
            f.pop_back();
        }
        out += "." + f;
    }
    return out;
}

std::string Currency::ToFixed(int decimals) const {
    decimals = std::clamp(decimals, 0, 4);
    int64_t div = 1;
    for (int i = decimals; i < 4; ++i) {
        div *= 10;
    }
    const bool negative = scaled < 0;
    uint64_t abs = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    abs = (abs + static_cast<uint64_t>(div) / 2) / static_cast<uint64_t>(div);
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) {
        unit *= 10;
    }
    std::string out = (negative && abs != 0 ? "-" : "") + std::to_string(abs / unit);
    if (decimals > 0) {
        std::string f = std::to_string(abs % unit);
        out += "." + std::string(static_cast<size_t>(decimals) - f.size(), '0') + f;
    }
    return out;
}

bool IsValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string FormatDate(const Date& d) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string FormatTimestamp(const Timestamp& t) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%s %02d:%02d:%02d", FormatDate(t.date).c_str(), t.hour,
                  t.minute, t.second);
    return buf;
}

std::string Value::AsText() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(Currency c) const { return c.ToString(); }
        std::string operator()(double v) const {
            char buf[64];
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
            const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec != std::errc() || ptr != s.data() + s.size()) {
                throw DbError("'" + s + "' is not a valid integer value", 0);
            }
            return v;
        }
        int64_t operator()(int64_t v) const { return v; }
        int64_t operator()(Currency c) const {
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
        return Currency{static_cast<int64_t>(std::llround(*d * 10000.0))};
    }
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
        return Timestamp{*d, 0, 0, 0, 0};
    }
    if (IsNull()) {
        return Timestamp{};
    }
    throw DbError("'" + AsText() + "' is not a valid timestamp", 0);
}

}  // namespace harvolen
