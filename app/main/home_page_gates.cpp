// The home page's ways into a vault while none is usable: the creation of the very first
// vault from the first-run screen, its welcome note, and the auto-lock of the open vault.
#include "main/home_page_state.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/clipboard/internal_rich_clipboard.h"
#include "main/vault_launch.h"
#include "services/files/file_service.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/vault/vault_onboarding.h"
#include "utils/errors.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QPointer>

namespace zd {

namespace {

void logLine(const QString &line) { DiagnosticLog::instance().record(line); }

// The password and hint the creation hands to the opening of the new folder; they live only
// while the creation runs.
struct NewVaultSession {
    std::optional<QString> path;
    std::optional<QString> password;
    std::optional<QString> hint;
};

// The new vault's password prompt answers once with the password the form took, which is
// then forgotten; a later ask is answered with none. The prompt holds only a ticket: the
// password stays out of the store's callback.
QHash<quint64, QString> &pendingPasswords() {
    static QHash<quint64, QString> pending;
    return pending;
}

QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> answer) { co_return answer; }

quint64 holdPassword(const QString &password) {
    static quint64 next = 0;
    const quint64 ticket = ++next;
    pendingPasswords().insert(ticket, password);
    return ticket;
}

PasswordPrompt oneShotPrompt(quint64 ticket) {
    return [ticket](QString) {
        std::optional<QString> answer;
        if (pendingPasswords().contains(ticket))
            answer = pendingPasswords().take(ticket);
        return answerWith(std::move(answer));
    };
}

QCoro::Task<void> openWelcomeNoteOf(QPointer<HomePageState> self) {
    if (self)
        co_await self->openWelcomeNoteAfterFirstVault();
}

QCoro::Task<bool> openNewVault(QPointer<HomePageState> self, NewVaultSession *session, QString path) {
    if (!self || !session->password || session->path != path)
        co_return false;
    InternalRichClipboard::clear();
    // An empty folder becomes a vault under the password the form took; the password is
    // forgotten once the store has opened or failed, asked for or not.
    const quint64 ticket = holdPassword(*session->password);
    try {
        co_await FileService::instance().init(path, oneShotPrompt(ticket));
    } catch (...) {
        pendingPasswords().remove(ticket);
        throw;
    }
    pendingPasswords().remove(ticket);
    EncryptedRepo &repo = FileService::instance().repo();
    if (!repo.isUnlocked())
        co_return false;
    if (session->hint) {
        try {
            co_await repo.setVaultPasswordHint(session->hint);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[Onboarding] password hint not stored: ") + errorMessage(e));
        }
    }
    QDir().mkpath(QDir(path).filePath(QStringLiteral("notes")));
    VaultRegistry registry;
    try {
        co_await registry.addRecent(path);
        co_await registry.setLastUsed(path);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Onboarding] vault registry update failed: ") + errorMessage(e));
    }
    if (!self)
        co_return false;
    self->setVaultFolder(path);
    co_return true;
}

} // namespace

QCoro::Task<std::optional<QString>> HomePageState::createFirstVault(CreateVaultRequest request) {
    QPointer<HomePageState> self(this);
    const std::optional<QString> failure = co_await createVaultSteps(request);
    if (failure)
        co_return failure;
    if (self)
        runFirstVaultFollowUp([self] { return openWelcomeNoteOf(self); });
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> HomePageState::createVaultSteps(CreateVaultRequest request) {
    QPointer<HomePageState> self(this);
    auto session = std::make_shared<NewVaultSession>();
    CreateVaultOps ops;
    ops.prepareNewVaultDir = [](QString path) { return prepareNewVaultDir(std::move(path)); };
    ops.setSessionPassword = [session](QString path, QString password) {
        session->path = std::move(path);
        session->password = std::move(password);
    };
    ops.setPendingHint = [session](std::optional<QString> hint) { session->hint = std::move(hint); };
    ops.restoreSession = [session] { *session = NewVaultSession(); };
    ops.openQuietly = [self, session](QString path) { return openNewVault(self, session.get(), std::move(path)); };
    ops.writeLabel = [](QString path, QString name) -> QCoro::Task<void> {
        const QString label = QDir(path).filePath(QStringLiteral(".sync/vault.label"));
        QDir().mkpath(QFileInfo(label).path());
        co_await FileService::instance().writeAtomic(label, name);
    };

    const std::optional<QString> failure = co_await runCreateVaultSteps(request, ops);
    co_return failure;
}

QCoro::Task<void> HomePageState::openWelcomeNoteAfterFirstVault() {
    if (!shown() || !m_vaultFolder || !FileService::instance().hasRepo() || !FileService::instance().repo().isUnlocked())
        co_return;
    if (!m_hooks.writeWelcomeNote)
        co_return;
    const std::function<QCoro::Task<void>()> write = m_hooks.writeWelcomeNote;
    try {
        co_await write();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Onboarding] welcome note failed: ") + errorMessage(e));
    }
}

void HomePageState::onVaultAutoLocked() {
    if (!m_vaultFolder)
        return;
    rebuild([this] {
        m_autoLocked = true;
        setNotes({});
    });
}

void HomePageState::clearAutoLocked() {
    rebuild([this] { m_autoLocked = false; });
}

} // namespace zd
