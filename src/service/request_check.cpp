#include "service/request_check.h"

#include "core/api/service_protocol.h"

namespace kelvari::service {

CheckedFields CheckSignedFields(std::string_view text, std::string_view signature, std::time_t now,
                                int toleranceSeconds) {
    CheckedFields out;
    if (!api::ParseFormText(text, out.fields) || out.fields.empty()) {
        out.result = FieldsCheck::Malformed;
        return out;
    }
    if (!api::VerifySignature(out.fields, signature)) {
        out.result = FieldsCheck::BadSignature;
        return out;
    }
    auto stamp = api::ParamsTimestamp(out.fields);
    if (!stamp) {
        out.result = FieldsCheck::NoTimestamp;
        return out;
    }
    std::time_t skew = *stamp > now ? *stamp - now : now - *stamp;
    if (skew > toleranceSeconds)
        out.result = FieldsCheck::Stale;
    return out;
}

std::string FieldsMessage(FieldsCheck result, int toleranceSeconds) {
    switch (result) {
        case FieldsCheck::Ok:
            return {};
        case FieldsCheck::Malformed:
            return "请求参数格式错误";
        case FieldsCheck::BadSignature:
            return "请求签名校验失败";
        case FieldsCheck::NoTimestamp:
            return "请求缺少时间戳";
        case FieldsCheck::Stale:
            return "请求时间与服务器时间相差超过" + std::to_string(toleranceSeconds) +
                   "秒，请校准本机时间后重试";
    }
    return {};
}

bool IsTokenText(std::string_view value) {
    if (value.size() < 16 || value.size() > 128)
        return false;
    for (char c : value)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '='))
            return false;
    return true;
}

std::string_view TargetQuery(std::string_view target) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos)
        return {};
    std::string_view query = target.substr(q + 1);
    std::size_t hash = query.find('#');
    return hash == std::string_view::npos ? query : query.substr(0, hash);
}

std::string MaskEmail(std::string_view email) {
    std::size_t at = email.find('@');
    if (at == std::string_view::npos)
        return "***";
    std::size_t keep = at >= 3 ? 2 : (at > 0 ? 1 : 0);
    return std::string(email.substr(0, keep)) + "***" + std::string(email.substr(at));
}

}  // namespace kelvari::service
