/*
 * Turns a time_t into a calendar DateTime through the POSIX localtime_r, which fills a caller's tm
 * rather than a shared static one. It renders a DateTime by scanning a picture left to right for
 * six field codes.
 */
#include "core/text/date_time.h"

#include <array>
#include <cstdio>

namespace kelvari::text {

DateTime LocalDateTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0.
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateTime CurrentLocalDateTime() {
    return LocalDateTime(std::time(nullptr));
}

std::string FormatDateTime(const DateTime& t, std::string_view picture) {
    struct Field {
        std::string_view letters;
        int DateTime::*member;
        int width;
    };
    static constexpr std::array<Field, 6> kFields{{
        {"yyyy", &DateTime::year, 4},
        {"MM", &DateTime::month, 2},
        {"dd", &DateTime::day, 2},
        {"HH", &DateTime::hour, 2},
        {"mm", &DateTime::minute, 2},
        {"ss", &DateTime::second, 2},
    }};
    std::string out;
    out.reserve(picture.size() + 4);
    for (std::size_t i = 0; i < picture.size();) {
        bool matched = false;
        for (const Field& f : kFields) {
            // Codes are matched case-sensitively in array order, so "MM" is month and "mm" minute,
            // while a lone "M" or a "yyy" is copied literally.
            if (picture.substr(i, f.letters.size()) == f.letters) {
                char buffer[16];
                // The width is a minimum with zero padding: minute 5 gives "05", while a year of
                // 12345 keeps all five digits.
                std::snprintf(buffer, sizeof buffer, "%0*d", f.width, t.*(f.member));
                out += buffer;
                i += f.letters.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out.push_back(picture[i++]);
    }
    return out;
}

}  // namespace kelvari::text
