// Vault bundles made in the test, good and hostile, read and imported into temporary vaults
// roots: what arrives, under which names, and that a refused or failing bundle leaves the
// vaults root (and the temporary folder) as it found it.
#include "services/vault_bundle/vault_bundle.h"

#include "services/backup/zip_fixture.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>

namespace zd {
namespace {

using test::FixtureEntry;
using test::pseudoRandom;
using test::snapshot;
using test::writeFixtureZip;
using Json = nlohmann::ordered_json;

// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch in the
// caller's comparison and not as an error here.
QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Makes the parent folders first, which is how some tests bring the vaults root into being. A
// failed ASSERT leaves this helper but not the calling test, which goes on with the failure
// recorded.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Gives 64 lowercase hex digits, the form the manifests here carry unless a test sets its own.
QString hexSha(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The files of a small vault under `top`, with bytes that tell the vaults apart.
std::vector<FixtureEntry> vaultFiles(const QString &top, quint32 seed) {
    // The same seed gives the same bytes again. The note uses seed + 100, so seed 2 fills it from
    // pseudoRandom(2000, 102), and the damaged-vault test relies on that to find the note inside
    // an archive.
    return {
        {top + QStringLiteral("/mk.json"), QByteArray("{\"seed\":") + QByteArray::number(seed) + "}"},
        {top + QStringLiteral("/index.json.enc"), pseudoRandom(3000, seed)},
        {top + QStringLiteral("/notes/a1.json.enc"), pseudoRandom(2000, seed + 100)},
    };
}

// Describes one archive of a bundle and the ways its manifest item may lie about it. With the
// defaults the item is right: it is listed and its digest matches the bytes, even when those come
// from rawNbk. An unlisted vault is still stored in the bundle, and a null label leaves the key
// out of the manifest.
struct BundleVault {
    QString entry;                     // "vaults/000.nbk"
    std::vector<FixtureEntry> files;   // of the vault archive
    std::optional<QByteArray> rawNbk;  // instead of an archive of `files`
    bool listed = true;
    std::optional<QString> sha;        // instead of the right digest
    Json label;
};

// Holds a bundle file, a vaults root and a temporary folder of its own, side by side in one
// throwaway directory. A test describes vaults, writeBundle turns them into a bundle at m_bundle,
// and the import reads that and fills m_root. The root and temporary listings then show what was
// left behind.
class VaultBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previousTmp = qgetenv("TMPDIR");
        // On Unix, Qt takes its temporary path from TMPDIR. Pointing it at an empty folder of the
        // test's own makes a leftover visible in tmpEntries. The variable belongs to the whole
        // process, hence the restore in TearDown.
        m_tmp = m_dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(m_tmp));
        qputenv("TMPDIR", m_tmp.toUtf8());
        // The path is named but not created, so a test can tell whether the import made the root.
        // The space in the name exercises paths that are not a single word.
        m_root = m_dir.filePath(QStringLiteral("vaults root"));
        m_bundle = m_dir.filePath(QStringLiteral("bundle.zip"));
    }
    void TearDown() override { qputenv("TMPDIR", m_previousTmp); }

    QByteArray nbkOf(const std::vector<FixtureEntry> &files) {
        // Counting up gives each archive its own file name. The parts lie beside the root and the
        // temporary folder, so they do not show in either listing.
        const QString path = m_dir.filePath(QStringLiteral("part-%1.nbk").arg(m_parts++));
        writeFixtureZip(path, files);
        return readAll(path);
    }
    QByteArray nbkBytes(const BundleVault &v) { return v.rawNbk ? *v.rawNbk : nbkOf(v.files); }

    // Fills `bytes` with one archive per vault, at the same index as in `vaults`, and returns the
    // manifest for the listed ones. writeBundle pairs the two by index.
    Json manifestFor(const std::vector<BundleVault> &vaults, std::vector<QByteArray> &bytes) {
        Json items = Json::array();
        bytes.clear();
        for (const BundleVault &v : vaults) {
            bytes.push_back(nbkBytes(v));
            // Skipped after the bytes were added: leaving earlier would shift the later archives
            // onto the wrong entry names.
            if (!v.listed)
                continue;
            // A list of pairs that each start with a string becomes a JSON object, so this makes
            // {"entry": ..., "sha256": ...}. The digest is that of the bytes just added unless the
            // vault brings its own.
            Json item{{"entry", v.entry.toStdString()}, {"sha256", v.sha.value_or(hexSha(bytes.back())).toStdString()}};
            if (!v.label.is_null())
                item["label"] = v.label;
            items.push_back(item);
        }
        return Json{{"format", "daveruz.vault_bundle"}, {"version", 1}, {"vaults", items}};
    }

