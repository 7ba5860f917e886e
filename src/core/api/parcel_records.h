#pragma once
// Records of the parcel operations of ApiClient: one request group of a parcel order (a sender
// with its receivers), what the service answers (courier companies, sender addresses, the
// results of an order request, pages of the order and consumption lists), and the order and
// consumption codes both ends use.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvari::api {

// One receiver of a group, with the order-table row it came from (sent back as `orderNo`).
struct ParcelReceiver {
    std::string name;
    std::string phone;
    std::string address;
    std::string postcode;
    std::int32_t row = 0;

    friend bool operator==(const ParcelReceiver&, const ParcelReceiver&) = default;
};

// One sender's part of a parcel order request.
struct ParcelGroup {
    std::string senderName;
    std::string senderPhone;
    std::string senderAddress;
    std::string senderPostcode;
    std::string company;  // the company's identifier (`name` in the company list)
    std::string goods;
    std::int32_t weight = 1;
    std::vector<ParcelReceiver> receivers;

    friend bool operator==(const ParcelGroup&, const ParcelGroup&) = default;
};

// Receivers the service takes in one parcel order request.
inline constexpr int kMaxReceiversPerRequest = 100;

// Order status codes of the order list.
inline constexpr int kParcelOrdered = 0;
inline constexpr int kParcelShipped = 1;
inline constexpr int kParcelCancelled = 2;

// Consumption record types; the list's type filter takes 0 for all. A refund is the price of a
// cancelled order given back.
inline constexpr int kRecordAll = 0;
inline constexpr int kRecordTopUp = 1;
inline constexpr int kRecordCharge = 2;
inline constexpr int kRecordRefund = 3;

// A courier company of the company list.
struct CourierCompany {
    std::string name;   // the identifier sent as `company` when ordering
    std::string title;  // the name people know
    double price = 0;   // yuan per waybill for an ordinary account
    double vip = 0;     // for a VIP account
    double svip = 0;    // for an SVIP account

    friend bool operator==(const CourierCompany&, const CourierCompany&) = default;
};

// One entry of the account's sender address book.
struct SenderAddress {
    std::int64_t id = 0;  // the entry's id on the service
    std::string linkman;
    std::string phone;
    std::string address;
    std::string zipcode;  // may be empty

    friend bool operator==(const SenderAddress&, const SenderAddress&) = default;
};

// What became of one receiver of an order request: a waybill with its price, order id and time,
// or (no waybill) the reason it was not ordered.
struct OrderResult {
    // The receiver's `orderNo` as it was sent; nullopt when the answer's is no whole number of
    // up to ten digits (null, text or a fraction must not name another row).
    std::optional<std::int64_t> orderNo;
    std::string waybill;
    double price = 0;     // yuan
    std::int64_t id = 0;  // the order's id
    std::string time;     // "yyyy-MM-dd HH:mm:ss"; empty when not ordered
    std::string message;

    friend bool operator==(const OrderResult&, const OrderResult&) = default;
};

// One order of the order list.
struct OrderRecord {
    std::int64_t id = 0;  // 0 when the answer's id is no whole number
    std::string waybill;
    std::string company;  // the company's identifier
    std::string sender;
    std::string senderPhone;
    std::string senderAddress;
    std::string senderZipcode;
    std::string receiver;
    std::string receiverPhone;
    std::string receiverAddress;
    std::string receiverZipcode;
    std::string goods;
    int weight = 0;
    double price = 0;  // yuan
    int status = kParcelOrdered;
    std::string createdAt;  // "yyyy-MM-dd HH:mm:ss"

    friend bool operator==(const OrderRecord&, const OrderRecord&) = default;
};

// One consumption record.
struct ConsumptionRecord {
    std::string orderNumber;  // `onumber`
    std::string money;        // the amount as the service writes it, without a sign
    std::string remark;
    int type = kRecordCharge;
    std::int64_t time = 0;  // Unix seconds (or finer: the service's clock decides)

    friend bool operator==(const ConsumptionRecord&, const ConsumptionRecord&) = default;
};

// Where a page of a list stands. Members a page leaves out read as nullopt, 0 and "".
struct PagePlace {
    std::optional<int> currentPage;
    int perPage = 0;
    std::optional<std::int64_t> total;  // rows on all pages
    std::string prevPageUrl;            // empty on the first page
    std::string nextPageUrl;            // empty on the last page

    friend bool operator==(const PagePlace&, const PagePlace&) = default;
};

template <class T>
struct ListPage : PagePlace {
    std::vector<T> data;

    friend bool operator==(const ListPage&, const ListPage&) = default;
};
using OrderPage = ListPage<OrderRecord>;
using RecordPage = ListPage<ConsumptionRecord>;

}  // namespace kelvari::api
