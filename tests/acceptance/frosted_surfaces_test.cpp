// Frosted surfaces of the real application on a real display (Xvfb, no compositing manager).
// A note of many lines ends in an empty paragraph; "/" typed there opens the slash menu over
// the lines above, and Down walks its highlight until the list scrolls. What the screen shows
// inside the menu must be the menu as it paints itself (its frosted ground and its rows), not
// the note's lines drawn sharp through it or rows left behind by the scrolling.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "ui/common/frosted_panel.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_overlay_list.h"
#include "views/insert/slash_menu.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The share (per mille) of the menu's inner pixels that the screen shows otherwise than the
// menu paints them; its rounded corners and rim are left out.
int mismatchPerMille(QWidget &panel) {
    QApplication::processEvents();
    const QImage painted = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = panel.mapToGlobal(QPoint(0, 0));
    QScreen *screen = panel.screen();
    const QImage shown =
        screen ? screen->grabWindow(0, at.x(), at.y(), panel.width(), panel.height()).toImage().convertToFormat(QImage::Format_RGB32)
               : QImage();
    if (shown.isNull() || painted.size() != shown.size())
        return 1000;
    const QRect inner = painted.rect().adjusted(14, 14, -14, -14);
    int differing = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb a = painted.pixel(x, y), b = shown.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            differing += d > 48;
        }
    return int(1000LL * differing / std::max(1, inner.width() * inner.height()));
}

void slashOverTextPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    if (!e || !s.giveKeyboardTo(window))
        return (void)s.fail(QStringLiteral("no rich editor shows"));
    s.body()->focusAtEnd();
    AppSession::pause(100);
    s.type(QStringLiteral("/"));
    QWidget *panel = nullptr;
    if (!waitUntil([&] { return (panel = e->slashMenu().overlayEntry()) && panel->isVisible(); }, 5s))
        return (void)s.fail(QStringLiteral("the slash menu did not open"));
    auto *frosted = qobject_cast<FrostedPanel *>(panel);
    (void)waitUntil([&] { return frosted && !frosted->backdrop().isNull(); }, 5s);
    s.screenshotScreen(QStringLiteral("1-slash"));
    // Down to the tenth item: the list scrolls its rows.
    QScrollBar *bar = panel->findChild<QScrollArea *>() ? panel->findChild<QScrollArea *>()->verticalScrollBar() : nullptr;
    for (int i = 0; i < 9; ++i)
        s.key(Qt::Key_Down);
    (void)waitUntil([&] { return bar && bar->value() > 0; }, 5s);
    AppSession::report(QStringLiteral("SCROLLED"), bar && bar->value() > 0 ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::pause(500);
    AppSession::report(QStringLiteral("SCROLLED_MISMATCH"), QString::number(mismatchPerMille(*panel)));
    s.screenshotScreen(QStringLiteral("2-scrolled"));
    s.key(Qt::Key_Escape);
    closeMainWindow(s, window);
}

const bool kFrostPhases = registerPhase(QStringLiteral("frosted-slash-menu"), slashOverTextPhase);

} // namespace

TEST(FrostedSurfacesInTheApp, TheSlashMenuOverTextShowsItsOwnGroundAlsoWhenItsRowsScroll) {
    ASSERT_TRUE(kFrostPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Frost"), currentTestName());
    openVaultService(vault);
    Json root = Json::array();
    Json blocks = Json::object();
    for (int i = 1; i < 30; ++i) {
        const std::string id = "p" + std::to_string(i);
        root.push_back(id);
        blocks[id] = {{"id", id},
                      {"type", "paragraph"},
                      {"content", {{"text", "Line of dark text number " + std::to_string(i) + " WWWWWWWWWW"}, {"spans", Json::array()}}}};
    }
    root.push_back("p0");
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", ""}, {"spans", Json::array()}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Frost"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("frosted-slash-menu"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("SCROLLED"), QStringLiteral("yes")) << r.all();
    EXPECT_LE(r.value("SCROLLED_MISMATCH").toInt(), 5) << r.all();
}
