// Vault labels and their meta file as bytes on disk, the other-vaults list, the style
// hints file and the library's tag list with frequencies.
#include "main/home/home_page_state.h"
#include "core/settings/settings_service.h"
#include "core/tags/tag_service.h"
#include "utils/json_util.h"
#include "main/library/library_tags.h"
#include "models/note/note_entry.h"
#include "models/note/note_meta.h"
#include "main/vault/vault_labels.h"

#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace zd;
using zd::test::wait;

namespace {

// A file that cannot be opened reads as "<missing>", so it compares unequal to an empty file and
// shows up plainly in a failed expectation.
QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes straight to the target, not through the atomic writer, so tests can plant damaged content
// there. The ASSERT leaves only this helper when it fails; the calling test runs on. The file is
// closed on return, so the bytes can be read at once.
void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Hidden entries are included so that a temporary file left behind by a write would show up too.
QStringList entriesOf(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// One folder takes all the names in turn, so each write also has to replace the label before it.
// The bytes on disk are checked apart from the value read back, which ties the file to bare UTF-8
// with no quotes or line end.
TEST(VaultLabels, StoredSanitisedAsThePlainNameAlone) {
    QTemporaryDir dir;
    const QString vault = dir.filePath(QStringLiteral("Work"));
    QDir().mkpath(vault);
    // In the first case the outer spaces, the slash and the colon go and the rest closes up. In
    // the second every character is refused, the control character too, and the empty result
    // becomes "Untitled". In the last, the emoji takes UTF-16 units 100 and 101, so a cut after
    // 100 would keep half of it; the whole character is dropped and 99 units remain.
    const struct {
        QString typed;
        QByteArray stored;
    } cases[] = {
        {QStringLiteral("  My/Jour:nal  "), "MyJournal"},
        {QStringLiteral("/\\:*?\"<>|\x01"), "Untitled"},
        {QString(150, QLatin1Char('x')), QByteArray(100, 'x')},
        {QStringLiteral("日记 2026"), "日记 2026"},
        // The cut at 100 UTF-16 units never splits a character.
        {QString(99, QLatin1Char('x')) + QStringLiteral("😀yy"), QByteArray(99, 'x')},
    };
    for (const auto &c : cases) {
        wait(VaultLabels::writeVaultLabel(vault, c.typed));
        EXPECT_EQ(bytesOf(VaultLabels::vaultLabelPath(vault)), c.stored) << c.typed.toStdString();
        EXPECT_EQ(VaultLabels::readVaultLabelSync(vault), QString::fromUtf8(c.stored));
    }
    // After five writes the folder holds the label alone: no temporary file stays, and writing a
    // label does not create the meta file.
    EXPECT_EQ(entriesOf(vault + QStringLiteral("/.sync")), QStringList{QStringLiteral("vault.label")});

    // A blank or missing label reads as the folder name.
    put(VaultLabels::vaultLabelPath(vault), " \n\t\n");
    EXPECT_EQ(VaultLabels::readVaultLabelSync(vault), QStringLiteral("Work"));
    QFile::remove(VaultLabels::vaultLabelPath(vault));
    // The trailing slash matters: taking the text after the last slash would give an empty name
    // instead of "Work".
    EXPECT_EQ(VaultLabels::readVaultLabelSync(vault + QStringLiteral("/")), QStringLiteral("Work"));
}

TEST(VaultLabels, LabelWriteStoppedBeforeItsRenameLeavesTheOldName) {
    QTemporaryDir dir;
    wait(VaultLabels::writeVaultLabel(dir.path(), QStringLiteral("Before")));
    // The hook returns true to let a step go on and false to stop the write there. Stopping before
    // the rename means the target has not been touched yet.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::BeforeRename; });
    EXPECT_THROW(wait(VaultLabels::writeVaultLabel(dir.path(), QStringLiteral("After"))), IoError);
    // The hook is not tied to one folder, so it is cleared before anything else writes.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(bytesOf(VaultLabels::vaultLabelPath(dir.path())), "Before");
}

TEST(VaultLabels, MetaFileHoldsTheUtcTimeAndReadsDamageAsNone) {
    QTemporaryDir dir;
    // 01:02:03.045 at UTC+2 is 23:02:03.045 the day before, so the conversion also crosses from
    // March into February, and the milliseconds have to survive.
    const QDateTime local(QDate(2026, 3, 1), QTime(1, 2, 3, 45), QTimeZone(2 * 3600));
    wait(VaultLabels::writeVaultLabelMeta(dir.path(), local));
    EXPECT_EQ(bytesOf(VaultLabels::vaultLabelMetaPath(dir.path())),
              R"({"displayNameUpdatedAt":"2026-02-28T23:02:03.045Z"})");
    const auto read = VaultLabels::readVaultLabelMeta(dir.path());
    ASSERT_TRUE(read);
    // Compared as moments in time, because the file keeps no trace of the original +2 offset.
    EXPECT_EQ(read->toMSecsSinceEpoch(), local.toMSecsSinceEpoch());

    // In order: a value of the wrong type, a missing key, text that is no date, an array where an
    // object belongs, and bytes that do not parse.
    for (const QByteArray &bad : {QByteArray(R"({"displayNameUpdatedAt": 5})"), QByteArray("{}"),
                                 QByteArray(R"({"displayNameUpdatedAt": "yesterday"})"), QByteArray("[1]"),
                                 QByteArray("not json")}) {
        put(VaultLabels::vaultLabelMetaPath(dir.path()), bad);
        EXPECT_EQ(VaultLabels::readVaultLabelMeta(dir.path()), std::nullopt) << bad.toStdString();
    }
    QFile::remove(VaultLabels::vaultLabelMetaPath(dir.path()));
    EXPECT_EQ(VaultLabels::readVaultLabelMeta(dir.path()), std::nullopt);
}

TEST(VaultLabels, OtherVaultsLeaveOutTheOpenVaultUnderAnySpellingAndDeletedFolders) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A"));
    const QString b = dir.filePath(QStringLiteral("B"));
    const QString c = dir.filePath(QStringLiteral("C"));
    for (const QString &p : {a, b, c})
        QDir().mkpath(p);
    // The link and the trailing slash below are two other spellings of A. Comparing path strings
    // would let both through as other vaults.
    const QString link = dir.filePath(QStringLiteral("link-to-A"));
    ASSERT_TRUE(QFile::link(a, link));
    const QString deleted = dir.filePath(QStringLiteral("gone"));
    const QStringList recents{c, link, deleted, a + QStringLiteral("/"), b};
    // What remains keeps the order of the recents, C before B, and is not sorted.
    EXPECT_EQ(VaultLabels::otherVaultsOf(recents, a), (QStringList{c, b}));
    // With no vault open only the deleted folder is dropped. The link and "A/" both stay, spelled
    // as given, so entries are not merged with one another.
    EXPECT_EQ(VaultLabels::otherVaultsOf(recents, std::nullopt), (QStringList{c, link, a + QStringLiteral("/"), b}));
}

TEST(StyleHints, MissingFileKeepsWhatIsThereDamageEmptiesAndSavingIsPlainAndAtomic) {
    QTemporaryDir dir;
    // A missing file gives nullopt, while a damaged one further down gives an empty map. Callers
    // can tell the two apart, so both results have to stay distinct.
    EXPECT_EQ(LibraryTags::loadStyleHints(dir.path()), std::nullopt);
    const QHash<QString, QString> hints{{QStringLiteral("n1"), QStringLiteral("#FFF8E1")}};
    LibraryTags::saveStyleHints(dir.path(), hints);
    EXPECT_EQ(bytesOf(LibraryTags::styleHintsPath(dir.path())), R"({"n1":"#FFF8E1"})");
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("style_hints.json")});
    EXPECT_EQ(LibraryTags::loadStyleHints(dir.path()), hints);
    // One value that is not a string is enough to empty the map, just like a wrong top-level type
    // or broken JSON.
    for (const QByteArray &bad : {QByteArray(R"({"n1": 5})"), QByteArray("[]"), QByteArray("{")}) {
        put(LibraryTags::styleHintsPath(dir.path()), bad);
        EXPECT_EQ(LibraryTags::loadStyleHints(dir.path()), (QHash<QString, QString>())) << bad.toStdString();
    }
}

