#pragma once
// Everything the create-vault form knows: its five texts (password, confirmation, hint,
// vault name, storage location), the flags its view reads, the recent vaults for the
// nesting check, and the submit sequence that validates the input in a fixed order, builds
// a CreateVaultRequest and hands it to the owner's creation callback. It creates nothing
// itself. Views listen to `changed` and redraw.
#include "services/vault/create_vault_steps.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

// The owner's creation: none when the vault was made; a non-empty message for the form;
// an empty text when it failed and was already reported. A raised error counts as its text.
using CreateVaultCallback = std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest request)>;
// A folder picker: the chosen folder, or none when cancelled.
using FolderPicker = std::function<QCoro::Task<std::optional<QString>>()>;

// Trimmed, with \ / : * ? " < > | each made "_"; nothing else changes.
QString sanitizeVaultFolderName(const QString &name);
// "My Notes", or "My Notes 2" … "My Notes 99" when the folders before are taken (exist and
// are not empty); "My Notes" again when all are taken.
QString defaultVaultNameFor(const QString &rootPath);
// The last two components joined by " › ", after the last UUID component (an app
// container); the last component when fewer remain.
QString friendlyFolder(const QString &folderPath);
// The system folder picker over `parent`, opened at `startDir`; none when cancelled.
QCoro::Task<std::optional<QString>> pickFolder(QWidget *parent, QString startDir);
// The system folder picker, opened at the user's documents folder.
QCoro::Task<std::optional<QString>> pickSandboxDirectory();

class CreateVaultFormController : public QObject {
    Q_OBJECT
public:
    // `root` is the default parent of the new vault; `lockedPath` fixes the vault folder.
    // `listRecent` reads the recent vaults (the registry when none is given).
    explicit CreateVaultFormController(QString root, std::optional<QString> lockedPath = std::nullopt,
                                       std::function<QCoro::Task<QStringList>()> listRecent = {},
                                       QObject *parent = nullptr);
    ~CreateVaultFormController() override;

    const QString &root() const { return m_root; }
    const std::optional<QString> &lockedPath() const { return m_lockedPath; }
    bool sandboxed() const { return m_sandboxed; }

    // The five texts. The views write what the user typed; password, confirmation and name
    // react to changes (the hint and location do not).
    const QString &password() const { return m_password; }
    const QString &confirmation() const { return m_confirm; }
    const QString &hint() const { return m_hint; }
    const QString &name() const { return m_name; }
    const QString &location() const { return m_path; }
    void setPassword(const QString &text);
    void setConfirmation(const QString &text);
    void setHint(const QString &text);
    void setName(const QString &text);
    void setLocation(const QString &text);

    bool obscurePassword = true;
    bool obscureConfirm = true;
    bool showHint = false;
    bool locationExpanded = false;
    bool hintWarned = false;

    bool nameCharNotice() const { return m_nameCharNotice; }
    const std::optional<QString> &error() const { return m_error; }
    bool busy() const { return m_busy; }
    int shakeTick() const { return m_shakeTick; }
    bool submitted() const { return m_submitted; }
    const std::optional<QString> &pickedRoot() const { return m_pickedRoot; }
    bool pathEdited() const { return m_pathEdited; }
    bool disposed() const { return m_disposed; }
    const QStringList &knownVaults() const { return m_knownVaults; }

    void notify();
    QCoro::Task<void> loadKnownVaults();
    void onNameEdited();
    void onNameCharRejected();
    void onPathEdited();
    void setPickedPath(const QString &path);
    // Runs the change, then notifies: the views flip the public flags through it.
    void toggle(const std::function<void()> &change);

    std::optional<QString> nameError() const;
    std::optional<QString> pathError() const;
    QString locationSummary() const;
    bool isCommonPassword() const;

    QCoro::Task<bool> ensureSandboxLocation(FolderPicker picker = {});
    QCoro::Task<void> ensureSandboxLocationForce(FolderPicker picker = {});

    std::optional<CreateVaultRequest> validate();
    void fail(const QString &message);
    QCoro::Task<std::optional<CreateVaultRequest>> submit(CreateVaultCallback onCreate,
                                                         FolderPicker sandboxPicker = {});
    void dispose();

signals:
    void changed();

private:
    void onPasswordChanged();
    void onNameChanged();
    QString folderNameOrDefault() const;

    QString m_root;
    std::optional<QString> m_lockedPath;
    std::function<QCoro::Task<QStringList>()> m_listRecent;
    bool m_sandboxed = false;
    QString m_password, m_confirm, m_hint, m_name, m_path;
    bool m_nameCharNotice = false;
    bool m_nameCharJustRejected = false;
    std::optional<QString> m_error;
    bool m_busy = false;
    int m_shakeTick = 0;
    bool m_submitted = false;
    std::optional<QString> m_pickedRoot;
    bool m_pathEdited = false;
    bool m_suppressNameSync = false;
    bool m_disposed = false;
    // A submit is under way (also before `busy` is set, while it waits for the password
    // list): a second one returns at once instead of creating the vault twice.
    bool m_submitting = false;
    QStringList m_knownVaults;
};

} // namespace zd
