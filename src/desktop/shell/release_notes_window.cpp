/*
 * Builds the release-notes address and a dialog that fetches the page in the background. An
 * indeterminate bar sits over the empty view until the job's result arrives on the dialog. Any
 * status other than 200 gives an empty page, so the view stays blank.
 */
#include "desktop/shell/release_notes_window.h"

#include <QGridLayout>
#include <QProgressBar>

#include "core/api/protocol.h"
#include "core/api/service_records.h"
#include "core/http/http_fetch.h"
#include "core/startup/app_globals.h"
#include "desktop/app/html_view.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/pictures.h"

namespace kelvari::desktop {

QUrl ReleaseNotesUrl(const std::string& baseUrl, const std::string& agent) {
    std::string url = baseUrl;
    // Adds a slash only when the base lacks one, so the path always joins the base with exactly
    // one slash.
    if (url.empty() || url.back() != '/')
        url += '/';
    url += "product/notes?product=" + api::FormEncode(api::kProductWord, api::FormBytes::Utf8) +
           "&agent=" + api::FormEncode(agent, api::FormBytes::Utf8);
    // In strict mode, malformed input leaves the URL invalid instead of being corrected.
    return QUrl(ToQt(url), QUrl::StrictMode);
}

ReleaseNotesWindow::ReleaseNotesWindow(const api::ApiClient& api, const startup::AgentRecord& agent,
                                       JobRunner& jobs, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ReleaseNotesWindow"));
    setWindowTitle(QStringLiteral("发布日志"));
    resize(360, 360);
    const QIcon icon = IconFromBytes(agent.Get().icon);
    setWindowIcon(icon.isNull() ? DefaultWindowIcon() : icon);

    view_ = new HtmlView;
    view_->setObjectName(QStringLiteral("超文本浏览框1"));
    view_->setAccessibleName(QStringLiteral("发布日志"));
    loading_ = new QProgressBar;
    loading_->setObjectName(QStringLiteral("Loading"));
    loading_->setAccessibleName(QStringLiteral("正在加载"));
    // A range of 0 to 0 makes the bar a busy indicator with no progress value.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(140, 9);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 0, 0);
    // The bar shares the view's grid cell and is centred over it.
    layout->addWidget(loading_, 0, 0, Qt::AlignCenter);

    const std::string url =
        ReleaseNotesUrl(api.BaseUrl(), agent.Name()).toString(QUrl::FullyEncoded).toStdString();
    jobs.Run<std::string>(
        this,
        [url](std::stop_token) {
            std::string headers;
            // The page comes from the notes address itself: a redirect could point anywhere.
            std::string body = http::HttpFetch(
                url, {.responseHeaders = &headers, .features = http::kFeatureNoRedirects});
            // The status is read from the response headers; any other status, including a failed
            // fetch, yields an empty page.
            return http::StatusCode(headers) == 200 ? body : std::string();
        },
        [this](std::string page) {
            // Hiding the bar is what turns Loading() false, whether or not a page came.
            loading_->hide();
            view_->setHtml(ToQt(page));
        });
}

bool ReleaseNotesWindow::Loading() const {
    return !loading_->isHidden();
}

}  // namespace kelvari::desktop
