#include "core/lan_hub/lan_hub_repository.h"

#include "core/lan_hub/lan_hub_protocol.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>

namespace zd {

namespace {

QString repoNormalised(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool repoWithin(const QString &inner, const QString &outer) {
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

// The deepest part of `path` that exists, resolved through links; empty when none does.
QString repoCanonicalExistingPart(QString path) {
    while (!path.isEmpty()) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return {};
}

// Both lexically and, for what exists on disk, through links, `file` stays in `folder`.
bool repoStaysInside(const QString &file, const QString &folder) {
    if (!repoWithin(file, folder))
        return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return true; // nothing exists yet that could lead elsewhere
    const QString canonicalFile = repoCanonicalExistingPart(file);
    return !canonicalFile.isEmpty() && repoWithin(canonicalFile, canonicalFolder);
}

QString repoDecodeUtf8(const QByteArray &bytes, bool *ok) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

bool repoMakeParent(const QString &file) { return QDir().mkpath(QFileInfo(file).path()); }

} // namespace

LanHubRepoException::LanHubRepoException(LanHubRepoError code, QString detail)
    : ZdError(QStringLiteral("LanHubRepoException(LanHubRepoError.") + codeName(code) + QStringLiteral(": ") + detail +
              QStringLiteral(")")),
      m_code(code), m_detail(std::move(detail)) {}

QString LanHubRepoException::codeName(LanHubRepoError code) {
    switch (code) {
    case LanHubRepoError::badRequest: return QStringLiteral("badRequest");
    case LanHubRepoError::notFound: return QStringLiteral("notFound");
    case LanHubRepoError::preconditionFailed: return QStringLiteral("preconditionFailed");
    case LanHubRepoError::forbiddenLiveVault: return QStringLiteral("forbiddenLiveVault");
    }
    return QStringLiteral("unknown");
}

int LanHubRepoException::httpStatus() const noexcept {
    switch (m_code) {
    case LanHubRepoError::badRequest: return 400;
    case LanHubRepoError::notFound: return 404;
    case LanHubRepoError::preconditionFailed: return 412;
    case LanHubRepoError::forbiddenLiveVault: return 403;
    }
    return 500;
}

const char *LanHubRepoException::errorCode() const noexcept {
    switch (m_code) {
    case LanHubRepoError::badRequest: return lan_hub::kErrorBadRequest;
    case LanHubRepoError::notFound: return lan_hub::kErrorNotFound;
    case LanHubRepoError::preconditionFailed: return lan_hub::kErrorPreconditionFailed;
    case LanHubRepoError::forbiddenLiveVault: return lan_hub::kErrorForbidden;
    }
    return lan_hub::kErrorServerError;
}

bool looksLikeLiveVault(const QString &folder) {
    try {
        const QDir dir(folder);
        return QFileInfo(dir.filePath(QStringLiteral("index.json.enc"))).isFile() ||
               QFileInfo(dir.filePath(QStringLiteral(".keyguard"))).isDir();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] live vault check failed: ") + errorMessage(e);
        return true;
    }
}

LanHubRepository::LanHubRepository(QString rootDir, qint64 maxUploadBytes)
    : m_rootDir(repoNormalised(rootDir)), m_maxUploadBytes(maxUploadBytes) {}

void LanHubRepository::ensureRoot() const {
    if (!QDir().mkpath(m_rootDir))
        throw IoError(QStringLiteral("cannot create the hub folder ") + m_rootDir);
}

QString LanHubRepository::vaultDir(const std::optional<QString> &id) const {
    if (!lan_hub::isValidLanHubVaultId(id))
        throw LanHubRepoException(LanHubRepoError::badRequest, QStringLiteral("vaultId"));
    const QString dir = m_rootDir + QLatin1Char('/') + *id;
    if (looksLikeLiveVault(dir))
        throw LanHubRepoException(LanHubRepoError::forbiddenLiveVault, *id);
    return dir;
}

QString LanHubRepository::fileIn(const std::optional<QString> &id, const std::optional<QString> &relPath) const {
    if (!lan_hub::isSafeLanHubRelPath(relPath))
        throw LanHubRepoException(LanHubRepoError::badRequest, QStringLiteral("path"));
    const QString vault = repoNormalised(vaultDir(id));
    const QString file = repoNormalised(vault + QLatin1Char('/') + *relPath);
    if (file == vault || !repoStaysInside(file, vault))
        throw LanHubRepoException(LanHubRepoError::badRequest, QStringLiteral("escape"));
    return file;
}

QString LanHubRepository::indexFile(const std::optional<QString> &id) const {
    return fileIn(id, QString::fromLatin1(lan_hub::kIndexFileName));
}

std::optional<LanHubRepository::IndexStat> LanHubRepository::indexStat(const std::optional<QString> &id) const {
    const QString file = indexFile(id);
    std::error_code ec;
    const std::filesystem::path p(file.toStdString());
    if (!std::filesystem::is_regular_file(p, ec))
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(p, ec);
    if (ec)
        return std::nullopt;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec)
        return std::nullopt;
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(modified.time_since_epoch()).count();
    return IndexStat{us, qint64(size)};
}

std::optional<LanHubRepository::IndexText> LanHubRepository::readIndex(const std::optional<QString> &id) const {
    const QString file = indexFile(id);
    QFile f(file);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read the index of ") + *id + QStringLiteral(": ") + f.errorString());
    bool ok = false;
    QString text = repoDecodeUtf8(f.readAll(), &ok);
    if (!ok)
        qWarning().noquote() << QStringLiteral("[LanHub] index of ") + *id + QStringLiteral(" is not valid UTF-8");
    IndexText out{text, lan_hub::lanHubIndexTag(text)};
    return out;
}

QString LanHubRepository::writeIndex(const std::optional<QString> &id, const QString &text,
                                     const std::optional<QString> &expectedTag) const {
    const QString file = indexFile(id);
    if (expectedTag && QFileInfo(file).isFile()) {
        const std::optional<IndexText> current = readIndex(id);
        const QString actual = current ? current->tag : QString();
        if (current && actual != *expectedTag)
            throw LanHubRepoException(LanHubRepoError::preconditionFailed,
                                      QStringLiteral("expected=") + *expectedTag + QStringLiteral(", actual=") + actual);
    }
    atomicWriteBytes(file, text.toUtf8());
    return lan_hub::lanHubIndexTag(text);
}

void LanHubRepository::atomicWriteBytes(const QString &file, const QByteArray &bytes) {
    const QString tmp = file + QLatin1String(lan_hub::kTmpSuffix);
    if (!repoMakeParent(tmp))
        throw IoError(QStringLiteral("cannot create the folder of ") + file);
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("cannot write ") + tmp + QStringLiteral(": ") + out.errorString());
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        throw IoError(QStringLiteral("cannot write ") + tmp + QStringLiteral(": ") + why);
    }
    out.close();
    std::error_code ec;
    std::filesystem::rename(tmp.toStdString(), file.toStdString(), ec);
    if (ec)
        throw IoError(QStringLiteral("cannot rename ") + tmp + QStringLiteral(": ") + QString::fromStdString(ec.message()));
}

