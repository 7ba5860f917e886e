#pragma once
// The desktop's side of the core's thread helpers: servicing window messages through the Qt
// event loop, the controls a TaskGuard drives, running a service call off the GUI thread, and
// text conversion at the edge (the core speaks UTF-8 std::string).

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/app/message_pump.h"
#include "core/app/task.h"
#include "core/app/task_guard.h"

namespace kelvari::desktop {

inline QString ToQt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string FromQt(const QString& text) {
    return text.toStdString();
}

// Services the GUI thread's events during the core's waits (WaitTask, PumpingDelay, ...).
class QtMessagePump : public app::MessagePump {
public:
    void ServicePending() override;
    void WaitAndService(std::chrono::milliseconds limit) override;
};

// Installs a QtMessagePump for the calling (GUI) thread for the object's lifetime.
class ScopedMessagePump {
public:
    ScopedMessagePump() { app::SetThreadMessagePump(&pump_); }
    ~ScopedMessagePump() { app::SetThreadMessagePump(nullptr); }
    ScopedMessagePump(const ScopedMessagePump&) = delete;
    ScopedMessagePump& operator=(const ScopedMessagePump&) = delete;

private:
    QtMessagePump pump_;
};

// A button as the start/stop button or one of the other controls of a TaskGuard.
class GuardedButton : public app::GuardedControl {
public:
    explicit GuardedButton(QAbstractButton* button) : button_(button) {}
    std::string Caption() const override;
    void SetCaption(std::string_view caption) override;
    void SetEnabled(bool enabled) override;

private:
    QPointer<QAbstractButton> button_;
};

// Any widget whose enabled state a TaskGuard switches.
class GuardedWidget : public app::GuardedControl {
public:
    explicit GuardedWidget(QWidget* widget) : widget_(widget) {}
    std::string Caption() const override;
    void SetCaption(std::string_view caption) override;
    void SetEnabled(bool enabled) override;

private:
    QPointer<QWidget> widget_;
};

// A list view whose drawing a TaskGuard freezes while a job fills it.
class GuardedView : public app::GuardedListView {
public:
    explicit GuardedView(QWidget* view) : view_(view) {}
    void SetRedraw(bool redraw) override;

private:
    QPointer<QWidget> view_;
};

// Runs `work` on a worker thread and hands its result to `done` on the GUI thread, unless
// `context` has been destroyed by then. `work` must hold (or share) everything it uses.
template <typename Result>
void RunInBackground(QObject* context, std::function<Result()> work,
                     std::function<void(Result)> done) {
    // Built here, on the GUI thread; the worker only moves it back to the application object,
    // whose thread checks whether the context still exists.
    auto deliver = [target = QPointer<QObject>(context), done = std::move(done)](Result r) {
        if (target)
            done(std::move(r));
    };
    app::TaskHandle task = app::StartTask([work = std::move(work),
                                           deliver = std::move(deliver)](int) mutable {
        auto result = std::make_shared<Result>(work());
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [deliver = std::move(deliver), result]() mutable { deliver(std::move(*result)); },
                Qt::QueuedConnection);
        }
        return 0;
    });
    app::CloseTaskHandle(task);
}

}  // namespace kelvari::desktop