TEST(TagFrequencies, CountsOccurrencesSkipsPurgedAddsStyledAndSortsIgnoringCase) {
    // Work stands twice on one note, so its count of 2 shows that occurrences are counted, not
    // notes. n3 has only a purged tag and n4 has none.
    const QList<NoteTagsInput> notes{
        {QStringLiteral("n1"), {QStringLiteral("Work"), QStringLiteral("Work"), QStringLiteral("beta")}},
        {QStringLiteral("n2"), {QStringLiteral("Alpha"), QStringLiteral("purged-id")}},
        {QStringLiteral("n3"), {QStringLiteral("purged-id")}},
        {QStringLiteral("n4"), {}},
    };
    const auto purged = [](QString tag) { return tag == QLatin1String("purged-id"); };
    const TagFrequencies out = LibraryTags::rebuild(notes, purged, {QStringLiteral("styled only")});
    // A case-sensitive sort would put Work before beta.
    EXPECT_EQ(out.allTags, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("styled only"),
                                        QStringLiteral("Work")}));
    EXPECT_EQ(out.frequencies.value(QStringLiteral("Work")), 2);
    EXPECT_EQ(out.frequencies.value(QStringLiteral("beta")), 1);
    // A tag known only from its style is listed but gets no frequency entry, not even a zero.
    EXPECT_FALSE(out.frequencies.contains(QStringLiteral("styled only")));
    EXPECT_FALSE(out.frequencies.contains(QStringLiteral("purged-id")));
    EXPECT_EQ(out.tagsByNote.keys().size(), 2); // n3 and n4 keep no tags
    EXPECT_EQ(out.tagsByNote.value(QStringLiteral("n2")), QSet<QString>{QStringLiteral("Alpha")});

    // A purged tag that still has a style is listed.
    const TagFrequencies styled = LibraryTags::rebuild(notes, purged, {QStringLiteral("purged-id")});
    // The style wins over the purge here, although the same tag was left out above when it had
    // none.
    EXPECT_TRUE(styled.allTags.contains(QStringLiteral("purged-id")));
    EXPECT_EQ(LibraryTags::saveFailureText(TagSaveFailureKind::locked), QStringLiteral("Tags not saved: unlock the vault first"));
}

