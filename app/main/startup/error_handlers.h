#pragma once
// The error hooks of an instance: errors of the interface toolkit (building, laying out
// or painting a view), errors that reach the platform uncaught, and the view shown in
// place of one that failed. All of them feed the diagnostics log.
#include <QString>
#include <QtGlobal>
#include <functional>

class QWidget;

namespace zd {

// What the toolkit reports about an error.
struct ErrorReport {
    QString typeName;      // the toolkit's name for the error type, e.g. "std::runtime_error"
    QString exceptionText; // the exception's text
    QString stackTrace;    // empty when there is none
    bool isException = true; // false for a programming error (assertion) rather than an exception
    QString library;       // where it happened, as the toolkit reports it
};

using ErrorViewBuilder = std::function<QWidget *(const ErrorReport &report)>;

// Installs the error hooks; safe to call more than once.
void installErrorHandlers();

// Qt's own messages: warnings, critical and fatal messages go to the diagnostics log,
// redacted as every entry is; debug and info messages are off unless QT_LOGGING_RULES
// turns them on, and then go to the console. Answers the handler it replaced.
QtMessageHandler installMessageHandler();
void logQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The toolkit's builder of views for failed ones, and the hooks that report errors.
// Boundaries the event loop owns (slots, timers, coroutine roots) pass what they catch
// to `reportFrameworkError`; `reportPlatformError` answers whether the error was handled.
ErrorViewBuilder &errorViewBuilder();
void reportFrameworkError(const ErrorReport &report);
bool reportPlatformError(const QString &error, const QString &stackTrace);

// Called when a framework error says that the input method lost track of the text.
void setImeCorruptionHook(std::function<void()> hook);

// The stack trace of the calling thread, as text.
QString currentStackTrace();

// Appends an entry to "DaveruzNotes_startup_error.log" in APPDATA, else HOME, else the
// temporary folder. Never raises.
void recordStartupFailure(const QString &error, const QString &stackTrace);
QString startupFailureFilePath();

// Forgets the installed hooks and the kept builder (tests).
void resetErrorHandlersForTesting();

} // namespace zd
