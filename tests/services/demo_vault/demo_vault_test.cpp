// The example vault: its metadata, installing the bundle (reuse, replace, refusing archives
// whose entries would leave the folder), the silent unlock with the built-in password, the
// recovery keys of both bundles, and the repair that gives a flat tag list its hierarchy.
#include "core/tags/tag_service.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/demo_vault/demo_vault_tag_repair.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "support/qcoro_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using test::wait;

namespace {

// Gives an empty array both for a file that is empty and for one that cannot be opened, so callers
// that must tell the two apart check for existence as well.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper but not
// the calling test, which then runs on without the file. The file is flushed and closed when f
// goes out of scope.
void putFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Computes the bitwise, table-free CRC-32 that ZIP uses: the register starts as all ones and is
// inverted at the end. For empty data the loop does not run, and ~0xFFFFFFFF gives 0.
quint32 crc32Of(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // The cast matters where char is signed: a byte of 0x80 or above would otherwise be
        // sign-extended and flip the upper 24 bits of the register too.
        crc ^= quint8(c);
        // One round per bit, lowest first. 0u - (crc & 1u) is all ones when the bit shifted out is
        // 1 and zero otherwise, so the polynomial is mixed in only for a 1 bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A ZIP archive of stored (uncompressed) members, enough for the installer's reader.
QByteArray storedZip(const QList<std::pair<QString, QByteArray>> &members) {
    // Both buffers grow side by side: out takes each local header with its data, central the
    // matching directory entry. The directory can be appended only after the last member, because
    // it has to follow all the data.
    QByteArray out, central;
    // ZIP numbers are little-endian, so the low byte goes first: 0x031E is stored as 1E 03. le32
    // builds on this by writing the low half before the high half.
    const auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray &b, quint32 v) {
        le16(b, quint16(v & 0xFFFF));
        le16(b, quint16(v >> 16));
    };
    for (const auto &[name, data] : members) {
        const QByteArray n = name.toUtf8();
        // Must be taken before the local header is appended, since the directory entry points at
        // the start of that header. With mk.json holding "{}" as first member, its offset is 0 and
        // the next one is 30 + 7 + 2 = 39.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(data);
        // The local header has 30 fixed bytes before the name. The method field is 0 for stored
        // data, which is why the compressed and the uncompressed size are the same number.
        le32(out, 0x04034b50); le16(out, 20); le16(out, 0); le16(out, 0); le16(out, 0); le16(out, 0x21);
        le32(out, crc); le32(out, quint32(data.size())); le32(out, quint32(data.size()));
        le16(out, quint16(n.size())); le16(out, 0);
        out += n;
        out += data;
        // The directory entry repeats the checksum, sizes and name length of the local header and
        // ends with the offset. The two copies have to agree, so a field changed in one place must
        // be changed in the other.
        le32(central, 0x02014b50); le16(central, 0x031E); le16(central, 20); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0x21); le32(central, crc); le32(central, quint32(data.size()));
        le32(central, quint32(data.size())); le16(central, quint16(n.size())); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0); le32(central, 0x81A40000u); le32(central, offset);
        central += n;
    }
    // Read before the directory is appended, as the end record has to say where the directory
    // starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // The end record holds the member count twice, for this disk and for the whole archive, which
    // are equal in a single-file archive. The closing 0 is the length of an absent archive
    // comment.
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, quint16(members.size()));
    le16(out, quint16(members.size())); le32(out, quint32(central.size())); le32(out, centralOffset); le16(out, 0);
    return out;
}

// Gives each test its own temporary parent folder. The asset reader is static state shared by the
// whole process, so it is reset on both sides of a test; an empty reader stands for the assets
// shipped with the build.
class DemoVaultInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        DemoVaultInstaller::setAssetReaderForTesting({});
    }
    // Needed because a test may install a reader that refers to its own local variables, such as
    // the reads counter below; left in place, a later test would call it after those are gone.
    void TearDown() override { DemoVaultInstaller::setAssetReaderForTesting({}); }
    QString parent() const { return dir.path(); }
    QTemporaryDir dir;
};

} // namespace

