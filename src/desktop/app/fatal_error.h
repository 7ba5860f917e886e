#pragma once
// The last resort for errors nobody handled: an exception escaping an event handler, a fatal Qt
// message, std::terminate. The error is logged at "error" and the log flushed; while the main
// window exists its tray icon is removed and the user is told
// "系统遇到错误，可联系客服解决！错误信息：" + the text. Then the program ends.

#include <QApplication>
#include <QString>
#include <functional>

namespace kelvari::app {
class LogWriter;
}

namespace kelvari::desktop {

class Prompts;

class FatalErrorReporter {
public:
    // While the main window is up: the window the message shows over, and what has to go
    // before it (the tray icon). No window: nothing is shown.
    struct MessageTarget {
        QWidget* window = nullptr;
        std::function<void()> prepare;
    };
    using MessageTargetSource = std::function<MessageTarget()>;

    FatalErrorReporter(app::LogWriter& log, Prompts& prompts);
    // Stops being the process's handler.
    ~FatalErrorReporter();
    FatalErrorReporter(const FatalErrorReporter&) = delete;
    FatalErrorReporter& operator=(const FatalErrorReporter&) = delete;

    void SetMessageTarget(MessageTargetSource source) { target_ = std::move(source); }
    // Runs after a report to end the program.
    void SetEnd(std::function<void()> end) { end_ = std::move(end); }

    // Logs, flushes, tells the user while the main window exists. Always true (reported).
    bool Report(int code, const QString& text);
    // Reports and then ends the program.
    void ReportAndEnd(int code, const QString& text);

    // Makes this the process's handler for std::terminate and fatal Qt messages.
    void Install();
    static FatalErrorReporter* Installed();

private:
    app::LogWriter& log_;
    Prompts& prompts_;
    MessageTargetSource target_;
    std::function<void()> end_;
};

// Runs the delivery of an event; an exception escaping it goes to the installed reporter (or
// ends the program when there is none) and the event counts as not handled.
bool DeliverReportingErrors(const std::function<bool()>& deliver);

// The application object, which hands exceptions escaping event handlers to the reporter.
class KelvariApplication : public QApplication {
public:
    KelvariApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kelvari::desktop
