#pragma once
// "发布日志": the service's release-notes page for this product and agent, shown after an
// update (the program started with -N). The page is fetched on the job runner while a busy bar
// runs; an unreachable page leaves the view empty.

#include <QDialog>
#include <QUrl>
#include <string>

class QProgressBar;

namespace kelvari::api {
class ApiClient;
}
namespace kelvari::startup {
class AgentRecord;
}

namespace kelvari::desktop {

class JobRunner;
class HtmlView;

// The notes page under the client's service base: base + "product/notes?product=Kelvari&agent="
// + the agent name, both form-encoded in UTF-8.
QUrl ReleaseNotesUrl(const std::string& baseUrl, const std::string& agent);

class ReleaseNotesWindow : public QDialog {
    Q_OBJECT
public:
    ReleaseNotesWindow(const api::ApiClient& api, const startup::AgentRecord& agent,
                       JobRunner& jobs, QWidget* parent = nullptr);

    HtmlView* View() const { return view_; }
    // True until the page has arrived or failed.
    bool Loading() const;

private:
    HtmlView* view_ = nullptr;
    QProgressBar* loading_ = nullptr;
};

}  // namespace kelvari::desktop