TEST(DemoVaultMeta, ParsesTheDescriptionOrNothing) {
    struct Case {
        const char *text;
        std::optional<DemoVaultMeta> expected;
    };
    // Only a non-empty string for lang is required. A missing or wrongly typed version becomes
    // "unknown", a missing count becomes 0, and 7.9 is cut to 7 rather than rounded to 8.
    const Case cases[] = {
        {R"({"lang":"en","bundle_version":"3","note_count":12})", DemoVaultMeta{"en", "3", 12}},
        {R"({"lang":"zh"})", DemoVaultMeta{"zh", "unknown", 0}},
        {R"({"lang":"en","note_count":7.9,"bundle_version":5})", DemoVaultMeta{"en", "unknown", 7}},
        {R"({"lang":""})", std::nullopt},
        {R"({"lang":3})", std::nullopt},
        {R"(["lang"])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DemoVaultMeta::tryParse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(DemoVaultMeta, ThePasswordIsElevenLowerCaseLettersWithOneHyphen) {
    // Checks the shape without spelling the password out: 11 characters with one hyphen leave ten
    // letters. A wrong character is reported by its numeric code.
    const QString password = kDemoVaultPassword();
    EXPECT_EQ(password.size(), 11);
    EXPECT_EQ(password.count(QLatin1Char('-')), 1);
    for (const QChar c : password)
        EXPECT_TRUE(c == QLatin1Char('-') || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))) << int(c.unicode());
}

TEST_F(DemoVaultInstallerTest, TheBuildShipsABundleWithItsMetadata) {
    // No reader is replaced here, so this covers the real assets of the build, whose language has
    // to match the one compiled in.
    const std::optional<DemoVaultMeta> meta = wait(DemoVaultInstaller::loadMeta());
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->lang, kDemoVaultLang());
    EXPECT_GT(meta->noteCount, 0);
    EXPECT_TRUE(wait(DemoVaultInstaller::isAvailable()));
}

TEST_F(DemoVaultInstallerTest, InstallUnpacksTheVaultAndWritesTheMarkerLast) {
    const std::optional<QString> target = wait(DemoVaultInstaller::install("Example", false, parent()));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, QDir(parent()).filePath("Example"));
    EXPECT_TRUE(wait(DemoVaultInstaller::looksLikeVault(*target)));
    EXPECT_TRUE(wait(DemoVaultInstaller::isInstalledDemo(*target)));
    EXPECT_TRUE(QFileInfo(QDir(*target).filePath(".keyguard/vault_id")).isFile());
    // An ordered parse keeps the keys as they stand in the file. The default nlohmann::json sorts
    // them, and the first key would then be bundle_version instead of lang.
    const auto marker = nlohmann::ordered_json::parse(fileBytes(QDir(*target).filePath(".builtin_demo")).toStdString());
    const std::optional<DemoVaultMeta> meta = wait(DemoVaultInstaller::loadMeta());
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(marker.dump(), meta->toMarkerJson().toStdString());
    ASSERT_EQ(marker.size(), 3u);
    EXPECT_EQ(marker.begin().key(), "lang");
}

TEST_F(DemoVaultInstallerTest, ASecondInstallReusesTheVaultAndReplaceStartsAfresh) {
    const QString target = *wait(DemoVaultInstaller::install("Example", false, parent()));
    // Two opposite probes are set up: an added file that clearing the folder would remove, and a
    // deleted vault file that unpacking again would bring back. Together they tell reuse from
    // replacement.
    const QString stray = QDir(target).filePath("my-own-file.txt");
    putFile(stray, "mine");
    QFile::remove(QDir(target).filePath(".keyguard/vault_id"));

    // With replace off the same path comes back and both probes stay as they were, so a marked
    // example is accepted even with its vault_id missing.
    EXPECT_EQ(wait(DemoVaultInstaller::install("Example", false, parent())), target);
    EXPECT_TRUE(QFileInfo::exists(stray)) << "reused, not unpacked again";
    EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath(".keyguard/vault_id")));

    // With replace on, both probes flip: the added file is gone and vault_id is back.
    EXPECT_EQ(wait(DemoVaultInstaller::install("Example", true, parent())), target);
    EXPECT_FALSE(QFileInfo::exists(stray)) << "the old folder's content is gone";
    EXPECT_TRUE(QFileInfo::exists(QDir(target).filePath(".keyguard/vault_id")));
    EXPECT_TRUE(wait(DemoVaultInstaller::isInstalledDemo(target)));
}

