/*
 * Lets a test stand in for the application around the settings dialog. The test fills the
 * functions in hook, then hands the object to the dialog, which calls it through the
 * SettingsDialogInputs interface. Each override passes its call on to the matching function, or
 * falls back to a harmless answer, the window's own prompt or, for the agent API restart, an
 * error. Whether a function is set also decides some of the offers the dialog asks about, so
 * leaving one empty is a choice too.
 */
#pragma once
// The settings dialog's inputs as a test fills them: each action runs the test's function
// when one is set, else does nothing; a prompt without one asks with the window's dialog.
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_prompts.h"
#include "utils/errors.h"

#include <functional>

namespace zd::test {

// The overrides are const because the interface is, but a const std::function can still be called,
// and its lambda may change the test's own state.
class FakeSettingsInputs : public SettingsDialogInputs {
public:
    // Set these before the dialog gets the object. An empty function has a meaning of its own: for
    // the recovery key, user guide, about, rating, vault centre and LAN hub it also makes the
    // matching offers call return false.
    struct Hooks {
        std::function<void(const AppSettings &)> onSettingsChanged;
        std::function<QCoro::Task<void>()> onSetupRecoveryKey;
        std::function<void()> onLockAllNotes;
        std::function<void()> onOpenUserGuide;
        std::function<void()> onShowShortcuts;
        std::function<void()> onShowAbout;
        std::function<void()> onRateApp;
        std::function<void()> onOpenTagCenter;
        std::function<void()> onOpenVaultCenter;
        std::function<void(const QString &sectionId)> onOpenVaultCenterAt;
        // Gets both the old and the new model, so a test can check the change and not only the
        // result.
        std::function<void(const QString &previous, const QString &next)> onEmbeddingModelChanged;
        std::function<QCoro::Task<void>()> onRestartAgentApi;
        std::function<std::optional<bool>()> checkNotificationPermission;
        std::function<void()> openSystemNotificationSettings;
        std::function<bool()> remoteProbeUnsupported;
        // The functions for folder, time, text and confirmation leave out the widget that the
        // interface passes, since a scripted answer needs no window.
        std::function<QCoro::Task<std::optional<QString>>(QString start)> pickFolder;
        std::function<QCoro::Task<std::optional<std::pair<int, int>>>(int hour, int minute)> pickTime;
        std::function<QCoro::Task<std::optional<QString>>(QString label, QString hint, QString initial)> askText;
        std::function<QCoro::Task<bool>(QString question, QString yes, QString no)> confirm;
        std::function<void(const QString &preference)> onThemeModePrefChanged;
        std::function<void(bool follow)> onFollowEditorTintChanged;
        std::function<void(const QColor &color)> onSeedPicked;
        // Unlike the other prompts, this one also receives the widget it was asked from.
        std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString currentHex)> onPickColorHex;
        std::function<void()> onResetHintCopies;
        // Set: the host offers the LAN hub block.
        std::function<void()> onJoinFromHub;
        std::function<void()> onOpenHubVault;
        std::function<std::optional<QString>()> openVaultFolder;
    };
    Hooks hook;

