// The tag center in the real application on a real display (Xvfb): it opens from the home
// page's button; a tag is created from its empty state and renamed with F2, a second tag is
// dragged under it while the reverse drag is refused as a cycle, and the tag files are written.
#include "app_session.h"
#include "stored_vault.h"

#include "core/tags/tag_service.h"
#include "core/overlay/app_toast.h"
#include "ui/tags/tag_center_page.h"
#include "ui/tags/tag_drag_drop.h"
#include "views/tag_dialogs/tag_chip_label.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// Joins the ids of all nodes the graph hands out, in its order. A rename that left the old node
// behind would therefore show as two ids, where the test expects "Thoughts" alone.
QString liveTags() {
    QStringList ids;
    for (const TagNode *node : TagService::instance().graph().nodes())
        ids << node->tagId;
    return ids.join(QLatin1Char(','));
}

QString parentsOf(const QString &id) {
    const TagNode *node = TagService::instance().graph().getNode(id);
    return node ? node->parents.join(QLatin1Char(',')) : QStringLiteral("<none>");
}

// Holds the mouse on the row `from` until it lifts, moves it onto `onto` and lets go there.
bool dragOnto(AppSession &s, const QString &from, const QString &onto) {
    auto *source = s.waitForShown<QWidget>(from, 5s);
    auto *target = s.waitForShown<QWidget>(onto, 5s);
    if (!source || !target)
        return false;
    // The row widget itself takes the mouse events, but the lifted state is read from its parent,
    // so a row without this wrapper cannot be dragged.
    auto *wrapper = qobject_cast<TagDragWrapper *>(source->parentWidget());
    if (!wrapper)
        return s.fail(from + QStringLiteral(" is not draggable"));
    const QPoint start = source->rect().center();
    QTest::mousePress(source, Qt::LeftButton, {}, start);
    // Polls for the lift for up to 50 x 20 ms, about one second, with the button held down. Moving
    // before the lift would not be a drag of the row.
    for (int i = 0; i < 50 && !wrapper->isDragging(); ++i)
        AppSession::pause(20);
    if (!wrapper->isDragging())
        return s.fail(QStringLiteral("a long press did not lift ") + from);
    // Every event goes to the source widget, even the release over the target, so the target's
    // centre is carried through global coordinates into the source's own.
    const QPoint end = source->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    // Two moves, halfway and then the end. With a start of (100,15) and an end of (100,55) the
    // first lands on (100,35).
    QTest::mouseMove(source, start + (end - start) / 2);
    QTest::mouseMove(source, end);
    QTest::mouseRelease(source, Qt::LeftButton, {}, end);
    AppSession::pause(300);
    // True means only that the gesture was carried out, not that the drop was accepted. The caller
    // reads the parents afterwards, which lets the refused drag use this function too.
    return true;
}

// ---------------------------------------------------------------- inside the application

