// The export progress dialog driven with real clicks: the states it shows as the events come,
// the files it writes on completion, cancel, a failed save, the auto-lock hold and the folder
// opener.
#include "views/export/export_progress_dialog.h"

#include "ui/common/movable_dialog.h"
#include "utils/clock.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QToolButton>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Events the test hands over one by one.
struct ScriptedSource {
    // The slot is shared between this struct and the closure source() returns. The view gets that
    // closure by move, so a listener stored during its run is visible to send() only through the
    // shared pointer.
    std::shared_ptr<ExportProgressListener> listener = std::make_shared<ExportProgressListener>();
    ExportProgressSource source() {
        auto l = listener;
        return [l](ExportProgressListener given) -> QCoro::Task<void> {
            *l = std::move(given);
            // Having a co_return makes the lambda a coroutine, and it ends at once. The source's
            // task is therefore over before the first event, and events come later through send().
            co_return;
        };
    }
    // An empty std::function throws when called, so the slot is tested first. False means either
    // that no listener was handed over yet or that the listener itself answered false.
    bool send(const ExportProgress &event) { return *listener && (*listener)(event); }
};

// The timer lives in the coroutine frame, so it survives the suspension. Its timeout needs a
// running event loop, which waitUntil has to provide while a test waits.
QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Builds the ids n0 to n(notes - 1), each with a body of its own under the same title. Ids in
// damaged throw on load: three notes with n1 damaged leave n0 and n2 to be written.
ExportContext markdownContext(int notes, int delayMs, QSet<QString> damaged = {}) {
    ExportContext::Inputs in;
    for (int i = 0; i < notes; ++i)
        in.noteIds << QStringLiteral("n%1").arg(i);
    in.format = ExportFormat::markdownFolder;
    in.vaultName = QStringLiteral("V");
    in.loadDraftJson = [](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return std::nullopt; };
    in.loadMarkdown = [delayMs, damaged](QString id) -> QCoro::Task<std::optional<QString>> {
        // With no delay the loader never suspends and finishes inside the call. A positive delay
        // returns to the event loop for each note, which gives a test the time to click in the
        // middle of a run.
        if (delayMs > 0)
            co_await pause(delayMs);
        // This is read after the pause. A lambda coroutine reaches its captures through the
        // closure object, not through its frame, so the function stored in the context must
        // outlive a suspended load. The id is a by-value parameter and lives in the frame.
        if (damaged.contains(id))
            throw FormatError(QStringLiteral("note file damaged"));
        co_return QStringLiteral("# Same title\n\nBody of ") + id + QLatin1Char('\n');
    };
    in.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    in.getMetadata = [](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
        IndexRecord r;
        r.id = id;
        r.title = QStringLiteral("Same title"); // every note shares one title
        co_return r;
    };
    in.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
    return ExportContext(in);
}

// Paths are relative to dir, so a file in a subfolder would show its folder name. A folder that
// does not exist gives an empty list.
QStringList filesUnder(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // QDirIterator promises no order. After sorting, "Same title (2).md" comes before "Same
    // title.md", because a space sorts before a dot.
    out.sort();
    return out;
}

// The label's text without the break opportunities it carries.
QString labelText(QWidget *root, const char *name) {
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    // isVisibleTo() asks about the label's own state below root, so the answer does not depend on
    // the window being on screen. A missing label reads as "<hidden>" too, so a wrong object name
    // shows up as a mismatch where text is expected.
    return label && label->isVisibleTo(root) ? QString(label->text()).remove(QChar(0x200B)) : QStringLiteral("<hidden>");
}

QPushButton *button(QWidget *root, const char *name) { return root->findChild<QPushButton *>(QString::fromLatin1(name)); }

bool shown(QWidget *root, const char *name) {
    QWidget *w = root->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisibleTo(root);
}

