#pragma once
// Calendar date and time of the local clock, and their texts by picture.

#include <ctime>
#include <string>
#include <string_view>

namespace kelvari::text {

struct DateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

DateTime LocalDateTime(std::time_t t);
DateTime CurrentLocalDateTime();

// Formats with the picture letters yyyy (4-digit year), MM, dd, HH (24-hour), mm and ss (each
// 2 digits); every other character of the picture stands for itself.
// FormatDateTime(t, "yyyy-MM-dd HH:mm:ss") -> "2026-01-31 08:05:09".
std::string FormatDateTime(const DateTime& t, std::string_view picture);

}  // namespace kelvari::text
