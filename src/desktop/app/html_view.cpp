#include "desktop/app/html_view.h"

#include <QImage>
#include <QTextDocument>

#include "desktop/app/url_opener.h"

namespace kelvari::desktop {

HtmlView::HtmlView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenWebAddress(url); });
}

// Every resource is answered with an empty one: a transparent 1x1 picture for an image, empty
// bytes for anything else (a style sheet, a frame). Never nothing, since for nothing Qt reads the
// named file itself (a local path, a file address, or a relative name from the working folder).
QVariant HtmlView::loadResource(int type, const QUrl&) {
    ++refused_;
    if (type == QTextDocument::ImageResource) {
        // Not a null picture either: for one of those Qt's image handler loads the file.
        static const QImage empty = [] {
            QImage image(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }();
        return empty;
    }
    return QByteArray("");
}

}  // namespace kelvari::desktop
