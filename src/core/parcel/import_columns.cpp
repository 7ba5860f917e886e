/*
 * Maps the columns of an imported sheet onto the order table's cells. A header row is recognised
 * by normalising its cells and looking them up in a table of platform header words, which gives a
 * ColumnMapping of column indexes and meanings. A mapping can be written as "meaning=column" text,
 * parsed back, and remembered per account and header under a hash of both. ColumnPlan turns a
 * mapping into each meaning's list of columns, and MapRow uses it to build one order row: empty
 * fields are filled from the defaults, and the receiver cell is assembled from name, phone,
 * address parts and postcode.
 */
#include "core/parcel/import_columns.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/address/contact_validation.h"
#include "core/address/receiver_line.h"
#include "core/api/cipher.h"
#include "core/app/config_store.h"
#include "core/app/text_map.h"
#include "core/parcel/import_template.h"
#include "core/parcel/order_table.h"
#include "core/text/trim.h"
#include "core/text/width.h"

namespace kelvari::parcel {
namespace {

using M = ColumnMeaning;

// The key is the meaning's name in mapping texts; the caption is its name on screen.
struct MeaningNames {
    std::string_view key;
    std::string_view caption;
};

// Indexed by the ColumnMeaning's value, so the entries must stay in the enum's order; entry 0 is
// the ignored column, and its empty key is never matched because MeaningFromKey starts at 1.
constexpr MeaningNames kMeaningNames[kColumnMeaningCount] = {
    {"", "忽略"},
    {"name", "收货人"},
    {"phone", "电话"},
    {"address", "地址"},
    {"province", "省"},
    {"city", "市"},
    {"district", "区/县"},
    {"street", "街道"},
    {"postcode", "邮编"},
    {"goods", "物品"},
    {"weight", "重量"},
    {"quantity", "数量"},
    {"remark", "备注"},
    {"sender", "发货信息"},
    {"receiver", "收货信息"},
    {"company", "快递公司"},
    {"waybill", "快递单号"},
};

// Header words of the shop platforms' order exports (Taobao/Tmall, JD, Pinduoduo, Douyin,
// Kuaishou, WeChat shops, Youzan …) and of hand-made lists, as NormalizeHeaderCell leaves them.
// Words for a column we do not read (订单编号, 买家会员名, 买家昵称 …) are not here: they are
// ignored like any unknown name.
const std::unordered_map<std::string_view, ColumnMeaning>& HeaderWords() {
    // Lookups use the NormalizeHeaderCell form of a cell, so a key only ever matches when it is
    // written lower-case, without blanks, stars, bracketed notes or a trailing colon.
    static const std::unordered_map<std::string_view, ColumnMeaning> words = {
        {"收货人", M::kName},
        {"收件人", M::kName},
        {"收货人姓名", M::kName},
        {"收件人姓名", M::kName},
        {"收货人名称", M::kName},
        {"收件人名称", M::kName},
        {"买家", M::kName},
        {"买家姓名", M::kName},
        {"联系人", M::kName},
        {"姓名", M::kName},
        {"客户姓名", M::kName},
        {"收货姓名", M::kName},
        {"consignee", M::kName},
        {"name", M::kName},
        {"联系电话", M::kPhone},
        {"手机", M::kPhone},
        {"联系手机", M::kPhone},
        {"收货人手机", M::kPhone},
        {"收件人手机", M::kPhone},
        {"收件人电话", M::kPhone},
        {"收货人电话", M::kPhone},
        {"手机号", M::kPhone},
        {"手机号码", M::kPhone},
        {"收货人手机号", M::kPhone},
        {"收件人手机号", M::kPhone},
        {"收货人联系方式", M::kPhone},
        {"收件人联系方式", M::kPhone},
        {"联系方式", M::kPhone},
        {"电话", M::kPhone},
        {"电话号码", M::kPhone},
        {"固定电话", M::kPhone},
        {"收件人手机/电话", M::kPhone},
        {"phone", M::kPhone},
        {"mobile", M::kPhone},
        {"收货地址", M::kAddress},
        {"详细地址", M::kAddress},
        {"收货人地址", M::kAddress},
        {"收件人地址", M::kAddress},
        {"收件地址", M::kAddress},
        {"地址", M::kAddress},
        {"详细收货地址", M::kAddress},
        {"收货人详细地址", M::kAddress},
        {"收件人详细地址", M::kAddress},
        {"完整地址", M::kAddress},
        {"address", M::kAddress},
        {"省", M::kProvince},
        {"省份", M::kProvince},
        {"收货省份", M::kProvince},
        {"收件省", M::kProvince},
        {"所在省", M::kProvince},
        {"省份/直辖市", M::kProvince},
        {"市", M::kCity},
        {"城市", M::kCity},
        {"收货城市", M::kCity},
        {"收件市", M::kCity},
        {"所在市", M::kCity},
        {"区", M::kDistrict},
        {"区/县", M::kDistrict},
        {"县", M::kDistrict},
        {"区县", M::kDistrict},
        {"县/区", M::kDistrict},
        {"收货区县", M::kDistrict},
        {"收件区", M::kDistrict},
        {"所在区", M::kDistrict},
        {"街道", M::kStreet},
        {"乡镇", M::kStreet},
        {"街道/乡镇", M::kStreet},
        {"镇/街道", M::kStreet},
        {"邮编", M::kPostcode},
        {"邮政编码", M::kPostcode},
        {"收货邮编", M::kPostcode},
        {"商品", M::kGoods},
        {"商品名称", M::kGoods},
        {"宝贝标题", M::kGoods},
        {"宝贝名称", M::kGoods},
        {"商品标题", M::kGoods},
        {"物品", M::kGoods},
        {"货品名称", M::kGoods},
        {"产品名称", M::kGoods},
        {"品名", M::kGoods},
        {"商品信息", M::kGoods},
        {"重量", M::kWeight},
        {"商品重量", M::kWeight},
        {"包裹重量", M::kWeight},
        {"数量", M::kQuantity},
        {"商品数量", M::kQuantity},
        {"宝贝总数量", M::kQuantity},
        {"宝贝数量", M::kQuantity},
        {"购买数量", M::kQuantity},
        {"件数", M::kQuantity},
        {"备注", M::kRemark},
        {"买家留言", M::kRemark},
        {"卖家备注", M::kRemark},
        {"订单备注", M::kRemark},
        {"买家备注", M::kRemark},
        {"商家备注", M::kRemark},
        {"留言", M::kRemark},
        {"发货信息", M::kSender},
        {"发件信息", M::kSender},
        {"寄件信息", M::kSender},
        {"收货信息", M::kReceiver},
        {"收件信息", M::kReceiver},
        {"收货人信息", M::kReceiver},
        {"快递公司", M::kCompany},
        {"物流公司", M::kCompany},
        {"承运公司", M::kCompany},
        {"快递", M::kCompany},
        {"运单号", M::kWaybill},
        {"物流单号", M::kWaybill},
        {"快递单号", M::kWaybill},
        {"运单编号", M::kWaybill},
    };
    return words;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t CountDigits(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), IsDigit));
}

