// Writing notes in the real application on a real display (Xvfb): a vault remembered in the
// settings is opened at launch with its password typed on the start-up unlock screen, notes are made current
// through the home page's state, and the typing script goes in with key events. After switching
// away and back, after closing the window and starting again, and after the process is killed
// one second after the last key and started again, the note shows and stores exactly what was
// typed. Screenshots of every run are kept in the build folder.
#include "app_session.h"
#include "stored_vault.h"
#include "typing_script.h"

#include "support/wait_until.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <nlohmann/json.hpp>


void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

using Note = StoredNote;

class WritingNotes : public ::testing::Test {
protected:
    void SetUp() override {
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_shots = freshScreenshotFolder();
        m_vault = QDir::home().filePath(QStringLiteral("Notes/") + name);
        QDir().mkpath(m_vault);
        m_vault = QDir(m_vault).canonicalPath();
        // The vault is made through the vault service, with its password.
        openVault();
        m_main = createNote(kMainTitle);
        m_other = createNote(kOtherTitle);
        m_crash = createNote(kCrashTitle);
        closeVault();
        rememberVault();
    }

    void openVault() { openVaultService(m_vault); }
    void closeVault() { closeVaultService(); }

    Note createNote(const QString &title) { return createStoredNote(title); }

    // The settings file of the real program remembers the vault as the last one used.
    void rememberVault() { ASSERT_TRUE(rememberVaultAtLaunch(m_vault)); }

    // Starts the application for `phase`; with a `killAt` tag, kills it with SIGKILL
    // `killDelayMs` after it reports that tag.
    PhaseRun run(const QString &phase, QStringList args, const QString &killAt = QString(), int killDelayMs = 0) {
        PhaseRunOptions options;
        options.timeout = 90s;
        // Keys come at a person's pace, so drafts and stored writes happen while typing goes on.
        options.keyDelayMs = 40;
        options.killAt = killAt;
        options.killDelayMs = killDelayMs;
        return runApplicationPhase(phase, std::move(args), m_shots, options);
    }

    // The stored document of a note, decrypted through the vault service.
    Json stored(const Note &note) { return readStoredDocument(m_vault, note.id); }

    QString m_vault;
    QString m_shots;
    Note m_main;
    Note m_other;
    Note m_crash;
};

// "<type>[ <attribute>]:<text>" for every block of a stored document, in order.
QStringList blockSummary(const Json &document) {
    QStringList out;
    if (!document.is_object())
        return {QStringLiteral("<no document>")};
    const Json &doc = document.contains("doc") ? document["doc"] : document;
    if (!doc.contains("root") || !doc.contains("blocks"))
        return {QStringLiteral("<no blocks>")};
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        const Json content = block.value("content", Json::object());
        const Json attrs = block.value("attrs", Json::object());
        QString type = fromStd(block.value("type", std::string()));
        if (attrs.contains("level"))
            type += QStringLiteral(" ") + QString::number(attrs["level"].get<int>());
        if (attrs.contains("list_type"))
            type += QStringLiteral(" ") + fromStd(attrs["list_type"].get<std::string>());
        if (attrs.contains("checked"))
            type += attrs["checked"].get<bool>() ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
        if (attrs.contains("indent"))
            type += QStringLiteral(" ") + QString::number(attrs["indent"].get<int>());
        const QString text = content.contains("text") && content["text"].is_string() ? fromStd(content["text"].get<std::string>()) : QString();
        out << type + QStringLiteral(":") + text;
    }
    // Trailing empty paragraphs are where the caret was left, not typed text.
    while (!out.isEmpty() && out.last() == QStringLiteral("paragraph:"))
        out.removeLast();
    return out;
}

Json lastBlockSpans(const Json &document) {
    const Json &doc = document.contains("doc") ? document["doc"] : document;
    for (auto it = doc["root"].rbegin(); it != doc["root"].rend(); ++it) {
        const Json &block = doc["blocks"][it->get<std::string>()];
        const Json content = block.value("content", Json::object());
        if (content.value("text", std::string()).empty())
            continue;
        return content.value("spans", Json::array());
    }
    return Json();
}

std::string dump(const Json &j) { return j.dump(1); }

void expectStoresTheScript(const Json &document) {
    EXPECT_EQ(blockSummary(document), expectedBlocks()) << dump(document);
    EXPECT_EQ(lastBlockSpans(document), Json::parse(expectedLastBlockSpans().toStdString())) << dump(document);
}

