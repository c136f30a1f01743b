/*
 * Installs the example vault from the application's assets and later recognises and unlocks it.
 * Metadata and bundle both come through readAsset; the parsed metadata is cached for the process,
 * and its presence is what counts as the example being available. install checks the target
 * folder, then every archive name, then writes the files and lastly the marker, which carries the
 * metadata as JSON. That marker drives the rest: silentUnlockPassword offers the password only for
 * a marked folder, and unmark ends that treatment.
 */
#include "services/demo_vault/demo_vault_installer.h"

#include "core/channel/distribution_channel.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/zip/zip_reader.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

namespace {

using Json = nlohmann::ordered_json;

// No member of the example bundle comes near this; a larger one means a damaged asset.
constexpr qint64 kMaxMemberBytes = 256LL * 1024 * 1024;

// loaded tells "not tried yet" from "tried and found nothing", which an empty meta alone could
// not. The reader, when set, stands in for the compiled-in resources.
struct MetaCache {
    bool loaded = false;
    std::optional<DemoVaultMeta> meta;
    DemoVaultInstaller::AssetReader reader;
};

MetaCache &cache() {
    static MetaCache c;
    return c;
}

// The parts of a member name under the vault folder; nothing for a name that could leave
// it (absolute, "..", ".", empty parts, backslashes or drive letters).
std::optional<QStringList> safeParts(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return std::nullopt;
    // split keeps empty parts, so "a//b" gives "a", "", "b" and is refused, as is a trailing
    // slash.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    return parts;
}

// Hidden and system entries count as content, so a folder holding just a dotfile is not empty. A
// path that does not exist would also read as empty; install tests for existence first.
bool dirIsEmpty(const QString &path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// QSaveFile writes to a temporary file and renames it on commit, so a failure part way leaves no
// half-written file under the final name.
void writeFileFlushed(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw IoError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

// Only the language is required. A version or count that is missing or of the wrong type keeps its
// default, while unparsable text, a non-object or a count that is not finite discards the whole
// record.
std::optional<DemoVaultMeta> DemoVaultMeta::tryParse(const QString &text) {
    try {
        const Json json = Json::parse(text.toStdString());
        if (!json.is_object())
            return std::nullopt;
        const auto lang = json.find("lang");
        if (lang == json.end() || !lang->is_string() || lang->get<std::string>().empty())
            return std::nullopt;
        DemoVaultMeta meta;
        meta.lang = QString::fromStdString(lang->get<std::string>());
        if (const auto v = json.find("bundle_version"); v != json.end() && v->is_string())
            meta.bundleVersion = QString::fromStdString(v->get<std::string>());
        if (const auto n = json.find("note_count"); n != json.end() && n->is_number()) {
            const double count = n->get<double>();
            if (!std::isfinite(count))
                return std::nullopt;
            // Integers are read directly, since a double would lose precision above 2^53; a
            // fractional count such as 12.9 becomes 12.
            meta.noteCount = n->is_number_integer() ? n->get<qint64>() : static_cast<qint64>(std::trunc(count));
        }
        return meta;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoVault] metadata unreadable: ") + errorMessage(e);
        return std::nullopt;
    }
}

// The ordered JSON type keeps the keys in the order they are set here. tryParse can read the
// result back.
QString DemoVaultMeta::toMarkerJson() const {
    Json json = Json::object();
    json["lang"] = lang.toStdString();
    json["bundle_version"] = bundleVersion.toStdString();
    json["note_count"] = noteCount;
    return QString::fromStdString(json.dump());
}

QString kDemoVaultPassword() { return QStringLiteral("maple-river"); }

QString kDemoVaultLang() { return kChannel() == DistributionChannel::sc ? QStringLiteral("zh") : QStringLiteral("en"); }

// Any language other than "zh" gets the English bundle's key.
QString demoVaultRecoveryKeyFor(const QString &lang) {
    // Each key was made with the bundle it opens (scripts/make-demo-vault.sh).
    if (lang == QLatin1String("zh"))
        return QStringLiteral("BRM2w-QfgGX-8iBfD-XAo2p-tGBCK-QV63W-FAmd5-3M2FT-HZXA9-hxuM");
    return QStringLiteral("wPJUp-iazNL-Q4YzY-28q1D-GEp1a-ZzQFk-E6nky-oy1cA-ahJ5y-o9JE");
}

QString kDemoVaultRecoveryKey() { return demoVaultRecoveryKeyFor(kDemoVaultLang()); }

// Dropping the cached metadata matters as much as setting the reader: otherwise metaNow would go
// on answering from the previous assets. An empty reader restores the compiled-in resources.
void DemoVaultInstaller::setAssetReaderForTesting(AssetReader reader) {
    MetaCache &c = cache();
    c.reader = std::move(reader);
    c.loaded = false;
    c.meta.reset();
}

std::optional<QByteArray> DemoVaultInstaller::readAsset(const QString &name) {
    // A set reader replaces the resources entirely; when it returns nothing there is no fall back
    // to the compiled-in asset.
    if (cache().reader)
        return cache().reader(name);
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<DemoVaultMeta> DemoVaultInstaller::metaNow() {
    MetaCache &c = cache();
    if (!c.loaded) {
        // Set before the read, so a missing or unusable asset is not tried again until the reader
        // is changed.
        c.loaded = true;
        if (const std::optional<QByteArray> text = readAsset(metaAsset()))
            c.meta = DemoVaultMeta::tryParse(QString::fromUtf8(*text));
    }
    return c.meta;
}

QCoro::Task<std::optional<DemoVaultMeta>> DemoVaultInstaller::loadMeta() {
    // A copy: the task's result is moved out of whatever is returned.
    std::optional<DemoVaultMeta> meta = metaNow();
    co_return meta;
}

QCoro::Task<bool> DemoVaultInstaller::isAvailable() {
    const std::optional<DemoVaultMeta> meta = co_await loadMeta();
    co_return meta.has_value();
}

// A folder without a marker is already in the wanted state and counts as success.
bool DemoVaultInstaller::unmark(const QString &folder) {
    const QString marker = QDir(folder).filePath(markerName());
    if (!QFileInfo::exists(marker))
        return true;
    if (QFile::remove(marker)) {
        qInfo().noquote() << QStringLiteral("[DemoVault] the example vault has its own password now: ") + folder;
        return true;
    }
    qWarning().noquote() << QStringLiteral("[DemoVault] cannot remove the example marker: ") + marker;
    return false;
}

QCoro::Task<std::optional<QString>> DemoVaultInstaller::install(QString folderName, bool replace, QString parentFolder) {
    const std::optional<DemoVaultMeta> meta = co_await loadMeta();
    if (!meta)
        co_return std::nullopt;
    const QString target = QDir(parentFolder).filePath(folderName);
    const QFileInfo info(target);
    if (info.exists()) {
        if (!info.isDir())
            throw IoError(QStringLiteral("%1 exists and is not a folder").arg(target));
        // mk.json is what identifies a vault here, as in looksLikeVault. The reused vault is
        // returned as it stands and gets no marker, so a private vault at this path does not turn
        // into an example.
        if (!replace && QFileInfo::exists(QDir(target).filePath(QStringLiteral("mk.json"))))
            co_return target;
        if (replace) {
            if (!QDir(target).removeRecursively())
                throw IoError(QStringLiteral("cannot remove %1").arg(target));
        } else if (!dirIsEmpty(target)) {
            // Not a vault and not empty: someone else's folder, which is never cleared.
            throw IoError(QStringLiteral("%1 exists and is not an empty folder").arg(target));
        }
    }
    const std::optional<QByteArray> bundle = readAsset(bundleAsset());
    if (!bundle)
        co_return std::nullopt;
    if (!QDir().mkpath(target))
        throw IoError(QStringLiteral("cannot create %1").arg(target));

    // The reader works on this buffer through a pointer, so the buffer must stay alive until the
    // archive is closed.
    QBuffer device;
    device.setData(*bundle);
    device.open(QIODevice::ReadOnly);
    ZipReader zip(&device);
    // Every name is checked before the first byte is written.
    QList<std::pair<int, QStringList>> files;
    for (int i = 0; i < int(zip.members().size()); ++i) {
        const ZipMember &member = zip.members()[size_t(i)];
        // Folder entries are skipped; the folders needed are created from the file paths below, so
        // an empty folder in the archive is not reproduced.
        if (!member.isFile)
            continue;
        const std::optional<QStringList> parts = safeParts(member.name);
        if (!parts)
            throw IoError(QStringLiteral("the example vault archive holds an unsafe entry: ") + member.name);
        // The archive index is kept beside the parts because skipped folder entries make positions
        // in this list differ from those in the archive.
        files.append({i, *parts});
    }
    const QDir root(target);
    for (const auto &[index, parts] : files) {
        const QString path = root.filePath(parts.join(QLatin1Char('/')));
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw IoError(QStringLiteral("cannot create the folder of %1").arg(path));
        const ZipMemberRead read = zip.read(index, kMaxMemberBytes);
        // A member cut off at the size limit is refused before its file is written.
        if (read.truncated)
            throw IoError(QStringLiteral("the example vault archive entry is too large: ") + parts.join(QLatin1Char('/')));
        writeFileFlushed(path, read.bytes);
    }
    zip.close();
    writeFileFlushed(root.filePath(markerName()), meta->toMarkerJson().toUtf8());
    co_return target;
}

QCoro::Task<bool> DemoVaultInstaller::isInstalledDemo(QString folder) {
    co_return QFileInfo(QDir(folder).filePath(markerName())).isFile();
}

QCoro::Task<bool> DemoVaultInstaller::looksLikeVault(QString folder) {
    co_return QFileInfo(QDir(folder).filePath(QStringLiteral("mk.json"))).isFile();
}

// The marker alone is not enough: the password may have been changed while the marker stayed, so
// it is tried against the vault before it is returned.
QCoro::Task<std::optional<QString>> DemoVaultInstaller::silentUnlockPassword(QString folder) {
    const bool marked = co_await isInstalledDemo(folder);
    if (!marked)
        co_return std::nullopt;
    const QString password = kDemoVaultPassword();
    // Never raises: a failed check means the user is asked.
    bool opens = false;
    try {
        QCoro::Task<bool> checking = EncryptedRepo::verifyPasswordForVault(folder, password);
        opens = co_await std::move(checking);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoVault] password check failed: ") + errorMessage(e);
    }
    if (!opens)
        co_return std::nullopt;
    co_return password;
}

} // namespace zd
