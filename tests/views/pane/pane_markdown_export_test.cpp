// The Markdown export of rich edits, driven with real key events into the rich editor of a
// pane: a note kept as Markdown text (a ".md" file) gets what is typed into its body after
// the idle delay, or, under "onLeaveOnly", only when it is left, saved with Control+S or its
// pane goes; a ".md.enc" note, stored as a document, never has its body rewritten.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_markdown_export.h"
#include "views/pane/rich_body.h"

#include "models/note/note_meta.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "services/vault/index_record.h"
#include "services/saving/note_drafts.h"
#include "support/english_texts.h"
#include "support/wait_until.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QTimer>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class PaneMarkdownExportTest : public test::PaneWindowTest {
protected:
    PaneMarkdownExportTest() : PaneWindowTest(QStringLiteral("Exported")) {}

    // A note kept as Markdown text in a ".md" file of the test's own folder.
    std::shared_ptr<NoteEntry> markdownNote(const QString &name, const QString &body) {
        auto meta = std::make_shared<NoteMeta>();
        meta->title = name;
        const QString folder = m_root.filePath(QStringLiteral("markdown"));
        QDir().mkpath(folder);
        return std::make_shared<NoteEntry>(QDir(folder).filePath(name + QStringLiteral(".md")), meta, body);
    }
    static AppSettings settingsWith(const QString &policy, int idleMs) {
        AppSettings s;
        s.markdownExportPolicy = policy;
        s.markdownExportIdleMs = idleMs;
        return s;
    }
    // Opens `note` in a pane on the test's clock with those settings; true once its body has
    // loaded and holds the keyboard.
    bool openOn(std::shared_ptr<NoteEntry> note, const AppSettings &settings,
                std::function<void(bool, std::function<void(const QStringList &)>)> pickFiles = {}) {
        delete m_window;
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        EditorPaneInputs inputs;
        inputs.settings = settings;
        inputs.clock = m_paneClock ? m_paneClock : static_cast<Clock *>(&m_clock);
        inputs.vault = test::openedPaneVault();
        inputs.onChanged = [this] { ++m_changes; };
        inputs.pickFiles = std::move(pickFiles);
        inputs.attachments = m_attachments;
        m_pane = new EditorPane(std::move(note), std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(800, 420);
        m_window->show();
        if (!waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s))
            return false;
        m_pane->body()->focusAtEnd();
        return waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s);
    }
    // Types at the caret and waits until the editor has handed the edit over (the export is
    // pending or already done).
    ::testing::AssertionResult type(const QString &text) {
        QTest::keyClicks(m_pane->body()->inputWidget(), text);
        return waitUntil([&] { return m_pane->markdownExport().wysMdExportPending(); }, 10s);
    }
    PaneMarkdownExport &exporter() { return m_pane->markdownExport(); }

    int m_changes = 0;
    // The clock the pane is opened on; the test's manual clock when none.
    Clock *m_paneClock = nullptr;
    // How the pane stores and reads attachments; the vault's store when left empty.
    PaneAttachmentAccess m_attachments;
};

// The test's manual clock whose wall time can fall behind its timers by `lagMs`, as when a
// coarse timer fires a little early or the system clock is set back.
class LaggingClock : public Clock {
public:
    explicit LaggingClock(ManualClock &timers) : m_timers(timers) {}
    qint64 nowMs() const override { return m_timers.nowMs() - lagMs; }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override { return m_timers.startTimer(delayMs, std::move(callback)); }
    void cancelTimer(TimerId id) override { m_timers.cancelTimer(id); }
    bool isActive(TimerId id) const override { return m_timers.isActive(id); }
    qint64 lagMs = 0;

private:
    ManualClock &m_timers;
};