void expectUndoAndRedoShown(const PhaseRun &r) {
    EXPECT_EQ(r.reports.value(QStringLiteral("BEFORE_UNDO")), expectedShownText());
    EXPECT_NE(r.reports.value(QStringLiteral("UNDONE")), expectedShownText()) << "undo changed nothing";
    EXPECT_EQ(r.reports.value(QStringLiteral("REDONE")), expectedShownText());
}

} // namespace

TEST_F(WritingNotes, TypedNoteSurvivesSwitchingAwayAndBackAndClosingTheWindow) {
    const PhaseRun typed = run(QStringLiteral("type"), {QStringLiteral("main=") + m_main.file, QStringLiteral("other=") + m_other.file});
    ASSERT_EQ(typed.failures(), QString()) << typed.errors.toStdString();
    ASSERT_EQ(typed.exitCode, 0) << "closing the window ends the application\n"
                                 << typed.lines.join(QLatin1Char('\n')).toStdString() << typed.errors.toStdString();
    expectUndoAndRedoShown(typed);
    EXPECT_EQ(typed.reports.value(QStringLiteral("SHOWN_TYPED")), expectedShownText());
    EXPECT_EQ(typed.reports.value(QStringLiteral("BLOCKS_TYPED")), expectedShownBlocks());
    EXPECT_EQ(typed.reports.value(QStringLiteral("SHOWN_OTHER_BEFORE")), QString()) << "the other note shows nothing of the first";
    EXPECT_EQ(typed.reports.value(QStringLiteral("SHOWN_OTHER")), kOtherNoteText);
    EXPECT_EQ(typed.reports.value(QStringLiteral("SHOWN_BACK")), expectedShownText());
    EXPECT_EQ(typed.reports.value(QStringLiteral("BLOCKS_BACK")), expectedShownBlocks());
    EXPECT_EQ(typed.reports.value(QStringLiteral("CLOSING")), expectedShownText());

    // What the closed application left in the vault.
    expectStoresTheScript(stored(m_main));
    EXPECT_EQ(blockSummary(stored(m_other)), QStringList{QStringLiteral("paragraph:") + kOtherNoteText});

    // Started again: the note shows what was typed and stores it unchanged.
    const PhaseRun again = run(QStringLiteral("show"), {QStringLiteral("note=") + m_main.file, QStringLiteral("title=") + kMainTitle,
                                                        QStringLiteral("shot=4-reopened")});
    ASSERT_EQ(again.failures(), QString()) << again.errors.toStdString();
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(again.reports.value(QStringLiteral("SHOWN")), expectedShownText());
    EXPECT_EQ(again.reports.value(QStringLiteral("BLOCKS")), expectedShownBlocks());
    expectStoresTheScript(stored(m_main));
}

TEST_F(WritingNotes, KilledOneSecondAfterTheLastKeyTheNoteComesBackWhole) {
    const PhaseRun killed = run(QStringLiteral("crash"), {QStringLiteral("note=") + m_crash.file}, QStringLiteral("LAST_KEY"), 1000);
    ASSERT_EQ(killed.failures(), QString()) << killed.errors.toStdString();
    ASSERT_TRUE(killed.crashed) << "the application ended before it was killed\n" << killed.errors.toStdString();
    expectUndoAndRedoShown(killed);
    EXPECT_EQ(killed.reports.value(QStringLiteral("SHOWN_TYPED")), expectedShownText());

    // Started again after the crash: the note shows everything typed and stores it at once, as
    // the application killed again right after it showed the note finds.
    const PhaseRun again = run(QStringLiteral("show"),
                               {QStringLiteral("note=") + m_crash.file, QStringLiteral("title=") + kCrashTitle,
                                QStringLiteral("shot=5-after-crash"), QStringLiteral("end=wait")},
                               QStringLiteral("SETTLED"));
    ASSERT_EQ(again.failures(), QString()) << again.errors.toStdString();
    EXPECT_TRUE(again.crashed) << again.errors.toStdString();
    EXPECT_EQ(again.reports.value(QStringLiteral("SHOWN")), expectedShownText()) << again.errors.toStdString();
    EXPECT_EQ(again.reports.value(QStringLiteral("BLOCKS")), expectedShownBlocks());
    expectStoresTheScript(stored(m_crash));
}
