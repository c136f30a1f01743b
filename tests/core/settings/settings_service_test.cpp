// The settings file: full round trips, secrets kept out of the file, other sections and
// unknown keys kept, interrupted and refused writes, and the order of chained writes.
#include "core/settings/settings_service.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "support/qcoro_wait.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

using namespace zd;
using zd::test::wait;

namespace {

// Gives every field a value different from its default, whatever its type.
void change(bool &v, const char *) { v = !v; }
// Adding to the present value, instead of setting a fixed one, guarantees a difference from
// whatever the default is.
void change(int &v, const char *) { v += 7; }
void change(qint64 &v, const char *) { v += 1'234'567; }
// 1.25 has an exact binary form.
void change(double &v, const char *) { v += 1.25; }
// The field's own name goes into the value, so two text fields stored under each other's keys
// would be noticed.
void change(QString &v, const char *name) { v = QStringLiteral("v-%1").arg(QLatin1String(name)); }
void change(std::optional<QString> &v, const char *name) { v = QStringLiteral("o-%1").arg(QLatin1String(name)); }
void change(std::optional<double> &v, const char *) { v = 321.5; }
// Set, not flipped: an optional that is unset by default has no value to flip.
void change(std::optional<bool> &v, const char *) { v = true; }
void change(std::optional<int> &v, const char *) { v = 4242; }
void change(QStringList &v, const char *name) { v = {QStringLiteral("a-%1").arg(QLatin1String(name)), QStringLiteral("b")}; }
void change(QMap<QString, QString> &v, const char *) { v = {{QStringLiteral("/vaults/one"), QStringLiteral("biometric")}}; }
void change(QSet<QString> &v, const char *) { v = {QStringLiteral("vault-a"), QStringLiteral("vault-b")}; }
// The record carries an id and a known kind, because the reader drops list entries without them
// and the round trip would then lose the field.
void change(QList<JsonBox> &v, const char *name) {
    v = {JsonBox(Json{{"id", "p1"}, {"kind", "ai"}, {"label", name}})};
}
// The theme needs at least one entry, since an empty one is dropped on reading.
void change(QMap<QString, JsonBox> &v, const char *) {
    v = {{QStringLiteral("journal"), JsonBox(Json{{"paper_color", "#112233"}, {"lined", true}})}};
}
void change(QMap<QString, KindCustomization> &v, const char *) {
    v = {{QStringLiteral("journal"), KindCustomization{QStringLiteral("日记"), QStringLiteral("Journal")}}};
}

// The field list macro expands to one change call per field, and overload resolution picks the
// helper by type. A new field is thus covered by the round trip without further work, and one of a
// type without a matching overload does not compile until a helper is added.
AppSettings everyFieldChanged() {
    AppSettings s;
#define ZD_X(T, name, def, obj, key) change(s.name, #name);
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
    // The single margin is stored as the mean of the four sides.
    s.pageMarginMm = (s.pageMarginTopMm + s.pageMarginRightMm + s.pageMarginBottomMm + s.pageMarginLeftMm) / 4;
    return s;
}

// Takes the record by value, so the caller's copy keeps its secrets. What remains is what a load
// from the file can give back.
AppSettings withoutSecrets(AppSettings s) {
    s.aiApiKey.clear();
    s.aiBackupApiKey.clear();
    s.aiEmbeddingApiKey.clear();
    s.aiAgentApiToken.clear();
    return s;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The ASSERT leaves only this helper when opening fails; the calling test goes on and fails at its
// own checks.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

Json readJson(const QString &path) {
    auto j = parseJson(readAll(path));
    return j ? *j : Json();
}

// Each test works in a folder of its own, and path names a file that does not exist until the test
// writes one.
class SettingsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("app_settings.json"));
    }
    // The hook is shared by the whole process. Clearing it here covers a test that stops early
    // with its hook still installed, which would otherwise break the writes of the next test.
    void TearDown() override { setAtomicWriteFaultHookForTesting({}); }

    QTemporaryDir dir;
    QString path;
};