// Under the idle policy the body changes once the delay has passed since the last edit, and
// not before; a delay below 1 ms means 1200 ms, and a policy this version does not know
// exports after the delay too.
TEST_F(PaneMarkdownExportTest, IdleExportWritesTheBodyOnceTheDelayHasPassed) {
    struct Case {
        const char *policy;
        int idleMs;
        qint64 expectedDelay;
    };
    const Case cases[] = {{"onIdle", 300, 300}, {"", 300, 300}, {"onIdle", 0, 1200}, {"onIdle", -5, 1200}, {"sometimes", 300, 300}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + std::to_string(c.idleMs));
        delete m_window;
        m_window = nullptr;
        const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("idle%1").arg(n++), QStringLiteral("Hello"));
        ASSERT_TRUE(openOn(note, settingsWith(QString::fromLatin1(c.policy), c.idleMs)));
        ASSERT_TRUE(type(QStringLiteral(" world")));
        EXPECT_EQ(note->body(), QStringLiteral("Hello"));
        m_clock.advance(c.expectedDelay - 1);
        EXPECT_EQ(note->body(), QStringLiteral("Hello")) << "exported before the delay";
        const int changesBefore = m_changes;
        m_clock.advance(1);
        EXPECT_EQ(note->body().trimmed(), QStringLiteral("Hello world"));
        EXPECT_TRUE(note->dirty());
        EXPECT_FALSE(exporter().wysMdExportPending());
        EXPECT_GT(m_changes, changesBefore) << "the page was not told of the changed body";
    }
}

// Opening a Markdown note and leaving it untouched rewrites nothing: no edit, no export.
TEST_F(PaneMarkdownExportTest, OpeningWithoutEditsWritesNothing) {
    const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("untouched"), QStringLiteral("# Plan\n\nKeep *this*"));
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onIdle"), 300)));
    EXPECT_TRUE(m_pane->body()->shownText().contains(QStringLiteral("Keep this"))) << "the body was not opened from the note";
    ASSERT_TRUE(exporter().bodyExport().has_value()) << "the opened document's Markdown is known";
    EXPECT_TRUE(exporter().bodyExport()->contains(QStringLiteral("Keep *this*")));
    m_clock.advance(5'000);
    QTest::qWait(50);
    m_pane->switchNote(markdownNote(QStringLiteral("other"), QStringLiteral("Other")));
    EXPECT_EQ(note->body(), QStringLiteral("# Plan\n\nKeep *this*"));
    EXPECT_FALSE(note->dirty());
}

// An idle timer that fires while the wall clock says the delay has not quite passed waits for
// the rest of it and then exports: the edit is never dropped.
TEST_F(PaneMarkdownExportTest, AnEditNearTheLimitIsStillExported) {
    LaggingClock clock(m_clock);
    m_paneClock = &clock;
    const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("near"), QStringLiteral("Hello"));
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onIdle"), 400)));
    ASSERT_TRUE(type(QStringLiteral(" world")));
    clock.lagMs = 5;
    m_clock.advance(400);
    EXPECT_EQ(note->body(), QStringLiteral("Hello")) << "exported before the wall clock's delay";
    EXPECT_TRUE(exporter().wysMdExportPending());
    EXPECT_TRUE(exporter().idleTimerRunning()) << "the export was dropped";
    m_clock.advance(5);
    EXPECT_EQ(note->body().trimmed(), QStringLiteral("Hello world"));
    EXPECT_FALSE(exporter().wysMdExportPending());
    // The pane goes while the clock it runs on lives.
    delete m_window;
    m_window = nullptr;
    m_pane = nullptr;
    m_paneClock = nullptr;
}

// Typing on restarts the delay: the body changes a full delay after the last edit.
TEST_F(PaneMarkdownExportTest, TypingOnRestartsTheDelay) {
    const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("typing"), QStringLiteral("Hello"));
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onIdle"), 400)));
    ASSERT_TRUE(type(QStringLiteral(" a")));
    m_clock.advance(300);
    const qint64 firstEdit = exporter().lastWysEditMs();
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return exporter().lastWysEditMs() > firstEdit; }, 10s));
    m_clock.advance(300);
    EXPECT_EQ(note->body(), QStringLiteral("Hello")) << "exported 400 ms after the first edit, not the last";
    m_clock.advance(100);
    EXPECT_EQ(note->body().trimmed(), QStringLiteral("Hello ab"));
}

