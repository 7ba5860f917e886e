#pragma once
// The wire form of the parcel operations, written once for the client and the stand-in service:
// the fields of a parcel order request and their reading back, the two time-range texts of the
// list queries, the query paths of the order and consumption lists, and every answer of these
// operations, written by the service and read by the client.
//
// The answers are JSON. A reader refuses (kUnreadable, with the parser's message) a text that is
// not JSON; within a document it is lenient as the client always was: a member that is missing
// or of another type reads as "", 0 or nothing, and a list that is no array as empty.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/answer.h"
#include "core/api/parcel_records.h"
#include "core/api/protocol.h"
#include "core/text/date_time.h"

namespace kelvari::api {

// The form fields of a parcel order request: for group g and its receiver r, parcel[g][sender],
// parcel[g][sender_phone], parcel[g][sender_address], parcel[g][sender_zipcode],
// parcel[g][company], parcel[g][goods], parcel[g][weight] and parcel[g][receivers][r][linkman],
// [phone], [address], [zipcode], [orderNo]; g and r count from 0 in decimal. A request id, when
// given, goes along as request_id and is signed with the rest.
Params ParcelFields(const std::vector<ParcelGroup>& groups, std::string_view requestId = {});

// The client's id of one order request: the same id sent again asks for the answer of the first
// request instead of new orders. A service that keeps the rule says so by echoing the id in the
// Request-Id header of its 201 answer (and at login, below); one that does not may order the
// rows a second time.
inline constexpr std::string_view kRequestIdField = "request_id";
inline constexpr std::string_view kRequestIdHeader = "Request-Id";
// A service also says so before any order is placed, in this header of its login answer, so that
// even the first order request of a session can be asked for again after a lost answer.
inline constexpr std::string_view kOrderRequestIdsHeader = "Order-Request-Ids";
inline constexpr std::string_view kOrderRequestIdsRepeated = "repeated";
// A fresh id: 32 lower-case hex digits from the system's cryptographic generator; empty when the
// generator fails.
std::string NewRequestId();
// Whether the text has the form of such an id (1 to 64 lower-case hex digits).
bool IsRequestId(std::string_view text);

// Reads the parcel[...] fields of a request back into groups, in the numeric order of their
// indexes (other fields are not looked at). False with a message for a field of unknown form,
// an index over 999, a weight or orderNo that is not a whole number, or a receiver without an
// orderNo. A group whose fields are missing reads them as empty.
bool ReadParcelFields(const Params& fields, std::vector<ParcelGroup>& groups, std::string& error);

// Seconds since 1970 UTC of a local date-time (the local clock's rules, daylight saving
// included); nullopt when the calendar cannot represent it.
std::optional<std::time_t> LocalToUnixTime(const text::DateTime& local);

// The order list's range: both ends as "yyyy-MM-dd HH:mm:ss", joined with "," (not encoded).
std::string OrderTimesText(const text::DateTime& from, const text::DateTime& to);
// Reads that text back into two times; nullopt unless both ends are well-formed date-times.
std::optional<std::pair<std::time_t, std::time_t>> ParseOrderTimes(std::string_view text);

// The consumption list's range: both ends as Unix seconds in decimal, joined with ",".
std::string RecordTimesText(const text::DateTime& from, const text::DateTime& to);
std::optional<std::pair<std::time_t, std::time_t>> ParseRecordTimes(std::string_view text);

// "kelvari?waybill=" + the query-encoded waybill when it is not empty (nothing else goes along);
// otherwise "kelvari?times=" + the form-encoded range + "&page=" + page, and "&status=" +
// status unless it is -1 (all).
std::string ParcelListPath(std::string_view waybill, int status, const text::DateTime& from,
                           const text::DateTime& to, int page);

// "consume?orderNo=" + the query-encoded order number when it is not empty; otherwise
// "consume?times=" + the range, "&remark=" + the form-encoded remark when there is one,
// "&type=" + type unless it is 0 (all), and "&page=" + page.
std::string RecordListPath(std::string_view orderNo, const text::DateTime& from,
                           const text::DateTime& to, int type, std::string_view remark, int page);

// GET "kelvari/company" (200): the companies, in the service's order.
std::string WriteCompanies(const std::vector<CourierCompany>& companies);
Answer<std::vector<CourierCompany>> ReadCompanies(std::string_view text);

// GET "address" (200): the account's sender addresses, in the service's order.
std::string WriteSenderAddresses(const std::vector<SenderAddress>& addresses);
Answer<std::vector<SenderAddress>> ReadSenderAddresses(std::string_view text);

// POST "address" (201): the new entry's id in decimal, plain text. The reader takes the number
// the text starts with after blanks, 0 when there is none.
std::string WriteAddressId(std::int64_t id);
std::int64_t ReadAddressId(std::string_view text);

// POST "kelvari" (201): one result per receiver (orderNo, waybill, price, id, time, message).
std::string WriteOrderResults(const std::vector<OrderResult>& results);
Answer<std::vector<OrderResult>> ReadOrderResults(std::string_view text);

// GET the order list (200): a page of orders (data, current_page, per_page, total,
// prev_page_url, next_page_url).
std::string WriteOrderPage(const OrderPage& page);
Answer<OrderPage> ReadOrderPage(std::string_view text);

// GET the consumption list (200): a page of records, paged as the order list.
std::string WriteRecordPage(const RecordPage& page);
Answer<RecordPage> ReadRecordPage(std::string_view text);

// DELETE "kelvari/<waybill>" (204): the account's new balance goes in this header.
inline constexpr std::string_view kBalanceHeader = "Balance";
// The balance in that header's value: the number the value starts with; nullopt when the value
// is blank (the header missing).
std::optional<double> ReadBalanceHeader(std::string_view value);

}  // namespace kelvari::api
