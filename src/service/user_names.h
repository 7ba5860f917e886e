#pragma once
// User names as the service keeps them: in their NFKC form (full-width "ａｄｍｉｎ" is "admin"),
// free of control and invisible characters, and told apart by how they look: two names whose
// Unicode TR39 skeletons match (case aside) are one name, so "аdmin" with a Cyrillic "а" cannot
// stand beside "admin". The client's own field rules (core/api/account_fields.h) apply on top.

#include <string>
#include <string_view>

namespace kelvari::service {

struct NewUserName {
    std::string name;     // the form kept: NFKC
    std::string problem;  // "" when the name may be used; else the message that refuses it
};

// Reads a name offered for a new account. Refused: text that is not UTF-8, and any control
// (Cc), format (Cf, such as a zero-width space or a direction mark), line or paragraph
// separator, private-use, surrogate, unassigned or default-ignorable character.
NewUserName ReadNewUserName(std::string_view text);

// The NFKC form of `text`; `text` itself when it is not UTF-8.
std::string NormalizedUserName(std::string_view text);

// The key that names which look alike share: the TR39 skeleton of the case-folded NFKC form, since
// names are alike without regard to case (so "ΑDMIN" with a Greek "Α", "Admin" and "аdmin" meet
// "admin"). `name` itself when it is not UTF-8.
std::string UserNameSkeleton(std::string_view name);

}  // namespace kelvari::service
