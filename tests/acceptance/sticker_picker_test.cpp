// The sticker picker in the real application on a real display (Xvfb), tried as a new user
// would: the insert button's "Decorations" opens the picker, a click on a sticker places it on
// the page (an icon sticker, reached through the jump bar), and the test reads the closed application's stored note to find it among the
// note's decorations. A second start opens the picker again: it opens on "Recently used" with
// that sticker first, and a click beside it closes it without placing anything.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/movable_dialog.h"
#include "views/insert/insert_menu_button.h"
#include "views/material_library/material_library_section.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_decorations.h"
#include "views/stickers/recently_used_section.h"
#include "views/stickers/sticker_picker_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

EditorPane *shownPane(QWidget &window) {
    // findChildren also returns hidden panes, so the first visible one is taken. The result is
    // null when none is on screen.
    for (auto *pane : window.findChildren<EditorPane *>())
        if (pane->isVisible())
            return pane;
    return nullptr;
}

// Serves both ways: the phases wait for a non-null result to know that the picker is open and for
// null to know that it has gone. Testing visibility means that a hidden shell still in the widget
// tree counts as closed.
StickerPickerShell *shownPicker(QWidget &window) {
    for (auto *shell : window.findChildren<StickerPickerShell *>())
        if (shell->isVisible())
            return shell;
    return nullptr;
}

// Opens the picker from the insert button's "Decorations" as the user does.
StickerPickerShell *openPicker(AppSession &s, QWidget &window, EditorPane &pane) {
    // The button opens a menu, and the picker only follows from an item in it. Each step that does
    // not succeed returns null, so the callers just leave.
    if (!s.click(pane.inserting().insertButton(), QStringLiteral("the insert button")))
        return nullptr;
    QWidget *item = nullptr;
    (void)waitUntil(
        [&] {
            // The panel is looked up again on each round because it may not be open yet. The item
            // is found by its accessible name, and the return statement stores it in the outer
            // variable while ending the wait.
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *w : panel->findChildren<QWidget *>())
                    if (w->isVisible() && w->accessibleName() == QStringLiteral("Decorations"))
                        return (item = w) != nullptr;
            return false;
        },
        5s);
    // One message covers both cases: no such item within five seconds, or an item that could not
    // be clicked.
    if (!item || !s.click(item, QStringLiteral("Decorations"))) {
        s.fail(QStringLiteral("no Decorations item"));
        return nullptr;
    }
    StickerPickerShell *shell = nullptr;
    // On a timeout the shell is still null, so the failure is recorded and the same null tells the
    // caller to stop.
    if (!waitUntil([&] { return (shell = shownPicker(window)) != nullptr; }, 10s))
        s.fail(QStringLiteral("the sticker picker did not open"));
    return shell;
}