// Takes off every bracketed note: (…) [...] and the Chinese 【…】 〔…〕 (full-width brackets are
// half-width by now).
std::string WithoutBracketNotes(std::string_view s) {
    // The bracket kinds are removed one after another; an opening bracket with no closing one cuts
    // off the rest of the text, so "姓名(必填" becomes "姓名".
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"(", ")"}, {"[", "]"}, {"【", "】"}, {"〔", "〕"}, {"<", ">"}, {"《", "》"}};
    std::string out(s);
    for (const auto& [open, close] : kPairs) {
        for (;;) {
            const std::size_t begin = out.find(open);
            if (begin == std::string::npos)
                break;
            const std::size_t end = out.find(close, begin + open.size());
            if (end == std::string::npos) {
                out.erase(begin);
                break;
            }
            out.erase(begin, end + close.size() - begin);
        }
    }
    return out;
}

// The cell cut from a spreadsheet guard: 'text, =text, ="text".
std::string_view Unguarded(std::string_view s) {
    s = text::TrimBlanksView(s);
    // The size test keeps the two-character text =" from being cut below its own length;
    // ="13800138000" gives 13800138000.
    if (s.starts_with("=\"") && s.ends_with('"') && s.size() >= 3)
        return text::TrimBlanksView(s.substr(2, s.size() - 3));
    // A single leading quote or equals sign is dropped as well: '0571 reads as 0571.
    if (s.starts_with('\'') || s.starts_with('='))
        return text::TrimBlanksView(s.substr(1));
    return s;
}