TEST_F(SettingsServiceTest, RoundTripKeepsEveryKeyButTheSecrets) {
    SettingsService service(path);
    const AppSettings saved = everyFieldChanged();
    // Makes sure there is a secret to look for; an empty text is contained in every file, so the
    // search below would say nothing useful.
    ASSERT_FALSE(saved.aiApiKey.isEmpty());
    wait(service.saveApp(saved));

    // A second service has no memory of the save, so what it returns must come from the file.
    SettingsService fresh(path);
    const AppSettings loaded = wait(fresh.loadApp());
    // The JSON texts are compared first because they show which key differs; the comparison below
    // only says whether the records are equal.
    EXPECT_EQ(loaded.toJson().dump(), withoutSecrets(saved).toJson().dump());
    EXPECT_TRUE(loaded == withoutSecrets(saved));

    const QByteArray text = readAll(path);
    // Searches the raw bytes and not a key, so a secret stored anywhere in the file, under
    // whatever name, would be found.
    for (const QString &secret : {saved.aiApiKey, saved.aiBackupApiKey, saved.aiEmbeddingApiKey, saved.aiAgentApiToken})
        EXPECT_FALSE(text.contains(secret.toUtf8())) << secret.toStdString();
}

TEST_F(SettingsServiceTest, DefaultsSurviveARoundTripAndAnEmptyFileGivesDefaults) {
    SettingsService service(path);
    // No file has been written yet, and a missing file reads like an empty object, without an
    // error.
    EXPECT_TRUE(wait(service.loadApp()) == AppSettings::fromJson(Json::object()));
    AppSettings defaults;
    // For this field the value read from a missing key is used in place of the record's own
    // default, so the check is that this record survives saving, whichever value the field has.
    defaults.editorFirstLineIndent = AppSettings::fromJson(Json::object()).editorFirstLineIndent;
    wait(service.saveApp(defaults));
    EXPECT_TRUE(wait(service.loadApp()) == defaults);
}

// A save lays the known keys over what the file holds. The file therefore mixes known keys,
// unknown keys at three depths, foreign sections and two old secrets, each with its own rule.
TEST_F(SettingsServiceTest, SavingKeepsOtherSectionsAndUnknownKeysAndDropsOldSecrets) {
    writeAll(path, R"({"ui_editor":{"seed":"#5B7553","mode":"dark"},"vault_registry":{"v":{"path":"/a"}},)"
                   R"("custom":[1,2,3],"app":{"futureKey":{"x":1},"ai":{"futureAiKey":"keep",)"
                   R"("apiKey":"sk-legacy-123","agentApiToken":"tok-legacy-456","model":"m1"},)"
                   R"("windowLayout":{"remember":true,"x":10,"futureWin":2}}})");
    SettingsService service(path);
    AppSettings s = wait(service.loadApp());
    EXPECT_EQ(s.aiApiKey, QStringLiteral("sk-legacy-123"));
    EXPECT_EQ(s.aiAgentApiToken, QStringLiteral("tok-legacy-456"));
    EXPECT_EQ(s.aiModel, QStringLiteral("m1"));
    EXPECT_EQ(s.mainWindowX, 10.0);

    s.autoLockMinutes = 30;
    // Clearing the optional must remove the key from the file. Merging alone would leave the old
    // 10 in place, so the save has to tell a known key that is now unset from an unknown one like
    // futureWin.
    s.mainWindowX.reset();
    wait(service.saveApp(s));

    const Json root = readJson(path);
    EXPECT_EQ(root["ui_editor"], (Json{{"seed", "#5B7553"}, {"mode", "dark"}}));
    EXPECT_EQ(root["vault_registry"], (Json{{"v", {{"path", "/a"}}}}));
    EXPECT_EQ(root["custom"], Json({1, 2, 3}));
    EXPECT_EQ(root["app"]["futureKey"], (Json{{"x", 1}}));
    EXPECT_EQ(root["app"]["ai"]["futureAiKey"], "keep");
    EXPECT_EQ(root["app"]["windowLayout"]["futureWin"], 2);
    EXPECT_FALSE(root["app"]["windowLayout"].contains("x"));
    EXPECT_EQ(root["app"]["autoLockMinutes"], 30);
    // The raw text is searched too, so the old secrets may not survive under another key either.
    const QByteArray text = readAll(path);
    EXPECT_FALSE(text.contains("sk-legacy-123"));
    EXPECT_FALSE(text.contains("tok-legacy-456"));
    EXPECT_FALSE(root["app"]["ai"].contains("apiKey"));
    // The in-memory record still holds the key for this run.
    EXPECT_EQ(s.aiApiKey, QStringLiteral("sk-legacy-123"));
}

