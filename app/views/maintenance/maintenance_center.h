#pragma once
// The "Vault Center": the one panel where the user looks after the open vault. It shows a
// header bar, a card naming the vault (label, note count, unlock mode, folder, switch and
// rename) and the body: on wide windows a rail of the five sections beside the selected
// section's content, on narrow windows a list of the sections or one section's content.
//
// The panel calls no service itself: everything it shows comes from its inputs and every
// action goes out through an input callback. The opener hands in fresh inputs whenever what
// they show changes (`setInputs`); the panel's own state (the selected section, the local
// copies of the sync settings, the quick set-up form) survives those updates.
//
// Each section's content is made by a builder registered for its id (`setSectionBuilder`);
// the sync section and the data section's decorations block are built here, the others
// show their title until their builder is registered.
#include "core/sync/sync_activity_log.h"
#include "views/maintenance/decorations_block.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace zd {

struct ColorScheme;

enum class VaultSection { security, data, repair, sync, trash };

// The sections in display order.
const QList<VaultSection> &allVaultSections();
// "security", "data", "repair", "sync", "trash".
QString vaultSectionId(VaultSection section);
// The section whose id is `id`; none for any other text.
std::optional<VaultSection> vaultSectionFromId(const QString &id);
// The section's label in the interface language.
QString vaultSectionLabel(VaultSection section);

// A result line shown under a section's controls: success or error.
struct InlineFeedback {
    bool isError = false;
    QString message;
    bool operator==(const InlineFeedback &) const = default;
};

// Everything the panel shows and can do, supplied by its opener.
struct MaintenanceCenterInputs {
    // ---- the frame and the vault card
    std::optional<QString> initialSection;
    QString vaultDirectory;
    QString vaultLabel;
    int noteCount = 0;
    // "password", "biometric" or "trust_device".
    QString unlockMode = QStringLiteral("password");
    std::function<void()> onSwitchVault;
    std::function<void()> onRenameVault;

    // ---- the sync section
    bool syncAccountConfigured = false;
    QString syncProvider = QStringLiteral("webdav");
    bool syncEnabled = false;
    // "syncing", "idle", "conflict", "error", "offline"; none without a sync controller.
    std::optional<QString> syncStatus;
    std::optional<QDateTime> lastSyncTime;
    int conflictCount = 0;
    int syncIntervalSeconds = 900;
    bool syncReminders = true;
    std::optional<QString> syncAccountLabel;
    std::function<QCoro::Task<void>()> onSyncNow;
    // Empty: no conflict manager here, and no "View Conflicts" button.
    std::function<void()> onViewConflicts;
    // A copy of the vault's sync activity log, oldest first; empty without a log.
    QList<sync::SyncActivityEntry> activityEntries;
    std::function<void()> onOpenSyncSettings;
    std::function<void()> onSyncFromCloud;
    std::function<QCoro::Task<void>(bool)> onSyncEnabledChanged;
    std::function<QCoro::Task<void>(int)> onSyncIntervalChanged;
    std::function<QCoro::Task<void>(bool)> onSyncRemindersChanged;

    // ---- the WebDAV quick set-up (shown by the sync section without a sync account)
    std::optional<QString> webdavUrl;
    std::optional<QString> webdavUser;
    // Trimmed URL, trimmed user name, password as typed; fails with the error to show.
    std::function<QCoro::Task<void>(QString, QString, QString)> onTestAndConnect;

    // ---- the data section's decorations block
    DecorationsBlockInputs decorations;
};

// The panel's state: the fields its sections read and change. Every change that needs the
// view redrawn ends in `changed`. Answers of callbacks arriving after `dispose` are dropped.
class MaintenanceCenterPanelState : public QObject {
    Q_OBJECT
public:
    explicit MaintenanceCenterPanelState(MaintenanceCenterInputs inputs, QObject *parent = nullptr);

    const MaintenanceCenterInputs &inputs() const { return m_inputs; }
    // The opener's fresh inputs: local copies follow only the inputs that changed.
    void didUpdateWidget(MaintenanceCenterInputs inputs);
    void dispose();
    bool disposed() const { return m_disposed; }

    VaultSection selectedSection = VaultSection::security;
    bool showingSection = false;
    bool maximized = false;
    QString localUnlockMode;
    bool localSyncEnabled = false;
    int localSyncInterval = 900;
    bool localSyncReminders = true;
    // The WebDAV quick set-up form.
    QString urlController;
    QString userController;
    QString passwordController;
    bool obscurePassword = true;
    bool testingConnection = false;
    std::optional<QString> connectError;
    // Result lines of the sections.
    std::optional<InlineFeedback> dataFeedback;
    std::optional<InlineFeedback> repairFeedback;
    std::optional<InlineFeedback> trashFeedback;
    // A sync setting whose change failed (the control was moved back).
    std::optional<InlineFeedback> syncFeedback;
    // The sync activity log block: expanded, and "Copy all logs" just pressed.
    bool activityLogExpanded = false;
    bool activityLogCopied = false;
    // The decorations block.
    bool exportingDecorations = false;
    bool importingDecorations = false;
    std::optional<QString> decorationMessage;
    bool decorationMessageOk = false;

