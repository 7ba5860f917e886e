#pragma once
// Columns of a platform's order export read by their header: a file (or a paste) whose first row
// names its columns (订单编号, 收货人姓名, 联系手机, 收货地址, 宝贝标题 …, or 收货人/手机/省/市/区/
// 详细地址) is read column by meaning, whatever order the platform writes them in. Each data row
// becomes one receiver row of the order table: name,phone,address,zip in 收货信息, the goods,
// weight, sender and company from its own columns or else from the form.
//
//   HeaderRead header = ReadHeader(firstRowCells);
//   if (header.isHeader) {
//       ColumnMapping mapping = header.mapping;               // or a remembered / chosen one
//       MappedRow row = MapRow(cells, ColumnPlan(mapping), defaults);
//       // row.cells go into the table; row.refusal, when set, is its status
//   }
//
// Pure text logic on UTF-8; safe to call from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::app {
class ConfigStore;
}

namespace kelvari::parcel {

enum class ColumnMeaning {
    kNone,      // ignored
    kName,      // the receiver's name
    kPhone,     // the receiver's phone
    kAddress,   // the whole address (or, beside the place columns, the street part)
    kProvince,  // place columns, joined into the address
    kCity,
    kDistrict,
    kStreet,
    kPostcode,
    kGoods,
    kWeight,
    kQuantity,  // goods count, written after the goods ("×2")
    kRemark,    // recognised so that it is never read as something else; not ordered
    kSender,    // a whole sender contact (the import template's 发货信息)
    kReceiver,  // a whole receiver contact (the import template's 收货信息)
    kCompany,
    kWaybill,
};
inline constexpr int kColumnMeaningCount = static_cast<int>(ColumnMeaning::kWaybill) + 1;

// The word used in `--columns` and in the remembered mappings: name, phone, address, province,
// city, district, street, postcode, goods, weight, quantity, remark, sender, receiver, company,
// waybill ("" for kNone).
std::string_view MeaningKey(ColumnMeaning meaning);
std::optional<ColumnMeaning> MeaningFromKey(std::string_view key);
// The caption people see: 收货人, 电话, 地址, 省, 市, 区/县, 街道, 邮编, 物品, 重量, 数量, 备注,
// 发货信息, 收货信息, 快递公司, 快递单号; 忽略 for kNone.
std::string_view MeaningCaption(ColumnMeaning meaning);

// One file column (0-based) and what it holds.
struct MappedColumn {
    int column = 0;
    ColumnMeaning meaning = ColumnMeaning::kNone;

    friend bool operator==(const MappedColumn&, const MappedColumn&) = default;
};

// The mapped columns in order of preference: where two columns hold one meaning (联系手机 and
// 联系电话) the earlier one is read first and the later one only when the earlier is empty.
using ColumnMapping = std::vector<MappedColumn>;

// "name=1,phone=4,address=5" (columns counted from 1), as `--columns` takes it.
std::string MappingText(const ColumnMapping& mapping);
struct MappingParse {
    std::optional<ColumnMapping> mapping;
    std::string error;  // why not, in English for the command line
};
MappingParse ParseMappingText(std::string_view text);

// The meanings a mapping needs to make a receiver (a whole 收货信息 column, or a name, a phone
// and an address or place columns) that it lacks; empty when it has them.
std::vector<ColumnMeaning> MissingMeanings(const ColumnMapping& mapping);

// A header cell as it is compared: blanks trimmed, full width to half width, notes in brackets
// ("(必填)", "【选填】"), "*" marks and a final colon taken off, ASCII letters in lower case.
std::string NormalizeHeaderCell(std::string_view cell);
// What a header cell names; kNone for a name no platform's export uses for a column we read.
ColumnMeaning MeaningOfHeader(std::string_view cell);

struct HeaderRead {
    // At least two cells name columns we read, and no cell reads as a phone number.
    bool isHeader = false;
    // The import template's own header row (发货信息(必填), 收货信息(必填), …): the fixed layout.
    bool isTemplate = false;
    ColumnMapping mapping;  // isHeader: by the names, mobile phone columns before other phones
};
HeaderRead ReadHeader(std::span<const std::string_view> cells);
HeaderRead ReadHeader(std::span<const std::string> cells);

// The import template's first row: a cell starting with "空包导入模板".
bool IsTemplateNotice(std::span<const std::string_view> cells);

// A header as the mapping dialog shows it and as it is remembered: the header cells with their
// meaning (kNone where none is chosen) in file order, made into a mapping with the preference
// that ReadHeader gives: a column whose header names a mobile (手机) before another of its
// meaning, else file order.
ColumnMapping MappingFromMeanings(std::span<const ColumnMeaning> meanings,
                                  std::span<const std::string> headerCells);
// Each file column's meaning under a mapping (`columns` cells; kNone where unmapped).
std::vector<ColumnMeaning> MeaningsOfMapping(const ColumnMapping& mapping, int columns);

// What every imported row takes from the order form where its own columns say nothing.
struct ImportDefaults {
    std::string sender;   // column 2
    std::string goods;    // column 4
    std::string weight;   // column 5
    std::string company;  // column 7
};

// A mapping prepared for many rows: the columns of each meaning in order of preference.
class ColumnPlan {
public:
    explicit ColumnPlan(const ColumnMapping& mapping);
    std::span<const int> Columns(ColumnMeaning meaning) const {
        return columns_[static_cast<int>(meaning)];
    }
    int Width() const { return width_; }  // 1 + the highest column mapped

private:
    std::vector<int> columns_[kColumnMeaningCount];
    int width_ = 0;
};

struct MappedRow {
    std::vector<std::string> cells;  // the order table's ten columns
    // Set when the row cannot be ordered as it stands (a masked phone): the status to show.
    std::optional<std::string> refusal;
};

// One data row through the plan. The 收货信息 cell is name,phone,address,zip (or the whole
// contact of a 收货信息 column as it stands). The phone: an apostrophe, "=" or ="…" guard of a
// spreadsheet taken off, "+86", blanks and dashes as the contact check reads them; a masked
// number (138****1234) is refused; a platform's privacy number with its extension
// (13800138000-1234, 13800138000转1234) is kept whole, written 13800138000-1234. The address:
// the place columns and the address column joined (the address alone when it already starts
// with the province or city), a postcode in brackets at its end ("…文三路1号(310000)") taken out
// as the postcode.
MappedRow MapRow(std::span<const std::string_view> cells, const ColumnPlan& plan,
                 const ImportDefaults& defaults);

// Remembered mappings: Config.ini, section "import_columns", one key per account and header
// (a SHA-256 digest of the account and the normalised header cells), the mapping as MappingText.
// A remembered mapping that names a column the header does not have is not used.
inline constexpr std::string_view kImportColumnsSection = "import_columns";
std::string HeaderKey(std::string_view account, std::span<const std::string> headerCells);
std::optional<ColumnMapping> RememberedMapping(const app::ConfigStore& config,
                                               std::string_view account,
                                               std::span<const std::string> headerCells);
// Stores the mapping and saves the store.
void RememberMapping(app::ConfigStore& config, std::string_view account,
                     std::span<const std::string> headerCells, const ColumnMapping& mapping);

}  // namespace kelvari::parcel