std::string_view FirstFilled(std::span<const std::string_view> cells,
                             std::span<const int> columns) {
    // Columns are tried in the plan's order and the first non-empty cell wins; a column beyond the
    // end of a short row is skipped.
    for (int c : columns) {
        if (c < static_cast<int>(cells.size())) {
            std::string_view v = Unguarded(cells[c]);
            if (!v.empty())
                return v;
        }
    }
    return {};
}

// A contact field goes into a cell of comma-separated fields: its own commas become blanks.
std::string CellField(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ',') {
            out += ' ';
        } else if (s.substr(i).starts_with("，")) {
            out += ' ';
            i += 2;
        } else if (s[i] == '\r' || s[i] == '\n' || s[i] == '\t') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return text::TrimBlanks(out);
}

// A postcode in brackets at the end of an address, as Taobao writes it: "…文三路1号(310000)";
// taken off the address.
std::string TakeBracketPostcode(std::string& address) {
    // Only a bracket at the very end holding six digits counts, half- or full-width:
    // "文三路1号(310000)" returns "310000" and leaves "文三路1号". Otherwise the address is left untouched
    // and the result is empty.
    std::string_view s = text::TrimBlanksView(address);
    for (const auto& [open, close] :
         {std::pair<std::string_view, std::string_view>{"(", ")"}, {"（", "）"}}) {
        if (!s.ends_with(close) || s.size() < open.size() + 6 + close.size())
            continue;
        const std::string_view inner = s.substr(s.size() - close.size() - 6, 6);
        const std::string_view before = s.substr(0, s.size() - close.size() - 6);
        if (CountDigits(inner) == 6 && before.ends_with(open)) {
            std::string zip(inner);
            address = text::TrimBlanks(before.substr(0, before.size() - open.size()));
            return zip;
        }
    }
    return {};
}

struct PhoneRead {
    std::string phone;
    std::string problem;  // the reason of a refusal
};

// A mobile number with a privacy extension after it: 13800138000-1234, 13800138000转1234,
// 13800138000_1234, 13800138000#1234. The number and the extension, or nullopt.
std::optional<std::pair<std::string, std::string>> SplitExtension(std::string_view s) {
    // Reads eleven digits, with blanks allowed between them, after an optional +86 and leading
    // blanks or hyphens: "+86 138 0013 8000转1234" gives 13800138000 and 1234. The number must
    // begin with 1; after at most one mark, the extension must be one to six digits.
    std::string digits;
    std::size_t i = 0;
    if (s.starts_with("+86"))
        i = 3;
    while (i < s.size() && (s[i] == ' ' || s[i] == '-'))
        ++i;
    const std::size_t begin = i;
    while (i < s.size() && (IsDigit(s[i]) || (s[i] == ' ' && digits.size() < 11))) {
        if (IsDigit(s[i]))
            digits += s[i];
        ++i;
        if (digits.size() == 11)
            break;
    }
    if (digits.size() != 11 || digits[0] != '1' || begin == s.size())
        return std::nullopt;
    std::string_view rest = text::TrimBlanksView(s.substr(i));
    for (std::string_view mark : {"-", "转", "_", "#", ",", "，", "ext", "EXT"})
        if (rest.starts_with(mark)) {
            rest = text::TrimBlanksView(rest.substr(mark.size()));
            break;
        }
    if (rest.empty() || rest.size() > 6 || CountDigits(rest) != rest.size())
        return std::nullopt;
    return std::pair{digits, std::string(rest)};
}