// Joins the fixture's folder and hook handling with one write step per run.
class InterruptedWriteTest : public SettingsServiceTest, public ::testing::WithParamInterface<AtomicWriteStep> {};

// A write passes four steps, and each run breaks it at one of them. Whichever it is, the file must
// hold one whole version and the caller must learn of the failure.
TEST_P(InterruptedWriteTest, LeavesTheOldOrTheNewFileAndReportsTheFailure) {
    SettingsService service(path);
    AppSettings before;
    before.autoLockMinutes = 11;
    wait(service.saveApp(before));
    const QByteArray oldBytes = readAll(path);

    AppSettings after = before;
    after.autoLockMinutes = 22;
    // The bytes of an undisturbed save are made by another service in a folder of its own. The
    // lambda runs at once, before the hook is installed, so this write is not broken off.
    const QByteArray newBytes = [&] {
        QTemporaryDir other;
        SettingsService probe(other.filePath(QStringLiteral("s.json")));
        wait(probe.saveApp(after));
        return readAll(other.filePath(QStringLiteral("s.json")));
    }();

    const AtomicWriteStep failAt = GetParam();
    // Returning false makes the write fail at that step; the steps before it go through.
    setAtomicWriteFaultHookForTesting([failAt](AtomicWriteStep step, const QString &) { return step != failAt; });
    QSignalSpy failed(&service, &SettingsService::persistFailed);
    // A failure is told twice: as an exception to the caller that waits, and once as a signal for
    // listeners that do not.
    EXPECT_THROW(wait(service.saveApp(after)), IoError);
    EXPECT_EQ(failed.count(), 1);
    setAtomicWriteFaultHookForTesting({});

    const QByteArray now = readAll(path);
    // This step is reported after the rename, so the new file is already in place even though the
    // save counts as failed. Failing at an earlier step leaves the target untouched.
    if (failAt == AtomicWriteStep::Renamed)
        EXPECT_EQ(now, newBytes);
    else
        EXPECT_EQ(now, oldBytes);
    // The file reads back whole and the next write goes through.
    SettingsService fresh(path);
    const int minutes = wait(fresh.loadApp()).autoLockMinutes;
    // 22 is expected for the Renamed step and 11 for the other three; the byte comparison above
    // has told them apart, and here only a whole readable file matters.
    EXPECT_TRUE(minutes == 11 || minutes == 22);
    // A failed write must not block the queue or leave something behind that stops the next one.
    wait(fresh.saveApp(after));
    EXPECT_EQ(wait(fresh.loadApp()).autoLockMinutes, 22);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, InterruptedWriteTest,
                         ::testing::Values(AtomicWriteStep::TempOpened, AtomicWriteStep::TempWritten,
                                           AtomicWriteStep::TempSynced, AtomicWriteStep::Renamed));

struct UnreadableCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    // Bytes and not a C string, as one case begins with a zero byte.
    QByteArray bytes;
};

class UnreadableFileTest : public SettingsServiceTest, public ::testing::WithParamInterface<UnreadableCase> {};

// A load error must not lead to a save that replaces the user's file with defaults, so each kind
// of write is refused for as long as the file does not read.
TEST_P(UnreadableFileTest, LoadFailsSoTheLaunchUsesDefaultsAndSavingWritesNothing) {
    writeAll(path, GetParam().bytes);
    SettingsService service(path);
    EXPECT_THROW(wait(service.loadApp()), FormatError);
    EXPECT_THROW(wait(service.loadLaunchSettings()), FormatError);
    // The launch goes on with defaults; nothing of the unreadable file reached the copies.
    EXPECT_TRUE(service.firstUseHintsEnabled());
    // The copies the service keeps in memory still have their defaults after the failed loads.
    EXPECT_EQ(service.aiGhostHintShownCount(), 0);
    EXPECT_TRUE(service.canvasSmartGuides());

    QSignalSpy failed(&service, &SettingsService::persistFailed);
    AppSettings s;
    s.autoLockMinutes = 3;
    EXPECT_THROW(wait(service.saveApp(s)), FormatError);
    EXPECT_THROW(wait(service.saveUiAndEditor(Json{{"seed", "#000000"}})), FormatError);
    EXPECT_THROW(wait(service.setGraphLayout(QStringLiteral("radial"))), FormatError);
    // One signal for each of the three refused writes.
    EXPECT_EQ(failed.count(), 3);
    EXPECT_EQ(readAll(path), GetParam().bytes);
    // The only entry is the settings file itself: a refused write leaves no temporary file next to
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("app_settings.json")});

    // Sections that read as empty on an unreadable file.
    EXPECT_TRUE(wait(service.loadTemplates()).empty());
    // These readers give an empty section where loadApp raises, so callers of the two cannot tell
    // a broken file from one without the section.
    EXPECT_TRUE(wait(service.loadReviewPrompt()).empty());
}

