/*
 * Writes the import template workbook into a folder, either as .xls through the sheets XLS writer
 * or as .xlsx through libxlsxwriter via a scratch file. The name it picks never replaces an
 * existing file. WriteImportTemplate checks the folder, chooses the path with TemplateTargetPath,
 * clears errno and writes. When the writer left no detail of its own, it turns errno into a reason
 * in the program's words. Both writers lay out the same two rows: the notice merged across every
 * template column, then the four headers.
 */
#include "core/parcel/import_template.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/platform/files.h"
#include "core/sheets/sheet_layout.h"
#include "core/sheets/xls_writer.h"

namespace kelvari::parcel {
namespace {

constexpr int kTemplateColumns = static_cast<int>(kTemplateHeaders.size());

// An error while checking counts as existing, so a path whose state cannot be read is passed over
// rather than written to.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) || error;
}

// The reason of a failed write in the program's words; the system's text for the rare ones.
std::string WriteFailureReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "没有写入权限";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case EROFS:
            return "磁盘只读";
        case ENOENT:
        case ENOTDIR:
            return "目录不存在";
        // An errno still 0 after a failed write means the failure set no system error.
        case 0:
            return "原因不明";
        default:
            return std::strerror(error);
    }
}

bool WriteXlsTemplate(const std::string& path) {
    sheets::XlsWorkbook book;
    const sheets::XlsSheetStyles styles = sheets::AddSheetStyles(book);
    const int sheet = book.AddSheet("Sheet1");
    sheets::LayOutSheet(book, sheet, styles, kTemplateColumns, true);
    book.SetRow(sheet, 0, kTemplateNoticeRowPoints, styles.cell);
    book.SetText(sheet, 0, 0, kTemplateNotice, styles.wrappedTitle);
    // Every cell of the merged range is written, the covered ones blank with the notice's style.
    for (int c = 1; c < kTemplateColumns; ++c)
        book.SetBlank(sheet, 0, c, styles.wrappedTitle);
    book.Merge(sheet, 0, 0, 0, kTemplateColumns - 1);
    book.SetRow(sheet, 1, sheets::kSheetRowPoints, styles.cell);
    for (int c = 0; c < kTemplateColumns; ++c)
        book.SetText(sheet, 1, c, kTemplateHeaders[c], styles.title);
    return platform::WriteFileAtomically(path, book.Save());
}

bool WriteXlsxTemplate(const std::string& path, std::string& detail) {
    sheets::XlsxScratchFile scratch;
    if (!scratch.ok()) {
        detail = "无法创建临时文件";
        return false;
    }
    lxw_workbook* book = workbook_new(scratch.path().c_str());
    if (!book) {
        detail = "无法创建工作簿";
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const sheets::XlsxSheetStyles styles = sheets::AddSheetStyles(book);
    sheets::LayOutSheet(sheet, styles, kTemplateColumns, true);
    worksheet_set_row(sheet, 0, kTemplateNoticeRowPoints, styles.cell);
    const std::string notice(kTemplateNotice);
    // libxlsxwriter writes the notice and merges the range in one call, where the .xls path sets
    // the cells and merges separately.
    worksheet_merge_range(sheet, 0, 0, 0, kTemplateColumns - 1, notice.c_str(),
                          styles.wrappedTitle);
    worksheet_set_row(sheet, 1, sheets::kSheetRowPoints, styles.cell);
    for (int c = 0; c < kTemplateColumns; ++c)
        sheets::WriteXlsxText(sheet, 1, c, kTemplateHeaders[c], styles.title);
    // The workbook is only written to the scratch file on close, and the scratch file is moved to
    // the target only when this succeeded.
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        detail = lxw_strerror(closed);
        return false;
    }
    return scratch.MoveTo(path);
}

}  // namespace

std::string TemplateTargetPath(const std::string& folder, TemplateFormat format,
                               const text::DateTime& now) {
    const std::string extension = format == TemplateFormat::kXls ? ".xls" : ".xlsx";
    const std::string name(kTemplateName);
    std::string path = platform::JoinPath(folder, name + extension);
    if (!Exists(path))
        return path;
    // When ParcelTemplete.xls is taken, this tries ParcelTemplete<stamp>.xls, then
    // ParcelTemplete<stamp>_2.xls, _3 and so on; the counter starts at 2 because the bare stamped
    // name is the first try.
    const std::string stamped = name + text::FormatDateTime(now, "yyyyMMddHHmmss");
    path = platform::JoinPath(folder, stamped + extension);
    for (int n = 2; Exists(path); ++n)
        path = platform::JoinPath(folder, stamped + "_" + std::to_string(n) + extension);
    return path;
}

TemplateResult WriteImportTemplate(const std::string& folder, TemplateFormat format) {
    TemplateResult result;
    if (!platform::IsFolder(folder)) {
        result.detail = "目录不存在：" + folder;
        return result;
    }
    result.path = TemplateTargetPath(folder, format, text::CurrentLocalDateTime());
    // Cleared so that the value read right after the write comes from this write alone, before the
    // string building below could change it.
    errno = 0;
    if (format == TemplateFormat::kXls)
        result.ok = WriteXlsTemplate(result.path);
    else
        result.ok = WriteXlsxTemplate(result.path, result.detail);
    const int error = errno;
    // A detail the .xlsx writer set itself takes precedence over the errno text.
    if (!result.ok && result.detail.empty())
        result.detail = "无法写入文件 " + result.path + "（" + WriteFailureReason(error) + "）";
    return result;
}

std::string TemplateFailureText(const TemplateResult& result) {
    return std::string(kTemplateFailedMessage) + result.detail;
}

}  // namespace kelvari::parcel
