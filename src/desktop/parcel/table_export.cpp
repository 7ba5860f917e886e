/*
 * Runs the export dialogs and the export job for a parcel table. ChooseTableExport collects the
 * options and a path, and remembers the choices per account and per set of columns.
 * StartTableExport takes that TableExport and writes the file on the job runner. It sends
 * throttled progress texts to the caller's status callback and reports the result through
 * ExportStatusText.
 */
#include "desktop/parcel/table_export.h"

#include <QDialog>

#include "core/app/config_store.h"
#include "core/client/api_client.h"
#include "core/parcel/form_memory.h"
#include "core/sheets/table_file.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/order_services.h"

namespace kelvari::desktop {

std::optional<TableExport> ChooseTableExport(QWidget* parent, const OrderServices& services,
                                             const parcel::OrderTable& table, bool offerAllPages) {
    // An empty table stops here with a notice, before the wizard opens.
    if (table.RowCount() == 0) {
        services.prompts.Show(parent, PromptKind::Notice, QStringLiteral("没有值得可导出的数据！"));
        return std::nullopt;
    }
    ExportWizardWindow wizard(table.ColumnTitles(), services.prompts, parent, offerAllPages);
    // The account's last choices for a table of these columns come back.
    const std::string account = services.api.GetAccount().userName;
    // The key is built from the column titles, so tables with different columns keep separate
    // choices. When nothing usable is stored, the wizard keeps its defaults.
    const std::string key = parcel::ExportChoiceKey(table.ColumnTitles());
    if (std::optional<parcel::ExportOptions> kept =
            parcel::ParseExportChoices(parcel::RememberedChoice(services.config, account, key)))
        wizard.Restore(*kept);
    if (wizard.exec() != QDialog::Accepted)
        return std::nullopt;
    TableExport chosen{wizard.Options(), {}};
    // The choices are stored once the wizard is accepted, before the save dialog. Cancelling the
    // save dialog therefore still keeps them.
    parcel::RememberChoice(services.config, account, key,
                           parcel::ExportChoicesText(chosen.options));
    const QString filter = ToQt(sheets::kTableFileFilter);
    // The position of the xlsx suffix among the filter's suffixes makes that type the preselected
    // one in the save dialog.
    const int xlsx = static_cast<int>(FilterSuffixes(filter).indexOf(QStringLiteral("xlsx")));
    chosen.path = services.files.SaveFile(parent, QStringLiteral("导出"), filter,
                                          ToQt(parcel::ProposedExportName()), xlsx);
    // An empty path means the save dialog was cancelled.
    if (chosen.path.isEmpty())
        return std::nullopt;
    return chosen;
}

QString ExportStatusText(const parcel::ExportResult& result, const QString& path) {
    using Status = parcel::ExportResult::Status;
    switch (result.status) {
        case Status::kWritten:
            return QStringLiteral("已导出 %1 行：%2").arg(result.rows).arg(path);
        case Status::kStopped:
            return QStringLiteral("已停止导出：文件只有前 %1 行：%2").arg(result.rows).arg(path);
        case Status::kCancelled:
            return ToQt(parcel::kExportCancelledMessage);
        // Every other status falls through to this case. The empty text tells the completion
        // handler to show result.message as a failure.
        default:
            return {};
    }
}

void StartTableExport(QWidget* context, const OrderServices& services,
                      std::shared_ptr<parcel::OrderTable> table, const TableExport& chosen,
                      std::function<void(const QString&)> status,
                      std::function<void(const parcel::ExportResult&)> finished,
                      std::stop_token stop, parcel::PageWalk walk) {
    status(QStringLiteral("正在导出…"));
    JobRunner::Poster post = services.jobs.PosterFor(context);
    Prompts* prompts = &services.prompts;
    // Without "全部", the walk is dropped, so the job exports only the table already on screen.
    if (!chosen.options.allPages)
        walk = nullptr;
    services.jobs.Run<parcel::ExportResult>(
        context,
        [table, post, status, options = chosen.options, path = FromQt(chosen.path),
         walk](std::stop_token token) {
            // Progress texts go through a ThrottledPoster bound to the context's poster, so
            // frequent row callbacks do not each post a status update.
            ThrottledPoster progress(post);
            auto rows = [&progress, status](std::uint64_t done, std::uint64_t total) {
                progress([status, done, total] {
                    status(QStringLiteral("正在导出：%1 / %2").arg(done).arg(total));
                });
                return true;
            };
            // With no walk, only the rows in the table are written. Otherwise ExportAllPages reads
            // every page first and reports each page read through `pages`.
            if (!walk)
                return parcel::ExportOrderFile(path, *table, options, token, rows);
            auto pages = [&progress, status](int read, int count) {
                progress([status, read, count] {
                    status(QStringLiteral("正在读取第 %1 页，已读 %2 行…").arg(read).arg(count));
                });
            };
            return parcel::ExportAllPages(path, *table, walk, options, token, pages, rows);
        },
        [context, prompts, status, finished, path = chosen.path](parcel::ExportResult result) {
            const QString done = ExportStatusText(result, path);
            status(done);
            if (done.isEmpty())
                prompts->Show(context, PromptKind::Failure, ToQt(result.message));
            // `finished` is optional and runs after the status and any prompt.
            if (finished)
                finished(result);
        },
        std::move(stop));
}

}  // namespace kelvari::desktop