PhoneRead ReadExportPhone(std::string_view raw) {
    PhoneRead out;
    // The cell is stripped of its spreadsheet guard and made half-width before any test, so
    // full-width digits and stars are read too.
    const std::string half = text::ToHalfWidth(Unguarded(raw));
    const std::string_view s = text::TrimBlanksView(half);
    if (s.empty())
        return out;
    // A star anywhere marks a masked number: no phone is kept, and the reason goes to `problem`,
    // which MapRow turns into the row's refusal.
    if (s.find('*') != std::string_view::npos) {
        out.problem = "号码“" + std::string(s) + "”已被平台打码，请换成完整号码";
        return out;
    }
    // A number that ReadPhone accepts is used as it is; only otherwise is an extension split off,
    // written as number-extension: "13800138000#1234" gives "13800138000-1234".
    if (std::string phone = ReadPhone(s); !phone.empty()) {
        out.phone = std::move(phone);
        return out;
    }
    if (auto extension = SplitExtension(s)) {
        out.phone = extension->first + '-' + extension->second;
        return out;
    }
    out.phone = std::string(s);  // the contact check says why it is no phone
    return out;
}

// Empty parts are skipped, so the result has no leading, trailing or doubled blanks.
std::string JoinBlank(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += p;
    }
    return out;
}

// Matches on the normalised header, so "手机号码" and "Mobile" both count as mobile columns.
bool NamesMobile(std::string_view headerCell) {
    return NormalizeHeaderCell(headerCell).find("手机") != std::string::npos ||
           NormalizeHeaderCell(headerCell).find("mobile") != std::string::npos;
}

}  // namespace

std::string_view MeaningKey(ColumnMeaning meaning) {
    return kMeaningNames[static_cast<int>(meaning)].key;
}

// Starting at 1 means the ignored meaning is never returned: an empty key gives nothing.
std::optional<ColumnMeaning> MeaningFromKey(std::string_view key) {
    for (int i = 1; i < kColumnMeaningCount; ++i)
        if (kMeaningNames[i].key == key)
            return static_cast<ColumnMeaning>(i);
    return std::nullopt;
}

std::string_view MeaningCaption(ColumnMeaning meaning) {
    return kMeaningNames[static_cast<int>(meaning)].caption;
}

// Ignored columns are left out and the others are written 1-based: name in column 0 and phone in
// column 2 give "name=1,phone=3".
std::string MappingText(const ColumnMapping& mapping) {
    std::string out;
    for (const MappedColumn& m : mapping) {
        if (m.meaning == M::kNone)
            continue;
        if (!out.empty())
            out += ',';
        out += MeaningKey(m.meaning);
        out += '=';
        out += std::to_string(m.column + 1);
    }
    return out;
}

// Reads what MappingText writes, with blanks allowed around items, keys and numbers; the first bad
// item sets `error` and returns with `mapping` left empty.
MappingParse ParseMappingText(std::string_view text) {
    MappingParse out;
    ColumnMapping mapping;
    std::vector<int> used;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text::TrimBlanksView(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            out.error = "'" + std::string(item) + "' is not MEANING=COLUMN";
            return out;
        }
        const std::string_view key = text::TrimBlanksView(item.substr(0, eq));
        const std::string_view number = text::TrimBlanksView(item.substr(eq + 1));
        const std::optional<ColumnMeaning> meaning = MeaningFromKey(key);
        if (!meaning) {
            out.error = "unknown meaning '" + std::string(key) +
                        "' (name, phone, address, province, city, district, street, postcode, "
                        "goods, weight, quantity, remark, sender, receiver, company, waybill)";
            return out;
        }
        int column = 0;
        const auto [end, ec] =
            std::from_chars(number.data(), number.data() + number.size(), column);
        // Columns run from 1 to 1000; "0", "1001" and "3x" are refused.
        if (ec != std::errc() || end != number.data() + number.size() || column < 1 ||
            column > 1000) {
            out.error = "'" + std::string(number) + "' is no column number (1 to 1000) for " +
                        std::string(key);
            return out;
        }
        // One column cannot carry two meanings, but one meaning may name several columns.
        if (std::find(used.begin(), used.end(), column) != used.end()) {
            out.error = "column " + std::to_string(column) + " is given two meanings";
            return out;
        }
        used.push_back(column);
        // Stored 0-based, the index used for the row's cells.
        mapping.push_back({column - 1, *meaning});
    }
    if (mapping.empty()) {
        out.error = "no columns given";
        return out;
    }
    out.mapping = std::move(mapping);
    return out;
}

