#pragma once
// The import template workbook "ParcelTemplete": one sheet whose merged first row explains the
// line format and whose second row names the four import fields.

#include <array>
#include <string>
#include <string_view>

#include "core/text/date_time.h"

namespace kelvari::parcel {

inline constexpr std::string_view kTemplateName = "ParcelTemplete";
inline constexpr std::string_view kTemplateNotice =
    "空包导入模板\r\n信息格式：联系人,电话,地址,邮编\r\n"
    "举例：张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000\r\n"
    "(导入前请删除第一行和第二行)";
inline constexpr std::array<std::string_view, 4> kTemplateHeaders = {
    "发货信息(必填)", "收货信息(必填)", "物品(选填)", "重量(选填)"};
inline constexpr double kTemplateNoticeRowPoints = 58;

inline constexpr std::string_view kTemplateFolderPrompt = "请选择存放模板的目录";
inline constexpr std::string_view kTemplateSavedPrefix = "模板已保存至：";
// Followed by what failed and why (TemplateFailureText).
inline constexpr std::string_view kTemplateFailedMessage = "下载模板失败：";

enum class TemplateFormat { kXls, kXlsx };

// The file to write in the folder: "ParcelTemplete.xls" (or .xlsx); when that exists the time
// "yyyyMMddHHmmss" goes before the extension, and should that exist too, "_2", "_3", ... after
// the time, so that no file is ever replaced.
std::string TemplateTargetPath(const std::string& folder, TemplateFormat format,
                               const text::DateTime& now);

struct TemplateResult {
    bool ok = false;
    std::string path;    // the file written
    std::string detail;  // what failed and why
};

// "下载模板失败：" and the detail, e.g. "无法写入文件 /home/a/ParcelTemplete.xls（没有写入权限）".
std::string TemplateFailureText(const TemplateResult& result);

// Writes the template into the folder (which must exist).
TemplateResult WriteImportTemplate(const std::string& folder, TemplateFormat format);

}  // namespace kelvari::parcel
