#include "desktop/app/qt_support.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kelvari::desktop {

void QtMessagePump::ServicePending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtMessagePump::WaitAndService(std::chrono::milliseconds limit) {
    // The timer makes sure the wait for the next event ends by the limit.
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0)));
    QEventLoop loop;
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::string GuardedButton::Caption() const {
    return button_ ? FromQt(button_->text()) : std::string();
}

void GuardedButton::SetCaption(std::string_view caption) {
    if (button_)
        button_->setText(ToQt(caption));
}

void GuardedButton::SetEnabled(bool enabled) {
    if (button_)
        button_->setEnabled(enabled);
}

std::string GuardedWidget::Caption() const {
    return widget_ ? FromQt(widget_->windowTitle()) : std::string();
}

void GuardedWidget::SetCaption(std::string_view) {}

void GuardedWidget::SetEnabled(bool enabled) {
    if (widget_)
        widget_->setEnabled(enabled);
}

void GuardedView::SetRedraw(bool redraw) {
    if (!view_)
        return;
    view_->setUpdatesEnabled(redraw);
    if (auto* items = qobject_cast<QAbstractItemView*>(view_.data()))
        items->viewport()->setUpdatesEnabled(redraw);
    if (redraw)
        view_->update();
}

}  // namespace kelvari::desktop
