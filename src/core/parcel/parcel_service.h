#pragma once
// What the parcel workflow asks of the service: the company and address lists, the address book
// commands, placing parcel orders, the order and consumption lists, and cancelling an order, with
// the account balance the client keeps. ApiParcelService (api_parcel_service.h) speaks to the
// real service through ApiClient; tests put a scripted one in its place.
//
// Every call is one exchange and may be made from any thread; none of them touches the order
// table. Each gives its answer's typed value, or the message to show (the service's own, the
// reason its answer could not be read, or the network message when no answer came at all).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/answer.h"
#include "core/api/parcel_records.h"
#include "core/text/date_time.h"

namespace kelvari::parcel {

using api::Answer;

// One entry of the sender address book.
using SenderAddress = api::SenderAddress;

// The order list: one waybill alone when it is not empty, else a time range, a page and a status.
inline constexpr int kAnyOrderStatus = -1;
struct OrderQuery {
    std::string waybill;
    int status = kAnyOrderStatus;
    text::DateTime from;
    text::DateTime to;
    int page = 1;
};

// The consumption list: one order number alone when it is not empty, else a date range, a type
// (0 all, 1 top-ups, 2 charges), a remark ("" any) and a page.
struct RecordQuery {
    std::string orderNumber;
    text::DateTime from;
    text::DateTime to;
    int type = 0;
    std::string remark;
    int page = 1;
};

class ParcelService {
public:
    virtual ~ParcelService() = default;

    virtual Answer<std::vector<api::CourierCompany>> ListCompanies() = 0;
    virtual Answer<std::vector<SenderAddress>> ListAddresses() = 0;
    // The new entry's id.
    virtual Answer<std::int64_t> CreateAddress(const SenderAddress& address) = 0;
    // Changes the entry address.id.
    virtual Answer<api::Done> UpdateAddress(const SenderAddress& address) = 0;
    virtual Answer<api::Done> DeleteAddress(std::int64_t id) = 0;
    // One result per receiver. Not Answered(): the service may have placed the orders. The
    // request goes with `requestId` when it is not empty (api/parcel_protocol.h).
    virtual Answer<std::vector<api::OrderResult>> CreateParcels(
        const std::vector<api::ParcelGroup>& groups, std::string_view requestId) = 0;
    // Whether the service is known to answer a request sent again under its request id with the
    // first answer instead of new orders.
    virtual bool RepeatsOrderRequests() const { return false; }
    virtual Answer<api::OrderPage> ListParcels(const OrderQuery& query) = 0;
    // The account's new balance, when the service names it.
    virtual Answer<std::optional<double>> CancelParcel(std::string_view waybill) = 0;
    virtual Answer<api::RecordPage> ListConsume(const RecordQuery& query) = 0;

    // The account balance the client keeps, in yuan.
    virtual double Balance() const = 0;
    virtual void SetBalance(double balance) = 0;
};

}  // namespace kelvari::parcel