    // A bundle of the vaults, its manifest edited by `edit`, with `extra` entries after them.
    void writeBundle(const std::vector<BundleVault> &vaults, const std::function<void(Json &)> &edit = {},
                     std::vector<FixtureEntry> extra = {}) {
        // The digests are worked out before `edit` runs, so an edit changes what the manifest
        // claims while the archives stay as they were.
        std::vector<QByteArray> bytes;
        Json manifest = manifestFor(vaults, bytes);
        if (edit)
            edit(manifest);
        std::vector<FixtureEntry> entries{{QStringLiteral("manifest.json"), QByteArray::fromStdString(manifest.dump())}};
        // Unlisted vaults are stored as well. Mode 0100600 marks a regular file that its owner may
        // read and write.
        for (size_t i = 0; i < vaults.size(); ++i)
            entries.push_back({vaults[i].entry, bytes[i], 0100600, false});
        // Extra entries come last and are not entered in the manifest, so a case can add a stray
        // or clashing entry to a bundle that is otherwise right.
        for (FixtureEntry &e : extra)
            entries.push_back(std::move(e));
        writeFixtureZip(m_bundle, entries);
    }

    static BundleVault vault(int n, const QString &top, quint32 seed) {
        // The number is padded to three digits, so 1 becomes vaults/001.nbk.
        return {QStringLiteral("vaults/%1.nbk").arg(n, 3, 10, QChar(u'0')), vaultFiles(top, seed), {}, true, {}, {}};
    }

    // What the vaults root holds, hidden entries included.
    QStringList rootEntries() const {
        // System is needed to see dangling links, Hidden to see dot folders. Sorting by name makes
        // the list comparable, and a root that does not exist gives an empty list.
        return QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList tmpEntries() const {
        return QDir(m_tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The vault folder holds exactly the archive's files below its top folder.
    void expectVaultHolds(const QString &folder, const std::vector<FixtureEntry> &files, const QString &top) {
        // The expected keys lose the top folder and its slash: for "Work", mid(5) turns
        // "Work/mk.json" into "mk.json". The top folder is dropped because the imported folder may
        // have been given another name.
        std::map<QString, QByteArray> expected;
        for (const FixtureEntry &f : files)
            expected[f.name.mid(top.size() + 1)] = f.bytes;
        const QMap<QString, QByteArray> got = snapshot(folder);
        // Keeps the snapshot's files and drops its other entries, since the expected map names no
        // folders. Comparing whole maps means that an extra file fails as well as a missing or
        // changed one.
        std::map<QString, QByteArray> gotFiles;
        for (auto it = got.begin(); it != got.end(); ++it)
            if (QFileInfo(QDir(folder).filePath(it.key())).isFile())
                gotFiles[it.key()] = it.value();
        EXPECT_EQ(gotFiles, expected) << folder.toStdString();
    }

    // Owns everything the test writes, and is removed with the fixture after TearDown has put
    // TMPDIR back.
    QTemporaryDir m_dir;
    QByteArray m_previousTmp;
    QString m_tmp;
    QString m_root;
    QString m_bundle;
    int m_parts = 0;
};

TEST_F(VaultBundleTest, ImportsEveryVaultInManifestOrderWithItsFiles) {
    const BundleVault work = vault(0, QStringLiteral("Work"), 1);
    BundleVault home = vault(1, QStringLiteral("Home"), 2);
    // The spaces around the label must be trimmed on reading, and the label must not replace the
    // folder name, which comes from the archive's top folder.
    home.label = "  Home vault  ";
    // Listed the other way round: the manifest's order counts, not the archive's.
    writeBundle({work, home}, [](Json &m) { std::swap(m["vaults"][0], m["vaults"][1]); });

    // The check gets a folder outside both the root and the temporary folder, so the archives it
    // leaves there do not disturb the listings at the end.
    const std::vector<ValidatedVault> checked = readAndValidate(m_bundle, m_dir.filePath(QStringLiteral("check")));
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].folderName, QStringLiteral("Home"));
    EXPECT_EQ(checked[0].label, std::optional<QString>(QStringLiteral("Home vault")));
    EXPECT_EQ(checked[1].folderName, QStringLiteral("Work"));
    EXPECT_EQ(checked[1].label, std::nullopt);
    // The unpacked archive is numbered by its place in the manifest: Home is v0.nbk here although
    // its entry is vaults/001.nbk.
    EXPECT_EQ(QFileInfo(checked[0].nbkFile).fileName(), QStringLiteral("v0.nbk"));

    const std::vector<ImportedVault> imported = importVaultBundle(m_bundle, m_root);
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].folderName, QStringLiteral("Home"));
    EXPECT_EQ(imported[0].sourceName, QStringLiteral("Home"));
    EXPECT_EQ(imported[0].path, QDir::cleanPath(QDir(m_root).filePath(QStringLiteral("Home"))));
    EXPECT_EQ(imported[1].folderName, QStringLiteral("Work"));
    expectVaultHolds(imported[0].path, home.files, QStringLiteral("Home"));
    expectVaultHolds(imported[1].path, work.files, QStringLiteral("Work"));
    EXPECT_EQ(rootEntries(), (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}))
        << "a staging folder stayed behind";
    EXPECT_EQ(tmpEntries(), QStringList()) << "the temporary folder stayed behind";
}