// AutoLockActivity is one instance for the whole process, so each test starts and ends by
// resetting it. The view hangs below a real window, and opened collects the folder links instead
// of starting a file manager.
class ExportProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        AutoLockActivity::instance().resetForTesting();
        AutoLockActivity::instance().setClockForTesting(&clock);
        window.resize(900, 700);
        window.show();
        ExportProgressView::setFolderOpenerForTesting([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override {
        // The opener captures this fixture and is stored statically, so it has to go before the
        // fixture does.
        ExportProgressView::setFolderOpenerForTesting({});
        // The singleton holds a plain pointer to the clock member and outlives it.
        AutoLockActivity::instance().setClockForTesting(nullptr);
        AutoLockActivity::instance().resetForTesting();
    }
    // No context means follow mode, where the events come from the source alone. A context with an
    // empty source makes the view run the export itself. The caller owns the returned view and
    // must delete it before the fixture's window, its parent, is destroyed.
    ExportProgressView *openView(std::optional<ExportContext> context, ExportProgressSource source, const QString &path) {
        auto *view = new ExportProgressView(std::move(context), std::move(source), path, &window);
        view->resize(400, 300);
        view->show();
        view->startExport();
        // Lets work queued by the start run before the test looks at the view.
        QApplication::processEvents();
        return view;
    }
    ManualClock clock;
    QWidget window;
    QList<QUrl> opened;
};

TEST_F(ExportProgressDialogTest, FollowModeShowsEachStateAsItComes) {
    ScriptedSource script;
    std::unique_ptr<ExportProgressView> view(openView(std::nullopt, script.source(), "/tmp/out/deck.pptx"));
    // The hold is taken at the start, before any event has arrived.
    EXPECT_TRUE(view->holdsAutoLock());
    EXPECT_EQ(AutoLockActivity::instance().holdTags(), QStringList{"export"});

    ExportResult done;
    done.artifacts << ExportArtifact{"Deck", QByteArray("x"), std::nullopt, "deck.pptx"};
    // Differs from the path given to openView(), so the path check at the end proves that the
    // result's own path wins.
    done.outputPath = QStringLiteral("/tmp/elsewhere/deck.pptx");
    struct Step {
        ExportProgress event;
        QString title;
        QString count;
        QString percent;
        // Compared for processing events only; the zero in the other rows is a filler.
        int bar;
        bool doneShown;
    };
    // Two of three is 66.67 percent: the label cuts it to "66%" while the bar, counting in
    // thousandths, rounds it to 667. The row with 0 of 0 covers the division by zero, which must
    // read as 0%.
    const QList<Step> steps = {
        {ExportProgressPreparing{}, "Preparing...", "<hidden>", "<hidden>", 0, false},
        {ExportProgressProcessing{2, 3, "Plan", "Rendering"}, "Processing...", "2 / 3", "66%", 667, false},
        {ExportProgressProcessing{0, 0, "", ""}, "Processing...", "0 / 0", "0%", 0, false},
        {ExportProgressCompleted{done}, "Export Completed", "<hidden>", "<hidden>", 0, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.title.toStdString());
        ASSERT_TRUE(script.send(s.event));
        EXPECT_EQ(labelText(view.get(), "exportProgressTitle"), s.title);
        EXPECT_EQ(labelText(view.get(), "exportProgressCount"), s.count);
        EXPECT_EQ(labelText(view.get(), "exportProgressPercent"), s.percent);
        if (std::holds_alternative<ExportProgressProcessing>(s.event))
            EXPECT_EQ(view->findChild<QProgressBar *>("exportProgressBar")->value(), s.bar);
        EXPECT_FALSE(button(view.get(), "exportCancel")->isVisibleTo(view.get())); // follow mode: no Cancel
        EXPECT_EQ(button(view.get(), "exportDone")->isVisibleTo(view.get()), s.doneShown);
    }
    EXPECT_EQ(labelText(view.get(), "exportPath"), QStringLiteral("/tmp/elsewhere/deck.pptx"));
    EXPECT_EQ(labelText(view.get(), "exportResultSuccessText"), QStringLiteral("1 note exported successfully"));
    // Completion gives the hold back while the view is still alive, not when it is destroyed.
    EXPECT_FALSE(view->holdsAutoLock());
    EXPECT_FALSE(AutoLockActivity::instance().isHeld());
}

TEST_F(ExportProgressDialogTest, LongPathsLoseTheirMiddle) {
    ScriptedSource script;
    // Comes to 349 characters, with a start and a file name that can be recognised after the
    // middle is cut.
    const QString longPath = QStringLiteral("/home/user/") + QString(40, 'd').repeated(1) + QStringLiteral("/") +
                             QStringList(QList<QString>(12, QStringLiteral("folder-with-a-long-name"))).join('/') + QStringLiteral("/deck.pptx");
    std::unique_ptr<ExportProgressView> view(openView(std::nullopt, script.source(), longPath));
    // outputPath stays unset here, so the label falls back to the path given to openView().
    ExportResult done;
    done.artifacts << ExportArtifact{"Deck", QByteArray("x"), std::nullopt, "deck.pptx"};
    ASSERT_TRUE(script.send(ExportProgressCompleted{done}));
    const QString shown = labelText(view.get(), "exportPath");
    EXPECT_TRUE(shown.startsWith("/home/user/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/deck.pptx")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), longPath.size());
    // The tooltip is where the user can still read the whole path.
    EXPECT_EQ(view->findChild<QLabel *>("exportPath")->toolTip(), longPath);
}

