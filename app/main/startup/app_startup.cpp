#include "main/wiring/export_wiring.h"
#include "main/startup/app_startup.h"

#include "config/app_config.h"
#include "core/crypto/crypto.h"
#include "core/http/platform_paths.h"
#include "main/startup/license_notices.h"
#include "main/editor_window/editor_child_window_start.h"
#include "main/guide_window/guide_window.h"
#include "main/startup/error_handlers.h"
#include "main/startup/font_warmup.h"
#include "main/startup/frame_buffer_warmup.h"
#include "main/startup/launch_context.h"
#include "main/startup/main_window_setup.h"
#include "main/startup/notes_app.h"
#include "services/history/repo_chat_history_vault.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <new>
#include <stdexcept>
#include <system_error>

namespace zd {

namespace {

// A failed start-up step in words a user can act on: what kind of failure it was, then its
// own message.
QString errorText(const std::exception &e) {
    const QString message = errorMessage(e).trimmed();
    const auto with = [&message](const QString &kind) { return message.isEmpty() ? kind : kind + QStringLiteral(": ") + message; };
    if (dynamic_cast<const IoError *>(&e))
        return with(QStringLiteral("a file could not be read or written"));
    if (dynamic_cast<const FormatError *>(&e))
        return with(QStringLiteral("stored data is damaged or of an unknown format"));
    if (dynamic_cast<const StateError *>(&e))
        return with(QStringLiteral("not possible in the current state"));
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("out of memory");
    if (const auto *system = dynamic_cast<const std::system_error *>(&e))
        return with(QStringLiteral("the system refused (error %1)").arg(system->code().value()));
    if (dynamic_cast<const std::logic_error *>(&e))
        return with(QStringLiteral("internal error"));
    return message.isEmpty() ? QStringLiteral("unknown error") : message;
}

// Runs a step that is started without waiting; its failure is reported as a warning.
void startDetached(const std::function<QCoro::Task<void>()> &step, const QString &label,
                   const std::function<void(const QString &)> &print) {
    if (!step)
        return;
    [](std::function<QCoro::Task<void>()> run, QString tag, std::function<void(const QString &)> out)
        -> QCoro::Task<void> {
        try {
            co_await run();
        } catch (const std::exception &e) {
            if (out)
                out(QStringLiteral("[mainImpl] ") + tag + QStringLiteral(" failed: ") + errorText(e));
        } catch (...) {
            if (out)
                out(QStringLiteral("[mainImpl] ") + tag + QStringLiteral(" failed"));
        }
    }(step, label, print);
}

} // namespace

namespace {

// The first paint of the window or of anything in it: a window whose views are opaque and
// cover it whole is never painted itself.
class FirstFrameWatcher : public QObject {
public:
    FirstFrameWatcher(QWidget &window, std::function<void()> action)
        : QObject(&window), m_window(&window), m_action(std::move(action)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstFrameWatcher() override {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || !m_action || !watched->isWidgetType())
            return false;
        if (static_cast<QWidget *>(watched)->window() != m_window)
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        // After the paint has been delivered, not inside it.
        QTimer::singleShot(0, this, [this] {
            auto action = std::move(m_action);
            m_action = nullptr;
            action();
            deleteLater();
        });
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_action;
};

} // namespace

void runAfterFirstFrame(QWidget &window, std::function<void()> action) { new FirstFrameWatcher(window, std::move(action)); }

StartupHooks defaultStartupHooks(QWidget *window) {
    StartupHooks hooks;
    hooks.startChildWindow = [](const ChildWindowLaunch &launch) {
        if (launch.kind == ChildWindowLaunch::Kind::Editor)
            return startEditorChildWindow(launch);
        if (launch.kind == ChildWindowLaunch::Kind::UserGuide)
            return startGuideChildWindow(launch);
        // The slides window is not part of this build yet: the instance ends instead of
        // starting a second main window.
        qWarning().noquote() << "[defaultStartupHooks] the slides window is not available; closing this instance";
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        return true;
    };
    // The file of notices is read only when a licence view asks for them.
    hooks.registerLicenseCollector = [] { LicenseRegistry::addCollector([] { return collectOpenSourceNotices(); }); };
    hooks.setUpMainWindow = [](QWidget &window) { configureMainWindow(window); };
    hooks.prepareFirstFrame = [](QWidget &window) { FrameBufferWarmUp::start(window); };
    hooks.installErrorHandlers = [] { installErrorHandlers(); };
    hooks.isMacSandbox = [] { return isMacSandbox(); };
    // Loading the fonts parses every face of their files; it waits for the main window's
    // first frame so that start-up is not slowed by it.
    hooks.warmUpFonts = [window]() -> QCoro::Task<void> {
        if (!window) {
            co_await warmUpFonts();
            co_return;
        }
        runAfterFirstFrame(*window, [] {
            [] () -> QCoro::Task<void> { co_await warmUpFonts(); }();
        });
    };
    // The crypto library is opened on first use; after the first frame a worker opens it
    // so that unlocking the vault does not wait for it.
    hooks.warmUpCrypto = [window] {
        if (!window)
            return;
        runAfterFirstFrame(*window, [] {
            QThreadPool::globalInstance()->start([] {
                try {
                    crypto::preload();
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[defaultStartupHooks] opening the crypto library failed:" << e.what();
                }
            });
        });
    };
    // The first date shown (a row of the notes list) would wait for ICU to read its locale
    // data; after the first frame a worker reads it.
    hooks.warmUpDateDisplay = [window] {
        if (!window)
            return;
        runAfterFirstFrame(*window, [] { QThreadPool::globalInstance()->start([] { warmUpDateTexts(); }); });
    };
    hooks.appConfigInit = [] { return AppConfig::init(); };
    hooks.loadLaunchSettings = []() -> QCoro::Task<std::optional<LaunchSettings>> {
        try {
            LaunchSettings settings = co_await SettingsService::instance().loadLaunchSettings();
            co_return settings;
        } catch (const std::exception &e) {
            // The root and the home page try again themselves and fall back to defaults.
            qWarning().noquote() << "[defaultStartupHooks] reading the settings at start-up failed:" << errorText(e);
        }
        co_return std::nullopt;
    };
    hooks.runRoot = [](QWidget &window, std::optional<LaunchSettings> settings) {
        runNotesApp(window, std::move(settings));
    };
    hooks.warn = [](const QString &line) { qWarning().noquote() << line; };
    return hooks;
}

QCoro::Task<void> mainImpl(QStringList args, QWidget *window, StartupHooks hooks) {
    const auto print = [&hooks](const QString &line) {
        if (hooks.warn)
            hooks.warn(line);
    };
    setLaunchArgs(args);
    installChatHistoryVault([] { return chatHistoryStore().get(); });
    installExportServices();
    if (hooks.ensureUiBinding)
        hooks.ensureUiBinding();
    if (hooks.installTextInputControl)
        hooks.installTextInputControl();
    if (hooks.registerLicenseCollector)
        hooks.registerLicenseCollector();

    if (isChildWindowLaunch(args)) {
        setRunningInChildWindow(true);
        if (hooks.installErrorHandlers)
            hooks.installErrorHandlers();
        try {
            if (const auto launch = parseChildWindowLaunch(args); launch && hooks.startChildWindow &&
                                                                  hooks.startChildWindow(*launch))
                co_return;
        } catch (const std::exception &e) {
            // Malformed arguments or a view that failed to start: go on as a main window.
            print(QStringLiteral("[mainImpl] child window did not start: ") + errorText(e));
        }
    }

    if (window && hooks.setUpMainWindow)
        hooks.setUpMainWindow(*window);
    // What the first frame needs goes on beside everything below.
    if (window && hooks.prepareFirstFrame)
        hooks.prepareFirstFrame(*window);
    // The settings file is small: its one read starts here, goes on while the steps below
    // run when it is queued, and is in hand before the root builds its first frame.
    std::optional<QCoro::Task<std::optional<LaunchSettings>>> launchSettings;
    if (window && hooks.loadLaunchSettings)
        launchSettings.emplace(hooks.loadLaunchSettings());
    if (hooks.installErrorHandlers)
        hooks.installErrorHandlers();
    if (hooks.isMacSandbox)
        co_await hooks.isMacSandbox();
    startDetached(hooks.warmUpFonts, QStringLiteral("warmUpFonts"), print);
    if (hooks.warmUpCrypto)
        hooks.warmUpCrypto();
    if (hooks.warmUpDateDisplay)
        hooks.warmUpDateDisplay();
    if (hooks.initializeCommands) {
        try {
            hooks.initializeCommands();
        } catch (const std::exception &e) {
            print(QStringLiteral("[mainImpl] initializeCommands failed: ") + errorText(e));
        }
    }
    if (hooks.appConfigInit) {
        try {
            co_await hooks.appConfigInit();
        } catch (const std::exception &e) {
            print(QStringLiteral("[mainImpl] AppConfig.init failed: ") + errorText(e));
        }
    }
    startDetached(hooks.materialLibraryInit, QStringLiteral("MaterialLibraryService.init"), print);
    startDetached(hooks.startReviewPrompt, QStringLiteral("ReviewPrompt start"), print);
    if (hooks.vaultMigrationWarmUp)
        co_await hooks.vaultMigrationWarmUp();
    std::optional<LaunchSettings> settings;
    if (launchSettings) {
        try {
            settings = co_await *launchSettings;
        } catch (const std::exception &e) {
            print(QStringLiteral("[mainImpl] reading the settings failed: ") + errorText(e));
        }
    }
    if (window && hooks.runRoot)
        hooks.runRoot(*window, std::move(settings));
}

} // namespace zd
