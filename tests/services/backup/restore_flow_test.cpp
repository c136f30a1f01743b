/*
 * Drives WholeVaultRestoreFlow from start to finish against scripted user answers. Seams holds
 * both the script (chosen file, chosen folder, yes or no) and the record of what the flow asked
 * and told, so a test sets the script, awaits the run and then checks the record. The fixture
 * writes a real two-entry archive into a temporary folder, so a restore really puts files on disk.
 * The first tests cover runs that end with a restored vault; the table-driven suite covers runs
 * that stop early and checks that the target folder is left as it was.
 */
#include "services/backup/restore_flow.h"

#include "support/qcoro_wait.h"
#include "zip_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace zd {
namespace {

// The flow's seams, recording what it asked and told.
struct Seams {
    std::optional<QString> file;
    std::optional<QString> folder;
    bool pickerFails = false;
    bool folderPickerFails = false;
    bool answer = false;
    // Result of the openVault callback; false plays a restored vault that cannot be opened.
    bool opens = true;
    std::optional<QString> openVault;
    QStringList toasts, questions, opened, remembered;
    QStringList offered;
    // The refusals the folder step was asked with, and the folder chosen after each (none:
    // the user cancels).
    QStringList refusals;
    std::optional<QString> folderAfterRefusal;

    // The callbacks capture this, so the Seams object has to stay in place and outlive the flow
    // that is built from the result.
    WholeVaultRestoreUi ui() {
        WholeVaultRestoreUi out;
        out.pickFile = [this](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
            offered = extensions;
            // Thrown inside a coroutine, so the flow meets the exception when it awaits the task,
            // not when it calls the callback.
            if (pickerFails)
                throw std::runtime_error("no portal");
            std::optional<QString> picked = file;
            co_return picked;
        };
        out.pickFolder = [this](std::optional<QString> refusal) -> QCoro::Task<std::optional<QString>> {
            if (folderPickerFails)
                throw std::runtime_error("no portal");
            std::optional<QString> picked = folder;
            if (refusal) {
                refusals << *refusal;
                // The exchange empties the field, so a second refusal gets no folder and counts as
                // a cancel. Without that, a flow that keeps asking would be given the same refused
                // folder for ever.
                picked = std::exchange(folderAfterRefusal, std::nullopt);
            }
            co_return picked;
        };
        out.ask = [this](QString title, QString text) -> QCoro::Task<bool> {
            // Title and text share one string, split by a bar, so a single comparison checks both.
            questions << title + u'|' + text;
            co_return answer;
        };
        out.toast = [this](QString text) { toasts << text; };
        out.openVault = [this](QString path) -> QCoro::Task<bool> {
            opened << path;
            co_return opens;
        };
        out.remember = [this](QString path) { remembered << path; };
        out.openVaultFolder = [this] { return openVault; };
        return out;
    }
};

class RestoreFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(m_dir.isValid());
        m_archive = m_dir.filePath(QStringLiteral("Work_1.nbk"));
        test::writeFixtureZip(m_archive, {{QStringLiteral("Work/mk.json"), "{}"}, {QStringLiteral("Work/n/a.enc"), "abc"}});
        seams.file = m_archive;
        // Only the path is set. The folder does not exist yet, so by default the restore has to
        // create it.
        seams.folder = m_dir.filePath(QStringLiteral("restored"));
    }
    // The temporary flow lives until the end of the full expression, so it outlasts the wait. A
    // test that needs the flow afterwards, for failure(), has to name it instead.
    std::optional<RestoredVault> run() { return test::wait(WholeVaultRestoreFlow(seams.ui()).run()); }
    QTemporaryDir m_dir;
    QString m_archive;
    Seams seams;
};