TEST_F(ExportProgressDialogTest, MarkdownRunWritesEveryNoteAndShowsTheFolder) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("export");
    // Moves the time on from where SetUp left it, so an activity time stamped back then would fail
    // the comparison with the clock further down.
    clock.advance(1000);
    std::unique_ptr<ExportProgressView> view(openView(markdownContext(3, 0, {"n1"}), {}, folder));
    // Both conditions are needed. saving() can be false before the notes are loaded, and a
    // completed state can still have its files being written.
    ASSERT_TRUE(test::waitUntil([&] { return std::holds_alternative<ExportProgressCompleted>(view->progress()) && !view->saving(); }));
    // Two notes of one title keep a file each; the damaged note is one failure row.
    EXPECT_EQ(filesUnder(folder), (QStringList{"Same title (2).md", "Same title.md"}));
    // Of three notes n1 throws, so two are written and one fails. A partial failure changes the
    // title but still counts as completed.
    EXPECT_EQ(labelText(view.get(), "exportProgressTitle"), QStringLiteral("Export Completed (with issues)"));
    EXPECT_EQ(labelText(view.get(), "exportResultSuccessText"), QStringLiteral("2 notes exported successfully"));
    EXPECT_EQ(labelText(view.get(), "exportResultFailuresText"), QStringLiteral("1 note failed"));
    EXPECT_EQ(labelText(view.get(), "exportPath"), folder);
    auto *list = view->findChild<QWidget *>("exportFailedList");
    ASSERT_TRUE(list);
    // The list is built already but stays folded until its button is clicked.
    EXPECT_FALSE(list->isVisibleTo(view.get()));
    QTest::mouseClick(view->findChild<QToolButton *>("exportViewFailed"), Qt::LeftButton);
    EXPECT_TRUE(list->isVisibleTo(view.get()));
    const QList<QWidget *> rows = list->findChildren<QWidget *>("exportFailedRow");
    ASSERT_EQ(rows.size(), 1);
    // The load of n1 threw, so this title can only come from getMetadata, which still answers for
    // a damaged note.
    EXPECT_EQ(rows.first()->findChild<QLabel *>("exportFailedTitle")->text(), QStringLiteral("Same title"));
    EXPECT_TRUE(rows.first()->findChild<QLabel *>("exportFailedMessage")->text().contains("note file damaged"));
    // A completed save gives the hold back as activity.
    EXPECT_FALSE(AutoLockActivity::instance().isHeld());
    EXPECT_EQ(AutoLockActivity::instance().lastActivity().toMSecsSinceEpoch(), clock.nowMs());

    QTest::mouseClick(button(view.get(), "exportOpenFolder"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(folder));
    // Failed notes do not take the result away: closing now still hands it to the caller.
    EXPECT_TRUE(view->closingResult().has_value());
}

TEST_F(ExportProgressDialogTest, CancelDuringFiftyNotesWritesNothing) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("export");
    std::unique_ptr<ExportProgressView> view(openView(markdownContext(50, 20), {}, folder));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto *p = std::get_if<ExportProgressProcessing>(&view->progress());
        // Waiting for index 3 puts the click in the middle of the run. Some notes have been loaded
        // by then, so a missing folder afterwards shows that loading alone writes nothing.
        return p && p->index >= 3;
    }));
    QPushButton *cancel = button(view.get(), "exportCancel");
    ASSERT_TRUE(cancel->isVisibleTo(view.get()));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The click only asks for the cancel. The button stays disabled until the run notices and
    // reports the cancelled state, so a second click cannot reach it.
    EXPECT_EQ(cancel->text(), QStringLiteral("Canceling..."));
    EXPECT_FALSE(cancel->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return std::holds_alternative<ExportProgressCancelled>(view->progress()); }));
    EXPECT_EQ(labelText(view.get(), "exportProgressTitle"), QStringLiteral("Export Canceled"));
    EXPECT_EQ(labelText(view.get(), "exportProgressMessage"), QStringLiteral("Export was canceled by user."));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(view->closingResult().has_value());
    // The hold stays until the dialog goes, then is given back without counting as activity.
    EXPECT_TRUE(AutoLockActivity::instance().isHeld());
    // Read before the clock moves. If destroying the view counted as activity, the time would jump
    // by 5000 ms and the last check would fail.
    const qint64 last = AutoLockActivity::instance().lastActivity().toMSecsSinceEpoch();
    clock.advance(5000);
    view.reset();
    EXPECT_FALSE(AutoLockActivity::instance().isHeld());
    EXPECT_EQ(AutoLockActivity::instance().lastActivity().toMSecsSinceEpoch(), last);
}

