#include "main/vault_launch.h"

#include "core/diagnostics/diagnostic_log.h"
#include "main/home_page_state.h"
#include "main/vault_folders.h"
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
    const QDir sync(QDir(vaultFolder).filePath(QStringLiteral(".sync")));
    if (!QDir().mkpath(sync.path()))
        co_return;
    QFile f(sync.filePath(QStringLiteral("vault.label")));
    if (f.exists())
        co_return;
    if (f.open(QIODevice::WriteOnly))
        f.write("My Notes");
}

QCoro::Task<QString> defaultVaultPath() {
    const QString root = co_await defaultVaultsRoot();
    co_return QDir(root).filePath(QStringLiteral("MyNotes"));
}

LaunchPasswordPrompt::LaunchPasswordPrompt(QString vaultPath, QString displayName, Hooks hooks, Clock *clock)
    : path_(std::move(vaultPath)), displayName_(std::move(displayName)), hooks_(std::move(hooks)),
      clock_(clock ? clock : &Clock::system()) {}

LaunchPasswordPrompt::~LaunchPasswordPrompt() = default;

QCoro::Task<std::optional<QString>> LaunchPasswordPrompt::operator()(QString label) {
    const auto self = shared_from_this(); // the callback outlives no call in progress
    if (hooks_.pageShown && !hooks_.pageShown())
        co_return std::nullopt;
    if (remembered_ && rememberedPath_ == path_ && clock_->nowMs() - rememberedAtMs_ < kReuseMs)
        co_return remembered_;
    if (pending_ && !pending_->done) {
        const auto joined = pending_;
        auto finished = qCoro(&joined->signal, &PendingSignal::finished);
        co_await finished;
        co_return joined->result;
    }
    const auto pending = std::make_shared<Pending>();
    pending_ = pending;
    const auto finish = [this, pending](std::optional<QString> result) {
        pending->done = true;
        pending->result = result;
        if (pending_ == pending)
            pending_.reset();
        emit pending->signal.finished();
    };

    std::optional<QString> password;
    std::optional<QString> answer;
    try {
        if (hooks_.tryKeychain) {
            auto fromKeychain = hooks_.tryKeychain();
            password = co_await fromKeychain;
            if (password && password->isEmpty())
                password.reset();
            if (password)
                fromKeychain_ = true;
        }
        if (!password && hooks_.ask) {
            auto asked = hooks_.ask(label, displayName_, path_);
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
        typed_ = true;
        password = answer;
    }
    remembered_ = password;
    rememberedPath_ = path_;
    rememberedAtMs_ = clock_->nowMs();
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
        if (prompt->fromKeychain() && hooks.forgetKeychainPassword)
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
