#pragma once
// What the order windows remember per account in Config.ini (section "form_choices"): the last
// courier company (by its identifier), the last sender (by its id), the receiver box's height
// against the table, and the export wizard's choices. Accounts are kept apart by a digest of the
// account name, so a name never becomes a key of the file as it is.
//
//   RememberChoice(config, account, kChosenCompany, "yto");
//   std::string company = RememberedChoice(config, account, kChosenCompany);  // "yto"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/order_export.h"

namespace kelvari::app {
class ConfigStore;
}

namespace kelvari::parcel {

inline constexpr std::string_view kChosenCompany = "company";
inline constexpr std::string_view kChosenSender = "sender";
inline constexpr std::string_view kOrderSplitter = "order_splitter";

// "" when nothing is remembered (or no account is given).
std::string RememberedChoice(const app::ConfigStore& config, std::string_view account,
                             std::string_view what);
// Stores and saves the file; an empty account keeps nothing.
void RememberChoice(app::ConfigStore& config, std::string_view account, std::string_view what,
                    std::string_view value);

// Where the wizard's choices for a table of these columns are kept (tables differ by columns).
std::string ExportChoiceKey(const std::vector<std::string>& columnTitles);
// The wizard's choices as one line and back: the column ids in order, the title mode, whether
// every page, and the separator last (it may hold any character).
std::string ExportChoicesText(const ExportOptions& options);
// Nothing for a line that is not one of ExportChoicesText's.
std::optional<ExportOptions> ParseExportChoices(std::string_view text);

}  // namespace kelvari::parcel
