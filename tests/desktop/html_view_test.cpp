// The view of the service's notice and release-notes pages: whatever a page names (pictures,
// style sheets; by absolute path, file address or relative path) it is drawn from its own text
// alone and no local file is read; links open only web addresses; the release notes are taken
// from the address asked for and not from where a redirect points.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextDocument>

#include "core/client/api_client.h"
#include "core/http/loopback_server.h"
#include "desktop/app/html_view.h"
#include "desktop/app/url_opener.h"
#include "desktop/shell/release_notes_window.h"
#include "desktop_testing.h"
#include "support/temp_dir.h"

namespace kelvari::desktop {
namespace {

using testing::WaitFor;

// Records what the view's resource loader answered.
class RecordingView : public HtmlView {
public:
    QVariant loadResource(int type, const QUrl& name) override {
        QVariant answer = HtmlView::loadResource(type, name);
        asked.push_back(name.toString());
        answers.push_back(answer);
        return answer;
    }
    std::vector<QString> asked;
    std::vector<QVariant> answers;
};

bool HasRed(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    return false;
}

TEST(HtmlViewTest, PagesReadNoLocalFile) {
    kelvari::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const QString picture = folder + QStringLiteral("/red.png");
    QImage red(48, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture, "PNG"));
    const QString sheet = folder + QStringLiteral("/red.css");
    {
        QFile css(sheet);
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write("p { background-color: #ff0000; color: #ff0000 }");
    }
    const QString relative = QDir::current().relativeFilePath(picture);
    ASSERT_TRUE(QDir::isRelativePath(relative));

    RecordingView view;
    view.resize(400, 600);
    view.setHtml(
        QStringLiteral(
            "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head><body>"
            "<p>正文</p>"
            "<img src=\"/dev/zero\">"
            "<img src=\"%2\"><img src=\"%3\"><img src=\"%4\">"
            "</body></html>")
            .arg(sheet, picture, QUrl::fromLocalFile(picture).toString(), relative));
    view.show();
    view.document()->size();  // laid out: every resource has been asked for
    const QImage drawn = view.viewport()->grab().toImage();

    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("正文")));
    EXPECT_FALSE(HasRed(drawn));
    // Every resource was asked for and answered with something empty: never nothing, which
    // would let Qt read the file itself.
    for (const QString& name : {sheet, picture, relative, QStringLiteral("/dev/zero")}) {
        const bool asked = std::any_of(view.asked.begin(), view.asked.end(), [&](const QString& a) {
            return a.endsWith(name) || name.endsWith(a);
        });
        EXPECT_TRUE(asked) << name.toStdString();
    }
    ASSERT_FALSE(view.answers.empty());
    for (const QVariant& answer : view.answers) {
        EXPECT_FALSE(answer.isNull());
        if (answer.userType() == QMetaType::QImage)
            EXPECT_LE(answer.value<QImage>().width(), 1);
        else
            EXPECT_TRUE(answer.toByteArray().isEmpty() && answer.toString().isEmpty());
    }
    EXPECT_EQ(view.RefusedResources(), static_cast<int>(view.answers.size()));
}

TEST(HtmlViewTest, LinksOpenOnlyWebAddresses) {
    std::vector<QUrl> opened;
    ScopedUrlOpener opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    HtmlView view;
    const QUrl links[] = {QUrl(QStringLiteral("file:///etc/passwd")),
                          QUrl(QStringLiteral("red.png")),
                          QUrl(QStringLiteral("https://www.example.com/notes"))};
    for (const QUrl& link : links)
        emit view.anchorClicked(link);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], links[2]);
    EXPECT_TRUE(view.source().isEmpty());
}

TEST(ReleaseNotesTest, ARedirectIsNotFollowed) {
    using http::testing::Answer;
    std::atomic<int> elsewhere{0};
    http::testing::LoopbackServer server([&](const http::testing::SeenRequest& r) {
        if (r.head.find("/v2/product/notes") != std::string::npos)
            return Answer("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", "");
        ++elsewhere;
        return Answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", "<p>别处的页面</p>");
    });
    testing::Globals g;
    g->api.SetBaseUrl(server.Url("/v2"));
    ReleaseNotesWindow window(g->api, g->agent, g.jobs);
    ASSERT_TRUE(WaitFor([&] { return !window.Loading(); }));
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_FALSE(window.View()->toPlainText().contains(QStringLiteral("别处")));
    ASSERT_FALSE(server.Requests().empty());
}

}  // namespace
}  // namespace kelvari::desktop