qint64 LanHubRepository::writeFileStream(const std::optional<QString> &id, const std::optional<QString> &relPath,
                                         const std::function<QByteArray()> &chunks) const {
    const QString target = fileIn(id, relPath);
    const QString part = target + QLatin1String(lan_hub::kPartSuffix);
    if (!repoMakeParent(part))
        throw IoError(QStringLiteral("cannot create the folder of ") + *relPath);
    QFile out(part);
    qint64 total = 0;
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw IoError(QStringLiteral("cannot write ") + *relPath + QStringLiteral(": ") + out.errorString());
        for (QByteArray chunk = chunks(); !chunk.isEmpty(); chunk = chunks()) {
            total += chunk.size();
            if (total > m_maxUploadBytes)
                throw LanHubRepoException(LanHubRepoError::badRequest, QString::fromLatin1(lan_hub::kDetailTooLarge));
            if (out.write(chunk) != chunk.size())
                throw IoError(QStringLiteral("cannot write ") + *relPath + QStringLiteral(": ") + out.errorString());
        }
        if (!out.flush())
            throw IoError(QStringLiteral("cannot write ") + *relPath + QStringLiteral(": ") + out.errorString());
        out.close();
    } catch (...) {
        out.close();
        QFile::remove(part);
        throw;
    }
    std::error_code ec;
    std::filesystem::rename(part.toStdString(), target.toStdString(), ec);
    if (ec) {
        QFile::remove(part);
        throw IoError(QStringLiteral("cannot replace ") + *relPath + QStringLiteral(": ") +
                      QString::fromStdString(ec.message()));
    }
    return total;
}

std::unique_ptr<QFile> LanHubRepository::openFileRead(const std::optional<QString> &id,
                                                      const std::optional<QString> &relPath) const {
    const QString file = fileIn(id, relPath);
    if (!QFileInfo(file).isFile())
        throw LanHubRepoException(LanHubRepoError::notFound, *relPath);
    auto f = std::make_unique<QFile>(file);
    if (!f->open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read ") + *relPath + QStringLiteral(": ") + f->errorString());
    return f;
}

qint64 LanHubRepository::fileLength(const std::optional<QString> &id, const std::optional<QString> &relPath) const {
    const QFileInfo info(fileIn(id, relPath));
    if (!info.isFile())
        throw LanHubRepoException(LanHubRepoError::notFound, *relPath);
    return info.size();
}

bool LanHubRepository::fileExists(const std::optional<QString> &id, const std::optional<QString> &relPath) const {
    return QFileInfo(fileIn(id, relPath)).isFile();
}

void LanHubRepository::deleteFile(const std::optional<QString> &id, const std::optional<QString> &relPath) const {
    const QString file = fileIn(id, relPath);
    if (QFileInfo(file).isFile() && !QFile::remove(file))
        qWarning().noquote() << QStringLiteral("[LanHub] delete failed: ") + *relPath;
}

QStringList LanHubRepository::listVaultIds() {
    QStringList ids;
    QStringList blocked;
    const QFileInfoList entries =
        QDir(m_rootDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')) || name.endsWith(QStringLiteral(".tmp")) ||
            !lan_hub::isValidLanHubVaultId(name))
            continue;
        (looksLikeLiveVault(entry.filePath()) ? blocked : ids).append(name);
    }
    std::sort(ids.begin(), ids.end());
    std::sort(blocked.begin(), blocked.end());
    m_blockedLiveVaultIds = blocked;
    return ids;
}

QStringList LanHubRepository::listEntries(const std::optional<QString> &id,
                                          const std::optional<QString> &listPath) const {
    if (!lan_hub::isSafeLanHubListPath(listPath))
        throw LanHubRepoException(LanHubRepoError::badRequest, QStringLiteral("path"));
    const QString vault = repoNormalised(vaultDir(id));
    const bool root = !listPath || listPath->isEmpty();
    const QString folder = root ? vault : repoNormalised(vault + QLatin1Char('/') + *listPath);
    if (!repoStaysInside(folder, vault))
        throw LanHubRepoException(LanHubRepoError::badRequest, QStringLiteral("escape"));
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir())
            names.append(name + QLatin1Char('/'));
        else if (entry.isFile() && !name.endsWith(QLatin1String(lan_hub::kPartSuffix)) &&
                 !name.endsWith(QLatin1String(lan_hub::kTmpSuffix)))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zd