TEST_F(DemoVaultInstallerTest, AFolderOfThatNameThatIsNoVaultIsNeverCleared) {
    const QString target = QDir(parent()).filePath("Example");
    // The folder has content but neither a vault nor a marker, so install has to throw instead of
    // clearing it or unpacking beside the user's file. The missing mk.json below shows that
    // nothing was added.
    putFile(QDir(target).filePath("notes.txt"), "someone's notes");
    EXPECT_THROW(wait(DemoVaultInstaller::install("Example", false, parent())), IoError);
    EXPECT_EQ(fileBytes(QDir(target).filePath("notes.txt")), QByteArray("someone's notes"));
    EXPECT_FALSE(QFileInfo::exists(QDir(target).filePath("mk.json")));
}

TEST_F(DemoVaultInstallerTest, EntriesThatWouldLeaveTheFolderAreRefusedBeforeAnythingIsWritten) {
    // The same archive with safe names installs.
    const QByteArray good = storedZip({{"mk.json", "{}"}, {"notes/a/b.txt", "deep"}, {"empty", ""}});
    // The archive is captured by value because the installer keeps the reader beyond this
    // statement. Returning nullopt for another name means that there is no such asset.
    DemoVaultInstaller::setAssetReaderForTesting([good](const QString &name) -> std::optional<QByteArray> {
        if (name == DemoVaultInstaller::metaAsset())
            return QByteArray(R"({"lang":"en"})");
        if (name == DemoVaultInstaller::bundleAsset())
            return good;
        return std::nullopt;
    });
    const std::optional<QString> fine = wait(DemoVaultInstaller::install("Good", false, parent()));
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fileBytes(QDir(*fine).filePath("notes/a/b.txt")), QByteArray("deep"));
    // Tested by existence, since fileBytes would give the same empty result for a missing file.
    EXPECT_TRUE(QFileInfo(QDir(*fine).filePath("empty")).isFile());
    // The metadata names only the language, so the marker shows the fallback values. Comparing raw
    // bytes also fixes the key order and the compact form without spaces.
    EXPECT_EQ(fileBytes(QDir(*fine).filePath(".builtin_demo")), QByteArray(R"({"lang":"en","bundle_version":"unknown","note_count":0})"));

    // Covers climbing out directly, climbing out from a subfolder, an absolute path, and backslash
    // separators. "./x" would stay inside the folder but is refused as well.
    for (const char *evil : {"../escaped.txt", "notes/../../escaped.txt", "/abs.txt", "a\\..\\b.txt", "./x"}) {
        // The harmless mk.json comes before the bad entry. If names were checked one at a time
        // while unpacking, it would already be on disk when the refusal came, and the check below
        // would find it.
        const QByteArray zip = storedZip({{"mk.json", "{}"}, {QString::fromUtf8(evil), "boom"}});
        DemoVaultInstaller::setAssetReaderForTesting([zip](const QString &name) -> std::optional<QByteArray> {
            if (name == DemoVaultInstaller::metaAsset())
                return QByteArray(R"({"lang":"en"})");
            if (name == DemoVaultInstaller::bundleAsset())
                return zip;
            return std::nullopt;
        });
        // A separate folder for each case keeps one from meeting the leftovers of another. The
        // entry name itself contains slashes and cannot serve as a folder name, so its hash is
        // used.
        const QString folder = QStringLiteral("V%1").arg(qHash(QByteArray(evil)));
        EXPECT_THROW(wait(DemoVaultInstaller::install(folder, false, parent())), IoError) << evil;
        // Both climbing names resolve to this path: from V…/notes, two steps up lead to the parent
        // folder, just as one step does from V… itself.
        EXPECT_FALSE(QFileInfo::exists(QDir(parent()).filePath("escaped.txt"))) << evil;
        EXPECT_FALSE(QFileInfo::exists(QDir(parent()).filePath(folder + "/mk.json"))) << evil;
        EXPECT_FALSE(QFileInfo::exists(QDir(parent()).filePath(folder + "/.builtin_demo"))) << evil;
    }
}

