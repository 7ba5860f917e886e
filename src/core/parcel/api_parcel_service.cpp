/*
 * Implements ParcelService by forwarding each call to the referenced ApiClient and returning its
 * Answer unchanged, so the client must outlive this object. Query structs are unpacked into the
 * client's positional arguments, and cancelling a parcel is the client's DeleteParcel. The balance
 * is read from and written to the client itself, so every user of that client sees the same value.
 */
#include "core/parcel/api_parcel_service.h"

#include "core/api/parcel_records.h"
#include "core/client/api_client.h"

namespace kelvari::parcel {

Answer<std::vector<api::CourierCompany>> ApiParcelService::ListCompanies() {
    return client_.ListCompanies();
}

Answer<std::vector<SenderAddress>> ApiParcelService::ListAddresses() {
    return client_.ListAddresses();
}

Answer<std::int64_t> ApiParcelService::CreateAddress(const SenderAddress& a) {
    // The id field is not sent here; UpdateAddress passes it.
    return client_.CreateAddress(a.linkman, a.phone, a.address, a.zipcode);
}

Answer<api::Done> ApiParcelService::UpdateAddress(const SenderAddress& a) {
    return client_.UpdateAddress(a.id, a.linkman, a.phone, a.address, a.zipcode);
}

Answer<api::Done> ApiParcelService::DeleteAddress(std::int64_t id) {
    return client_.DeleteAddress(id);
}

Answer<std::vector<api::OrderResult>> ApiParcelService::CreateParcels(
    const std::vector<api::ParcelGroup>& groups, std::string_view requestId) {
    return client_.CreateParcels(groups, requestId);
}

bool ApiParcelService::RepeatsOrderRequests() const {
    return client_.RepeatsOrderRequests();
}

Answer<api::OrderPage> ApiParcelService::ListParcels(const OrderQuery& q) {
    return client_.ListParcels(q.waybill, q.status, q.from, q.to, q.page);
}

Answer<std::optional<double>> ApiParcelService::CancelParcel(std::string_view waybill) {
    return client_.DeleteParcel(waybill);
}

Answer<api::RecordPage> ApiParcelService::ListConsume(const RecordQuery& q) {
    return client_.ListConsume(q.orderNumber, q.from, q.to, q.type, q.remark, q.page);
}

double ApiParcelService::Balance() const {
    return client_.GetBalance();
}

void ApiParcelService::SetBalance(double balance) {
    client_.SetBalance(balance);
}

}  // namespace kelvari::parcel
