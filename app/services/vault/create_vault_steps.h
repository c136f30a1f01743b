#pragma once
// How a new vault comes into being and how vault folders are kept apart and named: the
// steps that turn the create-vault form's request into an open, labelled vault, the
// follow-up after the very first vault, the guard that keeps a new vault folder out of,
// around and away from registered vaults, and the renaming of a vault folder joined from a
// sync remote from its id name to its label.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

// What the create-vault form asks for.
struct CreateVaultRequest {
    QString name;                // display name, trimmed
    QString path;                // the new vault folder, a leading tilde already expanded
    QString password;            // trimmed
    std::optional<QString> hint; // trimmed; none when the form's hint is empty
};

enum class VaultNestingIssue { sameAsVault, insideVault, containsVault };

struct VaultNestingConflict {
    VaultNestingIssue issue;
    QString vaultPath; // the registered path concerned, exactly as the list holds it
    bool operator==(const VaultNestingConflict &) const = default;
};

// The first conflict of the candidate folder with the registered vault paths: an equal or
// containing vault wins wherever it is listed; among vaults inside the candidate, the one
// listed first. Paths are compared in canonical form; missing folders are fine.
std::optional<VaultNestingConflict> checkVaultNesting(const QStringList &registeredPaths, const QString &candidate);

// The operations the vault session hands to the creation steps.
struct CreateVaultOps {
    // Validates the folder of a new vault and creates it with missing parents; a message
    // when it may not or cannot be made (the onboarding's prepareNewVaultDir).
    std::function<QCoro::Task<std::optional<QString>>(QString path)> prepareNewVaultDir;
    // Opens the folder as the current vault without messages; true when it is open. An
    // empty folder becomes a new vault under the session password.
    std::function<QCoro::Task<bool>(QString path)> openQuietly;
    // Puts back the session as it was before the attempt (this also drops the pending hint).
    std::function<void()> restoreSession;
    std::function<void(std::optional<QString> hint)> setPendingHint;
    std::function<void(QString path, QString password)> setSessionPassword;
    // Writes the vault's display label; its failures are ignored.
    std::function<QCoro::Task<void>(QString path, QString name)> writeLabel;
};

// None when the vault was created and opened; an empty text when it could not be opened
// (already reported by the open); else the message to show. Never raises. A refused or
// failed creation leaves the disk as it was: what the attempt made of the folder, and the
// folders the preparation created, are removed again; nothing that was there before is
// touched.
QCoro::Task<std::optional<QString>> runCreateVaultSteps(CreateVaultRequest request, CreateVaultOps ops);

// Waits for the work the open left running, when there is such, then opens the welcome
// note of the new vault.
QCoro::Task<void> runFirstVaultFollowUp(std::function<QCoro::Task<void>()> openWelcomeNote,
                                        std::function<QCoro::Task<void>()> pendingCompletion = {});

// A display name made safe as a folder name: control characters and \ / : * ? " < > |
// removed, trimmed, cut to 100 characters (on a character boundary) and trimmed again;
// "Untitled" when nothing is left.
QString sanitizeVaultDisplayName(const QString &name);

// Renames a vault folder still named by the vault's id to its label (or the label with
// " (2)" … " (49)" when taken). Answers the folder's location afterwards: the given folder
// when nothing was renamed. Never fails; `log` hears what was done or why not.
QCoro::Task<QString> renameVaultDirToLabel(QString folder, QString label, std::function<void(const QString &)> log,
                                           QString idName);

} // namespace zd
