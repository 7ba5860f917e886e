// The parcel, address and records operations of ApiClient.
#include "core/api/parcel_protocol.h"
#include "core/client/api_client.h"
#include "core/http/http_fetch.h"

namespace kelvari::api {
namespace {

Params AddressFields(std::string_view name, std::string_view phone, std::string_view address,
                     std::string_view postcode) {
    // These are the service's field names: "linkman" for the name and "zipcode" for the postcode.
    // CreateAddress and UpdateAddress share them.
    return Params{{"linkman", std::string(name)},
                  {"phone", std::string(phone)},
                  {"address", std::string(address)},
                  {"zipcode", std::string(postcode)}};
}

// Only the verb is set, so with no params the request carries no SIGN header.
RequestOptions Verb(std::string_view verb) {
    RequestOptions options;
    options.verb = std::string(verb);
    return options;
}

// The exchange's answer read by `read` on the success status, else its failure.
template <class T>
Answer<T> ReadOn(ApiResult r, int success, Answer<T> (*read)(std::string_view)) {
    // r is taken by value so FailedAnswer can move the service's text out of it.
    if (r.status != success)
        return FailedAnswer<T>(r);
    return read(r.text);
}

// For these operations the body of a success is ignored; only the status matters.
Answer<Done> DoneOn(ApiResult r, int success) {
    if (r.status != success)
        return FailedAnswer<Done>(r);
    return Done{};
}

}  // namespace

Answer<std::vector<CourierCompany>> ApiClient::ListCompanies() {
    // No params, so nothing is signed. The path is appended to the base URL as given.
    return ReadOn(Request("kelvari/company", Verb("GET")), 200, ReadCompanies);
}

Answer<std::vector<SenderAddress>> ApiClient::ListAddresses() {
    return ReadOn(Request("address", Verb("GET")), 200, ReadSenderAddresses);
}

Answer<std::int64_t> ApiClient::CreateAddress(std::string_view name, std::string_view phone,
                                              std::string_view address, std::string_view postcode) {
    // There is no verb, but params are set, so Request sends a POST with the signed fields as the
    // body.
    RequestOptions options;
    options.params = AddressFields(name, phone, address, postcode);
    ApiResult r = Request("address", options);
    if (r.status != 201)
        return FailedAnswer<std::int64_t>(r);
    return ReadAddressId(r.text);
}

Answer<Done> ApiClient::UpdateAddress(std::int64_t id, std::string_view name,
                                      std::string_view phone, std::string_view address,
                                      std::string_view postcode) {
    // A PUT with params sends the signed fields as the body, and the id goes in the path.
    RequestOptions options = Verb("PUT");
    options.params = AddressFields(name, phone, address, postcode);
    return DoneOn(Request("address/" + std::to_string(id), options), 201);
}

Answer<Done> ApiClient::DeleteAddress(std::int64_t id) {
    // A DELETE with no params has no body and no SIGN header; success is 204, not 200.
    return DoneOn(Request("address/" + std::to_string(id), Verb("DELETE")), 204);
}

Answer<RecordPage> ApiClient::ListConsume(std::string_view orderNo, const text::DateTime& from,
                                          const text::DateTime& to, int type,
                                          std::string_view remark, int page) {
    // Request with default options sends a GET. Its query is built into the path by
    // RecordListPath.
    return ReadOn(Request(RecordListPath(orderNo, from, to, type, remark, page)), 200,
                  ReadRecordPage);
}

Answer<OrderPage> ApiClient::ListParcels(std::string_view waybill, int status,
                                         const text::DateTime& from, const text::DateTime& to,
                                         int page) {
    return ReadOn(Request(ParcelListPath(waybill, status, from, to, page)), 200, ReadOrderPage);
}

Answer<std::vector<OrderResult>> ApiClient::CreateParcels(const std::vector<ParcelGroup>& groups,
                                                          std::string_view requestId) {
    RequestOptions options;
    options.params = ParcelFields(groups, requestId);
    // A POST, because params are set and no verb is given.
    ApiResult r = Request("kelvari", options);
    // The flag is set only on a 201 whose kRequestIdHeader value equals a non-empty requestId.
    // Once set, it stays set here; ClearSession does not reset it.
    if (r.status == 201 && !requestId.empty() &&
        http::HeaderValue(r.headers, std::string(kRequestIdHeader) + ":") == requestId) {
        std::lock_guard lock(mutex_);
        repeatsOrderRequests_ = true;
    }
    // Moved only after the echo check has read r.headers.
    return ReadOn(std::move(r), 201, ReadOrderResults);
}

bool ApiClient::RepeatsOrderRequests() const {
    std::lock_guard lock(mutex_);
    return repeatsOrderRequests_;
}

Answer<std::optional<double>> ApiClient::DeleteParcel(std::string_view orderId) {
    // The id is query-encoded because it forms the last path segment.
    ApiResult r = Request("kelvari/" + QueryEncode(orderId), Verb("DELETE"));
    if (r.status != 204)
        return FailedAnswer<std::optional<double>>(r);
    // A 204 has no body, so the balance comes only from the kBalanceHeader header; the colon is
    // appended for HeaderValue.
    return ReadBalanceHeader(http::HeaderValue(r.headers, std::string(kBalanceHeader) + ":"));
}

}  // namespace kelvari::api
