#include "views/vault_onboarding/vault_onboarding.h"

#include "core/http/platform_paths.h"
#include "l10n/localization_scope.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

namespace zd {

namespace {

// A label is one short line; anything longer is not read (a huge or endless file would
// stall the screen that names the vault).
constexpr qint64 kMaxLabelBytes = 64 * 1024;

QString invalidPathMessage() {
    return S::current().vault_onboarding_this_path_isnt_valid_check();
}

// lstat/stat of a path: the mode, none when nothing is there; raises IoError when the
// system refuses to tell (no permission to search, a name too long, a link loop, a NUL).
std::optional<mode_t> statOrRaise(const QString &path, bool followLinks = true) {
    if (path.contains(QChar(u'\0')))
        throw IoError(QStringLiteral("Exists failed: ") + path);
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    const int rc = followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc == 0)
        return st.st_mode;
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    throw IoError(QStringLiteral("Exists failed: ") + path + QStringLiteral(" (") +
                  QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')'));
}

bool isDirOrRaise(const QString &path) {
    const auto mode = statOrRaise(path);
    return mode && S_ISDIR(*mode);
}

bool existsQuietly(const QString &path) {
    try {
        return statOrRaise(path).has_value();
    } catch (const IoError &) {
        return false;
    }
}

bool isDirQuietly(const QString &path) {
    try {
        return isDirOrRaise(path);
    } catch (const IoError &) {
        return false;
    }
}

// The path without its last component; "/" for "/" and for top-level entries.
QString parentOf(const QString &path) {
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return cleaned.left(slash);
}

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString insideVaultMessage(const QString &vaultPath) {
    return S::current().vault_onboarding_inside_vault(readVaultLabel(vaultPath));
}

QString containsVaultMessage(const QString &vaultPath) {
    return S::current().vault_onboarding_contains_vault(readVaultLabel(vaultPath));
}

QString alreadyVaultMessage() { return S::current().vault_onboarding_this_directory_is_already_a(); }

// The nearest ancestor of `path` (its parent first, the file-system root never) that exists
// and is a vault root. Raises IoError when an existence test is refused.
std::optional<QString> nearestVaultAncestor(const QString &path) {
    QString current = parentOf(QDir::cleanPath(QFileInfo(path).isAbsolute() ? path : QFileInfo(path).absoluteFilePath()));
    while (true) {
        const QString up = parentOf(current);
        if (up == current)
            return std::nullopt;
        if (isDirOrRaise(current) && isVaultRoot(current))
            return current;
        current = up;
    }
}

} // namespace

QString expandTildePath(const QString &typed) {
    const QString trimmed = typed.trimmed();
    const bool lone = trimmed == QStringLiteral("~");
    if (!lone && !trimmed.startsWith(QStringLiteral("~/")) && !trimmed.startsWith(QStringLiteral("~\\")))
        return trimmed;
    const auto home = userHomeDirOrNull();
    if (!home || home->isEmpty())
        return trimmed;
    if (lone)
        return *home;
    return QDir(*home).filePath(trimmed.mid(2));
}

bool isFullVaultPath(const QString &path) { return path.startsWith(QLatin1Char('/')); }

bool isVaultRoot(const QString &folder) {
    const QDir dir(folder);
    return existsQuietly(dir.filePath(QStringLiteral("mk.json"))) ||
           isDirQuietly(dir.filePath(QStringLiteral("notes"))) ||
           existsQuietly(dir.filePath(QStringLiteral(".sync/vault.label")));
}

QString readVaultLabel(const QString &vaultPath) {
    const QString fallback = QFileInfo(QDir::cleanPath(vaultPath)).fileName();
    const QFileInfo labelInfo(QDir(vaultPath).filePath(QStringLiteral(".sync/vault.label")));
    // Only a regular file is read: a pipe or device there would never end.
    if (!labelInfo.isFile() || labelInfo.size() > kMaxLabelBytes)
        return fallback;
    QFile file(labelInfo.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const QByteArray bytes = file.read(kMaxLabelBytes + 1);
    if (bytes.size() > kMaxLabelBytes)
        return fallback;
    const QString label = QString::fromUtf8(bytes).trimmed();
    if (label.isEmpty() || looksLikeVaultId(label))
        return fallback;
    return label;
}

bool looksLikeVaultId(const QString &text) {
    static const QRegularExpression idShape(QStringLiteral("^[a-f0-9]{64}$"));
    return idShape.match(text.trimmed()).hasMatch();
}

bool isVaultNameForbiddenChar(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x1F || u == 0x7F)
        return true;
    static constexpr char16_t kForbidden[] = {u'\\',   u'/',    u':',    u'*',    u'?',    u'"',
                                              u'<',    u'>',    u'|',    0xFF3C, 0xFF0F, 0xFF1A,
                                              0xFF0A, 0xFF1F, 0xFF02, 0xFF1C, 0xFF1E, 0xFF5C};
    for (char16_t f : kForbidden)
        if (u == f)
            return true;
    return false;
}

