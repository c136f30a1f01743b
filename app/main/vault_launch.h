#pragma once
// Opening the last vault at launch: the vault label, the password callback handed to the
// vault's store (reuse for 20 s, joining a prompt in progress, the keychain first), and
// the opening itself. Services the opening starts afterwards are reached through hooks.
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class HomePageState;

// The display name in ".sync/vault.label", else the folder's base name.
QCoro::Task<QString> displayNameFor(QString vaultPath);
// Writes "My Notes" into ".sync/vault.label" when the file is missing, through the file
// service's atomic write like every vault file; a failure is logged and otherwise ignored.
QCoro::Task<void> ensureVaultLabel(QString vaultFolder);
// "MyNotes" inside the default vaults folder; not created.
QCoro::Task<QString> defaultVaultPath();

// The password callback of one opening. It lives as long as the store keeps it.
class LaunchPasswordPrompt : public std::enable_shared_from_this<LaunchPasswordPrompt> {
public:
    static constexpr qint64 kReuseMs = 20'000;

    struct Hooks {
        std::function<bool()> pageShown;
        // The keychain step; none when the vault asks every time or nothing is stored.
        std::function<QCoro::Task<std::optional<QString>>()> tryKeychain;
        // Asks the user (start-up unlock screen or the password dialog).
        std::function<QCoro::Task<std::optional<QString>>(QString label, QString displayName, QString path)> ask;
    };

    LaunchPasswordPrompt(QString vaultPath, QString displayName, Hooks hooks, Clock *clock = nullptr);
    ~LaunchPasswordPrompt();

    QCoro::Task<std::optional<QString>> operator()(QString label);

    bool fromKeychain() const { return m_fromKeychain; }
    bool typed() const { return m_typed; }
    const std::optional<QString> &rememberedPassword() const { return m_remembered; }

private:
    struct Pending;

    QString m_path;
    QString m_displayName;
    Hooks m_hooks;
    Clock *m_clock;
    std::optional<QString> m_remembered;
    std::optional<QString> m_rememberedPath;
    qint64 m_rememberedAtMs = 0;
    std::shared_ptr<Pending> m_pending;
    bool m_fromKeychain = false;
    bool m_typed = false;
};

struct LaunchVaultHooks {
    // Opens the vault's store through the file service with the password callback;
    // raises StateError for a wrong or cancelled password.
    std::function<QCoro::Task<void>(QString folder, std::function<QCoro::Task<std::optional<QString>>(QString)> ask)>
        openStore;
    LaunchPasswordPrompt::Hooks prompt;
    // Shows a short message to the user.
    std::function<void(const QString &)> toast;
    // After a successful opening: keychain by unlock mode, the vault registry, backups and
    // the other per-vault services, in their order.
    std::function<QCoro::Task<void>(QString folder, std::shared_ptr<LaunchPasswordPrompt> prompt)> afterOpen;
    // The keychain forgets the vault's password (a stored one that failed).
    std::function<void(QString folder)> forgetKeychainPassword;
    bool storageLogEnabled = false;
};

// Opens `folder` for the home page. A wrong or cancelled password ends in a toast and
// no open vault; so does any other failure of the store (damaged key files, a folder that
// cannot be read), whose toast says what went wrong and which is logged too.
QCoro::Task<void> openVaultAtLaunch(HomePageState &page, QString folder, LaunchVaultHooks hooks);

} // namespace zd
