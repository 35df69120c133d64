#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Dates, timestamps and money amounts: the values the exchange reports and the
// database stores, shared by both without either knowing the other.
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

}  // namespace harvolen
