#pragma once
// The admin commands of kelvari-service (`kelvari-service admin COMMAND ...`): they work on the
// database and data folder directly, so they can run beside a running service (the database
// is in WAL mode). See UsageText() for the list.

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvari::service {

// args: everything after "admin". Returns the process exit status: 0 done, 1 failed, 2 usage.
int RunAdmin(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err);

}  // namespace kelvari::service
