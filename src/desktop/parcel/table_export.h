#pragma once
// Exporting a table as a person does it, the same from every page that has one: the export
// wizard, the save dialog with the proposed name, then the file written on a job with its
// progress on the page's status line.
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

struct DesktopServices;

struct TableExport {
    parcel::ExportOptions options;
    QString path;
};

// The wizard and the save dialog. Nothing when the table is empty (after the message "没有值得
// 可导出的数据！") or the person cancelled either of them.
std::optional<TableExport> ChooseTableExport(QWidget* parent, DesktopServices& services,
                                             const parcel::OrderTable& table);

// Writes the file on the job runner. `status` gets the progress ("正在导出：n / m") a few times
// a second and, at the end, "已导出 n 行：path" when the file was written (or stopped on
// request); a failure is shown as a message. `finished` runs last, on the GUI thread, either way.
void StartTableExport(QWidget* context, DesktopServices& services,
                      std::shared_ptr<parcel::OrderTable> table, const TableExport& chosen,
                      std::function<void(const QString&)> status,
                      std::function<void(const parcel::ExportResult&)> finished,
                      std::stop_token stop);

}  // namespace kelvari::desktop
