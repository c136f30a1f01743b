// Bytes read as a vault bundle and imported into an empty vaults root. Whatever the bytes, the
// import either brings in vault folders that lie inside the root and hold no links, or it
// refuses and the root holds nothing; the temporary folder is always gone afterwards.
#include "services/vault_bundle/vault_bundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QTemporaryDir folder;
    check(folder.isValid());
    const QString base = QFileInfo(folder.path()).canonicalFilePath();
    const QString tmp = base + QStringLiteral("/tmp");
    check(QDir().mkpath(tmp));
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toUtf8());
    const QString bundle = base + QStringLiteral("/bundle.zip");
    {
        QFile out(bundle);
        check(out.open(QIODevice::WriteOnly));
        check(out.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    const QString root = base + QStringLiteral("/vaults");
    zd::VaultBundleLimits limits;
    limits.maxManifestBytes = 64 * 1024;
    limits.maxVaultArchiveBytes = 8 << 20;
    limits.archive.maxEntries = 500;
    limits.archive.maxTotalBytes = 8 << 20;
    bool imported = false;
    try {
        const std::vector<zd::ImportedVault> vaults = zd::importVaultBundle(bundle, root, limits);
        imported = true;
        check(!vaults.empty());
        check(qsizetype(vaults.size()) == entriesOf(root).size());
        for (const zd::ImportedVault &vault : vaults)
            check(QFileInfo(vault.path).path() == root && QFileInfo(vault.path).isDir());
    } catch (const zd::ZdError &) {
        // Refused or failed: nothing may stay under the root.
    }
    if (!imported)
        check(!QFileInfo::exists(root) || entriesOf(root).isEmpty());
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        check(!info.isSymLink());
        check(info.absoluteFilePath().startsWith(root + u'/'));
    }
    check(entriesOf(tmp).isEmpty());
    qputenv("TMPDIR", previousTmp);
    return 0;
}
