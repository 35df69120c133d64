/*
 * Implements the fixed-point money type, which stores amounts as integers in ten-thousandths,
 * along with date validation and formatting. Parse turns decimal text into the scaled integer.
 * ToString and ToFixed turn it back into text, the first trimming the fraction and the second
 * rounding it to a set width.
 */
#include "base/ValueTypes.h"

#include <algorithm>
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
    // Only the first separator splits the text; a second one lands in the fraction and fails the
    // digit check.
    const size_t sep = text.find(separator);
    const std::string_view whole = text.substr(0, sep);
    const std::string_view frac = sep == std::string_view::npos ? "" : text.substr(sep + 1);
    // Rejects a lone separator and more than four decimals, while "5." and ".5" pass as 5 and 0.5.
    if ((whole.empty() && frac.empty()) || frac.size() > 4 ||
        (sep != std::string_view::npos && frac.empty() && whole.empty())) {
        return std::nullopt;
    }
    int64_t units = 0;
    for (char c : whole) {
        // Checking before each step keeps units * 10, and the later * 10000 plus fraction, within
        // int64.
        if (c < '0' || c > '9' || units > 92233720368546LL) {
            return std::nullopt;
        }
        units = units * 10 + (c - '0');
    }
    int64_t fraction = 0;
    // Missing decimals count as zeros, so "12.5" gives fraction 5000 and scaled 125000.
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
        // A fraction of 2500 prints as "2500" and trims to "25", so 12.25 reads "12.25".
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
    // div is 10^(4 - decimals). Adding half of it before dividing rounds the magnitude half up,
    // which is away from zero. For example, 12345 with two decimals gives (12345+50)/100 = 123,
    // printed as "1.23".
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
    // The sign is dropped when rounding reaches zero, so -0.0004 with two decimals prints "0.00".
    std::string out = (negative && abs != 0 ? "-" : "") + std::to_string(abs / unit);
    if (decimals > 0) {
        std::string f = std::to_string(abs % unit);
        // The remainder is left-padded to the width, so 5 with two decimals gives ".05".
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

}  // namespace harvolen
