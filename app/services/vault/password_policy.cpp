#include "services/vault/password_policy.h"

#include "l10n/localization_scope.h"
#include "core/diagnostics/diagnostic_log.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

qsizetype passwordLength(const QString &text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

std::optional<QString> newPasswordError(const QString &password, const QString &confirmation) {
    const QString trimmed = password.trimmed();
    if (trimmed.isEmpty())
        return S::current().services_enter_vault_password();
    if (passwordLength(trimmed) < 8)
        return S::current().services_minimum_8_characters();
    if (!confirmation.trimmed().isEmpty()) {
        if (password == confirmation)
            return std::nullopt;
        return S::current().services_passwords_do_not_match();
    }
    return S::current().services_confirm_your_password();
}

bool isHintTooSimilar(const QString &password, const QString &hint) {
    if (hint.isEmpty())
        return false;
    if (hint == password || hint.contains(password))
        return true;
    if (hint.size() >= 4 && password.contains(hint))
        return true;
    static const QRegularExpression digitRuns(QStringLiteral("[0-9]{4,}"));
    for (auto it = digitRuns.globalMatch(hint); it.hasNext();) {
        if (password.contains(it.next().captured(0)))
            return true;
    }
    return false;
}

PasswordStrength evaluatePasswordStrength(const QString &password, bool isCommon) {
    if (isCommon)
        return PasswordStrength::weak;
    const qsizetype n = passwordLength(password);
    if (n >= 15)
        return PasswordStrength::strong;
    if (n >= 12)
        return PasswordStrength::medium;
    return PasswordStrength::weak;
}

QSet<QString> parseCommonPasswordList(const QString &text) {
    QSet<QString> out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out.insert(t.toLower());
    }
    return out;
}

namespace {

// The asset in the folder ZD_ASSETS_DIR names, else beside the application.
QString findAsset(const QString &asset) {
    QStringList roots;
    if (const QString env = qEnvironmentVariable("ZD_ASSETS_DIR"); !env.isEmpty())
        roots << env;
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() << QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    const QString relative = asset.startsWith(QLatin1String("assets/")) ? asset.mid(7) : asset;
    for (const QString &root : std::as_const(roots)) {
        const QString candidate = QDir(root).filePath(QStringLiteral("assets/") + relative);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

} // namespace

CommonPasswordList::Loaded CommonPasswordList::load(const QString &path) {
    Loaded out;
    if (path.isEmpty()) {
        out.error = QStringLiteral("asset not found: ") + assetName();
        return out;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString();
        return out;
    }
    out.set = parseCommonPasswordList(QString::fromUtf8(f.readAll()));
    return out;
}


CommonPasswordList &CommonPasswordList::instance() {
    static CommonPasswordList list;
    return list;
}

QCoro::Task<void> CommonPasswordList::ensureLoaded() {
    if (m_set)
        co_return;
    if (!m_pending) {
        const QString path = m_assetPathOverride.isEmpty() ? findAsset(assetName()) : m_assetPathOverride;
        m_pending = QtConcurrent::run([path] { return load(path); });
    }
    QFuture<Loaded> pending = *m_pending;
    Loaded loaded = co_await pending;
    if (m_set)
        co_return; // another waiter took the same load first
    m_pending.reset();
    if (!loaded.error.isEmpty()) {
        const QString line = QStringLiteral("[PasswordPolicy] common password list unavailable: ") + loaded.error;
        qWarning().noquote() << line;
        DiagnosticLog::instance().record(line);
    }
    m_set = std::move(loaded.set);
}

bool CommonPasswordList::contains(const QString &password) const {
    if (!m_set || password.isEmpty())
        return false;
    return m_set->contains(password.toLower());
}

void CommonPasswordList::resetForTesting() {
    m_set.reset();
    m_pending.reset();
    m_assetPathOverride.clear();
}

} // namespace zd