TEST_F(DemoVaultInstallerTest, WithoutABundleNothingIsInstalled) {
    DemoVaultInstaller::setAssetReaderForTesting([](const QString &) { return std::optional<QByteArray>(); });
    EXPECT_FALSE(wait(DemoVaultInstaller::isAvailable()));
    // A missing bundle is an ordinary outcome reported as nullopt, unlike the IoError for a bad
    // archive, and it must not leave an empty target folder behind.
    EXPECT_EQ(wait(DemoVaultInstaller::install("Example", false, parent())), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(QDir(parent()).filePath("Example")));
}

TEST_F(DemoVaultInstallerTest, TheMetadataIsReadOncePerProcess) {
    // Both loads find nothing, yet the asset is asked for once, so the absence is remembered too;
    // a cache of successes alone would count 2. If an earlier test in the same process has loaded
    // metadata, installing a reader must also drop that result, or the count would be 0.
    int reads = 0;
    DemoVaultInstaller::setAssetReaderForTesting([&reads](const QString &name) -> std::optional<QByteArray> {
        if (name == DemoVaultInstaller::metaAsset())
            ++reads;
        return std::nullopt;
    });
    EXPECT_EQ(wait(DemoVaultInstaller::loadMeta()), std::nullopt);
    EXPECT_EQ(wait(DemoVaultInstaller::loadMeta()), std::nullopt);
    EXPECT_EQ(reads, 1);
}

TEST_F(DemoVaultInstallerTest, TheBuiltInPasswordOpensOnlyAMarkedExampleItStillOpens) {
    const QString target = *wait(DemoVaultInstaller::install("Example", false, parent()));
    EXPECT_EQ(wait(DemoVaultInstaller::silentUnlockPassword(target)), kDemoVaultPassword());

    // Without the marker the folder is an ordinary vault: the user is asked.
    const QString copy = QDir(parent()).filePath("Copy");
    QDir().mkpath(copy);
    // The marker .builtin_demo is deliberately not copied.
    for (const QString &name : {QStringLiteral("mk.json")})
        QFile::copy(QDir(target).filePath(name), QDir(copy).filePath(name));
    EXPECT_EQ(wait(DemoVaultInstaller::silentUnlockPassword(copy)), std::nullopt);

    // The user changed the example's password.
    {
        // The repository gets two coroutines, one that answers the password prompt and one that
        // writes changed files to disk. The enclosing block destroys it before the next check,
        // which therefore depends on what is stored in the folder.
        auto repo = std::make_unique<EncryptedRepo>(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return kDemoVaultPassword(); },
            [](QString p, QString text) -> QCoro::Task<void> {
                writeFileAtomic(p, text.toUtf8());
                co_return;
            },
            false);
        wait(repo->init(target));
        wait(repo->changeMasterPassword(kDemoVaultPassword(), QStringLiteral("a-new-secret-9")));
    }
    // The marker is still there, so it cannot be enough by itself: the built-in password has to be
    // tried against the vault before it is offered.
    EXPECT_EQ(wait(DemoVaultInstaller::silentUnlockPassword(target)), std::nullopt);
}

