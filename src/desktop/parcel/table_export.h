#pragma once
// Exporting a table as a person does it, the same from every page that has one: the export
// wizard, the save dialog with the proposed name (an Excel 工作簿 .xlsx unless the person picks
// another type), then the file written on a job with its progress on the page's status line.
// "全部" fetches every page of the last query on that job first; the table on screen stays.
//
//   std::optional<TableExport> chosen = ChooseTableExport(this, services, *table);
//   if (chosen && guard.Begin(parcel::kExportStopCaption, true, true))
//       StartTableExport(this, services, table, *chosen, showStatus, finished, guard.StopToken());

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/parcel/order_export.h"
#include "core/parcel/order_table.h"

class QWidget;

namespace kelvari::desktop {

struct OrderServices;

struct TableExport {
    parcel::ExportOptions options;
    QString path;
};

// The wizard and the save dialog. Nothing when the table is empty (after the message "没有值得
// 可导出的数据！") or the person cancelled either of them. `offerAllPages`: a query was made
// whose every page the export may fetch.
std::optional<TableExport> ChooseTableExport(QWidget* parent, const OrderServices& services,
                                             const parcel::OrderTable& table,
                                             bool offerAllPages = false);

// Writes the file on the job runner; with options.allPages and a `walk`, every page of the query
// is fetched first ("正在读取第 n 页，已读 m 行…"). `status` gets the progress ("正在导出：n / m")
// a few times a second and, at the end, ExportStatusText; a failure is shown as a message.
// `finished` runs last, on the GUI thread, either way.
void StartTableExport(QWidget* context, const OrderServices& services,
                      std::shared_ptr<parcel::OrderTable> table, const TableExport& chosen,
                      std::function<void(const QString&)> status,
                      std::function<void(const parcel::ExportResult&)> finished,
                      std::stop_token stop, parcel::PageWalk walk = {});

// The status line after an export: "已导出 n 行：path"; stopped while writing, "已停止导出：文件
// 只有前 n 行：path"; stopped before writing, "已停止导出，未写入文件"; "" for a failure.
QString ExportStatusText(const parcel::ExportResult& result, const QString& path);

}  // namespace kelvari::desktop