// "array_root" is valid JSON and fails only for its shape, since the root must be an object.
// "binary" passes its length, 4, because the text would otherwise end at the leading zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableFileTest,
    ::testing::Values(UnreadableCase{"truncated", QByteArray(R"({"app":{"autoLockMinutes":5,"ai":{"mod)")},
                      UnreadableCase{"not_json", QByteArray("settings = on\n")},
                      UnreadableCase{"array_root", QByteArray("[1,2]")},
                      UnreadableCase{"binary", QByteArray("\x00\xff\xfe{", 4)}),
    [](const auto &info) { return std::string(info.param.name); });

// A folder exists but cannot be read as a file, so the error is IoError, not FormatError, and a
// save must not replace the folder.
TEST_F(SettingsServiceTest, AFolderInPlaceOfTheFileIsAnUnreadableFileToo) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("app_settings.json")));
    SettingsService service(path);
    EXPECT_THROW(wait(service.loadApp()), IoError);
    QSignalSpy failed(&service, &SettingsService::persistFailed);
    EXPECT_THROW(wait(service.saveApp(AppSettings())), IoError);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Edits started side by side each read the record the one before wrote: none of them puts
// back an older value of a key another one changed.
TEST_F(SettingsServiceTest, UpdatesReadAndWriteInOneStepAndKeepWhatOthersChanged) {
    SettingsService service(path);
    AppSettings start;
    start.nearbyDeviceName = QStringLiteral("Before");
    wait(service.saveApp(start));
    // All edits are started before any is waited for, so they overlap as calls from different
    // screens would.
    std::vector<QCoro::Task<>> edits;
    // The function changes the record it is handed, and its result says whether to write. It must
    // rely on that record and not on one read earlier, which may be out of date by the time the
    // edit runs.
    edits.push_back(service.updateApp([](AppSettings &s) {
        s.autoLockMinutes = 42;
        return true;
    }));
    edits.push_back(service.updateApp([](AppSettings &s) {
        s.lastActiveTabIndex = 7;
        return true;
    }));
    edits.push_back(service.updateApp([](AppSettings &s) {
        s.nearbyDeviceName = QStringLiteral("Sentinel");
        return true;
    }));
    // An edit that changes nothing writes nothing.
    edits.push_back(service.updateApp([](AppSettings &) { return false; }));
    for (auto &e : edits)
        wait(e);
    // With whole records saved from one earlier read, the last edit would have put the first two
    // fields back to their defaults.
    const AppSettings stored = wait(service.loadApp());
    EXPECT_EQ(stored.autoLockMinutes, 42);
    EXPECT_EQ(stored.lastActiveTabIndex, 7);
    EXPECT_EQ(stored.nearbyDeviceName, QStringLiteral("Sentinel"));
}

// Saves are started without waiting, so they pile up in the service, and each must reach the disk
// complete and in the order of the calls.
TEST_F(SettingsServiceTest, ChainedWritesLandInCallOrder) {
    SettingsService service(path);
    // Every write is recorded as it reaches the disk, read from its temporary file.
    QList<int> landed;
    setAtomicWriteFaultHookForTesting([&landed](AtomicWriteStep step, const QString &temp) {
        // At this step the temporary file is fully written but not yet renamed, so reading it
        // shows exactly what this write is about to store.
        if (step == AtomicWriteStep::TempSynced) {
            const Json root = readJson(temp);
            landed << static_cast<int>(jsonInt(root["app"], "autoLockMinutes", -1));
        }
        // Lets the write go on; the hook only watches.
        return true;
    });
    std::vector<QCoro::Task<>> writes;
    AppSettings s;
    for (int i = 1; i <= 20; ++i) {
        s.autoLockMinutes = i;
        writes.push_back(service.saveApp(s));
        // Every fifth save is followed by a write of another section, which makes 20 + 4 = 24
        // writes in all.
        if (i % 5 == 0) {
            Json ui = Json::object();
            ui["step"] = i;
            writes.push_back(service.saveUiAndEditor(ui));
        }
    }
    for (auto &w : writes)
        wait(w);

    QList<int> expected;
    // Gives 1, 2, 3, 4, 5, 5, 6 and so on up to 20, 20.
    for (int i = 1; i <= 20; ++i) {
        expected << i;
        if (i % 5 == 0)
            expected << i; // the ui_editor write sees the app section as it stood
    }
    EXPECT_EQ(landed, expected);
    const Json root = readJson(path);
    EXPECT_EQ(root["app"]["autoLockMinutes"], 20);
    EXPECT_EQ(root["ui_editor"]["step"], 20);
}

