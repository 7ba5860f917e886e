// The order tab's files and clipboard: import with its column mapping, paste, export and the
// import template.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

#include "core/client/api_client.h"
#include "core/parcel/import_columns.h"
#include "core/parcel/import_template.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_submission.h"
#include "core/sheets/table_file.h"
#include "core/text/trim.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/parcel/import_mapping_dialog.h"
#include "desktop/parcel/kept_rows_writer.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/parcel/table_export.h"
#include "desktop/parcel/table_pages.h"

namespace kelvari::desktop {
namespace {

// Integer division truncates, so 1 done of 3 gives "33%" and 2 of 3 gives "66%"; a total of zero
// gives "0%" rather than dividing by zero.
QString Percent(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? QStringLiteral("0%")
                      : QString::number(static_cast<int>(done * 100 / total)) + QLatin1Char('%');
}

}  // namespace

// Allows shows the refusal notice itself when the import command is disabled, so a refused press
// just returns here.
void OrderTab::ShowImportDialog() {
    if (!Allows(parcel::kMenuImport))
        return;
    const QString path =
        services_.files.OpenFile(this, QStringLiteral("导入"), ToQt(sheets::kTableFileFilter));
    // An empty path means the chooser was closed without a file.
    if (!path.isEmpty())
        ImportFile(path);
}

void OrderTab::ImportFile(const QString& path) {
    // Only an existing regular file is read, and only while this tab is the shown page of its tab
    // widget.
    if (!QFileInfo(path).isFile() || !IsCurrentTab())
        return;
    // From here on orderGuard_ stays begun until one of the callbacks below calls End. Every path
    // that gives up after this point must end it, or the menu states and later jobs keep treating
    // the table as busy.
    if (!orderGuard_.Begin(parcel::kImportStopCaption, true, true))
        return;
    ShowStatus(QStringLiteral("正在导入…"));
    // First the head of the file: a header decides how its columns are read.
    services_.jobs.Run<parcel::TablePreview>(
        this, [path = FromQt(path)](std::stop_token) { return parcel::ReadTablePreview(path); },
        [this, path = FromQt(path)](parcel::TablePreview preview) {
            // Chosen on the tab once the preview is back, since it may open a modal dialog.
            std::optional<parcel::ImportOptions> options = ChooseImportColumns(preview);
            // A cancelled column dialog, or a stop asked for while the head was read, ends the job
            // here. The summary then replaces the "正在导入…" text.
            if (!options || orderGuard_.state() == app::TaskGuard::State::StopRequested) {
                orderGuard_.End(true);
                ShowTableSummary();
                return;
            }
            // The guard begun above passes on to RunImport, whose result callback ends it.
            RunImport(path, std::move(*options));
        },
        orderGuard_.StopToken());
}

// Entry 0 of the sender box counts as no sender chosen, so the default sender is left unset. Goods
// and weight are trimmed, and the company is an empty string when SelectedCompanyName finds none
// for the current index.
parcel::ImportDefaults OrderTab::FormDefaults() const {
    parcel::ImportDefaults defaults;
    if (senderBox_->currentIndex() > 0)
        defaults.sender = FromQt(senderBox_->currentText());
    defaults.goods = text::TrimBlanks(FromQt(goodsEdit_->text()));
    defaults.weight = text::TrimBlanks(FromQt(weightEdit_->text()));
    defaults.company =
        parcel::SelectedCompanyName(companies_, companyBox_->currentIndex()).value_or("");
    return defaults;
}

// The result is std::nullopt only when the user cancels the mapping dialog. With no header, or a
// header recognised as the import template, the options carry just the form defaults and no
// mapping.
std::optional<parcel::ImportOptions> OrderTab::ChooseImportColumns(
    const parcel::TablePreview& preview) {
    parcel::ImportOptions options;
    options.defaults = FormDefaults();
    if (!preview.header.isHeader || preview.header.isTemplate)
        return options;
    // A preview marked as having a header is expected to hold that header as its first row.
    const std::vector<std::string>& header = preview.rows.front();
    const std::string user = services_.api.GetAccount().userName;
    // Mappings are stored per account user name and per header, so a header seen before skips the
    // dialog.
    options.mapping = parcel::RememberedMapping(services_.config, user, header);
    if (options.mapping)
        return options;
    // The dialog starts from the mapping the header detection proposed. The accepted mapping is
    // then stored, so the same header is not asked about again.
    ImportMappingDialog dialog(preview, preview.header.mapping, options.defaults, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    options.mapping = dialog.Mapping();
    parcel::RememberMapping(services_.config, user, header, *options.mapping);
    return options;
}

void OrderTab::RunImport(const std::string& path, parcel::ImportOptions options) {
    // The job holds its own reference to the table, so the table outlives the tab's pointer being
    // replaced while the import runs.
    std::shared_ptr<parcel::OrderTable> table = table_;
    JobRunner::Poster post = services_.jobs.PosterFor(this);
    services_.jobs.Run<parcel::ImportResult>(
        this,
        [table, post, path, options = std::move(options), this](std::stop_token stop) {
            // Progress reaches the status line only as closures handed to the poster, never by
            // calling ShowStatus from inside the job.
            ThrottledPoster progress(post);
            return parcel::ImportOrderFile(
                *table, path, stop,
                [&progress, this](std::uint64_t done, std::uint64_t total) {
                    progress([this, done, total] {
                        ShowStatus(QStringLiteral("正在导入：%1").arg(Percent(done, total)));
                    });
                    return true;
                },
                options);
        },
        [this](parcel::ImportResult result) {
            // The guard is ended and the summary shown whatever the outcome. A non-empty message
            // is shown after the summary, so it is what stays on the status line.
            orderGuard_.End(true);
            ShowTableSummary();
            // A file that could not be read adds nothing; say why on the status line.
            if (!result.message.empty())
                ShowStatus(ToQt(result.message));
        },
        orderGuard_.StopToken());
}

void OrderTab::PasteRows() {
    if (!IsCurrentTab() || !Allows(parcel::kMenuPaste))
        return;
    const QString clipboard = QApplication::clipboard()->text();
    // A clipboard holding only blanks starts no job and no dialog.
    if (text::TrimBlanks(FromQt(clipboard)).empty())
        return;
    // Receiver lines take the sender chosen now, as typed ones do at the press; whether the
    // paste holds receivers is known only once the job has read it.
    parcel::SubmitForm form;
    // The max calls keep an empty box (index -1, count 0) from reading as a negative index or zero
    // entries.
    form.senderIndex = std::max(senderBox_->currentIndex(), 0);
    form.senderEntries = std::max(senderBox_->count(), 1);
    std::optional<parcel::SubmitCheck> noSender = parcel::MissingSender(form);
    std::optional<parcel::ReceiverBatch> receivers;
    // Receivers get a sender only when none is missing. Otherwise noSender is kept, so the user
    // can be asked once the job has run.
    if (!noSender)
        receivers = parcel::ReceiverBatch{.sender = FromQt(senderBox_->currentText())};
    std::string text = FromQt(clipboard);
    // Lines under a header are read by its columns, as a file with one is.
    parcel::ImportOptions mapped;
    if (const auto separator = parcel::PastedHeaderSeparator(text)) {
        // Checked before the dialog, so the user is never asked to map columns for a paste that
        // Begin would then refuse.
        if (!orderGuard_.IsIdle())
            return;
        std::optional<parcel::ImportOptions> chosen =
            ChooseImportColumns(parcel::ReadTextPreview(text, *separator));
        if (!chosen)
            return;
        mapped = std::move(*chosen);
    }
    // Begun only after any mapping dialog, so a cancelled dialog leaves the guard untouched.
    if (!orderGuard_.Begin(parcel::kPasteStopCaption, true, true))
        return;
    ShowStatus(QStringLiteral("正在粘帖…"));
    std::shared_ptr<parcel::OrderTable> table = table_;
    services_.jobs.Run<parcel::PasteResult>(
        this,
        [table, text = std::move(text), receivers,
         mapped = std::move(mapped)](std::stop_token stop) {
            return parcel::PasteText(*table, text, receivers, stop, mapped);
        },
        [this, noSender](parcel::PasteResult result) {
            orderGuard_.End(true);
            ShowTableSummary();
            // The missing-sender question comes only when the paste was read as receivers and not
            // stopped part-way.
            if (result.kind == parcel::PasteKind::kReceivers && noSender &&
                result.import.status != parcel::ImportResult::Status::kStopped)
                AskForSender(*noSender);
        },
        orderGuard_.StopToken());
}

void OrderTab::ShowExportDialog() {
    if (!Allows(parcel::kMenuExport))
        return;
    // Export options are chosen before the guard is begun. If Begin then refuses, the chosen
    // export is dropped.
    std::optional<TableExport> chosen =
        ChooseTableExport(this, services_, *table_, pages_->Queried());
    if (!chosen || !orderGuard_.Begin(parcel::kExportStopCaption, true, true))
        return;
    // emplace keeps the first title when two companies share a name.
    for (const parcel::CourierCompany& company : companyPrices_)
        chosen->options.companyTitles.emplace(company.name, company.title);
    // The walk captures its own copy of the service pointer and the stored filters. Later changes
    // to the query form therefore do not affect pages fetched for this export.
    parcel::PageWalk walk = [service = service_, filters = pages_->Stored(), log = &services_.log](
                                parcel::OrderTable& rows, std::stop_token stop,
                                const parcel::PageProgress& progress) {
        return parcel::FetchEveryOrderPage(rows, *service, filters, stop, progress, log);
    };
    StartTableExport(
        this, services_, table_, *chosen, [this](const QString& text) { ShowStatus(text); },
        [this](const parcel::ExportResult& result) {
            orderGuard_.End(true);
            using Status = parcel::ExportResult::Status;
            // After a written, stopped or cancelled export the status line is left as the export
            // last set it. Every other status brings the table summary back.
            if (result.status != Status::kWritten && result.status != Status::kStopped &&
                result.status != Status::kCancelled)
                ShowTableSummary();
        },
        orderGuard_.StopToken(), std::move(walk));
}

// Needs no menu state and no guard. The template is always written in the xls format into the
// chosen folder, and an empty folder means the chooser was cancelled.
void OrderTab::DownloadTemplate() {
    const QString folder = services_.files.ChooseFolder(this, ToQt(parcel::kTemplateFolderPrompt));
    if (folder.isEmpty())
        return;
    const parcel::TemplateResult result =
        parcel::WriteImportTemplate(FromQt(folder), parcel::TemplateFormat::kXls);
    if (result.ok)
        services_.prompts.Show(this, PromptKind::Success,
                               ToQt(parcel::kTemplateSavedPrefix) + ToQt(result.path));
    else
        services_.prompts.Show(this, PromptKind::Failure,
                               ToQt(parcel::TemplateFailureText(result)));
}

}  // namespace kelvari::desktop
