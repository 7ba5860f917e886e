#pragma once
// The desktop's edge to the core: text conversion (the core speaks UTF-8 std::string) and the
// controls a TaskGuard drives. Background work runs on the JobRunner (job_runner.h).

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "core/app/task_guard.h"
#include "core/text/date_time.h"

namespace kelvari::desktop {

inline QString ToQt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string FromQt(const QString& text) {
    return text.toStdString();
}
// A field's text without the blanks around it, trimmed as the core trims its own texts.
QString Trimmed(const QString& text);
inline text::DateTime FromQtDateTime(const QDateTime& value) {
    const QDate d = value.date();
    const QTime t = value.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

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

}  // namespace kelvari::desktop
