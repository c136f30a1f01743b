#pragma once
// Where the user names an existing vault folder to open: typed or pasted, chosen in the
// system folder picker, or picked from the recent vaults. A status line follows the typed
// text; a folder is returned only when it is a vault root. The dialog only answers with a
// folder path (or nothing); opening the vault belongs to its caller.
#include "views/onboarding/open_vault_rules.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zd {

class SettingsService;

using OpenVaultFolderPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, QString startDir)>;

struct OpenVaultDialogConfig {
    std::optional<QString> currentVaultPath;
    QString initialPath;
    // Run after the dialog has closed through their buttons; empty: no button.
    std::function<void()> onSyncFromCloud;
    std::function<void()> onOpenFromHub;
    QStringList recentVaults;
    OpenVaultPathRules rules = defaultOpenVaultPathRules();
    // The system folder picker when empty.
    OpenVaultFolderPicker folderPicker;
    // Narrow layout (full hub label, plain surface) instead of the wide frosted one.
    bool narrow = false;
};

enum class OpenVaultStatusKind { info, success, error };

class OpenVaultDialogContent : public QWidget {
    Q_OBJECT
public:
    OpenVaultDialogContent(OpenVaultDialogConfig config, QWidget *parent = nullptr);

    bool isCurrentVault(const QString &path) const;
    void loadRecentDisplayNames();
    const QHash<QString, QString> &recentDisplayNames() const { return m_recentDisplayNames; }

    QString statusText() const;
    OpenVaultStatusKind statusKind() const { return m_statusKind; }
    QLineEdit *pathField() const { return m_path; }

    QCoro::Task<void> browse();
    void confirm();
    void chooseRecent(const QString &entry);
    void selectRecent(const QString &entry);

    // What the dialog closed with.
    std::optional<QString> chosen() const { return m_chosen; }
    std::function<void()> sideAction() const { return m_sideAction; }

signals:
    // The dialog is about to close with `chosen` and `sideAction`.
    void answered();

private:
    void rebuild();
    QWidget *buildRecentBox();
    void closeWith(std::optional<QString> path, std::function<void()> side = {});

    OpenVaultDialogConfig m_config;
    QHash<QString, QString> m_recentDisplayNames;
    QLineEdit *m_path = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_open = nullptr;
    OpenVaultStatusKind m_statusKind = OpenVaultStatusKind::info;
    std::optional<QString> m_chosen;
    std::function<void()> m_sideAction;
    bool m_closed = false;
};

// Shows the dialog (draggable, closed by a click outside) and completes with the chosen
// folder path, or none when it was dismissed, cancelled or left through a side action
// (which then runs). Without all of its folder rules it shows nothing.
QCoro::Task<std::optional<QString>> showOpenVaultDialog(QWidget *context, OpenVaultDialogConfig config);

// The recent vaults for the vault screens. A registry that cannot be read gives an empty
// list and the message to show.
struct RecentVaultsRead {
    QStringList paths;
    std::optional<QString> problem;
};
QCoro::Task<RecentVaultsRead> readRecentVaults(SettingsService *settings = nullptr);

// What the home page calls to let the user pick a vault to open: reads the recent vaults
// (an unreadable list is said in a toast and shown empty) and shows the dialog with the
// default vaults folder in the field.
QCoro::Task<std::optional<QString>> pickVaultToOpen(QWidget *context, std::optional<QString> currentVaultPath,
                                                    QString defaultVaultsRoot, std::function<void()> onSyncFromCloud,
                                                    std::function<void()> onOpenFromHub,
                                                    SettingsService *settings = nullptr);

} // namespace zd