TEST_F(VaultBundleTest, TakenNamesGetNumberedFoldersAndTheExistingOneIsUntouched) {
    // The vault already in place has a file of the same name as the incoming ones, so an import
    // that merged into the folder would change it.
    writeFile(QDir(m_root).filePath(QStringLiteral("Work/mk.json")), "mine");
    const auto before = snapshot(QDir(m_root).filePath(QStringLiteral("Work")));
    const BundleVault a = vault(0, QStringLiteral("Work"), 1);
    const BundleVault b = vault(1, QStringLiteral("Work"), 2);
    // Names that differ only in case count as taken by each other within one import.
    const BundleVault c = vault(2, QStringLiteral("Trip"), 3);
    const BundleVault d = vault(3, QStringLiteral("TRIP"), 4);
    writeBundle({a, b, c, d});

    const std::vector<ImportedVault> imported = importVaultBundle(m_bundle, m_root);
    ASSERT_EQ(imported.size(), 4u);
    // Work is taken on disk, so the first import gets "Work (2)" and the second, finding that name
    // given out too, "Work (3)". Trip is free, and TRIP then clashes with it by letters alone and
    // becomes "TRIP (2)".
    EXPECT_EQ(imported[0].folderName, QStringLiteral("Work (2)"));
    EXPECT_EQ(imported[1].folderName, QStringLiteral("Work (3)"));
    EXPECT_EQ(imported[2].folderName, QStringLiteral("Trip"));
    EXPECT_EQ(imported[3].folderName, QStringLiteral("TRIP (2)"));
    // The source name keeps the archive's own top folder, so the caller can still tell where a
    // renamed vault came from.
    EXPECT_EQ(imported[0].sourceName, QStringLiteral("Work"));
    EXPECT_EQ(imported[1].sourceName, QStringLiteral("Work"));
    EXPECT_EQ(imported[3].sourceName, QStringLiteral("TRIP"));
    expectVaultHolds(imported[0].path, a.files, QStringLiteral("Work"));
    expectVaultHolds(imported[1].path, b.files, QStringLiteral("Work"));
    expectVaultHolds(imported[3].path, d.files, QStringLiteral("TRIP"));
    // Compared last, after all four vaults have been placed next to it.
    EXPECT_EQ(snapshot(QDir(m_root).filePath(QStringLiteral("Work"))), before);
}

TEST_F(VaultBundleTest, UniqueNameSkipsDanglingLinksAndNamesChosenBefore) {
    ASSERT_TRUE(QDir().mkpath(m_root));
    // The target does not exist, and a plain existence check follows the link and reports the name
    // as free. The name is taken all the same, so the link itself has to be noticed.
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("nowhere")), QDir(m_root).filePath(QStringLiteral("Notes"))));
    writeFile(QDir(m_root).filePath(QStringLiteral("Notes (2)")), "a file");
    // Each number is blocked in another way: "Notes" by the link, "Notes (2)" by a plain file,
    // "Notes (3)" by this lowercase entry in the set. The first free one is "Notes (4)".
    QSet<QString> chosen{QStringLiteral("notes (3)")};
    EXPECT_EQ(uniqueVaultFolderName(QStringLiteral("Notes"), m_root, chosen), QStringLiteral("Notes (4)"));
    // The function records its answer in the set, in lowercase. That is why FRESH below meets the
    // earlier Fresh even though neither exists on disk.
    EXPECT_TRUE(chosen.contains(QStringLiteral("notes (4)")));
    EXPECT_EQ(uniqueVaultFolderName(QStringLiteral("Fresh"), m_root, chosen), QStringLiteral("Fresh"));
    EXPECT_EQ(uniqueVaultFolderName(QStringLiteral("FRESH"), m_root, chosen), QStringLiteral("FRESH (2)"));
}

TEST_F(VaultBundleTest, CapitalDigestIsAccepted) {
    BundleVault v = vault(0, QStringLiteral("Work"), 1);
    // The archive is built here for its digest and again by writeBundle, so this relies on
    // writeFixtureZip giving the same bytes for the same files.
    v.sha = hexSha(nbkOf(v.files)).toUpper();
    writeBundle({v});
    const std::vector<ImportedVault> imported = importVaultBundle(m_bundle, m_root);
    ASSERT_EQ(imported.size(), 1u);
    expectVaultHolds(imported[0].path, v.files, QStringLiteral("Work"));
}