TEST_F(DemoVaultInstallerTest, EachBundlesRecoveryKeyOpensItsMasterKey) {
    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
        // Reads both languages straight from the asset folder, so each bundle is covered whichever
        // one the build selects through kDemoVaultLang.
        const QByteArray bundle = fileBytes(QStringLiteral(ZD_DEMO_VAULT_ASSETS "/%1/bundle.zip").arg(lang));
        const QByteArray meta = fileBytes(QStringLiteral(ZD_DEMO_VAULT_ASSETS "/%1/demo_meta.json").arg(lang));
        ASSERT_FALSE(bundle.isEmpty()) << lang.toStdString();
        DemoVaultInstaller::setAssetReaderForTesting([bundle, meta](const QString &name) -> std::optional<QByteArray> {
            if (name == DemoVaultInstaller::metaAsset())
                return meta;
            if (name == DemoVaultInstaller::bundleAsset())
                return bundle;
            return std::nullopt;
        });
        // The language doubles as folder name, which keeps the second install from reusing the
        // first vault.
        const QString target = *wait(DemoVaultInstaller::install(lang, false, parent()));
        auto repo = std::make_unique<EncryptedRepo>(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return kDemoVaultPassword(); },
            [](QString p, QString text) -> QCoro::Task<void> {
                writeFileAtomic(p, text.toUtf8());
                co_return;
            },
            false);
        wait(repo->init(target));
        ASSERT_TRUE(repo->isUnlocked()) << lang.toStdString();
        EXPECT_TRUE(wait(repo->unwrapMkWithRecoveryKey(demoVaultRecoveryKeyFor(lang))).has_value()) << lang.toStdString();
        // The other language's key must fail, otherwise a mix-up of the two keys would go
        // unnoticed.
        const QString other = demoVaultRecoveryKeyFor(lang == QLatin1String("en") ? QStringLiteral("zh") : QStringLiteral("en"));
        EXPECT_FALSE(wait(repo->unwrapMkWithRecoveryKey(other)).has_value()) << lang.toStdString();
        EXPECT_EQ(wait(repo->list()).size(), 5) << lang.toStdString();
    }
}

// ---- tag repair

namespace {

// Repairs work on process-wide state: the TagService singleton, the record of folders already
// checked, and the asset reader. Each of them is reset around every test, and the folder is marked
// as an English example.
class DemoTagRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        DemoVaultTagRepair::checked().clear();
        // Captures this and not the text, so a test can assign a new definition and have the next
        // read return it. TearDown has to remove the reader before the fixture is destroyed.
        DemoVaultInstaller::setAssetReaderForTesting([this](const QString &name) -> std::optional<QByteArray> {
            if (name == DemoVaultTagRepair::definitionAsset())
                return definition;
            return std::nullopt;
        });
        putFile(QDir(dir.path()).filePath(".builtin_demo"), R"({"lang":"en","bundle_version":"1","note_count":2})");
    }
    void TearDown() override {
        tags.unload();
        DemoVaultInstaller::setAssetReaderForTesting({});
        DemoVaultTagRepair::checked().clear();
    }
    // An unknown tag yields "<missing>", which keeps it apart from a tag that exists but has no
    // parents and gives an empty list.
    QStringList parentsOf(const QString &name) const {
        const std::optional<QString> id = tags.findActiveTagIdByName(name);
        if (!id)
            return {QStringLiteral("<missing>")};
        return tags.getTag(*id)->parents;
    }
    // Travel is listed before its parent Personal, so a repair cannot count on parents coming
    // first.
    QByteArray definition = R"({"lang":"en","tags":[
        {"name":"Guide","parents":[]},
        {"name":"Writing","parents":["Guide"]},
        {"name":"Math","parents":["Writing"]},
        {"name":"Travel","parents":["Personal"]},
        {"name":"Personal","parents":[]}]})";
    QTemporaryDir dir;
    TagService &tags = TagService::instance();
};

} // namespace

TEST_F(DemoTagRepairTest, AFlatExampleGetsItsHierarchyOnceAndMissingAncestorsAreCreated) {
    // Two live tags without parents make a flat list. Math needs Writing, which in turn needs
    // Guide, and Travel needs Personal, so three tags have to be created.
    tags.load({TagNode("Math", "Math"), TagNode("Travel", "Travel")}, {});
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(dir.path(), &tags, false)), DemoTagRepairResult::repaired);
    // Parents are stored as ids, and the ids of newly created tags are not known in advance, hence
    // the lookup by name.
    EXPECT_EQ(parentsOf("Math"), QStringList{*tags.findActiveTagIdByName("Writing")});
    EXPECT_EQ(parentsOf("Writing"), QStringList{*tags.findActiveTagIdByName("Guide")});
    EXPECT_EQ(parentsOf("Travel"), QStringList{*tags.findActiveTagIdByName("Personal")});
    EXPECT_EQ(parentsOf("Guide"), QStringList());

    // Taken apart again, the hierarchy is not looked at a second time in this process.
    wait(tags.removeParent("Math", *tags.findActiveTagIdByName("Writing")));
    // Just the one link was cut; Writing and Travel still have their parents. The call has to
    // leave Math as the user put it.
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(dir.path(), &tags, false)),
              DemoTagRepairResult::alreadyHasHierarchy);
    EXPECT_EQ(parentsOf("Math"), QStringList());
}

