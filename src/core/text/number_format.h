#pragma once
// Number texts shown to the user and stored in Config.ini.

#include <string>
#include <string_view>

namespace kelvari::text {

// The shortest decimal text that reads back as the same double: 3 -> "3", 2.5 -> "2.5",
// 0.1 -> "0.1"; very large or small magnitudes use an exponent ("1e+21").
std::string NumberText(double value);

// Money with two decimals and thousands separators: 1234.5 -> "1,234.50", 0 -> "0.00",
// -1234567.891 -> "-1,234,567.89".
std::string MoneyText(double value);

// Leading-number readings of a text, as a user or a file gives it: blanks before the number are
// skipped, reading stops at the first character that does not belong to it, and a text that
// starts with no number reads as 0. Integers outside 32 bits are clamped.
int LeadingInteger(std::string_view s);
double LeadingNumber(std::string_view s);

}  // namespace kelvari::text