QString vaultNameForbiddenPattern() {
    return QStringLiteral("[\\\\/:*?\"<>|\\x{FF3C}\\x{FF0F}\\x{FF1A}\\x{FF0A}\\x{FF1F}\\x{FF02}\\x{FF1C}\\x{FF1E}"
                          "\\x{FF5C}\\x{0000}-\\x{001F}\\x{007F}]");
}

ValidationMessage validateVaultName(const QString &typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return S::current().vault_onboarding_please_enter_vault_name();
    for (QChar c : name)
        if (isVaultNameForbiddenChar(c))
            return S::current().vault_onboarding_vault_name_cant_contain_or();
    static const QRegularExpression onlyDots(QStringLiteral("^\\.+$"));
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (onlyDots.match(name).hasMatch() || name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.')) ||
        reserved.match(name).hasMatch())
        return S::current().vault_onboarding_vault_name_cant_be_or();
    return std::nullopt;
}

ValidationMessage validateCreateVaultPath(const QString &typed) {
    const QString expanded = expandTildePath(typed);
    if (expanded.isEmpty())
        return S::current().vault_onboarding_please_enter_storage_directory();
    if (!isFullVaultPath(expanded))
        return S::current().vault_onboarding_enter_a_full_path_starting();
    try {
        return validateCreateVaultPathOnDisk(expanded);
    } catch (const IoError &e) {
        qDebug().noquote() << QStringLiteral("[VaultNesting] path check refused: ") + e.message();
        return invalidPathMessage();
    }
}

ValidationMessage validateCreateVaultPathOnDisk(const QString &expanded) {
    const QString path = QDir::cleanPath(expanded);
    const QString parent = parentOf(path);
    if (!isDirOrRaise(parent))
        return S::current().vault_onboarding_parent_folder_missing(parent);
    const bool exists = statOrRaise(path).has_value();
    if (exists && isDirOrRaise(path) && isVaultRoot(path))
        return alreadyVaultMessage();
    if (const auto vault = nearestVaultAncestor(path))
        return insideVaultMessage(*vault);
    if (!exists)
        return std::nullopt;
    // Direct entries only; links are not followed and listing errors give no message.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (isVaultRoot(entry.filePath()))
            return containsVaultMessage(entry.filePath());
    }
    return std::nullopt;
}

ValidationMessage vaultNestingError(const QString &typed, const QStringList &recentVaults) {
    const auto conflict = checkVaultNesting(recentVaults, expandTildePath(typed));
    if (!conflict)
        return std::nullopt;
    switch (conflict->issue) {
    case VaultNestingIssue::sameAsVault:
        return alreadyVaultMessage();
    case VaultNestingIssue::insideVault:
        return insideVaultMessage(conflict->vaultPath);
    case VaultNestingIssue::containsVault:
        return containsVaultMessage(conflict->vaultPath);
    }
    return std::nullopt;
}

QCoro::Task<ValidationMessage> validateCreateVaultPathDeep(QString typed) {
    if (auto message = validateCreateVaultPath(typed))
        co_return message;
    QStringList recents;
    try {
        recents = co_await VaultRegistry().listRecent();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[VaultNesting] registry unavailable, deep check skipped: ") +
                                  errorMessage(e);
        co_return std::nullopt;
    }
    co_return vaultNestingError(typed, recents);
}

QCoro::Task<ValidationMessage> prepareNewVaultDir(QString expandedPath) {
    if (auto message = co_await validateCreateVaultPathDeep(expandedPath))
        co_return message;
    if (isDirQuietly(expandedPath))
        co_return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(expandedPath).toStdString()), ec);
    if (!ec && !isDirQuietly(expandedPath))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
        co_return S::current().vault_onboarding_failed_to_create_directory() + QString::fromLocal8Bit(ec.message().c_str());
    co_return std::nullopt;
}

ValidationMessage validateOpenVaultPath(const QString &path) {
    try {
        return validateOpenVaultPathOnDisk(path);
    } catch (const IoError &e) {
        qDebug().noquote() << QStringLiteral("[VaultNesting] open check refused: ") + e.message();
        return invalidPathMessage();
    }
}

ValidationMessage validateOpenVaultPathOnDisk(const QString &path) {
    if (isDirOrRaise(path) && isVaultRoot(path))
        return std::nullopt;
    if (const auto vault = nearestVaultAncestor(path))
        return S::current().vault_onboarding_this_is_not_a_vault() + quoted(readVaultLabel(*vault));
    return S::current().vault_onboarding_this_directory_is_not_a();
}

bool userDirExists(const QString &path) { return isDirQuietly(path); }

QString shortVaultPath(const QString &vaultPath) {
    const QStringList parts = vaultPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return vaultPath;
    return QStringLiteral("\u2026/") + parts.at(parts.size() - 2) + QLatin1Char('/') + parts.last();
}

} // namespace zd