// A receiver column holds the whole contact, so nothing else is required; otherwise name and phone
// are each needed, and any one of the five address parts stands in for the address.
std::vector<ColumnMeaning> MissingMeanings(const ColumnMapping& mapping) {
    auto has = [&](ColumnMeaning m) {
        return std::any_of(mapping.begin(), mapping.end(),
                           [m](const MappedColumn& c) { return c.meaning == m; });
    };
    if (has(M::kReceiver))
        return {};
    std::vector<ColumnMeaning> missing;
    if (!has(M::kName))
        missing.push_back(M::kName);
    if (!has(M::kPhone))
        missing.push_back(M::kPhone);
    if (!has(M::kAddress) && !has(M::kProvince) && !has(M::kCity) && !has(M::kDistrict) &&
        !has(M::kStreet))
        missing.push_back(M::kAddress);
    return missing;
}

// Makes the text half-width first so that full-width brackets and stars are caught, then removes
// bracketed notes, drops blanks and stars, and lower-cases ASCII letters: "Mobile (必填)*:" gives
// "mobile".
std::string NormalizeHeaderCell(std::string_view cell) {
    std::string s = WithoutBracketNotes(text::ToHalfWidth(text::TrimBlanksView(cell)));
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '*' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    while (out.ends_with(':'))
        out.pop_back();
    if (out.ends_with("："))
        out.erase(out.size() - std::string_view("：").size());
    return out;
}

ColumnMeaning MeaningOfHeader(std::string_view cell) {
    const auto& words = HeaderWords();
    const auto it = words.find(NormalizeHeaderCell(cell));
    return it == words.end() ? M::kNone : it->second;
}

// One cell with seven or more digits, or one that ReadPhone takes as a phone, makes the whole row
// data and returns a result with isHeader false.
HeaderRead ReadHeader(std::span<const std::string_view> cells) {
    HeaderRead out;
    int known = 0;
    std::vector<ColumnMeaning> meanings(cells.size(), M::kNone);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string_view cell = text::TrimBlanksView(cells[i]);
        // A row with a number in it is data: a header names, it does not hold phones.
        if (CountDigits(cell) >= 7 || !ReadPhone(cell).empty())
            return out;
        meanings[i] = MeaningOfHeader(cell);
        if (meanings[i] != M::kNone)
            ++known;
    }
    // A row needs at least two known header words; one alone could be a data cell that happens to
    // match a word.
    if (known < 2)
        return out;
    out.isHeader = true;
    std::vector<std::string> header(cells.begin(), cells.end());
    out.mapping = MappingFromMeanings(meanings, header);
    // The template is the row whose cells match kTemplateHeaders position by position; a row
    // shorter than the template still counts when it has at least two cells and every one of them
    // matches.
    out.isTemplate = cells.size() >= 2;
    for (std::size_t i = 0; i < kTemplateHeaders.size() && out.isTemplate; ++i)
        out.isTemplate = i >= cells.size() ? i >= 2
                                           : NormalizeHeaderCell(cells[i]) ==
                                                 NormalizeHeaderCell(kTemplateHeaders[i]);
    return out;
}

HeaderRead ReadHeader(std::span<const std::string> cells) {
    // The views point into `cells`, which outlives the call.
    std::vector<std::string_view> views(cells.begin(), cells.end());
    return ReadHeader(std::span<const std::string_view>(views));
}

// A row is the template's notice line when any of its cells, trimmed, begins with 空包导入模板.
bool IsTemplateNotice(std::span<const std::string_view> cells) {
    for (std::string_view cell : cells)
        if (text::TrimBlanksView(cell).starts_with("空包导入模板"))
            return true;
    return false;
}

