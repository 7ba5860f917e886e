/*
 * Renders doubles as shortest round-trip text or as two-decimal money with thousands separators.
 * It also reads a leading integer or number from text after trimming blanks, returning 0 when
 * there is none.
 */
#include "core/text/number_format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/text/trim.h"

namespace kelvari::text {

std::string NumberText(double value) {
    // to_chars would write "-0" for negative zero.
    if (value == 0)
        return "0";  // also -0
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string MoneyText(double value) {
    if (!std::isfinite(value))
        return NumberText(value);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string digits(buffer);
    std::string sign;
    if (digits.front() == '-') {
        digits.erase(0, 1);
        // A negative value that rounds to zero, such as -0.001 giving "-0.00", loses its sign.
        if (digits != "0.00")
            sign = "-";
    }
    const std::size_t point = digits.find('.');
    std::string out;
    for (std::size_t i = 0; i < point; ++i) {
        // A comma precedes each digit whose distance to the point is a multiple of 3: for
        // "1234567.89" the point is at 7, so commas go before i = 1 and i = 4.
        if (i > 0 && (point - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return sign + out + digits.substr(point);
}

int LeadingInteger(std::string_view s) {
    s = TrimBlanksView(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Stopping once past INT_MAX + 1 keeps the long long from overflowing and still lets
        // "-2147483648" reach INT_MIN exactly.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double LeadingNumber(std::string_view s) {
    s = TrimBlanksView(s);
    // from_chars accepts a leading '-' but not a '+'.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return 0;
    return result.ec == std::errc() ? value : 0;
}

}  // namespace kelvari::text
