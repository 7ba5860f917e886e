#pragma once
// What `submit` and `convert` share about reading an order file by its columns: the
// `--columns MEANING=N,…` option and the dry run's picture of the mapping and the first rows
// with their checks.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"

namespace kelvari::cli {

// The help lines of the option.
#define KELVARI_CLI_COLUMNS_HELP                                                                                       \
    "A file whose first row is a header (a shop platform's order export: 收货人姓名, 联系手机,\n"             \
    "收货地址, 宝贝标题 …, or 收货人/手机/省/市/区/详细地址) is read by its column names: each " \
    "row\n"                                                                                                            \
    "becomes a receiver row (name,phone,address,zip in 收货信息), its goods, weight, sender\n"                     \
    "and company from its own columns or else from the options. Masked phones (138****1234)\n"                         \
    "are refused with a reason; a privacy number's extension is kept (13800138000-1234).\n"                            \
    "Meanings: name, phone, address, province, city, district, street, postcode, goods,\n"                             \
    "weight, quantity, remark, sender, receiver, company, waybill. A file without a header\n"                          \
    "keeps the fixed layout; the import template's notice and header rows are skipped.\n"

// Reads `--columns` for the input mapping ("name=3,phone=4,address=5", columns counted from 1)
// into `options`; the message of a usage error, or nullopt.
std::optional<std::string> TakeColumnsOption(std::string_view value,
                                             parcel::ImportOptions& options);

// The dry run's report of an import: how the columns were read (the header's text beside each
// meaning; `forced`: the mapping of --columns) and the first `rows` rows imported from `firstRow`
// on, each with its check result.
void PrintImportPreview(std::ostream& out, const std::string& path,
                        const parcel::ImportResult& imported, bool forced,
                        const parcel::OrderTable& table, int firstRow, int rows = 5);
nlohmann::json ImportPreviewJson(const std::string& path, const parcel::ImportResult& imported,
                                 bool forced, const parcel::OrderTable& table, int firstRow,
                                 int rows = 5);

}  // namespace kelvari::cli
