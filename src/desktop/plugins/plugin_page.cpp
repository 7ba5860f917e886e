/*
 * Drives the plugin page: catalogue pages and install, update and removal run on the job runner,
 * and their results come back to refresh the card list through ShowRecords. loading_ guards page
 * loads and Reload, running_ counts actions under way and blocks Reload while above zero, and
 * pagesListed_ records how many pages Reload reads again. An action acts on the card whose button
 * opened the menu, the list's CurrentIndex, and its completion writes its result to that same
 * position.
 */
#include "desktop/plugins/plugin_page.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>
#include <cmath>

#include "core/app/log_writer.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/plugins/plugin_list.h"

namespace kelvari::desktop {
namespace {

// How long a result text such as "安装成功" or a failure text stays on a card's status line.
constexpr int kResultSeconds = 3;

// "已下载25%": the share of the package received, to two decimals, as a whole percentage.
QString DownloadedText(std::int64_t done, std::int64_t total) {
    // A zero or negative total reads as 0% instead of being divided by.
    if (total <= 0)
        return QStringLiteral("已下载0%");
    // Rounds to two decimals first, then to a whole percent: done 1 of total 3 gives 0.3333,
    // rounded to 0.33, shown as 33.
    const double fraction = std::round(static_cast<double>(done) / total * 100) / 100;
    return QStringLiteral("已下载%1%").arg(static_cast<int>(std::lround(fraction * 100)));
}

}  // namespace

PluginPage::PluginPage(std::shared_ptr<plugins::PluginCatalog> catalog, app::LogWriter& log,
                       Prompts& prompts, JobRunner& jobs, QWidget* parent)
    : QWidget(parent), log_(log), prompts_(prompts), jobs_(jobs), catalog_(std::move(catalog)) {
    setObjectName(QStringLiteral("插件管理页"));
    // Given no parent here; adding it to the layout makes the page its parent.
    list_ = new PluginList;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    menu_ = new QMenu(QStringLiteral("插件动作"), this);
    menu_->setObjectName(QStringLiteral("插件动作"));
    installAction_ = menu_->addAction(QStringLiteral("安装"), this, &PluginPage::Install);
    uninstallAction_ = menu_->addAction(QStringLiteral("卸载"), this, &PluginPage::Uninstall);
    updateAction_ = menu_->addAction(QStringLiteral("更新"), this, &PluginPage::Update);
    connect(list_, &PluginList::actionRequested, this, &PluginPage::ShowMenu);
    // NextPage() is 0 when the catalogue has no further page, so a press then does nothing.
    connect(list_, &PluginList::loadMoreRequested, this, [this] {
        if (catalog_->NextPage() != 0)
            LoadPage(catalog_->NextPage());
    });
}

PluginPage::~PluginPage() = default;

void PluginPage::Shown() {
    // Page 1 is loaded only while the list is empty and nothing loads; otherwise Reload decides
    // for itself whether it may run.
    if (list_->RowCount() == 0 && !loading_)
        LoadPage(1);
    else
        Reload();
}

void PluginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Shown();
}

void PluginPage::Reload() {
    // pagesListed_ of 0 means no page was ever listed, so there is nothing to read again.
    if (loading_ || running_ > 0 || pagesListed_ == 0)
        return;
    loading_ = true;
    emit loadingChanged(true);
    jobs_.Run<int>(
        this,
        [catalog = catalog_, pages = pagesListed_](std::stop_token) {
            catalog->Clear();
            int listed = 0;
            // Reads the pages again from 1, stopping at the first failed page or where no next
            // page exists; with 3 pages asked and page 2 failing, listed ends as 1.
            for (int page = 1; page <= pages; ++page) {
                if (!catalog->LoadPage(page).ok)
                    break;
                listed = page;
                if (catalog->NextPage() == 0)
                    break;
            }
            return listed;
        },
        [this](int listed) {
            loading_ = false;
            // The count can shrink when the catalogue got shorter or a page failed.
            pagesListed_ = listed;
            ShowRecords();
            emit loadingChanged(false);
        });
}

void PluginPage::LoadPage(int page) {
    if (loading_ || page < 1)
        return;
    loading_ = true;
    emit loadingChanged(true);
    jobs_.Run<plugins::PageLoad>(
        this, [catalog = catalog_, page](std::stop_token) { return catalog->LoadPage(page); },
        [this, page](plugins::PageLoad load) {
            // A failed page leaves the list as it was; no message.
            loading_ = false;
            // Only a successful page raises the count; max keeps it from dropping when an earlier
            // page is loaded again.
            if (load.ok)
                pagesListed_ = std::max(pagesListed_, page);
            ShowRecords();
            emit loadingChanged(false);
        });
}