TEST_F(RestoreFlowTest, RestoresThenSwitchesOnYes) {
    seams.answer = true;
    const std::optional<RestoredVault> restored = run();
    ASSERT_TRUE(restored);
    EXPECT_EQ(seams.offered, (QStringList{QStringLiteral("nbk"), QStringLiteral("zip")}));
    // The question carries the target path on its second line. Joining the list with # also proves
    // there was one question, since a second would add a # and break the match.
    EXPECT_EQ(seams.questions.join(u'#').toStdString(), ("Import Complete|Switch to imported vault now?\n" + *seams.folder).toStdString());
    EXPECT_EQ(seams.opened.join(u'#').toStdString(), seams.folder->toStdString());
    EXPECT_EQ(seams.remembered.join(u'#').toStdString(), seams.folder->toStdString());
    EXPECT_TRUE(seams.toasts.isEmpty()) << seams.toasts.join('\n').toStdString();
    // The archive entry is Work/n/a.enc, yet the file is looked up at n/a.enc: the archive's top
    // folder is dropped on restore.
    QFile note(*seams.folder + QStringLiteral("/n/a.enc"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "abc");
}

TEST_F(RestoreFlowTest, NoLeavesTheOpenVaultAndRemembersNothing) {
    seams.answer = false;
    // Saying no only declines the switch. The restore itself has happened, so run() still returns
    // a vault.
    ASSERT_TRUE(run());
    EXPECT_TRUE(seams.opened.isEmpty());
    EXPECT_TRUE(seams.remembered.isEmpty());
    EXPECT_EQ(seams.toasts, QStringList{QStringLiteral("Backup imported. You can switch to it later.")});
}

TEST_F(RestoreFlowTest, AVaultThatDoesNotOpenIsNotRemembered) {
    seams.answer = true;
    seams.opens = false;
    ASSERT_TRUE(run());
    // The switch is tried once and fails. A path is remembered only after its vault has opened, so
    // that the failed one is not kept.
    EXPECT_EQ(seams.opened.size(), 1);
    EXPECT_TRUE(seams.remembered.isEmpty());
}

TEST_F(RestoreFlowTest, ARefusedFolderIsAskedAgainWithItsReasonAndANewFolderRestores) {
    QDir().mkpath(m_dir.filePath(QStringLiteral("full")));
    QFile kept(m_dir.filePath(QStringLiteral("full/keep.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    seams.folder = m_dir.filePath(QStringLiteral("full"));
    // None of the parent folders exist, so this also checks that the restore creates the whole
    // chain.
    seams.folderAfterRefusal = m_dir.filePath(QStringLiteral("made/by/the/restore"));
    seams.answer = false;
    ASSERT_TRUE(run());
    ASSERT_EQ(seams.refusals.size(), 1);
    EXPECT_TRUE(seams.refusals[0].startsWith(QStringLiteral("Import failed: the target folder"))) << seams.refusals[0].toStdString();
    // The one toast is the closing message. The refusal went back to the folder step as its reason
    // and must not be shown a second time as a toast.
    EXPECT_EQ(seams.toasts, QStringList{QStringLiteral("Backup imported. You can switch to it later.")});
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("made/by/the/restore/n/a.enc"))));
    EXPECT_EQ(QDir(m_dir.filePath(QStringLiteral("full"))).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

// One way for a run to end without a restored vault. The two message fields hold only the start of
// the expected text, because what follows can vary.
struct StopCase {
    const char *label;
    // Runs after SetUp, so it needs to change only what differs from a run that would succeed.
    std::function<void(Seams &, const QString &dir)> arrange;
    const char *toast;   // nullptr: none
    const char *refusal; // what the folder step shows until the user cancels (nullptr: none)
};

// RestoreFlowTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RestoreFlowStops : public RestoreFlowTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RestoreFlowStops, TellsAndLeavesTheTargetAlone) {
    const StopCase c = GetParam();
    c.arrange(seams, m_dir.path());
    const QString target = seams.folder.value_or(QString());
    const bool existed = !target.isEmpty() && QFileInfo::exists(target);
    // Hidden entries are listed too, so a dot-named leftover in the target would show up as a
    // difference.
    const QStringList before = existed ? QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) : QStringList();
    WholeVaultRestoreFlow flow(seams.ui());
    EXPECT_FALSE(test::wait(flow.run())) << c.label;
    // A failure is kept for the caller; a run the user stopped has none.
    EXPECT_EQ(flow.failure().has_value(), c.toast != nullptr || c.refusal != nullptr) << c.label;
    if (c.refusal) {
        // The size is one because the table rows leave folderAfterRefusal unset: the refused
        // folder is asked for again once, and that second ask is cancelled.
        ASSERT_EQ(seams.refusals.size(), 1) << c.label;
        EXPECT_TRUE(seams.refusals[0].startsWith(QString::fromUtf8(c.refusal))) << c.label << ": " << seams.refusals[0].toStdString();
        // Cancelling after a refusal does not clear the failure; the caller still gets the text
        // the folder step showed.
        EXPECT_EQ(flow.failure().value_or(QString()), seams.refusals[0]) << c.label;
    } else {
        EXPECT_TRUE(seams.refusals.isEmpty()) << c.label;
    }
    if (c.toast) {
        ASSERT_EQ(seams.toasts.size(), 1) << c.label;
        EXPECT_TRUE(seams.toasts[0].startsWith(QString::fromUtf8(c.toast))) << c.label << ": " << seams.toasts[0].toStdString();
    } else {
        EXPECT_TRUE(seams.toasts.isEmpty()) << c.label;
    }
    EXPECT_TRUE(seams.questions.isEmpty());
    EXPECT_TRUE(seams.opened.isEmpty());
    if (!target.isEmpty()) {
        // Works in both directions: a missing target must not have been created, and an existing
        // one must not have been removed.
        EXPECT_EQ(QFileInfo::exists(target), existed) << c.label;
        if (existed)
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreFlowStops,
    ::testing::Values(
        StopCase{"nothing picked", [](Seams &s, const QString &) { s.file.reset(); }, nullptr, nullptr},
        StopCase{"no folder picked", [](Seams &s, const QString &) { s.folder.reset(); }, nullptr, nullptr},
        StopCase{"empty folder path", [](Seams &s, const QString &) { s.folder = QString(); }, nullptr, nullptr},
        StopCase{"file picker fails", [](Seams &s, const QString &) { s.pickerFails = true; }, "Dialog launch failed: ", nullptr},
        StopCase{"folder picker fails", [](Seams &s, const QString &) { s.folderPickerFails = true; }, "Dialog launch failed: ", nullptr},
        StopCase{"not PK",
                 [](Seams &s, const QString &dir) {
                     QFile f(dir + QStringLiteral("/x.nbk"));
                     f.open(QIODevice::WriteOnly);
                     // The content does not begin with PK, so the run ends with a toast and the
                     // folder step sees no refusal.
                     f.write("NOTZIP");
                     s.file = f.fileName();
                 },
                 "Not a valid backup package (nbk/zip)", nullptr},
        StopCase{"four bytes PK",
                 [](Seams &s, const QString &dir) {
                     QFile f(dir + QStringLiteral("/x.nbk"));
                     f.open(QIODevice::WriteOnly);
                     // These four bytes get past the check that stops the row above. The archive
                     // turns out to be unreadable only later, so the message reaches the user
                     // through the folder step instead of a toast.
                     f.write("PK\x03\x04");
                     s.file = f.fileName();
                 },
                 nullptr, "Import failed: not a readable vault archive"},
        StopCase{"the open vault as target",
                 [](Seams &s, const QString &dir) {
                     // The folder is left empty, so its content cannot be the cause of the
                     // refusal; being the open vault is.
                     QDir().mkpath(dir + QStringLiteral("/open"));
                     s.folder = dir + QStringLiteral("/open");
                     s.openVault = s.folder;
                 },
                 nullptr, "Import failed: the target"},
        StopCase{"non-empty folder",
                 [](Seams &s, const QString &dir) {
                     QDir().mkpath(dir + QStringLiteral("/full"));
                     QFile f(dir + QStringLiteral("/full/keep.txt"));
                     // Opening for writing is enough to create the file, and an empty file already
                     // makes the folder non-empty.
                     f.open(QIODevice::WriteOnly);
                     s.folder = dir + QStringLiteral("/full");
                 },
                 nullptr, "Import failed: the target folder"}),
    [](const ::testing::TestParamInfo<StopCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "not PK"
        // becomes "not_PK". Labels must still differ after this replacement.
        std::string name;
        for (const char *p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

} // namespace
} // namespace zd