// Sections differ in how a save treats what is stored. The editor and template sections are merged
// key by key, while the review prompt is replaced as a whole.
TEST_F(SettingsServiceTest, SectionsMergeReplaceOrWriteNothingWhenEmpty) {
    SettingsService service(path);
    wait(service.saveUiAndEditor(Json{{"seed", "#111111"}, {"mode", "dark"}}));
    wait(service.saveUiAndEditor(Json{{"mode", "light"}}));
    EXPECT_EQ(wait(service.loadUiAndEditor()), (Json{{"seed", "#111111"}, {"mode", "light"}}));

    wait(service.saveTemplates(Json{{"template_dir", "/t"}}));
    wait(service.saveTemplates(Json{{"template_dir_bookmark", nullptr}}));
    // A null in the merge is stored as a value and does not delete the key.
    EXPECT_EQ(wait(service.loadTemplates()), (Json{{"template_dir", "/t"}, {"template_dir_bookmark", nullptr}}));

    wait(service.saveReviewPrompt(Json{{"firstSeenAt", 1}, {"count", 2}}));
    wait(service.saveReviewPrompt(Json{{"firstSeenAt", 5}}));
    // The earlier count is gone, which shows a replacement: a merge would have kept it next to the
    // new firstSeenAt.
    EXPECT_EQ(wait(service.loadReviewPrompt()), (Json{{"firstSeenAt", 5}}));

    wait(service.saveVaultRegistry(Json{{"a", 1}}));
    EXPECT_EQ(wait(service.loadVaultRegistry()), (Json{{"a", 1}}));

    // An empty object means nothing to save, for the replaced section too, so it cannot be used to
    // clear one. The unchanged bytes also show that other sections were left as they were.
    const QByteArray before = readAll(path);
    wait(service.saveUiAndEditor(Json::object()));
    wait(service.saveTemplates(Json::object()));
    wait(service.saveReviewPrompt(Json::object()));
    wait(service.saveVaultRegistry(Json::object()));
    EXPECT_EQ(readAll(path), before);
}

// A file may exist and still not count as stored settings: a review prompt alone does not, a
// template folder does.
TEST_F(SettingsServiceTest, HasPersistedSettingsLooksForTheFourSections) {
    SettingsService service(path);
    EXPECT_FALSE(wait(service.hasPersistedSettings()));
    wait(service.saveReviewPrompt(Json{{"x", 1}}));
    EXPECT_FALSE(wait(service.hasPersistedSettings()));
    wait(service.saveTemplates(Json{{"template_dir", "/t"}}));
    EXPECT_TRUE(wait(service.hasPersistedSettings()));
}

// The start-up read gives in one go what the three separate reads give for the same file,
// and takes the process-wide copies as loadApp does.
TEST_F(SettingsServiceTest, LaunchSettingsAreTheThreeReadsInOne) {
    // The four cases are no file at all, a file with only a section that does not count, an
    // ordinary one, and one whose editor section has the wrong type.
    const QByteArray files[] = {
        QByteArray(),
        R"({"review_prompt":{"count":1}})",
        R"({"app":{"locale":"de","aiGhostHintShownCount":4},"ui_editor":{"mode":"dark","seed":"#3366CC"}})",
        R"({"ui_editor":"not an object","vault_registry":{}})",
    };
    for (const QByteArray &bytes : files) {
        SCOPED_TRACE(bytes.toStdString());
        // The first case needs the file to be absent, and no case may see the one before.
        QFile::remove(path);
        if (!bytes.isEmpty())
            writeAll(path, bytes);
        // A new service for each case, since copies kept from the previous file could hide a read
        // that does not set them.
        SettingsService service(path);
        const LaunchSettings launch = wait(service.loadLaunchSettings());
        // Checked before loadApp is called below, which would set the copies itself and hide a
        // launch read that did not.
        EXPECT_EQ(service.aiGhostHintShownCount(), launch.app.aiGhostHintShownCount);
        EXPECT_EQ(launch.persisted, wait(service.hasPersistedSettings()));
        EXPECT_EQ(launch.app.toJson(), wait(service.loadApp()).toJson());
        EXPECT_EQ(launch.uiEditor.get(), wait(service.loadUiAndEditor()));
    }
    // The file still holds the last case: it counts as stored, but the editor text that is no
    // object reads as an empty object.
    const LaunchSettings last = wait(SettingsService(path).loadLaunchSettings());
    EXPECT_TRUE(last.persisted);
    EXPECT_TRUE(last.uiEditor.get().is_object() && last.uiEditor.get().empty());
}

