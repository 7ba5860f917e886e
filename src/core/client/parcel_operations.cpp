// The parcel, address and records operations of ApiClient, and the two plain list requests.
#include "core/api/parcel_protocol.h"
#include "core/client/api_client.h"
#include "core/http/http_fetch.h"

namespace kelvari::api {
namespace {

Params AddressFields(std::string_view name, std::string_view phone, std::string_view address,
                     std::string_view postcode) {
    return Params{{"linkman", std::string(name)},
                  {"phone", std::string(phone)},
                  {"address", std::string(address)},
                  {"zipcode", std::string(postcode)}};
}

RequestOptions Verb(std::string_view verb) {
    RequestOptions options;
    options.verb = std::string(verb);
    return options;
}

bool PlainList(ApiClient& client, std::string_view path, std::string& text) {
    ApiResult r = client.Request(path, Verb("GET"));
    text = std::move(r.text);
    return r.status == 200;
}

}  // namespace

bool ApiClient::CreateAddress(std::string_view name, std::string_view phone,
                              std::string_view address, std::string_view postcode,
                              std::string& text) {
    RequestOptions options;
    options.params = AddressFields(name, phone, address, postcode);
    ApiResult r = Request("address", options);
    text = std::move(r.text);
    return r.status == 201;
}

bool ApiClient::UpdateAddress(std::int64_t id, std::string_view name, std::string_view phone,
                              std::string_view address, std::string_view postcode,
                              std::string& text) {
    RequestOptions options = Verb("PUT");
    options.params = AddressFields(name, phone, address, postcode);
    ApiResult r = Request("address/" + std::to_string(id), options);
    text = std::move(r.text);
    return r.status == 201;
}

bool ApiClient::DeleteAddress(std::int64_t id, std::string& text) {
    ApiResult r = Request("address/" + std::to_string(id), Verb("DELETE"));
    text = std::move(r.text);
    return r.status == 204;
}

bool ApiClient::ListConsume(std::string_view orderNo, const text::DateTime& from,
                            const text::DateTime& to, int type, std::string_view remark, int page,
                            std::string& text) {
    ApiResult r = Request(RecordListPath(orderNo, from, to, type, remark, page));
    text = std::move(r.text);
    return r.status == 200;
}

bool ApiClient::ListParcels(std::string_view waybill, int status, const text::DateTime& from,
                            const text::DateTime& to, int page, std::string& text) {
    ApiResult r = Request(ParcelListPath(waybill, status, from, to, page));
    text = std::move(r.text);
    return r.status == 200;
}

bool ApiClient::CreateParcels(const std::vector<ParcelGroup>& groups, std::string& text,
                              int* status) {
    RequestOptions options;
    options.params = ParcelFields(groups);
    ApiResult r = Request("kelvari", options);
    text = std::move(r.text);
    if (status)
        *status = r.status;
    return r.status == 201;
}

bool ApiClient::DeleteParcel(std::string_view orderId, std::string& text) {
    ApiResult r = Request("kelvari/" + QueryEncode(orderId), Verb("DELETE"));
    if (r.status != 204) {
        text = std::move(r.text);
        return false;
    }
    text = http::HeaderValue(r.headers, "Balance:");
    return true;
}

bool RequestCompanies(ApiClient& client, std::string& text) {
    return PlainList(client, "kelvari/company", text);
}

bool RequestAddresses(ApiClient& client, std::string& text) {
    return PlainList(client, "address", text);
}

}  // namespace kelvari::api
