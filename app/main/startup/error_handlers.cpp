#include "main/startup/error_handlers.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <optional>
#include <typeinfo>

namespace zd {

namespace {

ErrorViewBuilder toolkitDefaultBuilder() {
    return [](const ErrorReport &report) -> QWidget * {
        auto *label = new QLabel(report.typeName + QStringLiteral(": ") + report.exceptionText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: #b00020;"));
        return label;
    };
}

struct HandlerState {
    ErrorViewBuilder current = toolkitDefaultBuilder();
    std::optional<ErrorViewBuilder> previous;
    std::function<void()> imeCorruptionHook;
    bool installed = false;
    std::terminate_handler previousTerminate = nullptr;
};

HandlerState &state() {
    static HandlerState s;
    return s;
}

QString demangle(const char *name) {
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromUtf8(status == 0 && plain ? plain : name);
    std::free(plain);
    return out;
}

// Errors that escape every boundary end here: logged and written to the failure file,
// then left to the runtime's default reporting.
[[noreturn]] void onTerminate() {
    QString error = QStringLiteral("terminate called without an active exception");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            error = demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown exception");
        }
    }
    reportPlatformError(error, currentStackTrace());
    if (auto previous = state().previousTerminate; previous && previous != &onTerminate)
        previous();
    std::abort();
}

} // namespace

ErrorViewBuilder &errorViewBuilder() { return state().current; }

void setImeCorruptionHook(std::function<void()> hook) { state().imeCorruptionHook = std::move(hook); }

void installErrorHandlers() {
    HandlerState &s = state();
    if (!s.previous)
        s.previous = s.current;
    s.current = [](const ErrorReport &report) -> QWidget * { return (*state().previous)(report); };
    if (!s.installed) {
        s.previousTerminate = std::set_terminate(&onTerminate);
        s.installed = true;
    }
}

QtMessageHandler installMessageHandler() {
    // Rules of the environment (QT_LOGGING_RULES) are read after these and win.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    return qInstallMessageHandler(&logQtMessage);
}

void logQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        // Only reached when the logging rules switched them on.
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // A warning raised while a warning is being logged is dropped rather than looping.
    static thread_local bool logging = false;
    if (logging)
        return;
    logging = true;
    QString text = message;
    if (context.category && qstrcmp(context.category, "default") != 0)
        text = QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // Before the application exists or after it has gone (process exit), the log and
        // its redaction rules may be gone too: the console gets the line.
        std::fprintf(stderr, "%s\n", qPrintable(text));
        logging = false;
        return;
    }
    const bool onLogThread = app->thread() == QThread::currentThread();
    if (type == QtFatalMsg) {
        // Qt aborts when this returns: the line is written now.
        std::fprintf(stderr, "%s\n", qPrintable(DiagnosticLog::redact(text)));
        recordStartupFailure(DiagnosticLog::redact(text), currentStackTrace());
        if (onLogThread) {
            DiagnosticLog::instance().record(text);
            DiagnosticLog::instance().flushAppends();
        }
    } else if (onLogThread) {
        DiagnosticLog::instance().record(text);
    } else {
        // The log belongs to the event loop's thread; a worker's message travels there.
        QMetaObject::invokeMethod(app, [text] { DiagnosticLog::instance().record(text); }, Qt::QueuedConnection);
    }
    logging = false;
}

void reportFrameworkError(const ErrorReport &report) {
    if (report.isException &&
        report.exceptionText.contains(QLatin1String("Couldn't map an IME position to a document position")) &&
        state().imeCorruptionHook)
        state().imeCorruptionHook();
    // The console report in the toolkit's usual form; it stays short of aborting.
    std::fprintf(stderr, "══╡ EXCEPTION CAUGHT BY %s ╞══\n%s: %s\n%s\n",
                 qPrintable(report.library.isEmpty() ? QStringLiteral("ZODOZAD ERIRE") : report.library.toUpper()),
                 qPrintable(report.typeName), qPrintable(report.exceptionText), qPrintable(report.stackTrace));
    DiagnosticLog::instance().record(report.typeName + QStringLiteral(": ") + report.exceptionText +
                                     QLatin1Char('\n') + report.stackTrace);
}

bool reportPlatformError(const QString &error, const QString &stackTrace) {
    DiagnosticLog::instance().record(QStringLiteral("PlatformError: ") + error + QLatin1Char('\n') + stackTrace);
    recordStartupFailure(error, stackTrace);
    return false;
}

QString currentStackTrace() {
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 1; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

QString startupFailureFilePath() {
    QString folder = qEnvironmentVariable("APPDATA");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("HOME");
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("DaveruzNotes_startup_error.log"));
}

// The last record of a failing process, written from any thread and while terminating: its
// own failures go to the console, never back into the diagnostics log.
void recordStartupFailure(const QString &error, const QString &stackTrace) {
    try {
        QFile file(startupFailureFilePath());
        if (!openOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "[recordStartupFailure] cannot open the failure file: %s\n", qPrintable(file.errorString()));
            return;
        }
        const QString entry = QStringLiteral("=== ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                              QStringLiteral(" ===\n") + error + QLatin1Char('\n') + stackTrace + QStringLiteral("\n\n");
        file.write(entry.toUtf8());
        file.flush();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "[recordStartupFailure] failed: %s\n", e.what());
    }
}

void resetErrorHandlersForTesting() {
    HandlerState &s = state();
    s.current = toolkitDefaultBuilder();
    s.previous.reset();
    s.imeCorruptionHook = nullptr;
}

} // namespace zd