// The launch read may run at once only while no file job waits. Jumping a queued write would show
// the start-up code settings that are about to be replaced.
TEST_F(SettingsServiceTest, LaunchSettingsAreReadInPlaceUnlessAFileJobIsQueued) {
    writeAll(path, R"({"app":{"locale":"de","autoLockMinutes":5}})");
    SettingsService service(path);
    // Nothing queued: the read is done when the call returns, no worker hand-over.
    QCoro::Task<LaunchSettings> inPlace = service.loadLaunchSettings();
    // Asked before any event loop has run, so only a read finished within the call can be ready.
    EXPECT_TRUE(inPlace.isReady());
    const LaunchSettings first = wait(std::move(inPlace));
    EXPECT_EQ(first.app.locale, QStringLiteral("de"));
    EXPECT_EQ(first.app.autoLockMinutes, 5);

    // A write still queued: the read waits its turn and sees what the write stored.
    AppSettings changed = first.app;
    changed.autoLockMinutes = 3;
    QCoro::Task<> write = service.saveApp(changed);
    // Started while the save is still open. Read in place it would find 5 in the file; behind the
    // save it finds 3.
    QCoro::Task<LaunchSettings> queued = service.loadLaunchSettings();
    const LaunchSettings after = wait(std::move(queued));
    wait(std::move(write));
    EXPECT_EQ(after.app.autoLockMinutes, 3);
    EXPECT_EQ(after.app.locale, QStringLiteral("de"));

    // An unreadable file raises from the read in place as from the queued one.
    writeAll(path, "[1,2]");
    EXPECT_THROW(wait(service.loadLaunchSettings()), FormatError);
}

TEST_F(SettingsServiceTest, ProcessWideCopiesSurviveSavesOfAStaleRecord) {
    SettingsService service(path);
    // Read before the counters move, so this record says no hint was shown and keeps the default
    // graph settings.
    const AppSettings stale = wait(service.loadApp());
    wait(service.bumpAiGhostHintShownCount());
    wait(service.bumpAiGhostHintShownCount());
    wait(service.setGraphLinkSource(QStringLiteral("ai")));
    wait(service.setGraphLayout(QStringLiteral("radial")));
    wait(service.markGraphAiSendNoticeSeen());
    EXPECT_EQ(service.aiGhostHintShownCount(), 2);
    // Choosing "ai" as the link source also marks its hint as seen; nothing else here sets that
    // flag.
    EXPECT_TRUE(service.graphLinkSourceHintSeen());

    // The service puts its own current copies over these fields when it writes. Taken as it
    // stands, the old record would set the count from 2 back to 0.
    wait(service.saveApp(stale));
    // The temporary service lives to the end of the full expression, so it is still there while
    // wait runs.
    const AppSettings loaded = wait(SettingsService(path).loadApp());
    EXPECT_EQ(loaded.aiGhostHintShownCount, 2);
    EXPECT_EQ(loaded.graphLinkSource, QStringLiteral("ai"));
    EXPECT_TRUE(loaded.graphLinkSourceHintSeen);
    EXPECT_EQ(loaded.graphLayout, QStringLiteral("radial"));
    EXPECT_TRUE(loaded.graphAiSendNoticeSeen);

    // "mine" keeps the hint as it was; the hint flag once set stays set.
    wait(service.setGraphLinkSource(QStringLiteral("mine")));
    EXPECT_TRUE(service.graphLinkSourceHintSeen());
    // Resetting the copies is the one step here that lowers the count and clears the flag. Without
    // it a later save would write the old copies over a reset record.
    service.resetHintCopies();
    EXPECT_EQ(service.aiGhostHintShownCount(), 0);
    EXPECT_FALSE(service.graphLinkSourceHintSeen());
}

