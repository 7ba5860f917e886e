#pragma once
// The service's notices, one at a time, in a small window near the bottom-right corner of the
// desktop. MainWindow's 时钟2 drives them: EnqueueNotice starts it, each tick (nextNoticeDue)
// shows the next pending notice for its duration, and after the last one the window goes and
// the timer stays idle.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QTimer;

namespace kelvari::app {
class NoticeList;
}
namespace kelvari::startup {
class AgentRecord;
}

namespace kelvari::desktop {

class HtmlView;
class MainWindow;

inline constexpr int kNoticeWidth = 262;
inline constexpr int kNoticeHeight = 182;

// The notice page: the template with every "{message}" replaced by the message, then every
// "{description}" by the description (both as HTML, unescaped: the service writes them).
QString NoticePage(const QString& message, const QString& description);

// Where the notice window goes: against the task bar's side of the work area (left or top when
// it sits there), else 80 pixels in from the right (none when the task bar is on the right) and
// 5 above the bottom.
QPoint NoticePosition(const QRect& workArea, const QRect& screen, QSize window);

class NotificationWindow : public QWidget {
    Q_OBJECT
public:
    NotificationWindow(const startup::AgentRecord& agent, const QString& message,
                       const QString& description, QWidget* parent = nullptr);

    HtmlView* View() const { return view_; }
    // Into the corner of the work area of its screen, decoration included.
    void Place();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    HtmlView* view_ = nullptr;
    QSize placedFrame_;  // the frame's size at the last placement
};

// Appends a notice that stays `seconds` and, when 时钟2 is idle, starts it at once.
void EnqueueNotice(app::NoticeList& notices, QTimer* noticeTimer, const QString& message,
                   const QString& description, int seconds);

// Shows the pending notices on the main window's ticks; made by and living with that window.
class NoticeDisplay : public QObject {
    Q_OBJECT
public:
    NoticeDisplay(app::NoticeList& notices, const startup::AgentRecord& agent, MainWindow* window);
    ~NoticeDisplay() override;

    NotificationWindow* Current() const { return current_; }

public slots:
    void ShowNextNotice();

private:
    app::NoticeList& notices_;
    const startup::AgentRecord& agent_;
    MainWindow* window_;
    QPointer<NotificationWindow> current_;
};

}  // namespace kelvari::desktop