    // Selects a section from the rail (`showSection` false) or the section list (true).
    void selectSection(VaultSection section, bool showSection);
    void backToSectionList();
    void toggleMaximized();
    // The label of the selected section ("Vault Center" when none matches).
    QString currentSectionLabel() const;

    // ---- sync controls: the local copy changes at once, then the callback runs; a failed
    // callback moves the control back and shows the error.
    void setSyncEnabled(bool on);
    void setSyncInterval(int seconds);
    void setSyncReminders(bool on);
    void syncNow();
    // ---- the quick set-up
    QCoro::Task<void> handleTestAndConnect();
    // ---- the decorations block
    QCoro::Task<void> exportDecorations();
    QCoro::Task<void> importDecorations();
    bool decorationsBusy() const { return exportingDecorations || importingDecorations; }

    void notify();

signals:
    void changed();
    // The close button or an action that leaves the centre.
    void closeRequested();

private:
    template <typename T>
    QCoro::Task<void> applySyncSetting(T *local, T previous, std::function<QCoro::Task<void>(T)> callback, T value);

    MaintenanceCenterInputs m_inputs;
    bool m_disposed = false;
};

// Makes a section's content for the state; `parent` takes the widget.
using MaintenanceSectionBuilder = std::function<QWidget *(MaintenanceCenterPanelState &state, QWidget *parent)>;

class MaintenanceCenterPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;
    static constexpr int kWideMaxWidth = 640;
    static constexpr int kWideMaxHeight = 520;
    static constexpr int kMaximizedMaxWidth = 1200;
    static constexpr int kInset = 24;

    explicit MaintenanceCenterPanel(MaintenanceCenterInputs inputs, QWidget *parent = nullptr);
    ~MaintenanceCenterPanel() override;

    MaintenanceCenterPanelState &state() { return *m_state; }
    void setInputs(MaintenanceCenterInputs inputs) { m_state->didUpdateWidget(std::move(inputs)); }
    // Replaces the content of a section (the sections built elsewhere plug in here).
    void setSectionBuilder(VaultSection section, MaintenanceSectionBuilder builder);

    // The layout follows the width of the window the panel is shown in (`layoutWindow`,
    // by default the panel's top-level window).
    bool narrow() const;
    void setLayoutWindow(QWidget *window);
    // The size the panel takes for a window of `window` logical pixels.
    static QSize panelSizeFor(QSize window, bool maximized);

    // ---- the shared builders of the sections
    static QWidget *buildInlineFeedback(const std::optional<InlineFeedback> &feedback, const ColorScheme &scheme,
                                        QWidget *parent);
    static QLabel *buildSubsectionHeader(const QString &text, const ColorScheme &scheme, QWidget *parent);
    static QPushButton *buildCompactButton(char32_t icon, const QString &label, std::function<void()> callback,
                                           bool outlined, QWidget *parent);
    static QWidget *buildActionTile(char32_t icon, const QString &title, const QString &subtitle,
                                    std::function<void()> onTap, QWidget *trailing, QWidget *parent);
    // The unlock-mode badge of the vault card.
    static QString unlockModeBadgeText(const QString &mode);
    static char32_t unlockModeBadgeIcon(const QString &mode);
    static QColor unlockModeBadgeColor(const QString &mode, const ColorScheme &scheme);
    // "1 note", "3 notes" in the interface language.
    static QString noteCountText(int count);
    // A section's title at the top of its content.
    static QLabel *buildSectionTitle(const QString &text, QWidget *parent);
    // The rail's width for the current labels.
    static int navRailWidth();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void applySize();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildVaultCard(QWidget *parent);
    QWidget *buildNavRail(QWidget *parent);
    QWidget *buildMobileSectionList(QWidget *parent);
    QWidget *buildContent(QWidget *parent);

    MaintenanceCenterPanelState *m_state;
    QMap<VaultSection, MaintenanceSectionBuilder> m_builders;
    QPointer<QWidget> m_layoutWindow;
    QWidget *m_root = nullptr;
    // What the panel shows: the root itself, or the frosted panel holding it.
    QWidget *m_shown = nullptr;
    bool m_lastNarrow = false;
    bool m_rebuildQueued = false;
};

} // namespace zd