// Callers may destroy the service with work still open. Each task must then end with its own
// result or error, using only data it owns.
TEST_F(SettingsServiceTest, ReadsAndWritesStillRunningWhenTheServiceGoesLeaveItsMemoryAlone) {
    writeAll(path, R"({"app":{"graphLayout":"radial","autoLockMinutes":9}})");
    // The service lives in storage the test owns, so that anything a late continuation
    // writes into the dead object shows as a changed byte (or a crash on a wiped pointer).
    alignas(SettingsService) std::array<unsigned char, sizeof(SettingsService)> storage{};
    // Placement new keeps object and memory apart: the destructor is called by hand below, and the
    // bytes stay readable afterwards.
    auto *service = new (storage.data()) SettingsService(path);
    QCoro::Task<AppSettings> read = service->loadApp();
    QCoro::Task<LaunchSettings> launch = service->loadLaunchSettings();
    // The loadApp above is still queued, so the launch read has to wait as well; otherwise it
    // would be finished before the service goes.
    EXPECT_FALSE(launch.isReady());
    // Makes the write fail, so that the error path, which normally signals through the service,
    // also runs without it.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep, const QString &) { return false; });
    AppSettings changed;
    changed.autoLockMinutes = 4;
    QCoro::Task<> write = service->saveApp(changed);
    service->~SettingsService();
    // Overwrites the dead object with one known byte. A late write into a member changes the
    // pattern, and a late use of a pointer reads nonsense and is likely to crash.
    std::memset(storage.data(), 0xA5, storage.size());

    EXPECT_EQ(wait(std::move(read)).graphLayout, QStringLiteral("radial"));
    // 9 is the value in the file: the read was queued before the save of 4, and that save fails
    // anyway.
    EXPECT_EQ(wait(std::move(launch)).app.autoLockMinutes, 9);
    EXPECT_THROW(wait(std::move(write)), IoError);
    // Looked at only after all three tasks have ended, when no continuation can still write.
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](unsigned char b) { return b == 0xA5; }));
}

TEST(SettingsServicePath, LivesInTheApplicationDataFolder) {
    EXPECT_TRUE(SettingsService::defaultFilePath().endsWith(QStringLiteral("/app_settings.json")));
    // Both calls must give the same object, since the process-wide copies and the write order only
    // hold within one service.
    EXPECT_EQ(&SettingsService::instance(), &SettingsService::instance());
    EXPECT_EQ(SettingsService::instance().filePath(), SettingsService::defaultFilePath());
}

// A file whose values of the settings pages all have the wrong type: the record takes the
// defaults and the log names the keys; saving writes valid types and keeps other keys.
QStringList g_settingsWarnings;
// A Qt message handler is a plain function without captures, so the lines are collected in a
// global list. Messages without the settings prefix are dropped while it is installed.
void keepSettingsWarning(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (message.startsWith(QStringLiteral("[Settings] ")))
        g_settingsWarnings << message;
}

