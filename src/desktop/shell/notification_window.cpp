/*
 * Builds and places notice windows and feeds them from the shared notice list. NoticePage fills an
 * HTML template that is read once from the resources. NoticePosition and Place put the window near
 * the work area's corner, and moveEvent places it again once the window manager's frame size is
 * known. EnqueueNotice and NoticeDisplay share the main window's 时钟2. A notice is appended and the
 * timer started; each tick shows the next notice and re-arms the timer for its duration. A tick
 * with nothing pending leaves no window and the timer stopped.
 */
#include "desktop/shell/notification_window.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/startup/app_globals.h"
#include "desktop/app/html_view.h"
#include "desktop/app/qt_support.h"
#include "desktop/app/window_placement.h"
#include "desktop/shell/main_window.h"
#include "desktop/ui/pictures.h"

namespace kelvari::desktop {
namespace {

const QString& NoticeTemplate() {
    // Read once per process; a missing resource gives an empty template, so every page is empty.
    static const QString page = [] {
        QFile file(QStringLiteral(":/pages/notice.html"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return page;
}

}  // namespace

QString NoticePage(const QString& message, const QString& description) {
    QString page = NoticeTemplate();
    // The message is replaced first, so a "{description}" inside the message is then replaced by
    // the description as well.
    page.replace(QStringLiteral("{message}"), message);
    page.replace(QStringLiteral("{description}"), description);
    return page;
}

QPoint NoticePosition(const QRect& workArea, const QRect& screen, QSize window) {
    const int left = workArea.x();
    const int top = workArea.y();
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    const int screenRight = screen.x() + screen.width();
    // For example, a work area of (0,0,1920,1040) on a (0,0,1920,1080) screen with a 262x182
    // window: the task bar is neither left nor right, so x=1920-262-80=1578 and y=1040-182-5=853.
    const int x =
        left > screen.x() ? left : right - window.width() - (right < screenRight ? 0 : 80);
    const int y = top > screen.y() ? top : bottom - window.height() - 5;
    return {x, y};
}

NotificationWindow::NotificationWindow(const startup::AgentRecord& agent, const QString& message,
                                       const QString& description, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("NotificationWindow"));
    // The notice does not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(message);
    const QIcon icon = IconFromBytes(agent.Get().icon);
    setWindowIcon(icon.isNull() ? DefaultWindowIcon() : icon);
    setFixedSize(kNoticeWidth, kNoticeHeight);

    view_ = new HtmlView;
    view_->setObjectName(QStringLiteral("超文本浏览框1"));
    view_->setAccessibleName(message);
    view_->setHtml(NoticePage(message, description));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    Place();
}

void NotificationWindow::Place() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Recorded so that moveEvent can tell the window manager's framing from a move by the user.
    placedFrame_ = frameGeometry().size();
    const QPoint target =
        FitIntoArea(QRect(NoticePosition(area, screen->geometry(), placedFrame_), placedFrame_),
                    area)
            .topLeft();
    // Moving only on a change, with placedFrame_ already matching, keeps the resulting moveEvent
    // from placing the window again.
    if (target != pos())
        move(target);
}

void NotificationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred until the show has finished, when the frame may be known.
    QTimer::singleShot(0, this, &NotificationWindow::Place);
}

void NotificationWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager's frame is known only once it has framed the window, which moves it;
    // placed again with the frame, the notice ends 5 pixels above the bottom as meant. A move
    // of the user's leaves the frame as it was and the window where the user put it.
    if (isVisible() && frameGeometry().size() != placedFrame_)
        Place();
}

void EnqueueNotice(app::NoticeList& notices, QTimer* noticeTimer, const QString& message,
                   const QString& description, int seconds) {
    notices.Append({FromQt(message), FromQt(description), seconds * 1000});
    // When a notice is already showing, the new one waits its turn instead of cutting the current
    // one short; 10 seconds becomes 10000 ms.
    if (!noticeTimer->isActive())
        noticeTimer->start(1);
}

NoticeDisplay::NoticeDisplay(app::NoticeList& notices, const startup::AgentRecord& agent,
                             MainWindow* window)
    : QObject(window), notices_(notices), agent_(agent), window_(window) {
    connect(window, &MainWindow::nextNoticeDue, this, &NoticeDisplay::ShowNextNotice);
}

NoticeDisplay::~NoticeDisplay() {
    delete current_.data();
}

void NoticeDisplay::ShowNextNotice() {
    window_->NoticeTimer()->stop();
    // Only one notice window exists at a time. With nothing pending, the timer stays stopped and
    // no window is left.
    delete current_.data();
    std::optional<app::Notice> notice = notices_.TakeFirst();
    if (!notice)
        return;
    current_ =
        new NotificationWindow(agent_, ToQt(notice->message), ToQt(notice->description), window_);
    current_->show();
    // The next tick removes this notice and shows the following one.
    window_->NoticeTimer()->start(notice->durationMs);
}

}  // namespace kelvari::desktop
