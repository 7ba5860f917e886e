/*
 * Builds and reads the wire forms of the parcel operations. ParcelFields flattens order groups
 * into bracketed form fields, and ReadParcelFields parses them back with TakeIndex and
 * TakeLastName, collecting groups and receivers in index-keyed maps before copying them out in
 * numeric order. Each time-range text pairs a formatter with a parser built on ParseRange, and
 * both list paths put a direct lookup (waybill or order number) ahead of the range query. The JSON
 * answers are written with nlohmann and JsonText and read through JsonValue, ReadArray and
 * ReadPage, which give defaults for missing members.
 */
#include "core/api/parcel_protocol.h"

#include <charconv>
#include <ctime>
#include <map>

#include "core/api/cipher.h"
#include "core/api/json_text.h"
#include "core/api/json_value.h"
#include "core/api/list_page_json.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"

namespace kelvari::api {
namespace {

// Used for both formatting and ParseLocalTime; its length, 19, is the only size ParseLocalTime
// accepts.
constexpr std::string_view kTimePicture = "yyyy-MM-dd HH:mm:ss";
constexpr int kMaxIndex = 999;

std::string Prefix(std::size_t g) {
    return "parcel[" + std::to_string(g) + "]";
}

// A whole number of at most `maxDigits` digits, no sign, no leading zero.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::size_t maxDigits) {
    // "0" passes, but "07", "-1", "+1" and "" do not. With maxDigits 9 the largest value is
    // 999999999, which the int32 casts of weight and orderNo hold.
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Reads "[<index>]" at the front of `rest`.
std::optional<int> TakeIndex(std::string_view& rest) {
    // Advances rest past the closing bracket only on success: "[12][sender]" yields 12 and leaves
    // "[sender]", while "[]", "[01]" and more than three digits fail.
    if (rest.empty() || rest.front() != '[')
        return std::nullopt;
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    auto value = WholeNumber(rest.substr(1, close - 1), 3);
    if (!value || *value > kMaxIndex)
        return std::nullopt;
    rest.remove_prefix(close + 1);
    return static_cast<int>(*value);
}

// Reads "[<name>]" that ends `rest`.
std::optional<std::string_view> TakeLastName(std::string_view rest) {
    // The size test leaves at least one character of name, and a bracket inside rejects stacked
    // parts, so "[weight]" gives weight while "[0][weight]" or "[]" fail.
    if (rest.size() < 3 || rest.front() != '[' || rest.back() != ']')
        return std::nullopt;
    std::string_view name = rest.substr(1, rest.size() - 2);
    if (name.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    return name;
}

struct ReceiverFields {
    ParcelReceiver receiver;
    // Set only by an orderNo field, because row 0 is a valid value and cannot by itself show that
    // the field was present.
    bool hasRow = false;
};

struct GroupFields {
    ParcelGroup group;
    // Keyed by receiver index, so receivers come out in numeric order, [2] before [10], whatever
    // order the fields were iterated in.
    std::map<int, ReceiverFields> receivers;
};

// False for an unknown name or a weight that fails WholeNumber; the caller turns false into an
// error naming the whole key.
bool SetGroupField(ParcelGroup& group, std::string_view name, const std::string& value) {
    if (name == "sender")
        group.senderName = value;
    else if (name == "sender_phone")
        group.senderPhone = value;
    else if (name == "sender_address")
        group.senderAddress = value;
    else if (name == "sender_zipcode")
        group.senderPostcode = value;
    else if (name == "company")
        group.company = value;
    else if (name == "goods")
        group.goods = value;
    else if (name == "weight") {
        auto weight = WholeNumber(value, 9);
        if (!weight)
            return false;
        group.weight = static_cast<std::int32_t>(*weight);
    } else {
        return false;
    }
    return true;
}

bool SetReceiverField(ReceiverFields& r, std::string_view name, const std::string& value) {
    if (name == "linkman")
        r.receiver.name = value;
    else if (name == "phone")
        r.receiver.phone = value;
    else if (name == "address")
        r.receiver.address = value;
    else if (name == "zipcode")
        r.receiver.postcode = value;
    else if (name == "orderNo") {
        auto row = WholeNumber(value, 9);
        if (!row)
            return false;
        r.receiver.row = static_cast<std::int32_t>(*row);
        r.hasRow = true;
    } else {
        return false;
    }
    return true;
}

// Returns -1 when any of the count characters is not a digit. The caller must keep at + count
// within the text, which ParseLocalTime does with its length check.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "yyyy-MM-dd HH:mm:ss" exactly.
std::optional<std::time_t> ParseLocalTime(std::string_view text) {
    // The separators sit at offsets 4, 7, 10, 13 and 16 of the picture; the digit runs between
    // them are read next.
    if (text.size() != kTimePicture.size() || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    text::DateTime t{Digits(text, 0, 4),  Digits(text, 5, 2),  Digits(text, 8, 2),
                     Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2)};
    // Only non-digits are caught here; out-of-range values such as month 13 are refused by
    // LocalToUnixTime.
    if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0)
        return std::nullopt;
    return LocalToUnixTime(t);
}

std::optional<std::time_t> ParseSeconds(std::string_view text) {
    // Up to 12 decimal digits with no sign, so times before 1970 are not accepted.
    auto value = WholeNumber(text, 12);
    if (!value)
        return std::nullopt;
    return static_cast<std::time_t>(*value);
}

template <typename Parse>
std::optional<std::pair<std::time_t, std::time_t>> ParseRange(std::string_view text, Parse parse) {
    // Splits at the first comma; a second comma lands in the second part and makes it fail. Both
    // ends must parse, or the pair is refused.
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto from = parse(text.substr(0, comma));
    auto to = parse(text.substr(comma + 1));
    if (!from || !to)
        return std::nullopt;
    return std::make_pair(*from, *to);
}

std::string SecondsText(const text::DateTime& local) {
    // A date-time that LocalToUnixTime cannot represent is written as 0 rather than dropped.
    return std::to_string(static_cast<long long>(LocalToUnixTime(local).value_or(0)));
}

}  // namespace

Params ParcelFields(const std::vector<ParcelGroup>& groups, std::string_view requestId) {
    Params fields;
    // An empty id adds no field, so no request_id appears in the form.
    if (!requestId.empty())
        fields[std::string(kRequestIdField)] = std::string(requestId);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ParcelGroup& group = groups[g];
        const std::string prefix = Prefix(g);
        fields[prefix + "[sender]"] = group.senderName;
        fields[prefix + "[sender_phone]"] = group.senderPhone;
        fields[prefix + "[sender_address]"] = group.senderAddress;
        fields[prefix + "[sender_zipcode]"] = group.senderPostcode;
        fields[prefix + "[company]"] = group.company;
        fields[prefix + "[goods]"] = group.goods;
        fields[prefix + "[weight]"] = std::to_string(group.weight);
        for (std::size_t r = 0; r < group.receivers.size(); ++r) {
            const ParcelReceiver& receiver = group.receivers[r];
            // Group 0's second receiver gets keys such as "parcel[0][receivers][1][linkman]";
            // every receiver carries orderNo, which ReadParcelFields requires.
            const std::string at = prefix + "[receivers][" + std::to_string(r) + "]";
            fields[at + "[linkman]"] = receiver.name;
            fields[at + "[phone]"] = receiver.phone;
            fields[at + "[address]"] = receiver.address;
            fields[at + "[zipcode]"] = receiver.postcode;
            fields[at + "[orderNo]"] = std::to_string(receiver.row);
        }
    }
    return fields;
}