// The page's tag list comes from its notes' tags; its style hints go to the vault's plain
// file as the whole map, and an edit that cannot be written is reported.
TEST(HomePageTags, TagListFromNotesAndStyleHintsWrittenWhole) {
    QTemporaryDir dir;
    DefaultHomePageHost pageHost;
    HomePageState page(AppSettings(), pageHost);
    // Builds an entry in memory only; the note file its path names is never created.
    const auto note = [&](const char *id, QStringList tags) {
        auto meta = std::make_shared<NoteMeta>(QString::fromLatin1(id));
        auto entry = std::make_shared<NoteEntry>(dir.filePath(QString::fromLatin1(id) + QStringLiteral(".md.enc")), meta,
                                                 QString());
        entry->setTags(tags, TagService::instance());
        return entry;
    };
    page.rebuildAllTagsAndFreq({note("n1", {QStringLiteral("beta"), QStringLiteral("Alpha")}),
                                note("n2", {QStringLiteral("beta")})});
    EXPECT_EQ(page.allTags(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(page.tagFrequencies().value(QStringLiteral("beta")), 2);
    // Over the library's own list.
    page.setNotes({note("n3", {QStringLiteral("gamma")})});
    // Without an argument the notes set on the page are counted, and the result replaces the
    // earlier one: Alpha and beta are gone.
    page.rebuildAllTagsAndFreq();
    EXPECT_EQ(page.allTags(), QStringList{QStringLiteral("gamma")});
    EXPECT_EQ(page.tagFrequencies().size(), 1);

    EXPECT_FALSE(page.setStyleHint(QStringLiteral("n1"), QStringLiteral("#E3F2FD"))); // no vault open
    page.setVaultFolder(dir.path());
    page.loadStyleHints();
    EXPECT_TRUE(page.styleHints().isEmpty());
    EXPECT_TRUE(page.setStyleHint(QStringLiteral("n1"), QStringLiteral("#E3F2FD")));
    EXPECT_TRUE(page.setStyleHint(QStringLiteral("n2"), QStringLiteral("#FFF3E0")));
    // Passing nullopt removes the hint. The file then holds n1 alone, which shows that n1 outlived
    // the later saves and that n2 left no empty entry.
    EXPECT_TRUE(page.setStyleHint(QStringLiteral("n2"), std::nullopt));
    EXPECT_EQ(bytesOf(LibraryTags::styleHintsPath(dir.path())), R"({"n1":"#E3F2FD"})");
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::BeforeRename; });
    // A stopped write comes back as false, not as an exception, and the file keeps its previous
    // map.
    EXPECT_FALSE(page.setStyleHint(QStringLiteral("n3"), QStringLiteral("#000000")));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(bytesOf(LibraryTags::styleHintsPath(dir.path())), R"({"n1":"#E3F2FD"})");
}

TEST(HomePageTags, OtherVaultsComeFromTheRegistryWithoutTheOpenVault) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A"));
    const QString b = dir.filePath(QStringLiteral("B"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    Json registry = Json::object();
    registry["recents"] = toJsonArray(QStringList{a, dir.filePath(QStringLiteral("gone")), b});
    // The registry lives in the shared settings service, not in this test's temporary folder.
    wait(SettingsService::instance().saveVaultRegistry(registry));
    DefaultHomePageHost pageHost;
    HomePageState page(AppSettings(), pageHost);
    page.setVaultFolder(b + QStringLiteral("/"));
    wait(page.refreshOtherVaults());
    // The canonical path is expected because the temporary folder may itself be reached through a
    // link. B is left out although it was opened with a trailing slash.
    EXPECT_EQ(page.otherVaults(), QStringList{QDir(a).canonicalPath()});

    // An unreadable registry lists nothing and raises nothing.
    wait(SettingsService::instance().flush());
    put(SettingsService::defaultFilePath(), QByteArray("\x00\xff{ not json"));
    EXPECT_NO_THROW(wait(page.refreshOtherVaults()));
    // A was listed a moment ago, so the empty list shows that this refresh cleared the old result
    // instead of keeping it.
    EXPECT_EQ(page.otherVaults(), QStringList());
}

// The last opened note's id is a plain file replaced whole: a write stopped before its
// rename leaves the previous id, and the page keeps remembering that one.
TEST(HomePageTags, LastOpenedNoteIsReplacedWhole) {
    QTemporaryDir dir;
    DefaultHomePageHost pageHost;
    HomePageState page(AppSettings(), pageHost);
    page.setVaultFolder(dir.path());
    const QString file = dir.filePath(QStringLiteral("last_opened_note.txt"));
    wait(page.saveLastOpenedNote(QStringLiteral("first-note")));
    EXPECT_EQ(bytesOf(file), "first-note");
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    // Unlike a stopped label write, this does not throw: an exception would end the test here.
    wait(page.saveLastOpenedNote(QStringLiteral("second-note")));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(bytesOf(file), "first-note");
    EXPECT_EQ(page.lastOpenedNoteId(), QStringLiteral("first-note"));
}

// Reopening the note already remembered writes nothing; another id is written as before.
TEST(HomePageTags, LastOpenedNoteUnchangedIsNotRewritten) {
    QTemporaryDir dir;
    DefaultHomePageHost pageHost;
    HomePageState page(AppSettings(), pageHost);
    page.setVaultFolder(dir.path());
    const QString file = dir.filePath(QStringLiteral("last_opened_note.txt"));
    int writeSteps = 0;
    // Returning true lets the writes go through; the hook only counts the steps they report.
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep, const QString &) {
        ++writeSteps;
        return true;
    });
    // The third id starts with the second, so a prefix comparison would wrongly skip it. The last
    // goes back to an id written earlier, which must be written again because only the currently
    // remembered id counts, and its shorter text must leave nothing of the longer one.
    const struct {
        const char *id;
        bool written;
    } steps[] = {{"first-note", true}, {"first-note", false}, {"first-note-2", true}, {"first-note", true}};
    for (const auto &step : steps) {
        writeSteps = 0;
        wait(page.saveLastOpenedNote(QString::fromLatin1(step.id)));
        // Only zero or more than zero matters, since one write may report several steps.
        EXPECT_EQ(writeSteps > 0, step.written) << step.id;
        EXPECT_EQ(bytesOf(file), QByteArray(step.id));
        EXPECT_EQ(page.lastOpenedNoteId(), QString::fromLatin1(step.id));
    }
    // The hook holds a reference to the local counter, so it has to be removed before the test
    // returns.
    setAtomicWriteFaultHookForTesting({});
}
