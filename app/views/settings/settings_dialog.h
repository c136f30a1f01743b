#pragma once
// The settings dialog: the one place where the application settings are changed. It edits a
// working copy of the settings record and hands every change at once to its host, which
// stores it and re-applies what depends on it; there is no save or cancel button.
//
// The frame (header, rail on wide windows, section list on phone-width ones, the content
// area) lives here. Each section's content is a `SettingsPage` made by a builder registered
// for its `SettingsSection` (settings_pages.cpp holds the defaults); a page reads the working
// copy from the state and changes it only through `SettingsDialogState::apply`.
#include "core/settings/app_settings.h"
#include "core/sync/lan_hub_status.h"
#include "core/sync/sync_status.h"
#include "models/note/note_meta.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace zd {

class SettingsDialogState;
class KeyedSecretWriter;
class AppLocalizations;
class SaveFilePicker;
class SettingsVaultTools;

enum class SettingsSection {
    security,
    notifications,
    backup,
    history,
    sync,
    editor,
    appearance,
    noteKind,
    extensions,
    aiSettings,
    tagCenter,
    helpAndInfo,
};

// The section's id ("security", "aiSettings", …), the text by which callers ask for it.
QString settingsSectionId(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromId(const QString &id);
// The navigation label in the interface language.
QString settingsSectionLabel(SettingsSection section);

struct MovableDialogOptions;
// How the dialog is shown over the window: a work surface that stays wholly inside it.
MovableDialogOptions settingsDialogOptions();

// What the home page hands over when it opens the dialog: the values it opens with, and
// every action of the dialog, which the home page's adapter implements (the compiler asks
// for each). The dialog shares it with the actions it runs after closing.
class SettingsDialogInputs {
public:
    virtual ~SettingsDialogInputs() = default;

    AppSettings settings;
    std::optional<QString> initialSection;
    bool hasRecoveryKey = false;
    std::optional<QString> vaultLabel;
    // The home page is in its narrow (phone) layout.
    bool narrowLayout = false;
    // The folder backups go to while `backupDir` is not set.
    QString defaultBackupsDir;
    // The appearance the application root holds (not the settings record): the theme-mode
    // preference ("system", "light", "dark" or "editor"), whether the window takes the
    // paper's tint, and the seed colour of the theme.
    QString themeModePref = QStringLiteral("system");
    bool followEditorTint = false;
    QColor seedColor = QColor::fromRgba(0xFF339D82);

    // Takes a changed record into force: the host stores it and re-applies its services.
    virtual void onSettingsChanged(const AppSettings &settings) const = 0;
    // The security page offers the recovery key set-up only when the host does.
    virtual bool offersRecoveryKeySetup() const = 0;
    virtual QCoro::Task<void> onSetupRecoveryKey() const = 0;
    virtual void onLockAllNotes() const = 0;
    // The help page lists the user guide and the about box only when the host offers them.
    virtual bool offersUserGuide() const = 0;
    virtual void onOpenUserGuide() const = 0;
    virtual void onShowShortcuts() const = 0;
    virtual bool offersAbout() const = 0;
    virtual void onShowAbout() const = 0;
    // The help page has a rating entry only when the host offers one.
    virtual bool offersRating() const = 0;
    virtual void onRateApp() const = 0;
    virtual void onOpenTagCenter() const = 0;
    // The security page's rows into the vault centre show only when the host offers it.
    virtual bool offersVaultCenter() const = 0;
    virtual void onOpenVaultCenter() const = 0;
    virtual void onOpenVaultCenterAt(const QString &sectionId) const = 0;
    virtual void onEmbeddingModelChanged(const QString &previous, const QString &next) const = 0;
    // The root's appearance: each changes the theme at once and saves it.
    virtual void onThemeModePrefChanged(const QString &preference) const = 0;
    virtual void onFollowEditorTintChanged(bool follow) const = 0;
    virtual void onSeedPicked(const QColor &color) const = 0;
    // The colour picker over `context`: given the current colour as "#RRGGBB", answers the
    // chosen colour in that form, or none when the user left without choosing.
    virtual QCoro::Task<std::optional<QString>> onPickColorHex(QWidget *context, QString currentHex) const = 0;
    // "Show all hints again": the settings service the host stores with forgets the hint
    // values it keeps between saves (the AI hint count, the graph's link-source hint), so the
    // reset record is written as it is.
    virtual void onResetHintCopies() const = 0;
    virtual QCoro::Task<void> onRestartAgentApi() const = 0;
    // The notification permission (none: no answer) and the way to the system's settings
    // for it; the home page hands in the notification service's.
    virtual std::optional<bool> checkNotificationPermission() const = 0;
    virtual void openSystemNotificationSettings() const = 0;
    // Whether the sync engine found that the server does not report changes (the sync page
    // warns while it answers true).
    virtual bool remoteProbeUnsupported() const = 0;
    // The folder picker of the sync and backup pages: given the start folder, answers the
    // chosen folder or none. `context` is the page asking (settings_prompts.h has the
    // window's own pickers).
    virtual QCoro::Task<std::optional<QString>> pickFolder(QWidget *context, QString start) const = 0;
    // The time picker of the backup page: given hour and minute, answers the chosen pair.
    virtual QCoro::Task<std::optional<std::pair<int, int>>> pickTime(QWidget *context, int hour, int minute) const = 0;
    // Asks the user for a text (profile names): label, hint, initial text.
    virtual QCoro::Task<std::optional<QString>> askText(QWidget *context, QString label, QString hint,
                                                        QString initial) const = 0;
    // Asks a yes/no question (deleting a profile).
    virtual QCoro::Task<bool> confirm(QWidget *context, QString question, QString yes, QString no) const = 0;

    // The sync page's LAN hub block shows only when the host runs a LAN hub service; then
    // the host joins a vault from the configured hub, or opens one from this computer's hub
    // folder, after the dialog's current event. The folder of the open vault keeps the hub
    // folder apart from it.
    virtual bool offersLanHub() const { return false; }
    virtual void onJoinFromHub() const {}
    virtual void onOpenHubVault() const {}
    virtual std::optional<QString> openVaultFolder() const { return std::nullopt; }
    virtual QString lanHubFailureText(LanHubStartFailure) const { return {}; }
    // The open vault's sync status, for the hub's connection state; none without one.
    virtual sync::SyncStatusService *syncStatusService() const { return nullptr; }

    // The open vault's diagnostic package and note migration (history and extensions
    // pages); none where the host has no vault.
    virtual const SettingsVaultTools *vaultTools() const { return nullptr; }
    // The save-file dialog of the diagnostic export; the platform's unless overridden.
    virtual const SaveFilePicker &saveFilePicker() const;
};

// A section's content. `refresh` re-reads the working copy after every change, keeping the
// controls the user is typing in.
class SettingsPage : public QWidget {
public:
    explicit SettingsPage(SettingsDialogState &state, QWidget *parent = nullptr);
    virtual void refresh() {}
    // Runs whatever the page still has pending (the dialog is closing).
    virtual void flushOnDispose() {}

protected:
    SettingsDialogState &m_state;
};

using SettingsPageBuilder = std::function<SettingsPage *(SettingsDialogState &state, QWidget *parent)>;

// The builders of the section pages (the help section's page is the dialog's own).
// Pages of other areas register here (see settings_pages.cpp).
std::map<SettingsSection, SettingsPageBuilder> &settingsPageBuilders();

// Navigation entry.
struct SettingsNavItem {
    char32_t icon;
    SettingsSection section;
    QString label;
};

class SettingsDialogState : public QObject {
    Q_OBJECT
public:
    explicit SettingsDialogState(std::shared_ptr<const SettingsDialogInputs> inputs, QObject *parent = nullptr);
    ~SettingsDialogState() override;

    const SettingsDialogInputs &inputs() const { return *m_inputs; }
    // For an action that runs once the dialog is gone.
    const std::shared_ptr<const SettingsDialogInputs> &sharedInputs() const { return m_inputs; }

    // The working copy: every control reads it, every change replaces it.
    AppSettings s;
    SettingsSection currentSection = SettingsSection::security;
    // On a phone-width window: a section page is shown instead of the section list.
    bool mobileSectionOpen = false;
    bool maximized = false;
    QString embModelLastNotified;
    int agentAppliedPort = 0;
    QString agentAppliedToken;
    // The texts of the backup page's two number fields (kept while invalid).
    QString backupKeepDaysText;
    QString backupMaxCountText;
    // The keychain holds a WebDAV password for the current URL and user.
    bool hasSavedSyncPwd = false;
    // Whether the window is phone-width (below 600 logical pixels); set by the dialog.
    bool phoneWidth = false;
    // The appearance as last chosen in the dialog, first read from the inputs (the theme
    // mode normalised); the controls keep showing it while the root applies it.
    QString modePrefLocal;
    bool followTintLocal = false;
    QColor seedLocal;

    // The sync page's state, kept while other sections are shown.
    QString syncPwdText;          // the password field; never filled from the keychain
    bool obscureSyncPwd = true;
    std::optional<std::pair<bool, QString>> syncPwdFeedback; // (is error, message)
    bool testingConnection = false;
    std::optional<QString> syncTestResult; // "ok" or the message of a failure
    QTimer *rebridgeTimer = nullptr;

    // The opening sequence: working copy, first section, the loads.
    void initState();
    // The section an id names; absent or unknown ids give security.
    static SettingsSection resolveInitialSection(const std::optional<QString> &id);
    std::vector<SettingsNavItem> navItems() const;
    QString currentSectionLabel() const;
    bool hideSectionTitleOnMobile() const;

    // The one way a control changes a setting: the working copy becomes `next`, the dialog
    // shows it, the host takes it into force, and the provider keys go to the keychain one
    // write per account at a time, the newest value last.
    void apply(const AppSettings &next);
    // Replaces the working copy without storing anything (values loaded from the keychain).
    void replaceWorkingCopy(const AppSettings &next);

    // Navigation.
    void selectSection(SettingsSection section);
    void setMobileSectionOpen(bool open);
    void toggleMaximized();

    // The width of a drop-down that must show the longest of the labels: each laid out in
    // the medium title style at the text scale, the widest rounded up, plus 56, within
    // 140 … 200. `measure` gives a label's width (the title style's metrics when unset).
    static int dropdownWidthFor(const QStringList &labels, double textScale = 1.0,
                                const std::function<double(const QString &)> &measure = {});
    // The interface language is Chinese.
    bool isZh() const;
    // A colour text: "#" dropped, six hexadecimal digits as RGB at full opacity, eight as
    // ARGB; another length gives 0xFF6750A4; none when the digits are not hexadecimal.
    static std::optional<QColor> parseHex(const QString &text);
    // The label a note kind has without a name of the user's, in `l10n`'s language (the
    // interface's when null).
    static QString getDefaultKindLabel(NoteKind kind, const AppLocalizations *l10n = nullptr);
    // Stores a kind's names, trimmed; both empty removes the kind's entry.
    void updateKindCustomization(NoteKind kind, const QString &englishName, const QString &chineseName);

    // "url|user" of the working copy, both trimmed.
    QString syncKeyForCurrent() const;
    // Refreshes hasSavedSyncPwd from the keychain; completes when it is set.
    QCoro::Task<void> refreshSyncPwdFlag();
    QCoro::Task<void> loadAgentApiTokenFromKeychain();

    // The sync page's operations (settings_sync_section.cpp).
    QCoro::Task<void> testConnection();
    QCoro::Task<void> saveSyncPassword();
    QCoro::Task<void> clearSyncPassword();
    // Keeps the active WebDAV profile in step with URL and user edits, 800 ms after the last.
    void scheduleRebridge();
    QCoro::Task<void> runRebridge(bool fromDispose = false);
    void changeSyncMethod(const QString &provider);

    // The dialog is closing: answers of running work change nothing any more.
    void dispose();
    bool disposed() const { return m_disposed; }

    KeyedSecretWriter &secretWriter() { return *m_secrets; }
    // Completes when every keychain write started by apply so far has landed.
    QCoro::Task<void> flushSecrets();

signals:
    // The working copy changed: pages refresh.
    void changed();
    // The section, the phone-width page flag or the size changed: the frame rebuilds.
    void navigationChanged();
    void closeRequested();

private:
    std::shared_ptr<const SettingsDialogInputs> m_inputs;
    KeyedSecretWriter *m_secrets;
    bool m_disposed = false;
    quint64 m_pwdFlagGeneration = 0;
};

// The dialog view: the frame around the current section's page.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDialog(std::shared_ptr<const SettingsDialogInputs> inputs, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    SettingsDialogState &state() { return *m_state; }
    SettingsPage *currentPage() const { return m_page; }

    // The width the phone-width test uses: the application window's, or the override.
    void setHostSizeForTesting(std::optional<QSize> size);
    QSize hostSize() const;
    // The dialog's size for a host window size.
    static QSize sizeFor(QSize host, bool maximized, bool phoneWidth);
    // Where the dialog's host closes it; the default closes the movable frame or the widget.
    void setCloseAction(std::function<void()> close) { m_close = std::move(close); }
    void close();

    static constexpr int kPhoneWidth = 600;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void relayoutForHost();
    QWidget *buildHeader();
    QWidget *buildNavRail();
    QWidget *buildMobileSectionList();
    QWidget *buildContent();
    QWidget *buildHelpSection(QWidget *parent);
    void closeThen(const std::function<void()> &action);

    SettingsDialogState *m_state;
    QVBoxLayout *m_root = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_shown = nullptr; // the body, or the frosted panel around it
    QPointer<SettingsPage> m_page;
    std::optional<QSize> m_hostForTesting;
    std::function<void()> m_close;
    bool m_lastPhone = false;
    QPointer<QWidget> m_watchedHost;
};

// The rail width for the entries' labels (160 to 240).
double settingsNavRailWidth(const QStringList &labels, double textScale = 1.0);

} // namespace zd
