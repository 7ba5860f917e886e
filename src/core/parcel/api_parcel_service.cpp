#include "core/parcel/api_parcel_service.h"

#include "core/api/parcel_records.h"
#include "core/client/api_client.h"

namespace kelvari::parcel {

ServiceAnswer ApiParcelService::ListCompanies() {
    ServiceAnswer answer;
    answer.ok = api::RequestCompanies(client_, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::ListAddresses() {
    ServiceAnswer answer;
    answer.ok = api::RequestAddresses(client_, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::CreateAddress(const SenderAddress& a) {
    ServiceAnswer answer;
    answer.ok = client_.CreateAddress(a.linkman, a.phone, a.address, a.zipcode, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::UpdateAddress(const SenderAddress& a) {
    ServiceAnswer answer;
    answer.ok = client_.UpdateAddress(a.id, a.linkman, a.phone, a.address, a.zipcode, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::DeleteAddress(std::int64_t id) {
    ServiceAnswer answer;
    answer.ok = client_.DeleteAddress(id, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::CreateParcels(const std::vector<api::ParcelGroup>& groups) {
    ServiceAnswer answer;
    int status = 0;
    answer.ok = client_.CreateParcels(groups, answer.text, &status);
    answer.answered = status != 0;
    return answer;
}

ServiceAnswer ApiParcelService::ListParcels(const OrderQuery& q) {
    ServiceAnswer answer;
    answer.ok = client_.ListParcels(q.waybill, q.status, q.from, q.to, q.page, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::CancelParcel(std::string_view waybill) {
    ServiceAnswer answer;
    answer.ok = client_.DeleteParcel(waybill, answer.text);
    return answer;
}

ServiceAnswer ApiParcelService::ListConsume(const RecordQuery& q) {
    ServiceAnswer answer;
    answer.ok =
        client_.ListConsume(q.orderNumber, q.from, q.to, q.type, q.remark, q.page, answer.text);
    return answer;
}

double ApiParcelService::Balance() const {
    return client_.GetBalance();
}

void ApiParcelService::SetBalance(double balance) {
    client_.SetBalance(balance);
}

}  // namespace kelvari::parcel