// ---- refused bundles: the code, the detail, and nothing left behind

class BadBundleTest;

// One refused bundle: `make` writes it to the given path, and the import must then fail with
// `code`. A detail that is not given is not compared, so a case may check the exact text, a part
// of it, or neither. The fixture is declared ahead because `make` takes it by reference.
struct BadBundleCase {
    const char *label;
    std::function<void(BadBundleTest &, const QString &bundle)> make;
    VaultBundleError code;
    std::optional<QString> detail;      // exactly, when given
    const char *detailContains = nullptr;
};

class BadBundleTest : public VaultBundleTest, public ::testing::WithParamInterface<BadBundleCase> {
public:
    // Opens the protected writeBundle to the lambdas of the table, which are not members of the
    // fixture.
    void write(const std::vector<BundleVault> &vaults, const std::function<void(Json &)> &edit = {},
               std::vector<FixtureEntry> extra = {}) {
        writeBundle(vaults, edit, std::move(extra));
    }
};

// Runs one row of the table: the bundle is made, the import must throw the expected code, and
// neither the root nor a temporary folder may remain.
TEST_P(BadBundleTest, RefusedBeforeAnythingIsWritten) {
    const BadBundleCase c = GetParam();
    c.make(*this, m_bundle);
    try {
        importVaultBundle(m_bundle, m_root);
        ADD_FAILURE() << c.label << ": imported";
    } catch (const VaultBundleException &e) {
        // The names are compared rather than the enum values, so a failure prints words instead of
        // numbers.
        EXPECT_EQ(vaultBundleErrorName(e.code()), vaultBundleErrorName(c.code)) << c.label << ": " << e.message().toStdString();
        if (c.detail) {
            // An absent detail is turned into a visible text, so a missing one fails the
            // comparison instead of being read from an empty optional.
            EXPECT_EQ(e.detail().value_or(QStringLiteral("<none>")), *c.detail) << c.label;
        }
        if (c.detailContains) {
            EXPECT_TRUE(e.detail().value_or(QString()).contains(QString::fromUtf8(c.detailContains)))
                << c.label << ": " << e.message().toStdString();
        }
    }
    // Stronger than an empty root: the folder itself must not have been created, so the whole
    // bundle has to be checked before the first write there.
    EXPECT_FALSE(QFileInfo::exists(m_root)) << c.label << ": the vaults root was made";
    EXPECT_EQ(tmpEntries(), QStringList()) << c.label << ": the temporary folder stayed behind";
}

BundleVault v0() { return {QStringLiteral("vaults/000.nbk"), vaultFiles(QStringLiteral("Work"), 1), {}, true, {}, {}}; }
BundleVault v1() { return {QStringLiteral("vaults/001.nbk"), vaultFiles(QStringLiteral("Home"), 2), {}, true, {}, {}}; }
// A bundle item whose entry name and digest are right, so a refusal comes from the files inside
// the archive.
BundleVault innerOf(std::vector<FixtureEntry> files) {
    return {QStringLiteral("vaults/000.nbk"), std::move(files), {}, true, {}, {}};
}
// Takes the list by value, so the caller's files stay as they are and the extended copy is handed
// on.
std::vector<FixtureEntry> plus(std::vector<FixtureEntry> files, FixtureEntry extra) {
    files.push_back(std::move(extra));
    return files;
}
// Gives a maker that replaces one top-level manifest key in a good bundle. The key and value are
// captured by copy because the maker runs long after this function has returned, while the inner
// lambda is used at once and may refer to them.
auto manifestSet(const char *key, Json value) {
    return [key, value](BadBundleTest &t, const QString &) { t.write({v0()}, [&](Json &m) { m[key] = value; }); };
}
// Writes the bytes as the bundle file itself, with no archive around them.
auto rawFile(QByteArray bytes) {
    return [bytes](BadBundleTest &, const QString &path) { writeFile(path, bytes); };
}
// Wraps the bytes in a real archive that holds nothing but manifest.json, so the refusal comes
// from reading the manifest and not from the container.
auto rawManifest(QByteArray manifest) {
    return [manifest](BadBundleTest &, const QString &path) {
        writeFixtureZip(path, {{QStringLiteral("manifest.json"), manifest}});
    };
}