ColumnMapping MappingFromMeanings(std::span<const ColumnMeaning> meanings,
                                  std::span<const std::string> headerCells) {
    ColumnMapping mapping;
    for (std::size_t i = 0; i < meanings.size(); ++i)
        if (meanings[i] != M::kNone)
            mapping.push_back({static_cast<int>(i), meanings[i]});
    auto mobile = [&](const MappedColumn& m) {
        return m.meaning == M::kPhone && m.column < static_cast<int>(headerCells.size()) &&
               NamesMobile(headerCells[m.column]);
    };
    // Mobile phone columns take the places of the phone columns first; the rest keep file order.
    std::vector<std::size_t> slots;
    ColumnMapping phones;
    for (std::size_t i = 0; i < mapping.size(); ++i)
        if (mapping[i].meaning == M::kPhone) {
            slots.push_back(i);
            phones.push_back(mapping[i]);
        }
    // Example: a 电话 column at index 2 and a 手机 column at index 5 fill two phone slots in file
    // order; after the stable partition, column 5 takes the first slot and column 2 the second, so
    // MapRow, which stops at the first phone it can read, tries the mobile first.
    std::stable_partition(phones.begin(), phones.end(), mobile);
    for (std::size_t i = 0; i < slots.size(); ++i)
        mapping[slots[i]] = phones[i];
    return mapping;
}

std::vector<ColumnMeaning> MeaningsOfMapping(const ColumnMapping& mapping, int columns) {
    // Columns that are negative or at or beyond `columns` are left out; when one column has
    // several meanings, the last one wins.
    std::vector<ColumnMeaning> meanings(std::max(columns, 0), M::kNone);
    for (const MappedColumn& m : mapping)
        if (m.column >= 0 && m.column < columns)
            meanings[m.column] = m.meaning;
    return meanings;
}

// Each meaning collects its columns in mapping order, and width_ ends one past the highest column
// used; ignored and negative columns add nothing.
ColumnPlan::ColumnPlan(const ColumnMapping& mapping) {
    for (const MappedColumn& m : mapping) {
        if (m.meaning == M::kNone || m.column < 0)
            continue;
        columns_[static_cast<int>(m.meaning)].push_back(m.column);
        width_ = std::max(width_, m.column + 1);
    }
}

