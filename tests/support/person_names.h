#pragma once
// Receiver names for generated rows: a different one for every row number, and each a name the
// contact checks accept (a surname and given-name characters, no digits), so that a row can still
// be told by its name. Used by tests and benchmarks alike.

#include <string>

namespace kelvari::testing {

// 0 -> 张伟, 1 -> 王伟, 10 -> 张芳, 123 -> 李芳敏: the last decimal digit picks the surname,
// the others, lowest first, the characters of the given name.
inline std::string PersonName(long long n) {
    static constexpr const char* kSurnames[] = {"张", "王", "李", "赵", "刘",
                                                "陈", "杨", "黄", "周", "吴"};
    static constexpr const char* kGiven[] = {"伟", "芳", "娜", "敏", "静",
                                             "磊", "强", "洋", "艳", "杰"};
    std::string name = kSurnames[n % 10];
    n /= 10;
    do {
        name += kGiven[n % 10];
        n /= 10;
    } while (n > 0);
    return name;
}

}  // namespace kelvari::testing