// First start: places one sticker through the picker and reports which one it was, so the test can
// look for the same resource id in the stored note and in the second start.
void stickerPickPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = shownPane(window);
    // The cast to void lets a void function record the failure and leave in a single statement.
    if (!pane)
        return (void)s.fail(QStringLiteral("no editor pane"));
    StickerPickerShell *picker = openPicker(s, window, *pane);
    if (!picker)
        return;
    AppSession::pause(300);
    s.screenshot(QStringLiteral("1-picker"));
    // The jump bar's last button brings the icon stickers into view; the first of them is picked.
    StickerPanel *panel = picker->panel();
    // The checks run from left to right, each guarding the next. The last one matters for last()
    // below, which needs a list that is not empty.
    if (!panel || !panel->jumpBar() || panel->jumpBar()->items().isEmpty())
        return (void)s.fail(QStringLiteral("the first pack shows no jump bar"));
    if (!s.click(panel->jumpBar()->items().last(), QStringLiteral("the jump bar's last button")))
        return;
    (void)waitUntil([&] { return !panel->jumpRunning(); }, 5s);
    // The active section is an index into the section ids. value() gives an empty string for an
    // index outside the list, so a jump that reached no section shows up as a mismatch in the test
    // and not as a crash here.
    AppSession::report(QStringLiteral("JUMPED_TO"), panel->sectionIds().value(panel->activeSection()));
    StickerTile *tile = nullptr;
    (void)waitUntil(
        [&] {
            // Viewport and tile are both compared in global coordinates, so it does not matter how
            // deeply the tile is nested. The tile must fit entirely: with a viewport from y 200 to
            // 599, a tile 64 high at y 580 reaches 643 and is passed over. The rectangle is
            // measured anew on each round.
            const QRect viewport(panel->scrollArea()->viewport()->mapToGlobal(QPoint()), panel->scrollArea()->viewport()->size());
            for (StickerTile *t : picker->findChildren<StickerTile *>())
                if (t->isVisible() && stickerSpecSupportsOutline(t->spec()) &&
                    viewport.contains(QRect(t->mapToGlobal(QPoint()), t->size())))
                    return (tile = t) != nullptr;
            return false;
        },
        5s);
    if (!tile)
        return (void)s.fail(QStringLiteral("no icon sticker came into view"));
    // The id is read before the click. The click closes the picker, and the tile belongs to it, so
    // the pointer should not be relied on afterwards.
    AppSession::report(QStringLiteral("PICKED"), tile->spec().resourceId);
    if (!s.click(tile, QStringLiteral("a sticker")))
        return;
    (void)waitUntil([&] { return !shownPicker(window); }, 10s);
    AppSession::report(QStringLiteral("PICKER_CLOSED"), shownPicker(window) ? QStringLiteral("no") : QStringLiteral("yes"));
    (void)waitUntil([&] { return pane->decorations().decorations().size() == 1; }, 10s);
    QStringList placed;
    for (const Decoration &d : pane->decorations().decorations())
        placed << d.resourceId;
    // The ids are joined into one string that must equal PICKED. A second decoration would
    // lengthen it, so the comparison also catches a sticker placed twice.
    AppSession::report(QStringLiteral("PLACED"), placed.join(QLatin1Char(' ')));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("2-placed"));
    closeMainWindow(s, window);
}

// Second start on the same vault: nothing is placed here, so the decoration shown and the recent
// entry must come from what the first start left behind.
void stickerRecentPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = shownPane(window);
    if (!pane)
        return (void)s.fail(QStringLiteral("no editor pane"));
    (void)waitUntil([&] { return !pane->decorations().decorations().isEmpty(); }, 10s);
    // The count before the picker opens. The test expects 1 here and again after the dismissal,
    // which shows that the visit to the picker changed nothing.
    AppSession::report(QStringLiteral("SHOWN_DECORATIONS"), QString::number(pane->decorations().decorations().size()));
    StickerPickerShell *picker = openPicker(s, window, *pane);
    if (!picker)
        return;
    RecentlyUsedSection *recent = nullptr;
    (void)waitUntil(
        [&] {
            // The section is searched for on each round, as it may be created late. Its entries
            // are an optional: has_value() ends the wait once a list is there, even an empty one.
            recent = picker->findChild<RecentlyUsedSection *>();
            return recent && recent->isVisible() && recent->entries().has_value();
        },
        10s);
    AppSession::report(QStringLiteral("TAB"), picker->panel() ? picker->panel()->selectedTab().value_or(QString()) : QString());
    // Covers a missing section, entries not yet there and an empty list in that order before
    // first() is called. Each of them reports an empty string, which cannot equal the picked id.
    AppSession::report(QStringLiteral("FIRST_RECENT"), recent && recent->entries() && !recent->entries()->isEmpty()
                                                            ? recent->entries()->first().spec.resourceId
                                                            : QString());
    AppSession::pause(300);
    s.screenshot(QStringLiteral("3-recent"));
    // The library tab comes from the app's material library: its chip opens the library's grid.
    QAbstractButton *libraryChip = picker->findChild<QAbstractButton *>(QStringLiteral("sticker-chip-__library__"));
    AppSession::report(QStringLiteral("LIBRARY_CHIP"), libraryChip ? libraryChip->text() : QString());
    // Without the chip, LIBRARY_SHOWN is never reported and reads as empty in the test, while the
    // phase still goes on to the dismissal.
    if (libraryChip && s.click(libraryChip, QStringLiteral("the library chip"))) {
        const bool shown = waitUntil(
            [&] {
                // Looked up inside the wait because the grid may not exist until the chip has been
                // clicked.
                auto *section = picker->findChild<MaterialLibrarySectionWidget *>();
                return section && section->isVisible();
            },
            10s);
        AppSession::report(QStringLiteral("LIBRARY_SHOWN"), shown ? QStringLiteral("yes") : QStringLiteral("no"));
        s.screenshot(QStringLiteral("4-library"));
    }
    // A click beside the picker closes it; nothing more is placed.
    if (DialogRoute *route = DialogRoute::of(picker))
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4));
    (void)waitUntil([&] { return !shownPicker(window); }, 10s);
    // A wrongly placed sticker could arrive after the picker has gone, so the count is read after
    // a short pause.
    AppSession::pause(200);
    AppSession::report(QStringLiteral("AFTER_DISMISS"), QString::number(pane->decorations().decorations().size()));
    closeMainWindow(s, window);
}