// Under "onLeaveOnly" typing never changes the body, however long it rests; leaving the note
// for another writes it into the note left, not into the next one.
TEST_F(PaneMarkdownExportTest, LeaveOnlyWritesNothingUntilTheNoteIsLeft) {
    const std::shared_ptr<NoteEntry> first = markdownNote(QStringLiteral("first"), QStringLiteral("First"));
    const std::shared_ptr<NoteEntry> second = markdownNote(QStringLiteral("second"), QStringLiteral("Second"));
    ASSERT_TRUE(openOn(first, settingsWith(QStringLiteral("onLeaveOnly"), 300)));
    ASSERT_TRUE(type(QStringLiteral(" typed")));
    m_clock.advance(60'000);
    EXPECT_EQ(first->body(), QStringLiteral("First"));
    EXPECT_FALSE(exporter().idleTimerRunning());
    m_pane->switchNote(second);
    EXPECT_EQ(first->body().trimmed(), QStringLiteral("First typed"));
    EXPECT_EQ(second->body(), QStringLiteral("Second"));
    EXPECT_FALSE(exporter().wysMdExportPending());
}

// The workspace's flush before it shows another note writes the pending export and says so;
// with nothing pending it says nothing was written.
TEST_F(PaneMarkdownExportTest, FlushBeforeLeaveTellsWhetherTheBodyChanged) {
    const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("leave"), QStringLiteral("Left"));
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onLeaveOnly"), 300)));
    EXPECT_FALSE(exporter().flushWysMarkdownBeforeLeave());
    ASSERT_TRUE(type(QStringLiteral(" behind")));
    EXPECT_TRUE(exporter().flushWysMarkdownBeforeLeave());
    EXPECT_EQ(note->body().trimmed(), QStringLiteral("Left behind"));
    EXPECT_FALSE(exporter().flushWysMarkdownBeforeLeave());
    // Typing back to the text the note opened with writes that text again.
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return exporter().wysMdExportPending(); }, 10s));
    EXPECT_TRUE(exporter().flushWysMarkdownBeforeLeave());
    EXPECT_EQ(note->body().trimmed(), QStringLiteral("Left"));
}

// Control+S in the rich editor writes a pending export at once, without waiting for the delay.
TEST_F(PaneMarkdownExportTest, ControlSFlushesAtOnce) {
    for (const char *policy : {"onIdle", "onLeaveOnly"}) {
        SCOPED_TRACE(policy);
        delete m_window;
        m_window = nullptr;
        const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("save-") + QLatin1String(policy), QStringLiteral("Saved"));
        ASSERT_TRUE(openOn(note, settingsWith(QString::fromLatin1(policy), 5'000)));
        ASSERT_TRUE(type(QStringLiteral(" now")));
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return note->body().trimmed() == QStringLiteral("Saved now"); }, 10s)) << note->body().toStdString();
        EXPECT_FALSE(exporter().wysMdExportPending());
    }
}

