#pragma once
// What the parcel workflow asks of the service: the company and address lists, the address book
// commands, placing parcel orders, the order and consumption lists, and cancelling an order, with
// the account balance the client keeps. ApiParcelService (api_parcel_service.h) speaks to the
// real service through ApiClient; tests put a scripted one in its place.
//
// Every call is one exchange and may be made from any thread; none of them touches the order
// table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/date_time.h"

namespace kelvari::api {
struct ParcelGroup;
}

namespace kelvari::parcel {

// The outcome of one call: on success the answer's text (each call says what it holds), on
// failure the message to show (the service's own, or the network message).
struct ServiceAnswer {
    bool ok = false;
    std::string text;
    // False when no answer arrived at all (refused or broken connection, time-out): the text is
    // then the network message and the service may not have seen the request.
    bool answered = true;
};

// One entry of the sender address book.
struct SenderAddress {
    std::int64_t id = 0;  // the entry's id on the service
    std::string linkman;
    std::string phone;
    std::string address;
    std::string zipcode;  // may be empty

    friend bool operator==(const SenderAddress&, const SenderAddress&) = default;
};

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

    // The companies as a JSON array (name, title, price, vip, svip).
    virtual ServiceAnswer ListCompanies() = 0;
    // The account's sender addresses as a JSON array (id, linkman, phone, address, zipcode).
    virtual ServiceAnswer ListAddresses() = 0;
    // The new entry's id as text.
    virtual ServiceAnswer CreateAddress(const SenderAddress& address) = 0;
    // Changes the entry address.id.
    virtual ServiceAnswer UpdateAddress(const SenderAddress& address) = 0;
    virtual ServiceAnswer DeleteAddress(std::int64_t id) = 0;
    // One result per receiver as a JSON array (orderNo, waybill, price, id, time, message).
    virtual ServiceAnswer CreateParcels(const std::vector<api::ParcelGroup>& groups) = 0;
    // One page of orders (data, current_page, per_page, prev_page_url, next_page_url).
    virtual ServiceAnswer ListParcels(const OrderQuery& query) = 0;
    // The account's new balance as text.
    virtual ServiceAnswer CancelParcel(std::string_view waybill) = 0;
    // One page of consumption records (data, prev_page_url, next_page_url).
    virtual ServiceAnswer ListConsume(const RecordQuery& query) = 0;

    // The account balance the client keeps, in yuan.
    virtual double Balance() const = 0;
    virtual void SetBalance(double balance) = 0;
};

}  // namespace kelvari::parcel
