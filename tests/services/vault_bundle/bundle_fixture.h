#pragma once
// Small vault bundles for the tests of the import screens: each vault a vault archive of a
// few files under its top folder, listed in the manifest with its digest.
#include "services/backup/zip_fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <vector>

namespace zd::test {

struct BundleVaultSpec {
    QString top;      // the vault archive's top folder
    quint32 seed = 1; // tells the vaults' bytes apart
};

inline std::vector<FixtureEntry> bundleVaultFiles(const QString &top, quint32 seed) {
    return {
        {top + QStringLiteral("/mk.json"), QByteArray("{\"seed\":") + QByteArray::number(seed) + "}"},
        {top + QStringLiteral("/index.json.enc"), pseudoRandom(1500, seed)},
    };
}

// Every file under `folder` (hidden ones included) as an archive entry under `top`.
inline std::vector<FixtureEntry> folderAsVaultFiles(const QString &folder, const QString &top) {
    std::vector<FixtureEntry> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read a vault file for the fixture");
        out.push_back({top + u'/' + QDir(folder).relativeFilePath(path), f.readAll()});
    }
    return out;
}

// A bundle of vault archives made of the given files, listed in order with their digests.
inline void writeVaultBundleOf(const QString &path, const std::vector<std::vector<FixtureEntry>> &vaults,
                               const std::function<void(nlohmann::ordered_json &)> &edit = {}) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    std::vector<FixtureEntry> entries;
    for (size_t i = 0; i < vaults.size(); ++i) {
        const QString part = path + QStringLiteral(".part%1").arg(i);
        writeFixtureZip(part, vaults[i]);
        QFile f(part);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read a fixture vault archive");
        const QByteArray bytes = f.readAll();
        f.close();
        QFile::remove(part);
        const QString entry = QStringLiteral("vaults/%1.nbk").arg(int(i), 3, 10, QChar(u'0'));
        items.push_back({{"entry", entry.toStdString()},
                         {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()}});
        entries.push_back({entry, bytes, 0100600, false});
    }
    nlohmann::ordered_json manifest{{"format", "daveruz.vault_bundle"}, {"version", 1}, {"vaults", items}};
    if (edit)
        edit(manifest);
    entries.insert(entries.begin(), FixtureEntry{QStringLiteral("manifest.json"), QByteArray::fromStdString(manifest.dump())});
    writeFixtureZip(path, entries);
}

// Writes the bundle; `edit` may change the manifest before it is stored.
inline void writeVaultBundle(const QString &path, const std::vector<BundleVaultSpec> &vaults,
                             const std::function<void(nlohmann::ordered_json &)> &edit = {}) {
    std::vector<std::vector<FixtureEntry>> files;
    for (const BundleVaultSpec &v : vaults)
        files.push_back(bundleVaultFiles(v.top, v.seed));
    writeVaultBundleOf(path, files, edit);
}

} // namespace zd::test