// Closing the pane writes a pending export into the note; so does the flush of closing and
// quitting, which the pane survives.
TEST_F(PaneMarkdownExportTest, ClosingAndQuittingFlush) {
    const std::shared_ptr<NoteEntry> closed = markdownNote(QStringLiteral("closed"), QStringLiteral("Closed"));
    ASSERT_TRUE(openOn(closed, settingsWith(QStringLiteral("onLeaveOnly"), 300)));
    ASSERT_TRUE(type(QStringLiteral(" late")));
    delete m_window;
    m_window = nullptr;
    m_pane = nullptr;
    EXPECT_EQ(closed->body().trimmed(), QStringLiteral("Closed late"));
    EXPECT_EQ(m_clock.pendingTimers(), 0) << "an export timer outlived its pane";

    const std::shared_ptr<NoteEntry> quit = markdownNote(QStringLiteral("quit"), QStringLiteral("Quit"));
    ASSERT_TRUE(openOn(quit, settingsWith(QStringLiteral("onIdle"), 5'000)));
    ASSERT_TRUE(type(QStringLiteral(" soon")));
    QCoro::waitFor(m_pane->flushAndWait());
    EXPECT_EQ(quit->body().trimmed(), QStringLiteral("Quit soon"));
    EXPECT_FALSE(exporter().idleTimerRunning());
}

// A picture stored for the document changes it in a way the editor's cached export does not
// know of: a pasted picture or a picked asset is exported afresh at once, even under
// "onLeaveOnly"; an image block's new picture, which reaches its block after it is stored,
// waits for the next flush and is then converted afresh too.
TEST_F(PaneMarkdownExportTest, StoredPicturesAreExportedAfresh) {
    struct Case {
        const char *reason;
        bool atOnce;
    };
    int n = 0;
    for (const Case c : {Case{"pasteImage", true}, Case{"pickAsset", true}, Case{"importAttachment", false}}) {
        SCOPED_TRACE(c.reason);
        const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("asset%1").arg(n++), QStringLiteral("Asset"));
        ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onLeaveOnly"), 300)));
        ASSERT_TRUE(type(QStringLiteral(" here")));
        exporter().scheduleFreshExport(QString::fromLatin1(c.reason));
        EXPECT_EQ(note->body().trimmed() == QStringLiteral("Asset here"), c.atOnce) << note->body().toStdString();
        EXPECT_EQ(exporter().wysMdExportPending(), !c.atOnce);
        EXPECT_EQ(exporter().forceFreshMdExport(), !c.atOnce);
        exporter().flushWysMarkdownExport(QStringLiteral("switch-note"));
        EXPECT_EQ(note->body().trimmed(), QStringLiteral("Asset here"));
        EXPECT_FALSE(exporter().forceFreshMdExport());
    }
}

// What is typed into a note kept as Markdown text reaches the note's file: the export writes
// the body, and the save the workspace runs afterwards writes the body to the file.
TEST_F(PaneMarkdownExportTest, TypedTextReachesTheMarkdownNotesFileOnSave) {
    NoteStore &store = NoteStore::to();
    const QString path = QDir(store.rootPath()).filePath(QStringLiteral("notes/plain.md"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("Hello");
    }
    IndexRecord record;
    record.id = QStringLiteral("plain");
    record.title = QStringLiteral("Plain");
    store.insertIndexRecord(record);
    QCoro::waitFor(store.saveIndexPublic());
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Plain");
    const auto note = std::make_shared<NoteEntry>(path, meta, QString());
    note->setBodyFromLoad(QStringLiteral("Hello"));
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onLeaveOnly"), 300)));
    ASSERT_TRUE(type(QStringLiteral(" world")));
    // Closing the pane flushes the export into the body; the page's save follows.
    delete m_window;
    m_window = nullptr;
    m_pane = nullptr;
    ASSERT_EQ(note->body().trimmed(), QStringLiteral("Hello world"));
    ASSERT_TRUE(QCoro::waitFor(NoteService::instance().saveNote(note)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), QStringLiteral("Hello world"));
}

// A picture picked with the image item is exported once it is in the document: the body of a
// Markdown note gets its reference at once, even under "onLeaveOnly".
TEST_F(PaneMarkdownExportTest, APickedPictureReachesTheBodyOnceItIsInTheDocument) {
    test::EnglishTexts texts;
    const QString folder = m_root.filePath(QStringLiteral("picked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A picture over the compression threshold: it is stored only after it was compressed,
    // some turns of the event loop after the choice.
    const QString png = QDir(folder).filePath(QStringLiteral("dot.png"));
    QImage dot(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < dot.height(); ++y)
        for (int x = 0; x < dot.width(); ++x)
            dot.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 53) % 256));
    ASSERT_TRUE(dot.save(png));
    ASSERT_GT(QFileInfo(png).size(), 1024);
    AppSettings settings = settingsWith(QStringLiteral("onLeaveOnly"), 300);
    settings.imageCompressionThresholdKb = 1;
    settings = settings.withImageCompressionMode(ImageCompressionMode::always);
    int asked = 0;
    // The picture goes to a store of the test's own.
    auto stored = std::make_shared<QByteArray>();
    m_attachments.import = [stored](QString, QByteArray bytes, QString) -> QCoro::Task<QString> {
        *stored = std::move(bytes);
        co_return QStringLiteral("att://picked-dot.png");
    };
    m_attachments.read = [stored](QString, QString) -> QCoro::Task<QByteArray> { co_return *stored; };
    const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("picked"), QStringLiteral("Picked"));
    ASSERT_TRUE(openOn(note, settings, [&](bool, std::function<void(const QStringList &)> done) {
        ++asked;
        QTimer::singleShot(0, [done, png] { done({png}); });
    }));
    // The slash menu opens at the start of a paragraph of its own.
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("/image"));
    QApplication::processEvents();
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }, 10s));
    // The picture's reference, in the body's spelling of attachment links.
    EXPECT_TRUE(waitUntil([&] { return note->body().contains(QStringLiteral("picked-dot.png")); }, 10s)) << note->body().toStdString();
    EXPECT_TRUE(note->body().trimmed().startsWith(QStringLiteral("Picked"))) << note->body().toStdString();
    EXPECT_FALSE(exporter().forceFreshMdExport());
}