    void onSettingsChanged(const AppSettings &settings) const override { run(hook.onSettingsChanged, settings); }
    bool offersRecoveryKeySetup() const override { return bool(hook.onSetupRecoveryKey); }
    // Without a function the caller still gets a task that it can await, one that finishes at
    // once.
    QCoro::Task<void> onSetupRecoveryKey() const override {
        return hook.onSetupRecoveryKey ? hook.onSetupRecoveryKey() : nothing();
    }
    void onLockAllNotes() const override { run(hook.onLockAllNotes); }
    bool offersUserGuide() const override { return bool(hook.onOpenUserGuide); }
    void onOpenUserGuide() const override { run(hook.onOpenUserGuide); }
    void onShowShortcuts() const override { run(hook.onShowShortcuts); }
    bool offersAbout() const override { return bool(hook.onShowAbout); }
    void onShowAbout() const override { run(hook.onShowAbout); }
    bool offersRating() const override { return bool(hook.onRateApp); }
    void onRateApp() const override { run(hook.onRateApp); }
    void onOpenTagCenter() const override { run(hook.onOpenTagCenter); }
    bool offersVaultCenter() const override { return bool(hook.onOpenVaultCenter); }
    void onOpenVaultCenter() const override { run(hook.onOpenVaultCenter); }
    // Independent of offersVaultCenter: a test that sets only this function receives the section
    // id, while the offer stays false.
    void onOpenVaultCenterAt(const QString &sectionId) const override { run(hook.onOpenVaultCenterAt, sectionId); }
    void onEmbeddingModelChanged(const QString &previous, const QString &next) const override {
        run(hook.onEmbeddingModelChanged, previous, next);
    }
    void onThemeModePrefChanged(const QString &preference) const override { run(hook.onThemeModePrefChanged, preference); }
    void onFollowEditorTintChanged(bool follow) const override { run(hook.onFollowEditorTintChanged, follow); }
    void onSeedPicked(const QColor &color) const override { run(hook.onSeedPicked, color); }
    // Without a function the answer is an empty optional, so no colour comes back and no dialog
    // opens.
    QCoro::Task<std::optional<QString>> onPickColorHex(QWidget *context, QString currentHex) const override {
        return hook.onPickColorHex ? hook.onPickColorHex(context, std::move(currentHex)) : noColor();
    }
    void onResetHintCopies() const override { run(hook.onResetHintCopies); }
    // Here a missing function does not pass as success: the caller gets a task that fails, so the
    // page's error path can be tested by setting nothing.
    QCoro::Task<void> onRestartAgentApi() const override {
        if (hook.onRestartAgentApi)
            return hook.onRestartAgentApi();
        return cannotRestart();
    }
    // Without a function the result is empty, which is neither a yes nor a no.
    std::optional<bool> checkNotificationPermission() const override {
        return hook.checkNotificationPermission ? hook.checkNotificationPermission() : std::nullopt;
    }
    void openSystemNotificationSettings() const override { run(hook.openSystemNotificationSettings); }
    // The first half keeps an empty function from being called and makes false the answer when
    // none is set.
    bool remoteProbeUnsupported() const override { return hook.remoteProbeUnsupported && hook.remoteProbeUnsupported(); }
    bool offersLanHub() const override { return bool(hook.onJoinFromHub); }
    void onJoinFromHub() const override { run(hook.onJoinFromHub); }
    void onOpenHubVault() const override { run(hook.onOpenHubVault); }
    std::optional<QString> openVaultFolder() const override {
        return hook.openVaultFolder ? hook.openVaultFolder() : std::nullopt;
    }
    // context is used only by the window's own prompt. A test that reaches this without a
    // pickFolder function gets a real prompt and has to answer it.
    QCoro::Task<std::optional<QString>> pickFolder(QWidget *context, QString start) const override {
        return hook.pickFolder ? hook.pickFolder(std::move(start)) : pickFolderInWindow(context, std::move(start));
    }
    QCoro::Task<std::optional<std::pair<int, int>>> pickTime(QWidget *context, int hour, int minute) const override {
        return hook.pickTime ? hook.pickTime(hour, minute) : pickTimeInWindow(context, hour, minute);
    }
    // The texts arrive by value and are moved on, so whichever coroutine runs owns its copies and
    // does not depend on the caller's strings.
    QCoro::Task<std::optional<QString>> askText(QWidget *context, QString label, QString hint,
                                                QString initial) const override {
        return hook.askText ? hook.askText(std::move(label), std::move(hint), std::move(initial))
                            : askTextInWindow(context, std::move(label), std::move(hint), std::move(initial));
    }
    QCoro::Task<bool> confirm(QWidget *context, QString question, QString yes, QString no) const override {
        return hook.confirm ? hook.confirm(std::move(question), std::move(yes), std::move(no))
                            : confirmInWindow(context, std::move(question), std::move(yes), std::move(no));
    }

private:
    // Calling an empty std::function throws bad_function_call, so the check is what makes an unset
    // action do nothing. The arguments are passed on as const references, without a copy here.
    template <typename F, typename... A> static void run(const F &f, const A &...args) {
        if (f)
            f(args...);
    }
    static QCoro::Task<void> nothing() { co_return; }
    static QCoro::Task<std::optional<QString>> noColor() { co_return std::nullopt; }
    // What the AI page does without a restart of its host.
    static QCoro::Task<void> cannotRestart() {
        throw StateError(QStringLiteral("the agent API server cannot be restarted from here"));
        // Never reached, but it makes this function a coroutine. The exception is therefore kept
        // in the task and comes out where the task is awaited; without this line it would be
        // thrown at the call itself.
        co_return;
    }
};

} // namespace zd::test