MappedRow MapRow(std::span<const std::string_view> cells, const ColumnPlan& plan,
                 const ImportDefaults& defaults) {
    MappedRow out;
    out.cells.resize(kOrderColumnCount);
    auto field = [&](ColumnMeaning m) { return FirstFilled(cells, plan.Columns(m)); };

    // Sender, goods, weight and company fall back to the import defaults when their cells are
    // empty; the waybill has no default and may stay empty.
    const std::string_view sender = field(M::kSender);
    out.cells[kColumnSender] = sender.empty() ? defaults.sender : std::string(sender);
    const std::string_view goods = field(M::kGoods);
    std::string goodsText = goods.empty() ? defaults.goods : CellField(goods);
    const std::string_view quantity = field(M::kQuantity);
    // The quantity is added only to a non-empty goods text, and only when it is all digits and not
    // 1: goods 茶叶 with quantity 3 gives 茶叶×3, while "1" or "2件" leaves the goods as they are.
    if (!goodsText.empty() && !quantity.empty() && quantity != "1" &&
        CountDigits(quantity) == quantity.size())
        goodsText += "×" + std::string(quantity);
    out.cells[kColumnGoods] = std::move(goodsText);
    const std::string_view weight = field(M::kWeight);
    out.cells[kColumnWeight] = weight.empty() ? defaults.weight : std::string(weight);
    const std::string_view company = field(M::kCompany);
    out.cells[kColumnCompany] = company.empty() ? defaults.company : std::string(company);
    out.cells[kColumnWaybill] = std::string(field(M::kWaybill));

    // A whole contact column (the template's 收货信息) is taken as it stands.
    if (const std::string_view whole = field(M::kReceiver); !whole.empty()) {
        // Returning here means the name, phone, address and postcode columns are not read at all.
        out.cells[kColumnReceiver] = std::string(whole);
        return out;
    }

    PhoneRead phone;
    std::string_view phoneCell;
    // Phone columns are tried in mapping order (mobile first, after MappingFromMeanings); an empty
    // cell moves on to the next column, and the first cell that gives a phone or a masking problem
    // ends the search.
    for (int c : plan.Columns(M::kPhone)) {
        if (c >= static_cast<int>(cells.size()))
            continue;
        phone = ReadExportPhone(cells[c]);
        phoneCell = cells[c];
        if (!phone.phone.empty() || !phone.problem.empty())
            break;
    }

    std::string address = CellField(field(M::kAddress));
    std::string zip = TakeBracketPostcode(address);
    const std::string province = CellField(field(M::kProvince));
    const std::string city = CellField(field(M::kCity));
    const std::string district = CellField(field(M::kDistrict));
    const std::string street = CellField(field(M::kStreet));
    // Province, city and district put before the street and address, unless the address already
    // begins with the province (or, with no province, with the city): province 浙江省, city 杭州市 and
    // address 文三路1号 give "浙江省 杭州市 文三路1号", while address 浙江省杭州市文三路1号 stays as it is.
    const bool placed = !province.empty() || !city.empty() || !district.empty();
    const bool whole = (!province.empty() && address.starts_with(province)) ||
                       (province.empty() && !city.empty() && address.starts_with(city));
    if (placed && !whole)
        address = JoinBlank({province, city, district, street, address});
    else if (address.empty())
        address = street;

    // A six-digit postcode column wins over a postcode in brackets at the end of the address, and
    // "000000" fills in when neither gives one.
    const std::string_view postcode = field(M::kPostcode);
    if (postcode.size() == 6 && CountDigits(postcode) == 6)
        zip = std::string(postcode);
    if (zip.empty())
        zip = "000000";

    Receiver receiver{CellField(field(M::kName)), phone.phone, std::move(address), zip};
    if (!phone.problem.empty()) {
        // The masked number stays visible in the cell, where no check reads it as a phone.
        receiver.phone = CellField(Unguarded(phoneCell));
        out.refusal =
            NotFoundMessage(kReceiverColumnTitle, RecognitionCode::kNoPhone, phone.problem);
    }
    out.cells[kColumnReceiver] = receiver.CellText();
    return out;
}

// The key depends on the account and the normalised header cells, each after a tab, so headers
// that differ only in blanks, case or bracketed notes share a remembered mapping; the first 32 hex
// digits of the SHA-256 are kept.
std::string HeaderKey(std::string_view account, std::span<const std::string> headerCells) {
    std::string text(account);
    for (const std::string& cell : headerCells) {
        text += '\t';
        text += NormalizeHeaderCell(cell);
    }
    // Trailing empty cells (a sheet's used range) do not make another header.
    while (text.ends_with('\t'))
        text.pop_back();
    return api::HexText(api::Hash(api::HashAlgorithm::Sha256, text)).substr(0, 32);
}

// A stored text that no longer parses, or that names a column past the end of this header, gives
// nothing rather than a mapping that reads missing cells.
std::optional<ColumnMapping> RememberedMapping(const app::ConfigStore& config,
                                               std::string_view account,
                                               std::span<const std::string> headerCells) {
    app::TextMap section;
    if (!config.GetSection(kImportColumnsSection, section))
        return std::nullopt;
    const std::string text = section.GetText(HeaderKey(account, headerCells));
    if (text.empty())
        return std::nullopt;
    MappingParse parsed = ParseMappingText(text);
    if (!parsed.mapping)
        return std::nullopt;
    for (const MappedColumn& m : *parsed.mapping)
        if (m.column >= static_cast<int>(headerCells.size()))
            return std::nullopt;
    return parsed.mapping;
}

// Overwrites any earlier mapping for this header and saves the file at once; a mapping of ignored
// columns only is stored as an empty text, which RememberedMapping reads as nothing.
void RememberMapping(app::ConfigStore& config, std::string_view account,
                     std::span<const std::string> headerCells, const ColumnMapping& mapping) {
    app::TextMap section;
    config.GetSection(kImportColumnsSection, section);
    section.SetText(HeaderKey(account, headerCells), MappingText(mapping));
    config.SetSection(kImportColumnsSection, section);
    config.Save();
}

}  // namespace kelvari::parcel