// A ".md.enc" note is stored as a document: typing, the delay, Control+S and leaving never
// rewrite its body, and nothing is ever pending for it.
TEST_F(PaneMarkdownExportTest, DocumentNoteIsNeverExported) {
    const std::shared_ptr<NoteEntry> note = m_note.entry;
    ASSERT_TRUE(note->file().endsWith(QStringLiteral(".md.enc")));
    const QString bodyBefore = note->body();
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onIdle"), 300)));
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral(" typed"));
    ASSERT_TRUE(waitUntil([&] { return m_pane->pendingDraftWrites() > 0 || m_changes > 0; }, 10s)) << "the edit was not handed over";
    EXPECT_FALSE(exporter().wysMdExportPending());
    m_clock.advance(10'000);
    EXPECT_FALSE(exporter().flushWysMarkdownBeforeLeave());
    EXPECT_EQ(note->body(), bodyBefore);
    m_pane->switchNote(markdownNote(QStringLiteral("next"), QStringLiteral("Next")));
    EXPECT_EQ(note->body(), bodyBefore);
}

// A note that became masked (its body hidden behind its own password) while an export was
// pending is never written, and the flush does not claim it was.
TEST_F(PaneMarkdownExportTest, MaskedNoteIsNeverWritten) {
    const std::shared_ptr<NoteEntry> note = markdownNote(QStringLiteral("masked"), QStringLiteral("Secret"));
    ASSERT_TRUE(openOn(note, settingsWith(QStringLiteral("onLeaveOnly"), 300)));
    ASSERT_TRUE(type(QStringLiteral(" more")));
    note->setMasked(true);
    const int changesBefore = m_changes;
    EXPECT_FALSE(exporter().flushWysMarkdownExport(QStringLiteral("switch-note")));
    EXPECT_EQ(note->body(), QStringLiteral("Secret"));
    EXPECT_EQ(m_changes, changesBefore);
}

// A timer that fires after the note was switched does nothing to either note.
TEST_F(PaneMarkdownExportTest, TimerAfterASwitchDoesNothing) {
    const std::shared_ptr<NoteEntry> first = markdownNote(QStringLiteral("one"), QStringLiteral("One"));
    const std::shared_ptr<NoteEntry> second = markdownNote(QStringLiteral("two"), QStringLiteral("Two"));
    ASSERT_TRUE(openOn(first, settingsWith(QStringLiteral("onIdle"), 300)));
    ASSERT_TRUE(type(QStringLiteral(" 1")));
    m_pane->switchNote(second);
    EXPECT_EQ(first->body().trimmed(), QStringLiteral("One 1"));
    EXPECT_FALSE(exporter().idleTimerRunning());
    ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
    m_clock.advance(1'000);
    EXPECT_EQ(second->body(), QStringLiteral("Two"));
}

} // namespace
} // namespace zd