TEST_F(DemoTagRepairTest, WhatIsNotRepaired) {
    // A child window, or tags not loaded yet: may be retried.
    tags.unload();
    // None of the notReady answers may mark the folder as checked: the same folder is examined
    // again further down and then gives noDefinition.
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(dir.path(), &tags, false)), DemoTagRepairResult::notReady);
    tags.load({TagNode("Math", "Math")}, {});
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(dir.path(), &tags, true)), DemoTagRepairResult::notReady);
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(dir.path(), nullptr, false)), DemoTagRepairResult::notReady);

    // Another language's definition.
    definition = R"({"lang":"zh","tags":[{"name":"Math","parents":["Writing"]},{"name":"Writing"}]})";
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(dir.path(), &tags, false)), DemoTagRepairResult::noDefinition);
    EXPECT_EQ(parentsOf("Math"), QStringList());

    // Not the example vault.
    QTemporaryDir plain;
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(plain.path(), &tags, false)), DemoTagRepairResult::notDemoVault);

    // A vault whose tags already have parents.
    QTemporaryDir other;
    putFile(QDir(other.path()).filePath(".builtin_demo"), R"({"lang":"en"})");
    // The Chinese definition is still in place here, so this result instead of noDefinition shows
    // that existing parents are looked at before the definition counts.
    tags.load({TagNode("Math", "Math", {"Science"}), TagNode("Science", "Science")}, {});
    EXPECT_EQ(wait(DemoVaultTagRepair::maybeRepair(other.path(), &tags, false)),
              DemoTagRepairResult::alreadyHasHierarchy);
}

TEST_F(DemoTagRepairTest, ThePlanNeverRevivesATagKnownOnlyByItsId) {
    // "Old" is the id of a deleted tag and the name of no live one.
    tags.load({TagNode("Child", "Child"), TagNode("Old", "Old", {}, 1000)}, {});
    const auto specs = nlohmann::ordered_json::parse(R"([
        {"name":"Old","parents":[]},
        {"name":"Child","parents":["Old","Top"]},
        {"name":"Top","parents":[]},
        {"name":"Unused","parents":["Top"]},
        {"name":"","parents":["Top"]}])");
    // Child is live and stays, but loses the parent Old. Top is unknown to the vault and is kept
    // because Child needs it. Unused is neither live nor needed by a kept entry, and the nameless
    // one is dropped. The order of the input is preserved.
    const auto plan = DemoVaultTagRepair::planRepairSpecs(specs, tags);
    EXPECT_EQ(plan.dump(), R"([{"name":"Child","parents":["Top"]},{"name":"Top","parents":[]}])");
}

TEST(DemoTagDefinition, OnlyANonEmptyListOfTheRightLanguage) {
    // Each rejected case breaks one condition: an empty list, an object in place of a list,
    // another language, and broken JSON, which gives nullopt instead of an exception.
    EXPECT_TRUE(DemoVaultTagRepair::parseDefinition(R"({"lang":"en","tags":[{"name":"A"}]})", "en").has_value());
    EXPECT_FALSE(DemoVaultTagRepair::parseDefinition(R"({"lang":"en","tags":[]})", "en").has_value());
    EXPECT_FALSE(DemoVaultTagRepair::parseDefinition(R"({"lang":"en","tags":{}})", "en").has_value());
    EXPECT_FALSE(DemoVaultTagRepair::parseDefinition(R"({"lang":"zh","tags":[{"name":"A"}]})", "en").has_value());
    EXPECT_FALSE(DemoVaultTagRepair::parseDefinition("[", "en").has_value());
}
