/*
 * Renders Currency amounts through a sectioned number format. FormatFloat splits the format at
 * unquoted semicolons and picks the section for the value's sign. FormatSection then finds the
 * digit pattern in that section and counts its required and optional places. It converts the
 * absolute amount with Currency::ToFixed, pads and trims the digits, and puts the unquoted literal
 * text before and after the pattern back around the number.
 */
#include "ui/FormatFloat.h"

#include <vector>

namespace harvolen {
namespace {

bool IsDigitPlaceholder(char c) {
    return c == '0' || c == '#';
}

// Splits at ";" outside quotes.
std::vector<std::string_view> Sections(std::string_view format) {
    // A semicolon inside quotes does not split. A trailing semicolon leaves an empty last section:
    // "0;" gives "0" and "". An empty format gives one empty section.
    std::vector<std::string_view> out;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(format.substr(start));
    return out;
}

// Literal text with its quotes removed.
std::string Literal(std::string_view text) {
    // An unclosed quote runs to the end of the text: the text is kept and only the quote character
    // is dropped.
    std::string out;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                out += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string GroupThousands(const std::string& digits) {
    // A blank goes before every digit whose count from the right is a multiple of three: "1234567"
    // becomes "1 234 567".
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += ' ';
        }
        out += digits[i];
    }
    return out;
}

// Formats the absolute amount with one section; the caller adds any sign.
std::string FormatSection(std::string_view section, Currency amount, bool minus) {
    // The number pattern runs from the first to the last digit placeholder
    // outside quotes, taking a "," or "." right before the first one along.
    size_t first = std::string_view::npos;
    size_t last = std::string_view::npos;
    char quote = 0;
    for (size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (IsDigitPlaceholder(c)) {
            if (first == std::string_view::npos)
                first = i;
            last = i;
        }
    }
    if (first == std::string_view::npos) {
        return Literal(section);
    }
    while (first > 0 && (section[first - 1] == ',' || section[first - 1] == '.')) {
        --first;
    }
    const std::string_view pattern = section.substr(first, last - first + 1);

    bool grouping = false;
    bool afterPoint = false;
    int intMin = 0;
    int decMin = 0;
    int decMax = 0;
    // decMin ends at the position of the last "0" after the point, so "0.0#" gives decMax 2 and
    // decMin 1. Only "0" placeholders before the point count toward intMin.
    for (char c : pattern) {
        if (c == ',') {
            grouping = true;
        } else if (c == '.') {
            afterPoint = true;
        } else if (IsDigitPlaceholder(c)) {
            if (afterPoint) {
                ++decMax;
                if (c == '0')
                    decMin = decMax;
            } else if (c == '0') {
                ++intMin;
            }
        }
    }

    // Amounts carry four decimals; more places are zeros.
    std::string fixed = Currency{amount.scaled < 0 ? -amount.scaled : amount.scaled}.ToFixed(
        decMax > 4 ? 4 : decMax);
    std::string intPart = fixed;
    std::string decPart;
    if (const size_t point = fixed.find('.'); point != std::string::npos) {
        intPart = fixed.substr(0, point);
        decPart = fixed.substr(point + 1);
    }
    // With "0.0#", 1.5 becomes "1.50" and then "1.5", while 1 becomes "1.00" and then "1.0".
    // Places beyond the four that ToFixed is asked for are padded with zeros here.
    decPart.resize(static_cast<size_t>(decMax), '0');
    while (static_cast<int>(decPart.size()) > decMin && decPart.back() == '0') {
        decPart.pop_back();
    }
    // Without a required integer digit, a zero integer part disappears: "#.##" renders 0.5 as
    // ".5".
    if (intPart == "0" && intMin == 0) {
        intPart.clear();
    }
    while (static_cast<int>(intPart.size()) < intMin) {
        intPart.insert(intPart.begin(), '0');
    }
    if (grouping) {
        intPart = GroupThousands(intPart);
    }
    // The minus is kept only when the converted text has a non-zero digit, so -0.004 under "0.00"
    // prints "0.00". The minus follows any leading literal text.
    const bool nonZero = fixed.find_first_not_of("0.") != std::string::npos;
    std::string number = (minus && nonZero ? "-" : "") + intPart;
    if (!decPart.empty()) {
        number += "." + decPart;
    }
    return Literal(section.substr(0, first)) + number + Literal(section.substr(last + 1));
}

}  // namespace

std::string FormatFloat(std::string_view format, Currency value) {
    const std::vector<std::string_view> sections = Sections(format);
    size_t chosen = 0;
    // Section index 0 is for positive values, 1 for negative values and 2 for zero.
    if (value.scaled < 0) {
        chosen = 1;
    } else if (value.scaled == 0) {
        chosen = 2;
    }
    if (chosen < sections.size() && !sections[chosen].empty()) {
        // The positive and the zero section show the amount as it is; an
        // explicit negative section carries its own sign, if any.
        return FormatSection(sections[chosen], value, false);
    }
    // With "0;;", a zero and a negative both fall back to "0", the negative with a minus (-5 gives
    // "-5"). An empty format ends with an empty string.
    for (std::string_view s : sections) {
        if (!s.empty()) {
            return FormatSection(s, value, value.scaled < 0);
        }
    }
    return {};
}

}  // namespace harvolen