void tagCenterPhase(AppSession &s, QWidget &window, const QStringList &) {
    // Each step that fails returns at once, so the reports after it are not made and the window is
    // not closed from here. The order matters: every step works on the tags the previous ones
    // left.
    if (!s.unlock())
        return;
    // Waits up to 100 x 100 ms, ten seconds, for the tags to load. Running out is not reported
    // here; the steps below then work with what is there.
    for (int i = 0; i < 100 && !TagService::instance().isLoaded(); ++i)
        AppSession::pause(100);
    auto *open = s.waitForShown<QToolButton>(QStringLiteral("tagCenterButton"), 10s);
    if (!open || !s.click(open, QStringLiteral("the tag center button")))
        return;
    if (!s.waitForShown<TagCenterPage>(QStringLiteral("tagCenterPage"), 10s))
        return;
    auto *create = s.waitForShown<QPushButton>(QStringLiteral("tag_center_empty_create"), 5s);
    if (!create || !s.click(create, QStringLiteral("the empty state's New Tag")))
        return;
    // Typing names no widget, so the dialog's field has to be on screen before the keys are sent.
    auto *field = s.waitForShown<QLineEdit>(QStringLiteral("tagDialogField"), 5s);
    if (!field)
        return;
    s.type(QStringLiteral("Ideas"));
    s.key(Qt::Key_Return);
    auto *row = s.waitForShown<QWidget>(QStringLiteral("treeRow:Ideas"), 5s);
    if (!row)
        return;
    AppSession::report(QStringLiteral("CREATED"), liveTags());
    s.screenshotScreen(QStringLiteral("created"));
    // F2 is sent without naming a row, so the click has to pick the tag first.
    if (!s.click(row, QStringLiteral("the Ideas row")))
        return;
    AppSession::pause(200);
    s.key(Qt::Key_F2);
    if (!s.waitForShown<QLineEdit>(QStringLiteral("tagDialogField"), 5s))
        return;
    // Selects whatever the field holds, so that the new name replaces it and is not added to it.
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(QStringLiteral("Thoughts"));
    s.key(Qt::Key_Return);
    if (!s.waitForShown<QWidget>(QStringLiteral("treeRow:Thoughts"), 5s))
        return;
    AppSession::pause(500);
    // The ids are reported, not the names: the test expects the id itself to have changed from
    // "Ideas" to "Thoughts".
    AppSession::report(QStringLiteral("RENAMED"), liveTags());
    s.screenshotScreen(QStringLiteral("renamed"));

    // A second tag from the sidebar's New Tag, dragged under the first; then the first dragged
    // under its own child, which is refused.
    auto *tool = s.waitForShown<QPushButton>(QStringLiteral("tagCenterToolCreate"), 5s);
    if (!tool || !s.click(tool, QStringLiteral("the New Tag tool")))
        return;
    if (!s.waitForShown<QLineEdit>(QStringLiteral("tagDialogField"), 5s))
        return;
    s.type(QStringLiteral("Sub"));
    s.key(Qt::Key_Return);
    if (!dragOnto(s, QStringLiteral("treeRow:Sub"), QStringLiteral("treeRow:Thoughts")))
        return;
    // Gives the new parent up to 50 x 100 ms to reach the graph. If it never does, the report
    // below shows what is there and the test's comparison fails.
    for (int i = 0; i < 50 && !parentsOf(QStringLiteral("Sub")).contains(QStringLiteral("Thoughts")); ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("SUB_PARENTS"), parentsOf(QStringLiteral("Sub")));
    // Sub now sits beneath Thoughts, so the branch is opened to have its row on screen as the next
    // drop target.
    auto *expand = s.waitForShown<QToolButton>(QStringLiteral("expand:Thoughts"), 5s);
    if (!expand || !s.click(expand, QStringLiteral("the expand control of Thoughts")))
        return;
    // Thoughts is already the parent of Sub, so accepting this drop would make each the ancestor
    // of the other.
    if (!dragOnto(s, QStringLiteral("treeRow:Thoughts"), QStringLiteral("treeRow:Sub")))
        return;
    AppSession::pause(300);
    // Read after the short pause, once the drop has had time to be answered. With no toast
    // showing, the report is empty and the test fails on the text.
    const auto &toast = AppToast::instance().message();
    AppSession::report(QStringLiteral("CYCLE_TOAST"), toast ? toast->text : QString());
    AppSession::report(QStringLiteral("THOUGHTS_PARENTS"), parentsOf(QStringLiteral("Thoughts")));
    s.screenshotScreen(QStringLiteral("cycle"));
    auto *close = s.waitForShown<QToolButton>(QStringLiteral("tagCenterClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the tag center's close button")))
        return;
    AppSession::pause(300);
    const QDir vault(TagService::instance().vaultFolder().value_or(QString()));
    // Checks only that the graph's file exists under its encrypted name, while the application is
    // still running; its content is not read.
    AppSession::report(QStringLiteral("GRAPH_FILE"),
                       QFileInfo::exists(vault.filePath(encryptedTagFileName(TagFileKeys::graph))) ? QStringLiteral("yes")
                                                                                                  : QStringLiteral("no"));
    closeMainWindow(s, window);
}

// Runs during static initialisation, so the phase is known by its name before any test starts.
const bool kTagCenterPhases = registerPhase(QStringLiteral("tag-center"), tagCenterPhase);

// ---------------------------------------------------------------- the test's side

TEST(TagCenterInTheApp, OpensFromTheHomePageCreatesRenamesAndDragsTags) {
    ASSERT_TRUE(kTagCenterPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("TagCenter"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("Alpha"));
    // The service is closed before the application is started on the same vault.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("tag-center"), {}, shots, options);
    // The phase's own failures come first and stop the test, since a step that broke off also
    // leaves the later values unreported.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("CREATED"), QStringLiteral("Ideas")) << r.all();
    EXPECT_EQ(r.value("RENAMED"), QStringLiteral("Thoughts")) << r.all();
    EXPECT_EQ(r.value("SUB_PARENTS"), QStringLiteral("Thoughts")) << r.all();
    EXPECT_EQ(r.value("CYCLE_TOAST"), QStringLiteral("Cannot add: would create a cycle")) << r.all();
    EXPECT_EQ(r.value("THOUGHTS_PARENTS"), QString()) << r.all();
    EXPECT_EQ(r.value("GRAPH_FILE"), QStringLiteral("yes")) << r.all();
}

} // namespace