// The rows go from the outside in: the file's first bytes, the names and kinds of the entries, the
// manifest's fields, the digests, and last the contents of a vault archive. Where a row could fail
// for two reasons, the expected code also fixes which check comes first.
INSTANTIATE_TEST_SUITE_P(
    Table, BadBundleTest,
    ::testing::Values(
        BadBundleCase{"empty file", rawFile({}), VaultBundleError::notZip, std::nullopt},
        BadBundleCase{"three bytes", rawFile("PK\x03"), VaultBundleError::notZip, std::nullopt},
        BadBundleCase{"empty-archive signature", rawFile(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')),
                      VaultBundleError::notZip, std::nullopt},
        BadBundleCase{"local header then garbage", rawFile(QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x')),
                      VaultBundleError::notZip, std::nullopt, ""},
        BadBundleCase{"unlisted archive",
                      [](BadBundleTest &t, const QString &) {
                          // The archive is good and well named; being absent from the manifest is
                          // enough to refuse the bundle.
                          BundleVault second = v1();
                          second.listed = false;
                          t.write({v0(), second});
                      },
                      VaultBundleError::badManifest, QStringLiteral("unlisted vaults/001.nbk")},
        BadBundleCase{"two-digit archive name",
                      [](BadBundleTest &t, const QString &) {
                          // One digit instead of three, so the name does not fit the pattern that
                          // isBundleVaultEntryName tests.
                          t.write({v0()}, {}, {{QStringLiteral("vaults/1.nbk"), "x"}});
                      },
                      VaultBundleError::unexpectedEntry, QStringLiteral("vaults/1.nbk")},
        BadBundleCase{"readme",
                      [](BadBundleTest &t, const QString &) { t.write({v0()}, {}, {{QStringLiteral("readme.txt"), "hi"}}); },
                      VaultBundleError::unexpectedEntry, QStringLiteral("readme.txt")},
        BadBundleCase{"other folder",
                      [](BadBundleTest &t, const QString &) {
                          // Mode 0040700 marks a folder. Even an empty folder below vaults/ is
                          // refused.
                          t.write({v0()}, {}, {{QStringLiteral("vaults/x/"), {}, 0040700}});
                      },
                      VaultBundleError::unexpectedEntry, QStringLiteral("vaults/x/")},
        BadBundleCase{"climbing entry",
                      [](BadBundleTest &t, const QString &) {
                          t.write({v0()}, {}, {{QStringLiteral("../evil.nbk"), "x"}});
                      },
                      VaultBundleError::unexpectedEntry, QStringLiteral("../evil.nbk")},
        BadBundleCase{"archive recorded as a link",
                      [](BadBundleTest &t, const QString &) {
                          // Mode 0120777 marks a symbolic link whose content is its target. The
                          // name fits the pattern and is not in the manifest, yet the answer is
                          // unexpectedEntry and not badManifest, so the kind of entry is judged
                          // before the listing.
                          t.write({v0()}, {}, {{QStringLiteral("vaults/001.nbk"), "/etc/passwd", 0120777}});
                      },
                      VaultBundleError::unexpectedEntry, QStringLiteral("vaults/001.nbk")},
        BadBundleCase{"same name twice, once with a backslash",
                      [](BadBundleTest &t, const QString &) {
                          // The backslash is read as a slash, which makes this the same name as
                          // the vault already stored. The detail shows the name in its slash form.
                          t.write({v0()}, {}, {{QStringLiteral("vaults\\000.nbk"), "x"}});
                      },
                      VaultBundleError::unexpectedEntry, QStringLiteral("vaults/000.nbk")},
        BadBundleCase{"no manifest",
                      [](BadBundleTest &, const QString &path) {
                          // The vaults/ folder entry is itself allowed: the complaint is about the
                          // missing manifest and not about an unexpected entry.
                          writeFixtureZip(path, {{QStringLiteral("vaults/"), {}, 0040700}, {QStringLiteral("vaults/000.nbk"), "x"}});
                      },
                      VaultBundleError::missingManifest, std::nullopt},
        BadBundleCase{"manifest not JSON", rawManifest("{\"format\":"), VaultBundleError::badManifest, std::nullopt, "parse"},
        BadBundleCase{"manifest not UTF-8", rawManifest("{\"format\":\"\xff\xfe\"}"), VaultBundleError::badManifest,
                      std::nullopt, "UTF-8"},
        BadBundleCase{"manifest not an object", rawManifest("[1]"), VaultBundleError::badManifest, QStringLiteral("format")},
        BadBundleCase{"other format", manifestSet("format", "daveruz.notes"), VaultBundleError::badManifest,
                      QStringLiteral("format")},
        BadBundleCase{"version 2", manifestSet("version", 2), VaultBundleError::versionTooNew, QStringLiteral("2")},
        BadBundleCase{"version 0", manifestSet("version", 0), VaultBundleError::badManifest, QStringLiteral("version")},
        BadBundleCase{"version -3", manifestSet("version", -3), VaultBundleError::badManifest, QStringLiteral("version")},
        BadBundleCase{"version as text", manifestSet("version", "1"), VaultBundleError::badManifest,
                      QStringLiteral("version")},
        BadBundleCase{"version 1.5", manifestSet("version", 1.5), VaultBundleError::badManifest, QStringLiteral("version")},
        BadBundleCase{"vaults not a list", manifestSet("vaults", Json::object()), VaultBundleError::badManifest,
                      QStringLiteral("vaults")},
        BadBundleCase{"no vaults listed", manifestSet("vaults", Json::array()), VaultBundleError::noVaults, std::nullopt},
        BadBundleCase{"item not an object",
                      [](BadBundleTest &t, const QString &) { t.write({v0()}, [](Json &m) { m["vaults"][0] = "x"; }); },
                      VaultBundleError::badManifest, QStringLiteral("item")},
        BadBundleCase{"entry outside the pattern",
                      [](BadBundleTest &t, const QString &) {
                          // The archive is still stored under its right name; the bad path stands
                          // in the manifest alone and is refused by its form.
                          t.write({v0()}, [](Json &m) { m["vaults"][0]["entry"] = "vaults/../000.nbk"; });
                      },
                      VaultBundleError::badManifest, QStringLiteral("vaults/../000.nbk")},
        BadBundleCase{"digest not text",
                      [](BadBundleTest &t, const QString &) { t.write({v0()}, [](Json &m) { m["vaults"][0]["sha256"] = 7; }); },
                      VaultBundleError::badManifest, QStringLiteral("vaults/000.nbk")},
        BadBundleCase{"entry listed twice",
                      [](BadBundleTest &t, const QString &) {
                          // The second item is an exact copy, with a matching digest, so the
                          // repetition itself is the defect.
                          t.write({v0()}, [](Json &m) { m["vaults"].push_back(m["vaults"][0]); });
                      },
                      VaultBundleError::badManifest, QStringLiteral("vaults/000.nbk")},
        BadBundleCase{"listed archive missing",
                      [](BadBundleTest &t, const QString &) {
                          t.write({v0()}, [](Json &m) {
                              // Sixty-four letters "a" have the form of a SHA-256 in hex, so the
                              // item is well formed and what fails is the search for its archive.
                              m["vaults"].push_back(Json{{"entry", "vaults/001.nbk"}, {"sha256", std::string(64, 'a')}});
                          });
                      },
                      VaultBundleError::badManifest, QStringLiteral("missing vaults/001.nbk")},
        BadBundleCase{"digest of other bytes",
                      [](BadBundleTest &t, const QString &) {
                          BundleVault v = v0();
                          // The good vault is listed first, so the mismatch turns up after one
                          // archive has passed, and still nothing may be written.
                          v.sha = hexSha("something else");
                          t.write({v1(), v});
                      },
                      VaultBundleError::checksumMismatch, QStringLiteral("vaults/000.nbk")},
        BadBundleCase{"vault archive that is no ZIP",
                      [](BadBundleTest &t, const QString &) {
                          BundleVault v = v0();
                          // The manifest gets the digest of these very bytes, so the digest check
                          // passes and the refusal comes from opening the archive.
                          v.rawNbk = QByteArray("not an archive at all");
                          t.write({v});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, ""},
        BadBundleCase{"two top folders",
                      [](BadBundleTest &t, const QString &) {
                          // Work/ is complete by itself; the single file under Other/ makes the
                          // top folder ambiguous.
                          t.write({innerOf(plus(vaultFiles(QStringLiteral("Work"), 1), {QStringLiteral("Other/x"), "x"}))});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, "more than one top folder"},
        BadBundleCase{"parent step in a vault",
                      [](BadBundleTest &t, const QString &) {
                          // The path would end up beside the Work folder once its parent step was
                          // resolved. The detail must show the name as stored.
                          t.write({innerOf(plus(vaultFiles(QStringLiteral("Work"), 1), {QStringLiteral("Work/../x"), "x"}))});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, "Work/../x"},
        BadBundleCase{"absolute path in a vault",
                      [](BadBundleTest &t, const QString &) {
                          t.write({innerOf(plus(vaultFiles(QStringLiteral("Work"), 1), {QStringLiteral("/etc/x"), "x"}))});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, "/etc/x"},
        BadBundleCase{"link in a vault",
                      [](BadBundleTest &t, const QString &) {
                          // As in the outer bundle, the mode makes this a link, here one that
                          // points out of the vault.
                          t.write({innerOf(
                              plus(vaultFiles(QStringLiteral("Work"), 1), {QStringLiteral("Work/out"), "/etc", 0120777}))});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, "Work/out"},
        BadBundleCase{"vault without mk.json",
                      [](BadBundleTest &t, const QString &) {
                          // The mk.json in a subfolder does not count; it has to lie directly
                          // under the top folder.
                          t.write({innerOf({{QStringLiteral("Work/index.json.enc"), "x"},
                                            {QStringLiteral("Work/sub/mk.json"), "{}"}})});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, "mk.json"},
        BadBundleCase{"top folder with a colon",
                      [](BadBundleTest &t, const QString &) {
                          // The top folder supplies the name of the vault folder on disk, so its
                          // characters are checked as well.
                          t.write({innerOf({{QStringLiteral("Wo:rk/mk.json"), "{}"}})});
                      },
                      VaultBundleError::badVaultPackage, std::nullopt, "Wo:rk"}),
    [](const ::testing::TestParamInfo<BadBundleCase> &info) {
        // GoogleTest accepts letters, digits and underscores in these names, so "version 1.5"
        // becomes "version_1_5". The cast matters because isalnum is undefined for negative char
        // values.
        std::string n = info.param.label;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// ---- bounds

TEST_F(VaultBundleTest, BoundsRefuseOversizedPartsAndAFullDiskBeforeWriting) {
    // One good bundle serves all the limits below, so each refusal is due to the limit that was
    // lowered.
    writeBundle({vault(0, QStringLiteral("Work"), 1)});
    // Answers the code of the refusal, or nothing when the import succeeds. Other exceptions pass
    // through and fail the test.
    const auto refusedWith = [&](const VaultBundleLimits &limits) -> std::optional<VaultBundleError> {
        try {
            importVaultBundle(m_bundle, m_root, limits);
        } catch (const VaultBundleException &e) {
            return e.code();
        }
        return std::nullopt;
    };
    VaultBundleLimits smallManifest;
    // The digest in the manifest alone takes 64 characters, so 20 bytes cannot hold it.
    smallManifest.maxManifestBytes = 20;
    EXPECT_EQ(refusedWith(smallManifest), std::optional(VaultBundleError::badManifest));
    VaultBundleLimits smallArchive;
    // The index holds 3000 pseudo-random bytes, which deflate can hardly shrink, so the archive is
    // well over 1000 bytes.
    smallArchive.maxVaultArchiveBytes = 1000;
    EXPECT_EQ(refusedWith(smallArchive), std::optional(VaultBundleError::badVaultPackage));
    VaultBundleLimits fewEntries;
    // The bundle has two entries, the manifest and one archive, and fits. The vault has three
    // files and does not, hence badVaultPackage.
    fewEntries.archive.maxEntries = 2;
    EXPECT_EQ(refusedWith(fewEntries), std::optional(VaultBundleError::badVaultPackage));
    EXPECT_FALSE(QFileInfo::exists(m_root));

    // Free space is no defect of the bundle: a plain error that says so, nothing written.
    VaultBundleLimits fullDisk;
    // Stands in for the measurement of the disk and reports 100 bytes free for whatever path is
    // asked.
    fullDisk.archive.freeBytes = [](const QString &) -> std::optional<qint64> { return 100; };
    try {
        importVaultBundle(m_bundle, m_root, fullDisk);
        ADD_FAILURE() << "imported onto a full disk";
    } catch (const VaultBundleException &e) {
        // A bundle error here would tell the user that the file is bad, when another disk would
        // do.
        ADD_FAILURE() << "a full disk reads as a bad bundle: " << e.message().toStdString();
    } catch (const IoError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("free space"))) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m_root));
    EXPECT_EQ(tmpEntries(), QStringList());
}

// ---- a failure after the checks

TEST_F(VaultBundleTest, FailureInTheSecondOfThreeVaultsRemovesTheFirstAgain) {
    // The root already holds a vault, so undoing the import must remove what it added and keep
    // what was there.
    writeFile(QDir(m_root).filePath(QStringLiteral("Kept/mk.json")), "already here");
    const auto before = snapshot(m_root);
    // A stored (not deflated) file whose bytes are damaged inside the archive: its directory
    // reads well, so the checks pass, and its CRC fails only while it is unpacked.
    std::vector<FixtureEntry> damagedFiles = vaultFiles(QStringLiteral("Damaged"), 2);
    // Stored without compression, the note's bytes appear in the archive as they are and can be
    // searched for.
    for (FixtureEntry &f : damagedFiles)
        f.deflate = false;
    QByteArray damaged = nbkOf(damagedFiles);
    // Seed 2 gives the note the generator seed 102. Thirty-two bytes from offset 500 are long
    // enough to be found at the right place and lie well inside the note's data.
    const QByteArray needle = pseudoRandom(2000, 102).mid(500, 32);
    const qsizetype at = damaged.indexOf(needle);
    // Must stop the test: with -1, the next step would change byte 4 of the archive, which is part
    // of its first header and not file data.
    ASSERT_GE(at, 0);
    // Flips one bit. The length and the directory stay right, and a CRC-32 detects every
    // single-bit change.
    damaged[at + 5] = char(damaged[at + 5] ^ 0x20);
    BundleVault second = vault(1, QStringLiteral("Damaged"), 2);
    // The digest in the manifest is taken from the damaged bytes, so the digest check passes too
    // and the fault is left for the unpacking.
    second.rawNbk = damaged;
    writeBundle({vault(0, QStringLiteral("First"), 1), second, vault(2, QStringLiteral("Third"), 3)});

    // Proves that the failure below comes after the checks; otherwise the test would pass without
    // a first vault having to be removed.
    ASSERT_EQ(readAndValidate(m_bundle, m_dir.filePath(QStringLiteral("check"))).size(), 3u)
        << "the damage should pass the checks";
    try {
        importVaultBundle(m_bundle, m_root);
        ADD_FAILURE() << "a damaged vault was imported";
    } catch (const VaultBundleException &e) {
        EXPECT_EQ(e.code(), VaultBundleError::badVaultPackage) << e.message().toStdString();
    }
    // Equal snapshots cover three things at once: First is gone again, no staging folder remains,
    // and Kept has its old content.
    EXPECT_EQ(snapshot(m_root), before) << "the first vault or a staging folder stayed: "
                                        << rootEntries().join(u',').toStdString();
    EXPECT_EQ(tmpEntries(), QStringList());
}

// ---- small pieces

TEST(VaultBundlePieces, ExceptionTextNamesTheCodeAndTheDetail) {
    // Without a detail the colon is left out as well.
    EXPECT_EQ(VaultBundleException(VaultBundleError::noVaults).message(), QStringLiteral("VaultBundleException(noVaults)"));
    EXPECT_EQ(VaultBundleException(VaultBundleError::badManifest, QStringLiteral("version")).message(),
              QStringLiteral("VaultBundleException(badManifest: version)"));
    EXPECT_EQ(vaultBundleErrorName(VaultBundleError::checksumMismatch), QStringLiteral("checksumMismatch"));
}

TEST(VaultBundlePieces, LooksZipAndDigestReadTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    // A missing file is simply no ZIP, whereas sha256OfFile below throws for one.
    EXPECT_FALSE(looksZip(path)) << "a missing file";
    writeFile(path, "abc");
    EXPECT_FALSE(looksZip(path));
    // The well-known SHA-256 test value for "abc", so the function is checked against the standard
    // and not against Qt's own hash.
    EXPECT_EQ(sha256OfFile(path), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The four bytes that open a local file header. They are enough here, so looksZip judges the
    // start of the file and not whether the archive can be read.
    writeFile(path, QByteArray("PK\x03\x04", 4));
    EXPECT_TRUE(looksZip(path));
    EXPECT_THROW(sha256OfFile(dir.filePath(QStringLiteral("missing"))), IoError);
    for (const char *name : {"vaults/000.nbk", "vaults/999.nbk"})
        EXPECT_TRUE(isBundleVaultEntryName(QString::fromLatin1(name))) << name;
    // Each name misses the pattern in one way: too few digits, too many, another suffix, a folder
    // in front, a slash behind.
    for (const char *name : {"vaults/00.nbk", "vaults/0000.nbk", "vaults/000.zip", "x/vaults/000.nbk", "vaults/000.nbk/"})
        EXPECT_FALSE(isBundleVaultEntryName(QString::fromLatin1(name))) << name;
    // These are digits by Unicode's rules, so a check that accepts any Unicode digit would let
    // them through.
    EXPECT_FALSE(isBundleVaultEntryName(QStringLiteral("vaults/\u0661\u0662\u0663.nbk"))) << "Arabic-Indic digits";
}

TEST_F(VaultBundleTest, BackgroundImportAnswersTheVaultsAndRaisesTheBundlesError) {
    writeBundle({vault(0, QStringLiteral("Work"), 1)});
    QCoro::Task<std::vector<ImportedVault>> task = importVaultBundleInBackground(m_bundle, m_root);
    // A QCoro task can be moved but not copied. Waiting here also ends the first import before the
    // bundle file is overwritten below.
    const std::vector<ImportedVault> imported = test::wait(std::move(task));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].folderName, QStringLiteral("Work"));

    writeBundle({vault(0, QStringLiteral("Work"), 1)}, [](Json &m) { m["version"] = 3; });
    QCoro::Task<std::vector<ImportedVault>> failing = importVaultBundleInBackground(m_bundle, m_root);
    try {
        // The error is raised where the task is waited for, and it must arrive with its type and
        // code intact.
        test::wait(std::move(failing));
        ADD_FAILURE() << "a too new bundle was imported";
    } catch (const VaultBundleException &e) {
        EXPECT_EQ(e.code(), VaultBundleError::versionTooNew);
    }
}

} // namespace
} // namespace zd
