// Parcel orders: the courier companies, ordering waybills for a batch of receivers, the order
// list, cancelling an order, and the consumption records. Every route works on the session's
// own account.
#include "core/address/contact_validation.h"
#include "core/address/receiver_line.h"
#include "core/api/parcel_protocol.h"
#include "core/text/date_time.h"
#include "core/text/trim.h"
#include "service/catalog.h"
#include "service/field_limits.h"
#include "service/paging.h"
#include "service/routes.h"
#include "service/secrets.h"

namespace kelvari::service {
namespace {

// Both the order list and the consumption list page by this count, and their previous and next
// URLs follow from it through PlacePage.
constexpr int kRowsPerPage = 20;
std::string TimeText(std::time_t t) {
    return text::FormatDateTime(text::LocalDateTime(t), "yyyy-MM-dd HH:mm:ss");
}

void Trim(std::string& s) {
    s = text::TrimBlanks(s);
}

// Trims, in place, every text field of the group and of each receiver; it runs before the checks
// and the counting, so the checks see trimmed values.
void TrimGroup(api::ParcelGroup& g) {
    for (std::string* s :
         {&g.senderName, &g.senderPhone, &g.senderAddress, &g.senderPostcode, &g.company, &g.goods})
        Trim(*s);
    for (api::ParcelReceiver& r : g.receivers)
        for (std::string* s : {&r.name, &r.phone, &r.address, &r.postcode})
            Trim(*s);
}

// Sizes are in bytes, so multi-byte UTF-8 text reaches kMaxContactBytes in fewer characters than
// plain ASCII does.
bool AnyTooLong(std::initializer_list<const std::string*> texts) {
    for (const std::string* s : texts)
        if (s->size() > kMaxContactBytes)
            return true;
    return false;
}

// Why no receiver of the group can be ordered; "" when the group is sound. The sender is held
// to the rules of the client's sender form.
std::string GroupProblem(const api::ParcelGroup& g) {
    // The sender form's own rules are checked first, so their message is the one given when both
    // they and a length check fail.
    std::string message =
        parcel::ValidateSenderForm({g.senderName, g.senderAddress, g.senderPhone, g.senderPostcode})
            .message;
    if (!message.empty())
        return message;
    if (AnyTooLong({&g.senderName, &g.senderPhone, &g.senderAddress, &g.senderPostcode}))
        return "发货信息过长";
    if (AnyTooLong({&g.goods}))
        return "物品名称过长";
    // A weight of zero or less is refused for the whole group.
    if (g.weight < 1)
        return "包裹重量有误";
    return {};
}

// Why the receiver cannot be ordered, in the words the client uses for a receiver cell.
std::string ReceiverProblem(const api::ParcelReceiver& r) {
    using parcel::RecognitionCode;
    constexpr std::string_view title = parcel::kReceiverColumnTitle;
    // The order of the checks decides which single message a receiver gets: phone, then name, then
    // address, postcode and length. A receiver with neither phone nor name is reported for its
    // phone.
    if (!parcel::IsMobile(r.phone) && !parcel::IsLandline(r.phone))
        return parcel::NotFoundMessage(title, RecognitionCode::kNoPhone);
    if (r.name.empty())
        return parcel::NotFoundMessage(title, RecognitionCode::kNoName);
    if (std::string problem = parcel::ContactNameProblem(r.name); !problem.empty())
        return parcel::NotFoundMessage(title, RecognitionCode::kNoName, problem);
    if (r.address.empty())
        return parcel::NotFoundMessage(title, RecognitionCode::kNoAddress);
    // The address must split into its parts; the split's suggestions go into the message.
    if (auto split = parcel::SplitAddress(r.address); split.code != RecognitionCode::kSuccess)
        return parcel::NotFoundMessage(title, split.code,
                                       parcel::SuggestionText(split.suggestions));
    // An empty postcode is accepted; only one that is given must be a valid zip code.
    if (!r.postcode.empty() && !parcel::IsZipCode(r.postcode))
        return parcel::InvalidCellMessage(title);
    if (AnyTooLong({&r.name, &r.phone, &r.address, &r.postcode}))
        return "收货信息过长";
    return {};
}

Reply ListCompanies(ServiceContext& ctx, Call&) {
    std::vector<api::CourierCompany> out;
    for (const Company& c : ctx.stores.companies.Companies())
        out.push_back({c.name, c.title, Yuan(c.priceCents), Yuan(c.vipCents), Yuan(c.svipCents)});
    return Reply::Json(200, api::WriteCompanies(out));
}

// A digest of the orders of a request: every field with its length, so no two sets of fields
// run together into the same text.
std::string OrdersDigest(const std::vector<api::ParcelGroup>& groups) {
    // Each key and value is prefixed with its length, so the key "a" with the value "bc" gives
    // "1:a2:bc", and "ab" with "c" gives "2:ab1:c" rather than the same text.
    std::string ordered;
    for (const auto& [key, value] : api::ParcelFields(groups))
        ordered += std::to_string(key.size()) + ":" + key + std::to_string(value.size()) + ":" + value;
    return Digest(ordered);
}

Reply CreateParcels(ServiceContext& ctx, Call& call) {
    std::vector<api::ParcelGroup> groups;
    std::string error;
    if (!api::ReadParcelFields(call.fields, groups, error))
        return Reply::Text(400, error);
    std::string requestId;
    // The request id is optional; when it is present but not valid, the request is refused with
    // 400 before anything is ordered.
    if (auto id = call.fields.find(std::string(api::kRequestIdField)); id != call.fields.end()) {
        if (!api::IsRequestId(id->second))
            return Reply::Text(400, "订单参数有误：" + id->first);
        requestId = id->second;
    }
    // The digest covers the orders as they were sent (the signature's time and nonce change
    // when the client sends the request again; the orders do not).
    const std::string digest = requestId.empty() ? std::string() : OrdersDigest(groups);
    // Receivers are counted over all groups, and the limit below applies to that sum, not to each
    // group.
    std::size_t receivers = 0;
    for (api::ParcelGroup& g : groups) {
        TrimGroup(g);
        receivers += g.receivers.size();
    }
    if (receivers == 0)
        return Reply::Text(400, "没有需要下单的收货信息");
    if (receivers > static_cast<std::size_t>(api::kMaxReceiversPerRequest))
        return Reply::Text(
            400, "每次最多提交" + std::to_string(api::kMaxReceiversPerRequest) + "个收货信息");
    std::vector<OrderLine> lines;
    lines.reserve(receivers);
    for (const api::ParcelGroup& g : groups) {
        // A group's problem is worked out once and becomes the message of every receiver in it;
        // only receivers of a sound group get their own check. Lines with a problem are passed to
        // PlaceOrders with their message, not dropped here.
        std::string groupProblem = GroupProblem(g);
        for (const api::ParcelReceiver& r : g.receivers)
            lines.push_back({&g, &r, groupProblem.empty() ? ReceiverProblem(r) : groupProblem});
    }
    // A nullopt from PlaceOrders means the store failed and is answered with 500.
    auto outcomes = ctx.stores.parcels.PlaceOrders(call.user->id, lines, call.now,
                                                   OrderRequestKey{requestId, digest});
    if (!outcomes)
        return Reply::Text(500, "下单失败，请稍后重试");
    // When the single outcome carries kRequestIdTaken, the request id was already kept for other
    // orders, and the answer is 409 instead of the order results.
    if (outcomes->size() == 1 && (*outcomes)[0].message == kRequestIdTaken)
        return Reply::Text(409, "订单参数有误：" + std::string(kRequestIdTaken));
    // In demo mode only, the request whose count reaches dropOrderAnswer (for 3, the third one to
    // get this far) is answered by dropping the connection, after its orders were placed. The
    // counter moves only when both earlier conditions hold.
    if (ctx.settings.demo && ctx.settings.dropOrderAnswer > 0 &&
        ++ctx.orderRequests == ctx.settings.dropOrderAnswer) {
        Reply dropped;
        dropped.dropConnection = true;
        return dropped;
    }
    std::vector<api::OrderResult> out;
    out.reserve(outcomes->size());
    for (const OrderOutcome& o : *outcomes) {
        // An outcome with an empty waybill was not ordered; its time is sent as an empty text.
        const bool ordered = !o.waybill.empty();
        out.push_back({o.row, o.waybill, Yuan(o.priceCents), o.id,
                       ordered ? TimeText(o.time) : std::string(), o.message});
    }
    Reply reply = Reply::Json(201, api::WriteOrderResults(out));
    // The request id is sent back in a header only when the request carried one.
    if (!requestId.empty())
        reply.headers.emplace_back(api::kRequestIdHeader, requestId);
    return reply;
}

// A whole number, optionally negative, of a few digits.
std::optional<int> SmallInteger(const std::string& text) {
    std::string_view digits(text);
    bool negative = digits.starts_with('-');
    if (negative)
        digits.remove_prefix(1);
    // At most four digits keep std::stoi from throwing or overflowing. "-" alone and "+5" are
    // refused, and "-0" gives 0.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = std::stoi(std::string(digits));
    return negative ? -value : value;
}

api::OrderRecord ParcelRecord(const ParcelOrder& p) {
    return {p.id,
            p.waybill,
            p.company,
            p.sender,
            p.senderPhone,
            p.senderAddress,
            p.senderZipcode,
            p.receiver,
            p.receiverPhone,
            p.receiverAddress,
            p.receiverZipcode,
            p.goods,
            p.weight,
            Yuan(p.priceCents),
            p.status,
            TimeText(p.createdAt)};
}

Reply ListParcels(ServiceContext& ctx, Call& call) {
    auto page = RequestedPage(call);
    if (!page)
        return Reply::Text(400, "页码有误");
    ParcelFilter filter;
    // A waybill takes precedence: the time range and status are then not read, and the page URLs
    // carry only the waybill.
    filter.waybill = call.Query("waybill").value_or("");
    std::string query;  // of the neighbouring pages' URLs
    if (!filter.waybill.empty()) {
        query = "waybill=" + api::FormEncode(filter.waybill, api::FormBytes::Utf8);
    } else {
        std::string times = call.Query("times", true).value_or("");
        auto range = api::ParseOrderTimes(times);
        if (!range)
            return Reply::Text(400, "查询时间有误");
        // The range is compared after parsing, so a start later than the end is refused with its
        // own message rather than giving an empty list.
        if (range->first > range->second)
            return Reply::Text(400, "起始时间不能晚于结束时间");
        filter.from = range->first;
        filter.to = range->second;
        query = "times=" + api::FormEncode(times, api::FormBytes::Utf8);
        if (auto status = call.Query("status")) {
            auto value = SmallInteger(*status);
            if (!value)
                return Reply::Text(400, "订单状态有误");
            filter.status = *value;
            // The status is written into the page URLs from the parsed value, so "007" comes back
            // as "7".
            query += "&status=" + std::to_string(*value);
        }
    }
    std::int64_t total = 0;
    api::OrderPage out;
    for (const ParcelOrder& p : ctx.stores.parcels.Parcels(
             call.user->id, filter, PageOffset(*page, kRowsPerPage), kRowsPerPage, total))
        out.data.push_back(ParcelRecord(p));
    // The query always holds a waybill or a time range, so "&page=n" always follows a parameter.
    auto pageUrl = [&](int n) {
        return ctx.Url("/v2/kelvari?" + query + "&page=" + std::to_string(n));
    };
    PlacePage(out, *page, kRowsPerPage, total, pageUrl);
    return Reply::Json(200, api::WriteOrderPage(out));
}

Reply CancelParcel(ServiceContext& ctx, Call& call) {
    // match[0] is the segment the route pattern in AddParcelRoutes captures (1 to 64 characters,
    // no slash); an empty match passes an empty key to Cancel.
    const std::string key = call.match.empty() ? std::string() : call.match[0];
    std::int64_t balance = 0;
    switch (ctx.stores.parcels.Cancel(call.user->id, key, call.now, balance)) {
        case CancelOutcome::Done: {
            // Success is 204 with no body; the new balance travels in a header.
            Reply reply = Reply::Text(204, {});
            reply.headers.emplace_back(api::kBalanceHeader, CentsText(balance));
            return reply;
        }
        case CancelOutcome::NotFound:
            return Reply::Text(404, "订单不存在");
        case CancelOutcome::AlreadyCancelled:
            return Reply::Text(409, "该订单已退单");
        case CancelOutcome::Shipped:
            return Reply::Text(409, "该订单已发件，无法退单");
        // Failed breaks out to the 500 answer below, as does any value the switch does not list.
        case CancelOutcome::Failed:
            break;
    }
    return Reply::Text(500, "退单失败，请稍后重试");
}

Reply ListRecords(ServiceContext& ctx, Call& call) {
    auto page = RequestedPage(call);
    if (!page)
        return Reply::Text(400, "页码有误");
    RecordFilter filter;
    filter.orderNo = call.Query("orderNo").value_or("");
    std::string query;
    if (!filter.orderNo.empty()) {
        query = "orderNo=" + api::FormEncode(filter.orderNo, api::FormBytes::Utf8);
    } else {
        // Unlike the order list, the times text goes into the page URLs as received, not
        // form-encoded.
        std::string times = call.Query("times").value_or("");
        auto range = api::ParseRecordTimes(times);
        if (!range)
            return Reply::Text(400, "查询时间有误");
        if (range->first > range->second)
            return Reply::Text(400, "起始时间不能晚于结束时间");
        filter.from = range->first;
        filter.to = range->second;
        query = "times=" + times;
        // The remark is a substring filter (see RecordFilter) and is added to the page URLs only
        // when it is not empty.
        filter.remark = call.Query("remark", true).value_or("");
        if (!filter.remark.empty())
            query += "&remark=" + api::FormEncode(filter.remark, api::FormBytes::Utf8);
        if (auto type = call.Query("type")) {
            auto value = SmallInteger(*type);
            if (!value)
                return Reply::Text(400, "交易类型有误");
            filter.type = *value;
            query += "&type=" + std::to_string(*value);
        }
    }
    std::int64_t total = 0;
    api::RecordPage out;
    for (const ConsumeRecord& r : ctx.stores.ledger.Records(
             call.user->id, filter, PageOffset(*page, kRowsPerPage), kRowsPerPage, total)) {
        out.data.push_back({r.onumber, CentsText(r.moneyCents), r.remark, r.type,
                            static_cast<std::int64_t>(r.time)});
    }
    auto pageUrl = [&](int n) {
        return ctx.Url("/v2/consume?" + query + "&page=" + std::to_string(n));
    };
    PlacePage(out, *page, kRowsPerPage, total, pageUrl);
    return Reply::Json(200, api::WriteRecordPage(out));
}

}  // namespace

void AddParcelRoutes(Router& router, ServiceContext& ctx) {
    // Each handler is wrapped with the shared context, so every route below runs against the same
    // stores and settings.
    auto bind = [&ctx](ContextRoute route) { return WithContext(ctx, route); };
    const RouteSpec session{Access::Session};
    router.Get("/v2/kelvari/company", session, bind(ListCompanies));
    router.Get("/v2/kelvari", session, bind(ListParcels));
    // Only order placing requires form fields; every route needs a session.
    router.Post("/v2/kelvari", {Access::Session, Fields::Required}, bind(CreateParcels));
    // The capture is the order key CancelParcel reads; a longer key, or one containing a slash,
    // does not match this route.
    router.Delete(R"(/v2/kelvari/([^/]{1,64}))", session, bind(CancelParcel));
    router.Get("/v2/consume", session, bind(ListRecords));
}

}  // namespace kelvari::service
