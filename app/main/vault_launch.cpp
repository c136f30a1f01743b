#include "main/vault_launch.h"

#include "core/diagnostics/diagnostic_log.h"
#include "main/home_page_state.h"
#include "main/vault_folders.h"
#include "services/files/file_service.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd {

namespace {

// A prompt in progress that later calls join.
class PendingSignal : public QObject {
    Q_OBJECT
signals:
    void finished();
};

} // namespace

struct LaunchPasswordPrompt::Pending {
    bool done = false;
    std::optional<QString> result;
    PendingSignal signal;
};

QCoro::Task<QString> displayNameFor(QString vaultPath) {
    const QString base = QFileInfo(QDir::cleanPath(vaultPath)).fileName();
    QFile f(QDir(vaultPath).filePath(QStringLiteral(".sync/vault.label")));
    if (!f.open(QIODevice::ReadOnly))
        co_return base;
    const QString label = QString::fromUtf8(f.readAll()).trimmed();
    co_return label.isEmpty() ? base : label;
}

QCoro::Task<void> ensureVaultLabel(QString vaultFolder) {
    const QString label = QDir(vaultFolder).filePath(QStringLiteral(".sync/vault.label"));
    if (QFileInfo::exists(label))
        co_return;
    try {
        FileService::instance().writeAtomicNow(label, QByteArrayLiteral("My Notes"));
    } catch (const std::exception &e) {
        // The label only names the vault; the folder's name stands in for it.
        qWarning().noquote() << QStringLiteral("[ensureVaultLabel] writing %1 failed: %2").arg(label, errorMessage(e));
    }
}

QCoro::Task<QString> defaultVaultPath() {
    const QString root = co_await defaultVaultsRoot();
    co_return QDir(root).filePath(QStringLiteral("MyNotes"));
}

LaunchPasswordPrompt::LaunchPasswordPrompt(QString vaultPath, QString displayName, Hooks hooks, Clock *clock)
    : m_path(std::move(vaultPath)), m_displayName(std::move(displayName)), m_hooks(std::move(hooks)),
      m_clock(clock ? clock : &Clock::system()) {}

LaunchPasswordPrompt::~LaunchPasswordPrompt() = default;

QCoro::Task<std::optional<QString>> LaunchPasswordPrompt::operator()(QString label) {
    const auto self = shared_from_this(); // the callback outlives no call in progress
    if (m_hooks.pageShown && !m_hooks.pageShown())
        co_return std::nullopt;
    if (m_remembered && m_rememberedPath == m_path && m_clock->nowMs() - m_rememberedAtMs < kReuseMs)
        co_return m_remembered;
    if (m_pending && !m_pending->done) {
        const auto joined = m_pending;
        auto finished = qCoro(&joined->signal, &PendingSignal::finished);
        co_await finished;
        co_return joined->result;
    }
    const auto pending = std::make_shared<Pending>();
    m_pending = pending;
    const auto finish = [this, pending](std::optional<QString> result) {
        pending->done = true;
        pending->result = result;
        if (m_pending == pending)
            m_pending.reset();
        emit pending->signal.finished();
    };

    std::optional<QString> password;
    std::optional<QString> answer;
    try {
        if (m_hooks.tryKeychain) {
            auto fromKeychain = m_hooks.tryKeychain();
            password = co_await fromKeychain;
            if (password && password->isEmpty())
                password.reset();
            if (password)
                m_fromKeychain = true;
        }
        if (!password && m_hooks.ask) {
            auto asked = m_hooks.ask(label, m_displayName, m_path);
            answer = co_await asked;
        }
    } catch (...) {
        // Requests that joined this prompt must not wait forever.
        finish(std::nullopt);
        throw;
    }
    if (!password) {
        if (!answer || answer->isEmpty()) {
            finish(std::nullopt);
            co_return std::nullopt;
        }
        m_typed = true;
        password = answer;
    }
    m_remembered = password;
    m_rememberedPath = m_path;
    m_rememberedAtMs = m_clock->nowMs();
    finish(password);
    co_return password;
}

QCoro::Task<void> openVaultAtLaunch(HomePageState &page, QString folder, LaunchVaultHooks hooks) {
    // The folder is only read until the password opened it: a refused or cancelled
    // password leaves it as it was.
    const QString displayName = co_await displayNameFor(folder);
    auto prompt = std::make_shared<LaunchPasswordPrompt>(folder, displayName, hooks.prompt);
    const auto ask = [prompt](QString label) { return (*prompt)(std::move(label)); };

    QString refused;
    try {
        if (hooks.openStore)
            co_await hooks.openStore(folder, ask);
    } catch (const StateError &e) {
        refused = e.message();
    } catch (const std::exception &e) {
        // Damaged key files, a folder that cannot be read or written: the user learns why
        // nothing opened, and the keychain keeps a password that was never judged.
        const QString why = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[openVaultAtLaunch] opening %1 failed: %2").arg(folder, why);
        if (hooks.toast)
            hooks.toast(QCoreApplication::translate("zd::openVaultAtLaunch", "The vault could not be opened: %1").arg(why));
        co_return;
    }
    if (!refused.isEmpty()) {
        if (hooks.toast)
            hooks.toast(refused);
        // Only a remembered password that the store refused is wrong; a newer vault or any
        // other refusal of the open says nothing about it.
        if (prompt->fromKeychain() && refused == QObject::tr("Password incorrect or canceled") &&
            hooks.forgetKeychainPassword)
            hooks.forgetKeychainPassword(folder);
        co_return;
    }
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("notes")));
    co_await ensureVaultLabel(folder);
    if (!page.shown())
        co_return;
    page.setVaultFolder(folder);
    DiagnosticLog::instance().initFileLog(folder, hooks.storageLogEnabled);
    if (hooks.afterOpen)
        co_await hooks.afterOpen(folder, prompt);
}

} // namespace zd

#include "vault_launch.moc"
