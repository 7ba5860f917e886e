#pragma once
// A read-only HTML view for pages the service writes (notices, release notes): Qt's rich text,
// which runs no scripts, with every resource the page names (pictures, style sheets, frames)
// answered with an empty one, so a page can neither fetch from the network nor read a local
// file. A clicked web link opens in the default browser; there is no context menu.

#include <QTextBrowser>

namespace kelvari::desktop {

class HtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);

    // An empty picture or empty bytes, never nothing (for nothing Qt reads the file itself):
    // the page is drawn from its own text alone.
    QVariant loadResource(int type, const QUrl& name) override;
    // How many resources the page asked for (and were refused).
    int RefusedResources() const { return refused_; }

private:
    int refused_ = 0;
};

}  // namespace kelvari::desktop
