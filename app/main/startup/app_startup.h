#pragma once
// The start-up sequence of an instance: the same entry point serves the main window and
// child windows. Services of other areas are reached through hooks, so each step can be
// wired when its area exists and tests can follow the order.
#include "core/settings/settings_service.h"
#include "main/child_windows/child_window_launch.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace zd {

struct StartupHooks {
    // Steps 1-4 run in child windows too.
    std::function<void()> ensureUiBinding;
    std::function<void()> installTextInputControl;
    std::function<void()> registerLicenseCollector;
    // Starts a child window's root view; false when it did not start.
    std::function<bool(const ChildWindowLaunch &)> startChildWindow;
    // Main window only.
    std::function<void(QWidget &window)> setUpMainWindow;
    // Readies what the window's first frame needs beside the steps below (the window has its
    // start size then).
    std::function<void(QWidget &window)> prepareFirstFrame;
    std::function<void()> installErrorHandlers;
    std::function<QCoro::Task<bool>()> isMacSandbox;
    std::function<QCoro::Task<void>()> warmUpFonts;          // not awaited
    std::function<void()> warmUpCrypto;                      // not awaited
    std::function<void()> warmUpDateDisplay;                 // not awaited
    std::function<void()> initializeCommands;                // may throw
    std::function<QCoro::Task<void>()> appConfigInit;        // awaited, may throw
    std::function<QCoro::Task<void>()> materialLibraryInit;  // not awaited
    std::function<QCoro::Task<void>()> startReviewPrompt;    // not awaited
    std::function<QCoro::Task<void>()> vaultMigrationWarmUp; // awaited
    // Reads the settings file for the root and the home page: started once the window is
    // set up, and awaited just before the root runs (a queued read overlaps the steps
    // between); none when it could not be read.
    std::function<QCoro::Task<std::optional<LaunchSettings>>()> loadLaunchSettings;
    std::function<void(QWidget &window, std::optional<LaunchSettings> settings)> runRoot;
    // Where failing steps are reported: a warning, which the running application keeps in
    // the diagnostics log.
    std::function<void(const QString &)> warn;
};

// The hooks of the running application for the host's main window, with the areas that
// exist wired in.
StartupHooks defaultStartupHooks(QWidget *window);

// Runs `action` once, right after `window` has painted its first frame.
void runAfterFirstFrame(QWidget &window, std::function<void()> action);

// Runs the whole sequence for `window` (the host's main window).
QCoro::Task<void> mainImpl(QStringList args, QWidget *window, StartupHooks hooks);

} // namespace zd
