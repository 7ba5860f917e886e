#include "desktop/parcel/table_export.h"

#include <QDialog>

#include "core/sheets/table_file.h"
#include "desktop/app/desktop_services.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/export_wizard.h"

namespace kelvari::desktop {

std::optional<TableExport> ChooseTableExport(QWidget* parent, DesktopServices& services,
                                             const parcel::OrderTable& table) {
    if (table.RowCount() == 0) {
        services.prompts.Show(parent, PromptKind::Notice, QStringLiteral("没有值得可导出的数据！"));
        return std::nullopt;
    }
    ExportWizardWindow wizard(table.ColumnTitles(), services.prompts, parent);
    if (wizard.exec() != QDialog::Accepted)
        return std::nullopt;
    TableExport chosen{wizard.Options(), {}};
    chosen.path =
        services.files.SaveFile(parent, QStringLiteral("导出"), ToQt(sheets::kTableFileFilter),
                                ToQt(parcel::ProposedExportName()));
    if (chosen.path.isEmpty())
        return std::nullopt;
    return chosen;
}

void StartTableExport(QWidget* context, DesktopServices& services,
                      std::shared_ptr<parcel::OrderTable> table, const TableExport& chosen,
                      std::function<void(const QString&)> status,
                      std::function<void(const parcel::ExportResult&)> finished,
                      std::stop_token stop) {
    status(QStringLiteral("正在导出…"));
    JobRunner::Poster post = services.jobs.PosterFor(context);
    Prompts* prompts = &services.prompts;
    services.jobs.Run<parcel::ExportResult>(
        context,
        [table, post, status, options = chosen.options,
         path = FromQt(chosen.path)](std::stop_token token) {
            ThrottledPoster progress(post);
            return parcel::ExportOrderFile(
                path, *table, options, token,
                [&progress, status](std::uint64_t done, std::uint64_t total) {
                    progress([status, done, total] {
                        status(QStringLiteral("正在导出：%1 / %2").arg(done).arg(total));
                    });
                    return true;
                });
        },
        [context, prompts, status, finished, path = chosen.path](parcel::ExportResult result) {
            using Status = parcel::ExportResult::Status;
            if (result.status == Status::kWritten || result.status == Status::kStopped)
                status(QStringLiteral("已导出 %1 行：%2").arg(result.rows).arg(path));
            else
                prompts->Show(context, PromptKind::Failure, ToQt(result.message));
            if (finished)
                finished(result);
        },
        std::move(stop));
}

}  // namespace kelvari::desktop