TEST_F(ExportProgressDialogTest, SaveOutcomesDecideTheFinalState) {
    QTemporaryDir tmp;
    // A plain file used as a parent folder makes "file/sub" impossible to create for any user,
    // which a permission bit would not ensure.
    QFile blocker(tmp.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExportResult withHostile;
    withHostile.artifacts << ExportArtifact{"A", std::nullopt, QStringLiteral("a"), "A.md"};
    // The file name climbs two levels. Joined to "out" it would land beside the temporary folder,
    // and from a subfolder of "out" inside it, so both places are checked below.
    withHostile.resources["n0"].insert("bad", ResolvedResource("EVIL", std::nullopt, "bad", "image/png", std::nullopt, "../../x.png"));
    ExportResult plain;
    plain.artifacts << ExportArtifact{"A", std::nullopt, QStringLiteral("a"), "A.md"};
    struct Case {
        const char *name;
        ExportResult result;
        QString output;
        QString title;
        bool closesWithResult;
    };
    const QList<Case> cases = {
        {"a skipped picture", withHostile, tmp.filePath("out"), "Export Completed (with issues)", true},
        {"an unwritable target", plain, tmp.filePath("file/sub"), "Export failed: ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource script;
        ExportContext context = markdownContext(1, 0);
        ExportOptions options;
        options.markdown.imageStrategy = ImageStrategy::copy;
        context.options = options;
        // Context and source are both given: the test scripts the events, and the view still saves
        // the completed result to c.output.
        std::unique_ptr<ExportProgressView> view(openView(context, script.source(), c.output));
        ASSERT_TRUE(script.send(ExportProgressCompleted{c.result}));
        ASSERT_TRUE(test::waitUntil([&] { return !view->saving(); }));
        // The failure title ends at its colon; the reason stands in the message label.
        EXPECT_EQ(labelText(view.get(), "exportProgressTitle"), c.title);
        EXPECT_EQ(view->closingResult().has_value(), c.closesWithResult);
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath("x.png")));
        EXPECT_FALSE(QFileInfo::exists(QDir(tmp.path()).absoluteFilePath("../x.png")));
        if (!c.closesWithResult)
            EXPECT_TRUE(labelText(view.get(), "exportProgressMessage").startsWith("Save failed: "));
        // A failed save gives the hold back at once, unlike a cancel, which keeps it until the
        // view is destroyed.
        EXPECT_FALSE(AutoLockActivity::instance().isHeld());
    }
}

// Through the real dialog route: "Done" answers the completed result.
TEST_F(ExportProgressDialogTest, DoneClosesWithTheResult) {
    QTemporaryDir tmp;
    // The task is kept and awaited only at the end, because the dialog has to stay open while the
    // test finds and clicks its button.
    QCoro::Task<std::optional<ExportResult>> task = ExportProgressDialog::show(&window, markdownContext(2, 0), tmp.filePath("md"));
    QPushButton *done = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up anew on each round, since the dialog may not have been built yet.
        done = window.findChild<QPushButton *>("exportDone");
        auto *view = window.findChild<ExportProgressView *>();
        return done && done->isVisible() && view && !view->saving() &&
               std::holds_alternative<ExportProgressCompleted>(view->progress());
    }));
    QTest::mouseClick(done, Qt::LeftButton);
    const std::optional<ExportResult> result = test::wait(task);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->successCount(), 2);
    // Both notes share a title, so two files also show that neither overwrote the other.
    EXPECT_EQ(filesUnder(tmp.filePath("md")).size(), 2);
    EXPECT_FALSE(AutoLockActivity::instance().isHeld());
}

} // namespace
} // namespace zd