TEST_F(SettingsServiceTest, WrongTypesTakeTheirDefaultsAreLoggedAndAreWrittenBackValid) {
    // JSON pointers, so one list can name keys at the top level and inside sections. The three
    // lists are split by the type the key should have, and each gets a value of another type.
    const char *flags[] = {"/openLastVaultOnLaunch", "/forceReauthOnSwitch", "/enableWelcomePanel", "/pageInkEnabled",
                           "/sectionsEnabled", "/pageInkNativePencilKit", "/pageInkStylusAutoEnter",
                           "/inkTextRecognition", "/iosTextUndoBridgeV2", "/smartPunctuation", "/editorShowFooterStats",
                           "/linkHoverPreview", "/tagAssistantEnabled", "/enableMultiTab", "/previewVisible",
                           "/editor/showMiniToolbar", "/canvasSmartGuides", "/imageCompression/enabled",
                           "/imageCompression/autoCompress", "/editorNightPaper", "/windowLayout/remember",
                           "/firstUseHintsEnabled", "/alwaysShowMenuBar", "/devModeEnabled"};
    const char *numbers[] = {"/autoLockMinutes", "/clearClipboardAfterSeconds", "/npIdleTimeoutMinutes",
                             "/markdownExportIdleMs", "/imageCompression/quality", "/imageCompression/thresholdKb"};
    const char *texts[] = {"/npCachePolicy", "/pageInkFingerInput", "/previewMode", "/markdownExportPolicy",
                           "/editor/layoutMode", "/editor/orderedListStyle", "/editor/listBreakBehavior",
                           "/canvasLayoutGeneration", "/locale"};
    // Assigning through a JSON pointer creates the section objects on the way, so
    // "/editor/showMiniToolbar" needs no editor object beforehand.
    Json app = Json::object();
    for (const char *p : flags)
        app[Json::json_pointer(p)] = "yes";
    for (const char *p : numbers)
        app[Json::json_pointer(p)] = "ten";
    for (const char *p : texts)
        app[Json::json_pointer(p)] = 7;
    // Two depths of wrong type: "note" is an object with a bad entry, while "task" is no object at
    // all.
    app["kindCustomizations"] = {{"note", {{"displayNameEn", 5}}}, {"task", "x"}};
    // Unknown keys sit beside the bad values, at the top and inside editor, to show that
    // correcting known keys does not cost the others.
    app["futureKey"] = "kept";
    app["editor"]["futureInner"] = true;
    Json root = {{"app", app}, {"ui", {{"seed", "#123456"}}}};
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(root.dump()));
    }
    SettingsService service(path);
    g_settingsWarnings.clear();
    // Installed around the load only, and the previous handler is put back right after it.
    const QtMessageHandler previous = qInstallMessageHandler(&keepSettingsWarning);
    const AppSettings loaded = wait(service.loadApp());
    qInstallMessageHandler(previous);

    const Json defaults = AppSettings().toJson();
    const Json read = loaded.toJson();
    std::vector<const char *> all(std::begin(flags), std::end(flags));
    all.insert(all.end(), std::begin(numbers), std::end(numbers));
    all.insert(all.end(), std::begin(texts), std::end(texts));
    for (const char *p : all)
        EXPECT_EQ(read.at(Json::json_pointer(p)), defaults.at(Json::json_pointer(p))) << p;
    // The bad entry is dropped but its kind stays, with nothing set; "task" had nothing that could
    // be kept and is gone.
    EXPECT_TRUE(loaded.kindCustomizations.value(QStringLiteral("note")) == KindCustomization{});
    EXPECT_FALSE(loaded.kindCustomizations.contains(QStringLiteral("task")));
    // One load writes one warning that lists all keys, not one line for each.
    ASSERT_EQ(g_settingsWarnings.size(), 1) << g_settingsWarnings.join(QLatin1Char('\n')).toStdString();
    for (const char *key : {"autoLockMinutes", "editor.layoutMode", "imageCompression.quality", "windowLayout.remember",
                            "locale", "kindCustomizations.note", "kindCustomizations.task"})
        EXPECT_TRUE(g_settingsWarnings.first().contains(QString::fromLatin1(key))) << key;

    wait(service.saveApp(loaded));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json written = Json::parse(f.readAll().toStdString());
    for (const char *p : all) {
        const Json &v = written.at("app").at(Json::json_pointer(p));
        const Json &d = defaults.at(Json::json_pointer(p));
        // nlohmann::json treats 5 and 5.0 as equal, so the value comparison below would not notice
        // an integer stored as a floating-point number. The kinds are therefore compared
        // separately.
        EXPECT_TRUE(v.is_number_integer() == d.is_number_integer() && v.is_boolean() == d.is_boolean() &&
                    v.is_string() == d.is_string())
            << p;
        EXPECT_EQ(v, defaults.at(Json::json_pointer(p))) << p;
    }
    EXPECT_EQ(written.at("app").at("futureKey"), "kept");
    EXPECT_EQ(written.at("app").at("editor").at("futureInner"), true);
    EXPECT_EQ(written.at("ui").at("seed"), "#123456");
    // The kind is written back as an empty object, so the wrong displayNameEn does not return on
    // the next load.
    EXPECT_TRUE(written.at("app").at("kindCustomizations").at("note").empty());
    // Read again, the file is clean: nothing more to report.
    g_settingsWarnings.clear();
    // The same service loads again after its save, so a warning now would mean that a value was
    // written back with the wrong type.
    qInstallMessageHandler(&keepSettingsWarning);
    wait(service.loadApp());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_settingsWarnings.isEmpty()) << g_settingsWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