// One flag stands for both registrations. It is true only if both succeed, and the second is not
// tried if the first returns false.
const bool kStickerPhases = registerPhase(QStringLiteral("sticker-pick"), stickerPickPhase) &&
                            registerPhase(QStringLiteral("sticker-recent"), stickerRecentPhase);

// ---------------------------------------------------------------- the test's side

TEST(StickerPickerInTheApp, DecorationsPlacesTheChosenStickerStoredAndFirstUnderRecentlyUsed) {
    ASSERT_TRUE(kStickerPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Stickers"), currentTestName());
    openVaultService(vault);
    // Braces around a single string still make an array with one element, so the root is a list
    // and not the string "p0".
    const Json root = {"p0"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "A day at the sea"}, {"spans", Json::array()}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Trip"), root, blocks, Json::object());
    // The vault is closed here before the application opens it. Later reads go through
    // readStoredDocument, which opens and closes it again by itself.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("sticker-pick"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    const QString picked = r.value("PICKED");
    // Without this check an empty PICKED would match an empty PLACED, and a run that placed
    // nothing could pass that comparison.
    ASSERT_FALSE(picked.isEmpty()) << r.all();
    EXPECT_EQ(r.value("JUMPED_TO"), QStringLiteral("__icons__")) << r.all();
    EXPECT_EQ(r.value("PICKER_CLOSED"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("PLACED"), picked) << r.all();

    const Json stored = readStoredDocument(vault, note.id);
    const Json &list = stored["meta"]["decorations"];
    ASSERT_TRUE(list.is_array()) << stored["meta"].dump();
    // Exactly one entry is required, so list[0] exists for the checks below and a sticker stored
    // twice is noticed.
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0].value("resource_id", std::string()), picked.toStdString()) << list.dump();
    // The id is made by the application and cannot be predicted, so only its presence is checked.
    EXPECT_FALSE(list[0].value("id", std::string()).empty()) << list.dump();
    // Placing a sticker must leave the note's own text as it was created.
    EXPECT_EQ(documentOf(stored)["blocks"]["p0"]["content"]["text"], "A day at the sea");

    // The same vault, note and screenshot folder are used again. The second phase numbers its
    // pictures from 3, so those of the first run are kept.
    const PhaseRun again = runApplicationPhase(QStringLiteral("sticker-recent"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("SHOWN_DECORATIONS"), QStringLiteral("1")) << again.all();
    EXPECT_EQ(again.value("TAB"), QStringLiteral("__recent__")) << again.all();
    EXPECT_EQ(again.value("FIRST_RECENT"), picked) << again.all();
    EXPECT_EQ(again.value("LIBRARY_CHIP"), QStringLiteral("My Library")) << again.all();
    EXPECT_EQ(again.value("LIBRARY_SHOWN"), QStringLiteral("yes")) << again.all();
    EXPECT_EQ(again.value("AFTER_DISMISS"), QStringLiteral("1")) << again.all();
    // AFTER_DISMISS counts what the pane showed. This reads storage once more, to see that closing
    // the second run added no decoration there.
    EXPECT_EQ(readStoredDocument(vault, note.id)["meta"]["decorations"].size(), 1u);
}

} // namespace
