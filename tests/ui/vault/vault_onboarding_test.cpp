/*
 * Checks the rules that decide where a vault may be created or opened: tilde expansion, name and
 * path shape, labels, nesting and the creation of the folder itself. Rules on plain text are
 * tested without a fixture, while DiskFixture builds real folders under a temporary root.
 * RegistryFixture adds a settings file listing recent vaults, which the asynchronous checks
 * consult on top of the disk. Refusals are compared by their exact message, and snapshots of the
 * tree show that a refused or failed check changed nothing.
 */
#include "views/vault_onboarding/vault_onboarding.h"

#include "core/settings/settings_service.h"
#include "support/qcoro_wait.h"
#include "support/regular_files.h"
#include "ui/vault/vault_form_test_support.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace zd;


namespace {

// Expected when the system refuses to test a path at all, as with a 300-character component. A
// parent that is merely missing has its own message.
const QString kInvalid = QStringLiteral("This path isn't valid. Check it for extra characters, such as a second drive letter");
const QString kNameChars = QStringLiteral("Vault name can't contain \\ / : * ? \" < > | or line breaks");
const QString kNameDots = QStringLiteral("Vault name can't be . or .., can't start or end with a dot, and can't be a "
                                         "reserved system name (CON/PRN/AUX/NUL/COM1-9/LPT1-9)");

// The label is the vault's own label when it has a usable one, otherwise its folder name. This
// message is for a target below a vault; the next helper is for a target above one.
QString inside(const QString &label) {
    return QStringLiteral("This directory is inside vault \"%1\". Cannot create a vault inside another vault").arg(label);
}
QString contains(const QString &label) {
    return QStringLiteral("This directory already contains vault \"%1\". Cannot create a vault here").arg(label);
}

// Sets HOME for one test and puts the previous value back.
class HomeScope {
public:
    // Both members are read before the body touches the variable. The flag is needed because
    // qgetenv gives an empty result for an unset variable as well as for an empty one. HOME
    // belongs to the whole process, so scopes must end in reverse order.
    explicit HomeScope(const std::optional<QString> &home) : m_old(qgetenv("HOME")), m_had(qEnvironmentVariableIsSet("HOME")) {
        if (home)
            qputenv("HOME", home->toUtf8());
        else
            qunsetenv("HOME");
    }
    ~HomeScope() {
        if (m_had)
            qputenv("HOME", m_old);
        else
            qunsetenv("HOME");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Every entry under a root, with a regular file's bytes and a link's target: what a refused
// step must leave alone. Only regular files are opened.
QStringList diskState(const QString &root) {
    QStringList out;
    // Paths are stored relative to the root, which keeps expected lists short: a file holding "{}"
    // becomes "mk.json = 7b7d". Folders and special entries contribute their path only, as does a
    // file that cannot be read.
    for (const zd::test::FolderEntry &entry : zd::test::entriesUnder(root)) {
        QString line = QDir(root).relativeFilePath(entry.path);
        if (entry.kind == zd::test::FolderEntry::Kind::File) {
            if (const std::optional<QByteArray> bytes = zd::test::readRegularFile(entry.path))
                line += QStringLiteral(" = ") + QString::fromLatin1(bytes->toHex());
        } else if (entry.kind == zd::test::FolderEntry::Kind::Link) {
            line += QStringLiteral(" -> ") + QFileInfo(entry.path).symLinkTarget();
        }
        out << line;
    }
    // Sorted so that two snapshots compare equal whatever order the entries were listed in.
    out.sort();
    return out;
}

// root is the canonical form of the temporary path, so expected messages that contain it do not
// depend on links along the way. It is initialised from tmp, which must be declared first.
struct DiskFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString root = QDir(tmp.path()).canonicalPath();

    QString mkdir(const QString &rel) {
        const QString p = root + QLatin1Char('/') + rel;
        EXPECT_TRUE(QDir().mkpath(p));
        return p;
    }
    // Creates the parent folders first, because opening a file does not. A failed open ends only
    // this helper, although the test is still marked as failed.
    void write(const QString &rel, const QByteArray &bytes) {
        const QString p = root + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The three ways a folder is known as a vault.
    QString makeVault(const QString &rel, int marker = 0, const QByteArray &label = {}) {
        // Marker 0 writes mk.json, 1 creates a "notes" folder, and 2 relies on the label file
        // alone. A label can be added to any of them; with marker 2 and no label given, "Labelled"
        // is written so that the file exists.
        const QString p = mkdir(rel);
        if (marker == 0)
            write(rel + QStringLiteral("/mk.json"), "{}");
        else if (marker == 1)
            mkdir(rel + QStringLiteral("/notes"));
        if (marker == 2 || !label.isEmpty())
            write(rel + QStringLiteral("/.sync/vault.label"), label.isEmpty() ? QByteArray("Labelled") : label);
        return p;
    }
};

} // namespace

// Surrounding blanks are trimmed and a backslash after the tilde counts as a separator. "~bob" and
// a tilde in mid-path stay as typed, since only the current user's home is substituted.
TEST(VaultPathRules, TildeExpansionUsesTheHomeFolderOnlyForALeadingTilde) {
    {
        HomeScope home(QStringLiteral("/Users/ann"));
        EXPECT_EQ(expandTildePath(QStringLiteral("  ~/Vaults/Work  ")), QStringLiteral("/Users/ann/Vaults/Work"));
        EXPECT_EQ(expandTildePath(QStringLiteral("~")), QStringLiteral("/Users/ann"));
        EXPECT_EQ(expandTildePath(QStringLiteral("~\\Vaults")), QStringLiteral("/Users/ann/Vaults"));
        EXPECT_EQ(expandTildePath(QStringLiteral("~bob/Vaults")), QStringLiteral("~bob/Vaults"));
        EXPECT_EQ(expandTildePath(QStringLiteral("/a/~/b")), QStringLiteral("/a/~/b"));
    }
    {
        // Without a home folder the tilde stays in the text, so the path does not start with a
        // slash and is refused as relative.
        HomeScope noHome(std::nullopt);
        EXPECT_EQ(expandTildePath(QStringLiteral("~/Vaults")), QStringLiteral("~/Vaults"));
        EXPECT_EQ(validateCreateVaultPath(QStringLiteral("~/Vaults")),
                  QStringLiteral("Enter a full path (starting with /). A relative path would put the vault somewhere "
                                 "you can't find"));
    }
    // Here HOME is set but has no content, unlike the removed variable above; the tilde must stay
    // in this case too.
    HomeScope empty(QString{});
    EXPECT_EQ(expandTildePath(QStringLiteral("~")), QStringLiteral("~"));
}

// The character rule also covers the full-width slash, tab, line break and delete. Reserved names
// match regardless of case and outer blanks, but only as the whole name and with digits 1 to 9, so
// "con.txt" and "com0" pass.
TEST(VaultPathRules, VaultNamesAreRefusedForCharactersDotsAndReservedNames) {
    const struct {
        QString name;
        std::optional<QString> message;
    } cases[] = {
        {QString(), QStringLiteral("Please enter vault name")},
        {QStringLiteral("   "), QStringLiteral("Please enter vault name")},
        {QStringLiteral("a/b"), kNameChars},
        {QStringLiteral("a\uFF0Fb"), kNameChars},
        {QStringLiteral("a\tb"), kNameChars},
        {QStringLiteral("a\nb"), kNameChars},
        {QStringLiteral("a\u007Fb"), kNameChars},
        {QStringLiteral("what?"), kNameChars},
        {QStringLiteral("."), kNameDots},
        {QStringLiteral(".."), kNameDots},
        {QStringLiteral(".hidden"), kNameDots},
        {QStringLiteral("name."), kNameDots},
        {QStringLiteral("Con"), kNameDots},
        {QStringLiteral("CON"), kNameDots},
        {QStringLiteral(" COM1 "), kNameDots},
        {QStringLiteral("Lpt9"), kNameDots},
        {QStringLiteral("com0"), std::nullopt},
        {QStringLiteral("con.txt"), std::nullopt},
        {QStringLiteral("Work Journal"), std::nullopt},
        {QStringLiteral("日记"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateVaultName(c.name), c.message) << c.name.toStdString();
}

// A path of two components is shown whole, while from three on only the last two follow an
// ellipsis. An id is 64 lower-case hex digits: 16 repeated 4 times passes even with blanks around
// it, but 63 digits or upper case do not.
TEST(VaultPathRules, ShortPathsAndIdShapes) {
    EXPECT_EQ(shortVaultPath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
    EXPECT_EQ(shortVaultPath(QStringLiteral("/a/b/c")), QStringLiteral("\u2026/b/c"));
    EXPECT_EQ(shortVaultPath(QStringLiteral("/Users/ann/Documents/Vaults/Work")), QStringLiteral("\u2026/Vaults/Work"));
    const QString id = QStringLiteral("0123456789abcdef").repeated(4);
    EXPECT_TRUE(looksLikeVaultId(QStringLiteral("  ") + id + QStringLiteral("\n")));
    EXPECT_FALSE(looksLikeVaultId(id.toUpper()));
    EXPECT_FALSE(looksLikeVaultId(id.left(63)));
    EXPECT_FALSE(isFullVaultPath(QStringLiteral("Vaults/Work")));
    EXPECT_TRUE(isFullVaultPath(QStringLiteral("/Vaults")));
}

// This check sees the disk only. It walks up through all the parents but looks just one level
// down, so "holder" is refused for its direct child while "far" passes with a vault two levels
// below.
TEST_F(DiskFixture, NewVaultPathsAreCheckedForShapeParentAndVaultsAround) {
    // Has no label, so messages name it by its folder. The vault nested inside it has one, which
    // tells the two apart when the nearer must be reported.
    const QString outer = makeVault(QStringLiteral("outer"), 0);
    const QString inner = makeVault(QStringLiteral("outer/deep/inner"), 1, "Inner label");
    makeVault(QStringLiteral("labelled"), 2, "Only a label");
    makeVault(QStringLiteral("holder/child"), 0, "Child vault");
    makeVault(QStringLiteral("far/one/two"), 0);
    mkdir(QStringLiteral("plain"));
    // A plain file as the target is accepted by these checks, because it is the parent that has to
    // exist as a folder. The conflict shows up only when the folder is made.
    write(QStringLiteral("a-file"), "x");

    const struct {
        QString typed;
        std::optional<QString> message;
    } cases[] = {
        {QString(), QStringLiteral("Please enter storage directory")},
        {QStringLiteral("   "), QStringLiteral("Please enter storage directory")},
        {QStringLiteral("Vaults/Work"),
         QStringLiteral("Enter a full path (starting with /). A relative path would put the vault somewhere you can't find")},
        {root + QStringLiteral("/missing/New"),
         QStringLiteral("Parent folder does not exist: ") + root + QStringLiteral("/missing. Pick an existing location first")},
        {outer, QStringLiteral("This directory is already a vault")},
        {outer + QStringLiteral("/New"), inside(QStringLiteral("outer"))},
        // The nearer of two vaults above is named.
        {inner + QStringLiteral("/New"), inside(QStringLiteral("Inner label"))},
        {root + QStringLiteral("/labelled/New"), inside(QStringLiteral("Only a label"))},
        {root + QStringLiteral("/holder"), contains(QStringLiteral("Child vault"))},
        // Two levels down is not looked for on disk.
        {root + QStringLiteral("/far"), std::nullopt},
        {QStringLiteral("  ") + root + QStringLiteral("/plain/New  "), std::nullopt},
        {root + QStringLiteral("/plain"), std::nullopt},
        {root + QStringLiteral("/a-file"), std::nullopt},
        // A name longer than the system allows: the existence test is refused.
        {root + QLatin1Char('/') + QString(300, QLatin1Char('n')) + QStringLiteral("/New"), kInvalid},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateCreateVaultPath(c.typed), c.message) << c.typed.toStdString();
}

// A label is replaced by the folder name when it is blank, oversized, absent or looks like a vault
// id. The upper-case id does not have that shape, so it is kept as an ordinary label.
TEST_F(DiskFixture, LabelsFallBackToTheFolderName) {
    const QString id = QStringLiteral("0123456789abcdef").repeated(4);
    makeVault(QStringLiteral("lower"), 0, id.toUtf8());
    makeVault(QStringLiteral("upper"), 0, id.toUpper().toUtf8());
    makeVault(QStringLiteral("blank"), 0, "  \n ");
    // 200 * 1024 is 204800 bytes, far more than a label needs; the reader must give up on it
    // rather than return a shortened text.
    makeVault(QStringLiteral("huge"), 0, QByteArray(200 * 1024, 'h'));
    EXPECT_EQ(readVaultLabel(root + QStringLiteral("/lower")), QStringLiteral("lower"));
    EXPECT_EQ(readVaultLabel(root + QStringLiteral("/upper")), id.toUpper());
    EXPECT_EQ(readVaultLabel(root + QStringLiteral("/blank")), QStringLiteral("blank"));
    EXPECT_EQ(readVaultLabel(root + QStringLiteral("/huge")), QStringLiteral("huge"));
    EXPECT_EQ(readVaultLabel(root + QStringLiteral("/none")), QStringLiteral("none"));

    // A pipe where the label should be is never opened: reading it would wait forever.
    mkdir(QStringLiteral("piped/.sync"));
    // The "notes" folder makes this a vault in its own right, so the nesting check below still has
    // to find it and ask for its label.
    mkdir(QStringLiteral("piped/notes"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/piped/.sync/vault.label")).constData(), 0600), 0);
    EXPECT_EQ(readVaultLabel(root + QStringLiteral("/piped")), QStringLiteral("piped"));
    EXPECT_EQ(validateCreateVaultPath(root + QStringLiteral("/piped/New")), inside(QStringLiteral("piped")));
}

// The vaults are passed in as a list, so depth does not matter: "far" is refused for a vault two
// levels down that the disk check misses.
TEST_F(DiskFixture, NestingAgainstRecentVaultsFindsVaultsDeeperThanTheDisk) {
    const QString deep = makeVault(QStringLiteral("far/one/two"), 0, "Deep");
    const QString other = makeVault(QStringLiteral("other"), 0, "Other");
    // The unrelated vault comes first, so a match on "Deep" shows that the search goes past an
    // entry that does not fit.
    const QStringList recents{other, deep};
    EXPECT_EQ(vaultNestingError(root + QStringLiteral("/far"), recents), contains(QStringLiteral("Deep")));
    EXPECT_EQ(vaultNestingError(deep + QStringLiteral("/sub"), recents), inside(QStringLiteral("Deep")));
    // Outer blanks and the trailing slash are removed before comparing, so this still counts as
    // the vault itself and not as a folder inside it.
    EXPECT_EQ(vaultNestingError(QStringLiteral(" ") + other + QStringLiteral("/ "), recents),
              QStringLiteral("This directory is already a vault"));
    EXPECT_EQ(vaultNestingError(root + QStringLiteral("/elsewhere"), recents), std::nullopt);
}

// The settings path comes from the service and not from the temporary root, so the file is removed
// both before and after each test; otherwise stored recents would leak into the next one.
struct RegistryFixture : DiskFixture {
    QString settingsPath = SettingsService::instance().filePath();
    void SetUp() override {
        QDir().mkpath(QFileInfo(settingsPath).path());
        removeSettings();
    }
    void TearDown() override { removeSettings(); }
    void removeSettings() {
        // One test puts a folder at this path, and QFile::remove cannot delete a folder.
        if (QFileInfo(settingsPath).isDir())
            QDir(settingsPath).removeRecursively();
        else
            QFile::remove(settingsPath);
    }
    // Writes the smallest settings file that holds recents, such as
    // {"vault_registry":{"recents":["/x/two"]}}. Paths go in without JSON escaping, so they must
    // not contain quotes or backslashes.
    void storeRecents(const QStringList &paths) {
        QStringList quoted;
        for (const QString &p : paths)
            quoted << QLatin1Char('"') + p + QLatin1Char('"');
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"vault_registry\":{\"recents\":[%1]}}").arg(quoted.join(QLatin1Char(','))).toUtf8());
    }
};

// Combines the disk checks with the stored recents, and only then creates the folder. The result
// is nullopt on success and a message otherwise.
TEST_F(RegistryFixture, PreparingAFolderCreatesItOnlyWhenEveryCheckPasses) {
    const QString deep = makeVault(QStringLiteral("far/one/two"), 0, "Deep");
    storeRecents({deep});
    // Taken once the vault exists, so any difference later comes from a refused call.
    const QStringList before = diskState(root);

    // Refused by the registry (the vault is too deep for the disk check), by the disk, and
    // by shape: nothing is written in any case.
    EXPECT_EQ(test::wait(prepareNewVaultDir(root + QStringLiteral("/far"))), contains(QStringLiteral("Deep")));
    EXPECT_EQ(test::wait(prepareNewVaultDir(deep + QStringLiteral("/New"))), inside(QStringLiteral("Deep")));
    // Only the first 18 characters are compared, enough to tell which rule refused. value_or turns
    // an unexpected success into a failed comparison instead of an access to an empty optional.
    EXPECT_EQ(test::wait(prepareNewVaultDir(QStringLiteral("rel/New"))).value_or(QString()).left(18),
              QStringLiteral("Enter a full path "));
    EXPECT_EQ(diskState(root), before);

    const QString fresh = root + QStringLiteral("/fresh");
    EXPECT_EQ(test::wait(prepareNewVaultDir(fresh)), std::nullopt);
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    // An existing empty folder is taken as it is.
    EXPECT_EQ(test::wait(prepareNewVaultDir(fresh)), std::nullopt);

    // A file where the folder should go passes the checks and fails to be made.
    write(QStringLiteral("a-file"), "keep");
    const auto failed = test::wait(prepareNewVaultDir(root + QStringLiteral("/a-file")));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->startsWith(QStringLiteral("Failed to create directory: "))) << failed->toStdString();
    // Requires some text after the prefix, so the system's reason is reported without tying the
    // test to its wording.
    EXPECT_GT(failed->size(), QStringLiteral("Failed to create directory: ").size());
    // The failed attempt must not have replaced or emptied the file that was in the way.
    QFile f(root + QStringLiteral("/a-file"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

// Covers a registry with broken content and one that cannot be opened as a file. Both must behave
// like an empty list of recents: checks on the disk go on, and no error about the registry reaches
// the caller.
TEST_F(RegistryFixture, AnUnreadableRegistrySkipsOnlyTheNestingCheck) {
    const QString deep = makeVault(QStringLiteral("far/one/two"), 0, "Deep");
    const QString outer = makeVault(QStringLiteral("outer"), 0, "Outer");
    for (int shape = 0; shape < 2; ++shape) {
        // The file left by the first round would stop mkpath from creating a folder at the same
        // path in the second.
        removeSettings();
        if (shape == 0) {
            QFile f(settingsPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{\"vault_registry\": [\x01\xff garbage");
        } else {
            ASSERT_TRUE(QDir().mkpath(settingsPath)); // a folder where the file should be
        }
        // Snapshots the settings folder to show that reading a damaged registry neither repairs
        // nor replaces it.
        const QStringList settingsBefore = diskState(QFileInfo(settingsPath).path());
        // The disk still refuses a folder inside a vault; the deep vault goes unseen.
        EXPECT_EQ(test::wait(validateCreateVaultPathDeep(outer + QStringLiteral("/New"))), inside(QStringLiteral("Outer")));
        EXPECT_EQ(test::wait(validateCreateVaultPathDeep(root + QStringLiteral("/far"))), std::nullopt);
        EXPECT_EQ(diskState(QFileInfo(settingsPath).path()), settingsBefore);
        // The hex is the file content: 44 65 65 70 spells "Deep" and 7b 7d is "{}". The vault that
        // went unseen is also left as it was.
        EXPECT_EQ(diskState(deep), (QStringList{QStringLiteral(".sync"), QStringLiteral(".sync/vault.label = 44656570"),
                                                QStringLiteral("mk.json = 7b7d")}));
    }
}

// A folder somewhere inside a vault gets a message naming that vault by its label, so the user can
// pick the right one. A missing folder and an empty one share the same answer, while an untestable
// path is reported as invalid.
TEST_F(DiskFixture, OpeningAskForAVaultRoot) {
    const QString vault = makeVault(QStringLiteral("vault"), 0, "My Vault");
    // Two levels below the root, so the enclosing vault is found only by walking up more than one
    // parent.
    mkdir(QStringLiteral("vault/notes/sub"));
    mkdir(QStringLiteral("empty"));
    EXPECT_EQ(validateOpenVaultPath(vault), std::nullopt);
    EXPECT_EQ(validateOpenVaultPath(vault + QStringLiteral("/notes/sub")),
              QStringLiteral("This is not a vault root. You may want to open \"My Vault\""));
    EXPECT_EQ(validateOpenVaultPath(root + QStringLiteral("/empty")), QStringLiteral("This directory is not a vault"));
    EXPECT_EQ(validateOpenVaultPath(root + QStringLiteral("/missing")), QStringLiteral("This directory is not a vault"));
    EXPECT_EQ(validateOpenVaultPath(root + QLatin1Char('/') + QString(300, QLatin1Char('x'))), kInvalid);
    EXPECT_TRUE(userDirExists(vault));
    EXPECT_FALSE(userDirExists(root + QStringLiteral("/missing")));
    EXPECT_TRUE(isVaultRoot(vault));
    EXPECT_FALSE(isVaultRoot(root + QStringLiteral("/empty")));
}
