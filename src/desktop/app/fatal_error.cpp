/*
 * Routes errors nobody handled to one reporter. Install stores the reporter in a process-wide
 * atomic pointer, sets the terminate handler and puts its own Qt message handler in front of the
 * previous one. OnTerminate, OnQtMessage and DeliverReportingErrors all read that pointer and call
 * ReportAndEnd, which logs and flushes, shows the message when the target source gives a window,
 * and then runs the end callback. The destructor clears the pointer only if it still names this
 * reporter, and puts the previous Qt handler back.
 */
#include "desktop/app/fatal_error.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "core/app/log_writer.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"

namespace kelvari::desktop {
namespace {

std::atomic<FatalErrorReporter*> installed{nullptr};
QtMessageHandler previousHandler = nullptr;

// Rethrows the exception being handled, so it may only be called while one is active (inside a
// catch, or after current_exception found one). A std::exception gives its what() text; anything
// else gives a fixed text.
QString CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void OnTerminate() {
    QString text = QStringLiteral("terminate");
    if (std::current_exception())
        text = CurrentExceptionText();
    if (FatalErrorReporter* reporter = installed.load())
        reporter->ReportAndEnd(0, text);
    // Reached when the end callback returns or no reporter is installed. The process then ends at
    // once with code 0, without running destructors.
    std::_Exit(0);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only fatal messages are reported; every message, fatal or not, still goes on to the previous
    // handler.
    if (type == QtFatalMsg) {
        if (FatalErrorReporter* reporter = installed.load())
            reporter->ReportAndEnd(0, message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

}  // namespace

FatalErrorReporter::FatalErrorReporter(app::LogWriter& log, Prompts& prompts)
    : log_(log), prompts_(prompts) {}

FatalErrorReporter::~FatalErrorReporter() {
    FatalErrorReporter* self = this;
    // The exchange clears the slot only when it still holds this reporter, so destroying a
    // reporter that a newer one has replaced leaves the newer one installed.
    if (installed.compare_exchange_strong(self, nullptr)) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
}

bool FatalErrorReporter::Report(int, const QString& text) {
    log_.LogError(FromQt(text));
    log_.Flush();
    // Without a target source the target is empty, so only the log is written.
    const MessageTarget target = target_ ? target_() : MessageTarget{};
    if (target.window) {
        if (target.prepare)
            target.prepare();
        prompts_.Show(target.window, PromptKind::Error,
                      QStringLiteral("系统遇到错误，可联系客服解决！错误信息：") + text);
    }
    return true;
}

void FatalErrorReporter::ReportAndEnd(int code, const QString& text) {
    Report(code, text);
    if (end_)
        end_();
}

void FatalErrorReporter::Install() {
    installed.store(this);
    std::set_terminate(&OnTerminate);
    previousHandler = qInstallMessageHandler(&OnQtMessage);
}

FatalErrorReporter* FatalErrorReporter::Installed() {
    return installed.load();
}

bool KelvariApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverReportingErrors([&] { return QApplication::notify(receiver, event); });
}

bool DeliverReportingErrors(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (...) {
        const QString text = CurrentExceptionText();
        if (FatalErrorReporter* reporter = FatalErrorReporter::Installed())
            reporter->ReportAndEnd(0, text);
        else
            std::_Exit(0);
    }
    return false;
}

}  // namespace kelvari::desktop