void PluginPage::ShowRecords() {
    list_->SetRecords(catalog_->Records(), catalog_->NextPage() != 0);
}

void PluginPage::ShowMenu(int position, QPoint at) {
    const std::optional<plugins::PluginRecord> record = list_->Record(position);
    if (!record)
        return;
    // status is a set of flags, so more than one item can show, and a record with none of them
    // opens an empty menu.
    installAction_->setVisible(record->status & plugins::kNotInstalled);
    uninstallAction_->setVisible(record->status & plugins::kInstalled);
    updateAction_->setVisible(record->status & plugins::kUpdateAvailable);
    menu_->popup(at);
}

void PluginPage::Install() {
    Run(Action::kInstall);
}

void PluginPage::Update() {
    Run(Action::kUpdate);
}

void PluginPage::Uninstall() {
    Run(Action::kRemove);
}

void PluginPage::Run(Action action) {
    const int position = list_->CurrentIndex();
    const std::optional<plugins::PluginRecord> record = list_->Record(position);
    // Not while the catalogue is read again: its records are being replaced.
    if (!record || loading_)
        return;
    // Removal always asks, a paid install asks with its price, updates never ask; declining leaves
    // everything unchanged.
    if (action == Action::kRemove &&
        !prompts_.Ask(this, ToQt(plugins::RemoveQuestion(record->title))))
        return;
    if (action == Action::kInstall && plugins::IsPaid(*record) &&
        !prompts_.Ask(this, ToQt(plugins::PaidInstallQuestion(record->title, record->price))))
        return;
    // Kept so the card can return to its former text when the plugin turns out to be in use.
    const QString before = ToQt(record->statusText);
    if (action != Action::kRemove)
        list_->ShowStatusText(position, QStringLiteral("正在安装"));
    // Counted until the completion runs; Reload refuses while any action is under way.
    ++running_;
    JobRunner::Poster post = jobs_.PosterFor(this);
    jobs_.Run<plugins::ActionResult>(
        this,
        [catalog = catalog_, action, id = record->id, post, position,
         list = QPointer<PluginList>(list_)](std::stop_token stop) {
            // The percentage goes to the card a few times a second, from the download's
            // progress thread.
            auto throttle = std::make_shared<ThrottledPoster>(post);
            // The list is held by QPointer, so a progress post arriving after the list is gone is
            // dropped.
            auto progress = [throttle, list, position](std::int64_t done, std::int64_t total) {
                (*throttle)([list, position, text = DownloadedText(done, total)] {
                    if (list)
                        list->ShowStatusText(position, text);
                });
            };
            // Removal breaks out of the switch to reach Remove, which takes no progress callback
            // or stop token.
            switch (action) {
                case Action::kInstall:
                    return catalog->Install(id, progress, stop);
                case Action::kUpdate:
                    return catalog->Update(id, progress, stop);
                case Action::kRemove:
                    break;
            }
            return catalog->Remove(id);
        },
        [this, action, position, before, title = record->title](plugins::ActionResult result) {
            --running_;
            using Outcome = plugins::ActionResult::Outcome;
            // In use: no refresh, the former status text returns and the service's message shows
            // as a notice.
            if (result.outcome == Outcome::kInUse) {
                // The card stays as it was.
                list_->ShowStatusText(position, before);
                prompts_.Show(this, PromptKind::Notice, ToQt(result.message));
                return;
            }
            // Every other outcome re-reads the records first, so the card shows its new installed
            // state before the result text goes on it.
            ShowRecords();
            QString text;
            // kBusy gets no text; any other failing outcome gets its action's retry text.
            if (result.Ok())
                text = action == Action::kRemove ? QStringLiteral("卸载成功")
                                                 : QStringLiteral("安装成功");
            else if (result.outcome != Outcome::kBusy)
                text = action == Action::kUpdate   ? QStringLiteral("更新失败请重装")
                       : action == Action::kRemove ? QStringLiteral("卸载失败请重试")
                                                   : QStringLiteral("安装失败请重试");
            if (!text.isEmpty())
                list_->ShowStatusText(position, text, kResultSeconds);
            // Only kFailed reports a reason; other failures just show the card text.
            if (result.outcome == Outcome::kFailed) {
                // Why, for the user and in the log.
                const char* failed = action == Action::kUpdate   ? "更新失败"
                                     : action == Action::kRemove ? "卸载失败"
                                                                 : "安装失败";
                const std::string message =
                    plugins::ActionFailedMessage(failed, title, result.message);
                log_.LogWarning(message);
                prompts_.Show(this, PromptKind::Failure, ToQt(message));
            }
        });
}

}  // namespace kelvari::desktop