std::string NewRequestId() {
    const std::string bytes = RandomBytes(16);
    // A short read from RandomBytes gives an empty id, which ParcelFields then leaves out.
    return bytes.size() == 16 ? HexText(bytes) : std::string();
}

bool IsRequestId(std::string_view text) {
    // Lower case only: "ABC" fails.
    return !text.empty() && text.size() <= 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool ReadParcelFields(const Params& fields, std::vector<ParcelGroup>& groups, std::string& error) {
    constexpr std::string_view kParcel = "parcel";
    constexpr std::string_view kReceivers = "[receivers]";
    std::map<int, GroupFields> found;
    for (const auto& [key, value] : fields) {
        std::string_view rest(key);
        // Keys not starting with "parcel" are skipped, but a key that starts so and goes on
        // differently, such as "parcels", fails TakeIndex and ends the whole read with an error.
        if (!rest.starts_with(kParcel))
            continue;
        rest.remove_prefix(kParcel.size());
        auto g = TakeIndex(rest);
        bool ok = g.has_value();
        // After the group index, "[receivers]" selects the receiver path; any other key must be
        // exactly one [name] ending it.
        if (ok && rest.starts_with(kReceivers)) {
            rest.remove_prefix(kReceivers.size());
            auto r = TakeIndex(rest);
            auto name = TakeLastName(rest);
            // The && order matters: a missing index or name stops before found is touched, and
            // found[...] creates the group and receiver entries on first use.
            ok = r && name && SetReceiverField(found[*g].receivers[*r], *name, value);
        } else if (ok) {
            auto name = TakeLastName(rest);
            ok = name && SetGroupField(found[*g].group, *name, value);
        }
        if (!ok) {
            error = "订单参数有误：" + key;
            return false;
        }
    }
    // groups is cleared only after every key has parsed, so a scan failure leaves the caller's
    // vector as it was; a missing orderNo below returns with groups partly refilled.
    groups.clear();
    // Index gaps are not filled: fields for groups 0 and 5 give two groups. A group seen only
    // through receiver fields keeps default group fields.
    for (auto& [index, g] : found) {
        for (auto& [r, fields] : g.receivers) {
            if (!fields.hasRow) {
                error = "订单参数有误：" + Prefix(static_cast<std::size_t>(index)) +
                        "[receivers][" + std::to_string(r) + "][orderNo]";
                return false;
            }
            g.group.receivers.push_back(std::move(fields.receiver));
        }
        groups.push_back(std::move(g.group));
    }
    return true;
}

std::optional<std::time_t> LocalToUnixTime(const text::DateTime& local) {
    // Day 31 is allowed in every month, and mktime normalises the rest, so a 31st in a 30-day
    // month becomes the next month's 1st. Second 60 admits a leap second.
    if (local.year < 1900 || local.year > 9999 || local.month < 1 || local.month > 12 ||
        local.day < 1 || local.day > 31 || local.hour < 0 || local.hour > 23 || local.minute < 0 ||
        local.minute > 59 || local.second < 0 || local.second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1;  // the local rules decide
    std::time_t t = std::mktime(&tm);
    // -1 is also one second before 1970 UTC, which no caller needs.
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return t;
}

std::string OrderTimesText(const text::DateTime& from, const text::DateTime& to) {
    // Not encoded here; ParcelListPath form-encodes it with local bytes.
    return text::FormatDateTime(from, kTimePicture) + "," + text::FormatDateTime(to, kTimePicture);
}

std::optional<std::pair<std::time_t, std::time_t>> ParseOrderTimes(std::string_view text) {
    return ParseRange(text, ParseLocalTime);
}

std::string RecordTimesText(const text::DateTime& from, const text::DateTime& to) {
    return SecondsText(from) + "," + SecondsText(to);
}

std::optional<std::pair<std::time_t, std::time_t>> ParseRecordTimes(std::string_view text) {
    return ParseRange(text, ParseSeconds);
}

std::string ParcelListPath(std::string_view waybill, int status, const text::DateTime& from,
                           const text::DateTime& to, int page) {
    // A waybill lookup sends neither status nor range nor page.
    if (!waybill.empty())
        return "kelvari?waybill=" + QueryEncode(waybill);
    std::string path = "kelvari?times=" + FormEncode(OrderTimesText(from, to), FormBytes::Local) +
                       "&page=" + std::to_string(page);
    if (status != -1)
        path += "&status=" + std::to_string(status);
    return path;
}

std::string RecordListPath(std::string_view orderNo, const text::DateTime& from,
                           const text::DateTime& to, int type, std::string_view remark, int page) {
    if (!orderNo.empty())
        return "consume?orderNo=" + QueryEncode(orderNo);
    // The seconds range is only digits and a comma, so it goes unencoded, unlike the order list's
    // range.
    std::string query = "times=" + RecordTimesText(from, to);
    if (!remark.empty())
        query += "&remark=" + FormEncode(remark, FormBytes::Utf8);
    // kRecordAll leaves type out, which asks for every type.
    if (type != kRecordAll)
        query += "&type=" + std::to_string(type);
    return "consume?" + query + "&page=" + std::to_string(page);
}

namespace {

// Digits alone, at most maxDigits of them (leading zeros allowed); nullopt for anything else.
std::optional<std::int64_t> DigitsValue(std::string_view text, std::size_t maxDigits) {
    // Unlike WholeNumber, leading zeros pass: "007" reads 7. Eighteen digits stay below INT64_MAX,
    // so from_chars cannot overflow at the limits its callers pass.
    if (text.empty() || text.size() > maxDigits ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// An order id: a whole 64-bit number; 0 when the member is none.
std::int64_t OrderId(const JsonValue& item) {
    // The id goes through Text, so both a JSON string "123" and a number 123 read as 123, while a
    // negative, fractional or missing id reads 0.
    return DigitsValue(item.Text("id"), 18).value_or(0);
}

template <class T, class ReadItem>
Answer<std::vector<T>> ReadArray(std::string_view text, ReadItem readItem) {
    JsonValue json;
    if (!json.Parse(text))
        return Answer<std::vector<T>>::Unreadable(json.LastError(), text);
    std::vector<T> items;
    // A root that is not an array has Size 0, so the answer is an empty list, not an error.
    const std::size_t count = json.Size();
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        items.push_back(readItem(json.Item(i)));
    return items;
}

}  // namespace

std::string WriteCompanies(const std::vector<CourierCompany>& companies) {
    nlohmann::json out = nlohmann::json::array();
    for (const CourierCompany& c : companies)
        out.push_back({{"name", c.name},
                       {"title", c.title},
                       {"price", c.price},
                       {"vip", c.vip},
                       {"svip", c.svip}});
    return JsonText(out);
}

Answer<std::vector<CourierCompany>> ReadCompanies(std::string_view text) {
    return ReadArray<CourierCompany>(text, [](const JsonValue& item) {
        return CourierCompany{item.Text("name"), item.Text("title"), item.Number("price"),
                              item.Number("vip"), item.Number("svip")};
    });
}

std::string WriteSenderAddresses(const std::vector<SenderAddress>& addresses) {
    nlohmann::json out = nlohmann::json::array();
    for (const SenderAddress& a : addresses)
        out.push_back({{"id", a.id},
                       {"linkman", a.linkman},
                       {"phone", a.phone},
                       {"address", a.address},
                       {"zipcode", a.zipcode}});
    return JsonText(out);
}

Answer<std::vector<SenderAddress>> ReadSenderAddresses(std::string_view text) {
    return ReadArray<SenderAddress>(text, [](const JsonValue& item) {
        return SenderAddress{item.Integer("id"), item.Text("linkman"), item.Text("phone"),
                             item.Text("address"), item.Text("zipcode")};
    });
}

std::string WriteAddressId(std::int64_t id) {
    return std::to_string(id);
}

std::int64_t ReadAddressId(std::string_view text) {
    // from_chars leaves id at 0 when no number starts the trimmed text and stops at the first
    // non-digit, so "42abc" reads 42 and "-5" reads -5.
    text = text::TrimBlanksView(text);
    std::int64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

std::string WriteOrderResults(const std::vector<OrderResult>& results) {
    nlohmann::json out = nlohmann::json::array();
    for (const OrderResult& r : results) {
        // An absent orderNo is written as JSON null; the reader's Text gives "" for null, which
        // DigitsValue turns back into nothing.
        nlohmann::json orderNo = nullptr;
        if (r.orderNo)
            orderNo = *r.orderNo;
        out.push_back({{"orderNo", std::move(orderNo)},
                       {"waybill", r.waybill},
                       {"price", r.price},
                       {"id", r.id},
                       {"time", r.time},
                       {"message", r.message}});
    }
    return JsonText(out);
}

Answer<std::vector<OrderResult>> ReadOrderResults(std::string_view text) {
    return ReadArray<OrderResult>(text, [](const JsonValue& item) {
        OrderResult r;
        // At most ten digits; more digits, a sign or a fraction leave orderNo empty.
        r.orderNo = DigitsValue(item.Text("orderNo"), 10);
        r.waybill = item.Text("waybill");
        r.price = item.Number("price");
        r.id = OrderId(item);
        r.time = item.Text("time");
        r.message = item.Text("message");
        return r;
    });
}

std::string WriteOrderPage(const OrderPage& page) {
    return WritePage(page, [](const OrderRecord& o) -> nlohmann::json {
        return {{"id", o.id},
                {"waybill", o.waybill},
                {"company", o.company},
                {"sender", o.sender},
                {"sender_phone", o.senderPhone},
                {"sender_address", o.senderAddress},
                {"sender_zipcode", o.senderZipcode},
                {"receiver", o.receiver},
                {"receiver_phone", o.receiverPhone},
                {"receiver_address", o.receiverAddress},
                {"receiver_zipcode", o.receiverZipcode},
                {"goods", o.goods},
                {"weight", o.weight},
                {"price", o.price},
                {"status", o.status},
                {"created_at", o.createdAt}};
    });
}

Answer<OrderPage> ReadOrderPage(std::string_view text) {
    return ReadPage<OrderRecord>(text, [](const JsonValue& item) {
        OrderRecord o;
        o.id = OrderId(item);
        o.waybill = item.Text("waybill");
        o.company = item.Text("company");
        o.sender = item.Text("sender");
        o.senderPhone = item.Text("sender_phone");
        o.senderAddress = item.Text("sender_address");
        o.senderZipcode = item.Text("sender_zipcode");
        o.receiver = item.Text("receiver");
        o.receiverPhone = item.Text("receiver_phone");
        o.receiverAddress = item.Text("receiver_address");
        o.receiverZipcode = item.Text("receiver_zipcode");
        o.goods = item.Text("goods");
        o.weight = item.Integer("weight");
        o.price = item.Number("price");
        o.status = item.Integer("status");
        o.createdAt = item.Text("created_at");
        return o;
    });
}

std::string WriteRecordPage(const RecordPage& page) {
    return WritePage(page, [](const ConsumptionRecord& r) -> nlohmann::json {
        return {{"onumber", r.orderNumber},
                {"money", r.money},
                {"remark", r.remark},
                {"type", r.type},
                {"time", r.time}};
    });
}

Answer<RecordPage> ReadRecordPage(std::string_view text) {
    return ReadPage<ConsumptionRecord>(text, [](const JsonValue& item) {
        ConsumptionRecord r;
        r.orderNumber = item.Text("onumber");
        r.money = item.Text("money");
        r.remark = item.Text("remark");
        r.type = item.Integer("type");
        // Read as a double and truncated, so a time sent as a number and one sent as a numeric
        // string both work.
        r.time = static_cast<std::int64_t>(item.Number("time"));
        return r;
    });
}

std::optional<double> ReadBalanceHeader(std::string_view value) {
    // Only a blank value gives nothing; any other text gives LeadingNumber's result.
    if (text::TrimBlanksView(value).empty())
        return std::nullopt;
    return text::LeadingNumber(value);
}

}  // namespace kelvari::api
