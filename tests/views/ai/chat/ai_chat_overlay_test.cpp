// The chat overlay manager and its view: the form shown, the panel's place and size in the
// window, moving and resizing with the mouse, and what reaches the settings file.
#include "views/ai/chat/ai_chat_overlay_manager.h"
#include "views/ai/chat/ai_chat_overlay_settings.h"
#include "views/ai/chat/ai_chat_overlay_widget.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_panel.h"

#include "core/settings/app_settings.h"
#include "core/settings/settings_service.h"
#include "ui/common/app_toast_host.h"

#include "../../../support/qcoro_wait.h"
#include "../../../support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace zd;
using Kind = AiChatResizeHandle::Kind;

namespace {

ChatMessage message(const QString &id, ChatMessageRole role, const QString &content) {
    return ChatMessage(id, role, content);
}

// A window of a given size with the manager reset around each test.
class OverlayTest : public ::testing::Test {
protected:
    // The manager is one instance shared by the tests, so leftovers are cleared first: an overlay
    // still up, installed hooks and the suppressed flag. The probe's lambda reads aiConfigured
    // through this fixture, so a test can change the flag later and the next query sees it.
    void SetUp() override {
        manager().hide();
        manager().installHostHooks({});
        manager().setCapsuleSuppressed(false);
        manager().setAiConfiguredProbeForTesting([this] { return aiConfigured; });
        QCoreApplication::processEvents();
        window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        window->show();
    }
    // The overlay is a child of the window, so it is hidden while the window still exists. The
    // probe is cleared because its lambda points at this fixture, which is destroyed after the
    // test while the manager lives on.
    void TearDown() override {
        manager().hide();
        manager().setAiConfiguredProbeForTesting({});
        manager().installHostHooks({});
        QCoreApplication::processEvents();
        // Qt ties deferred deletions to the event loop level they were posted from, so
        // processEvents() can leave them waiting. Sending them here frees a removed view before
        // the window goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
    }
    static AiChatOverlayManager &manager() { return AiChatOverlayManager::instance(); }
    // Processes events after show(), so work the overlay has put off may already be done when a
    // test looks. A test that needs the state right after show() calls the manager directly.
    void open(AiChatController *c = nullptr) {
        manager().show(window.get(), c ? c : &controller, Qt::black, Qt::white);
        QCoreApplication::processEvents();
    }
    AiChatOverlayWidget *view() const { return manager().entry(); }
    int overlayViews() const { return int(window->findChildren<AiChatOverlayWidget *>().size()); }

    bool aiConfigured = true;
    AiChatController controller;
    std::unique_ptr<QWidget> window;
};

// ---------------------------------------------------------------------------------------
// Manager

TEST_F(OverlayTest, ShowWhileCapsuleIsUpReusesTheOneOverlay) {
    // A capsule alone counts as a closed panel without a controller. open() must turn this same
    // view into the panel, which the pointer comparison and the count of views in the window check
    // from two sides.
    manager().showCapsule(window.get(), Qt::black, Qt::white);
    AiChatOverlayWidget *first = view();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(manager().isPanelOpen());
    EXPECT_EQ(manager().activeController(), nullptr);
    open();
    EXPECT_EQ(view(), first);
    EXPECT_EQ(overlayViews(), 1);
    EXPECT_TRUE(manager().isPanelOpen());
    EXPECT_EQ(manager().activeController(), &controller);
    EXPECT_TRUE(view()->panelShown());
}

TEST_F(OverlayTest, ShowCapsuleWhileOpenChangesOnlyTheColours) {
    open();
    AiChatOverlayWidget *first = view();
    manager().showCapsule(window.get(), QColor(0xFF112233), QColor(0xFFEEDDCC));
    EXPECT_EQ(view(), first);
    EXPECT_TRUE(manager().isPanelOpen());
    EXPECT_EQ(manager().activeController(), &controller);
    EXPECT_EQ(manager().inkColor(), QColor(0xFF112233));
    EXPECT_EQ(manager().paperColor(), QColor(0xFFEEDDCC));
}

// The two flags decide whether the overlay outlives the closing of the panel. In the rows below it
// stays when both are true and goes when either is false.
struct ToggleCase {
    const char *name;
    bool aiConfigured;
    bool capsuleEnabled;
    bool overlayStays;
};

class ToggleTable : public OverlayTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleTable, ClosingAnOpenPanel) {
    const ToggleCase &c = GetParam();
    aiConfigured = c.aiConfigured;
    AiChatOverlayHostHooks hooks;
    hooks.capsuleEnabled = c.capsuleEnabled;
    manager().installHostHooks(hooks);
    manager().toggle(window.get(), &controller, Qt::black, Qt::white);
    ASSERT_TRUE(manager().isPanelOpen());
    ASSERT_NE(view(), nullptr);
    // The second toggle() closes the panel. The view and the controller then stay together or go
    // together, so both checks use overlayStays, while the published rectangle is withdrawn in all
    // three rows.
    manager().toggle(window.get(), &controller, Qt::black, Qt::white);
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager().isPanelOpen());
    EXPECT_EQ(view() != nullptr, c.overlayStays);
    EXPECT_EQ(manager().activeController() != nullptr, c.overlayStays);
    if (c.overlayStays) {
        EXPECT_FALSE(view()->panelShown()) << "the capsule is not drawn by this view";
    }
    EXPECT_FALSE(manager().panelRect().has_value());
}

INSTANTIATE_TEST_SUITE_P(, ToggleTable,
                         ::testing::Values(ToggleCase{"noProvider", false, true, false},
                                           ToggleCase{"providerAndCapsule", true, true, true},
                                           ToggleCase{"capsuleOff", true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OverlayTest, MinimiseKeepsTheOverlayEvenWithTheCapsuleOff) {
    AiChatOverlayHostHooks hooks;
    hooks.capsuleEnabled = false;
    manager().installHostHooks(hooks);
    open();
    // Minimising is not closing: with capsuleEnabled false a toggle() that closes the panel
    // removes the overlay, as the capsuleOff row shows, but minimize() keeps the view and its
    // controller until hide() is called.
    manager().minimize();
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager().isPanelOpen());
    EXPECT_NE(view(), nullptr);
    EXPECT_EQ(manager().activeController(), &controller);
    manager().hide();
    EXPECT_EQ(view(), nullptr);
}

TEST_F(OverlayTest, HideDuringAFrameRemovesAtOnceAndResetsAfterTheFrame) {
    open();
    QPointer<AiChatOverlayWidget> entry = view();
    QSignalSpy opened(&manager(), &AiChatOverlayManager::panelOpenChanged);
    {
        // While a FrameScope lives, hide() does its work in two parts. The view is detached and
        // made invisible at once, so entry() is null, but the open flag, the controller and the
        // signal wait until the scope has ended. The widget also still exists, which the QPointer
        // confirms.
        AiChatOverlayManager::FrameScope frame;
        manager().hide();
        EXPECT_EQ(manager().entry(), nullptr);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->isVisible());
        EXPECT_TRUE(manager().isPanelOpen()) << "the reset waits for the end of the frame";
        EXPECT_EQ(manager().activeController(), &controller);
        EXPECT_EQ(opened.count(), 0);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !manager().isPanelOpen(); }));
    EXPECT_EQ(manager().activeController(), nullptr);
    EXPECT_EQ(opened.count(), 1);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !entry;
    }));
}

TEST_F(OverlayTest, SetPanelRectWithTheSameRectangleNotifiesNobody) {
    QSignalSpy spy(&manager(), &AiChatOverlayManager::panelRectChanged);
    manager().setPanelRect(QRect(10, 20, 300, 400));
    EXPECT_EQ(spy.count(), 1);
    manager().setPanelRect(QRect(10, 20, 300, 400));
    EXPECT_EQ(spy.count(), 1);
    manager().setPanelRect(std::nullopt);
    manager().setPanelRect(std::nullopt);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(OverlayTest, UpdateControllerMovesTheConversationToTheNewController) {
    AiChatController next;
    next.adoptConversation({message(QStringLiteral("n1"), ChatMessageRole::user, QStringLiteral("own"))},
                           QStringLiteral("sess_new"), QDateTime::fromMSecsSinceEpoch(5000), QStringLiteral("Mine"));
    controller.adoptConversation({message(QStringLiteral("o1"), ChatMessageRole::user, QStringLiteral("q")),
                                  message(QStringLiteral("o2"), ChatMessageRole::assistant, QStringLiteral("a"))},
                                 QStringLiteral("sess_old"), QDateTime::fromMSecsSinceEpoch(1000),
                                 QStringLiteral("Old title"));
    open();
    QSignalSpy shown(&manager(), &AiChatOverlayManager::controllerChanged);
    QSignalSpy oldChanged(&controller, &AiChatController::changed);
    QSignalSpy newChanged(&next, &AiChatController::changed);
    // The old conversation is appended to what the new controller already holds, giving n1, o1,
    // o2. The session id, creation time and title are replaced by the old ones, and the old
    // controller is left without messages, so the conversation does not exist twice. No events are
    // processed before the signal counts are read.
    manager().updateController(&next);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(oldChanged.count(), 0) << "the hand-over itself tells no listener";
    EXPECT_EQ(newChanged.count(), 0);
    EXPECT_EQ(manager().activeController(), &next);
    QStringList ids;
    for (const ChatMessage &m : next.messages())
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{"n1", "o1", "o2"}));
    EXPECT_EQ(next.currentSessionId(), QStringLiteral("sess_old"));
    EXPECT_EQ(next.sessionCreatedAt(), QDateTime::fromMSecsSinceEpoch(1000));
    EXPECT_EQ(next.customTitle(), QStringLiteral("Old title"));
    EXPECT_TRUE(controller.messages().isEmpty());
    EXPECT_EQ(view()->chatPanel()->controller(), &next);

    // Again with the same controller: nothing moves.
    manager().updateController(&next);
    EXPECT_EQ(next.messages().size(), 3);
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(OverlayTest, UpdateControllerFromAnEmptyConversationKeepsBothSessions) {
    AiChatController next;
    next.adoptConversation({}, QStringLiteral("sess_next"), std::nullopt, QStringLiteral("Kept"));
    controller.adoptConversation({}, QStringLiteral("sess_old"), std::nullopt, QStringLiteral("Old"));
    open();
    // Without messages there is nothing to move, so updateController() must also leave the session
    // id and the title where they are. Taking over sess_old here would tie the new controller to a
    // session it has no messages of.
    manager().updateController(&next);
    EXPECT_EQ(next.currentSessionId(), QStringLiteral("sess_next"));
    EXPECT_EQ(next.customTitle(), QStringLiteral("Kept"));
    EXPECT_EQ(controller.currentSessionId(), QStringLiteral("sess_old"));
}

TEST_F(OverlayTest, AnOldConversationWithoutATitleLeavesTheNewTitle) {
    AiChatController next;
    next.adoptConversation({}, std::nullopt, std::nullopt, QStringLiteral("Mine"));
    controller.adoptConversation({message(QStringLiteral("o1"), ChatMessageRole::user, QStringLiteral("q"))},
                                 QStringLiteral("sess_old"), std::nullopt, std::nullopt);
    open();
    manager().updateController(&next);
    EXPECT_EQ(next.customTitle(), QStringLiteral("Mine"));
    EXPECT_EQ(next.currentSessionId(), QStringLiteral("sess_old"));
}

TEST_F(OverlayTest, AControllerThatGoesLeavesThePanelEmpty) {
    auto owned = std::make_unique<AiChatController>();
    open(owned.get());
    ASSERT_NE(view()->chatPanel(), nullptr);
    QSignalSpy shown(&manager(), &AiChatOverlayManager::controllerChanged);
    // Destroys the controller while the panel shows it. No events are processed before the checks,
    // so the manager must drop its pointer, emit controllerChanged and have the panel removed
    // during the destruction itself; otherwise the panel would be left with a dangling controller.
    owned.reset();
    EXPECT_EQ(manager().activeController(), nullptr);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(view()->chatPanel(), nullptr);
    // Showing another controller builds the panel again.
    open();
    ASSERT_NE(view()->chatPanel(), nullptr);
    EXPECT_EQ(view()->chatPanel()->controller(), &controller);
}

// ---------------------------------------------------------------------------------------
// Panel frame

TEST_F(OverlayTest, FirstOpenWithNothingSavedSitsTopRight) {
    open();
    ASSERT_NE(view(), nullptr);
    // In the 1440 by 900 window the right gap is 16 pixels: 1440 - 520 - 16 = 904, with the top at
    // 48. The rectangle may reach the manager later than the frame is placed, hence the wait
    // below.
    EXPECT_EQ(view()->panelFrame()->geometry(), QRect(904, 48, 520, 640));
    ASSERT_TRUE(test::waitUntil([&] { return manager().panelRect().has_value(); }));
    EXPECT_EQ(*manager().panelRect(), QRect(904, 48, 520, 640));
    EXPECT_FALSE(view()->customPosition());
}

struct SizeCase {
    const char *name;
    std::optional<QSize> saved;
    QSize shown;
};

class SavedSizeTable : public OverlayTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SavedSizeTable, SavedSizeIsKeptInsideTheLimits) {
    AiChatOverlayHostHooks hooks;
    const std::optional<QSize> saved = GetParam().saved;
    // The getter's answer is limited on each axis by itself: 1000 by 300 becomes 800 by 400,
    // because the width is above its maximum and the height below its minimum. A size of -1 by -1
    // counts as not saved and gives the same 520 by 640 as an empty optional.
    hooks.panelSizeGetter = [saved] { return saved; };
    manager().installHostHooks(hooks);
    open();
    EXPECT_EQ(view()->panelFrame()->size(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(, SavedSizeTable,
                         ::testing::Values(SizeCase{"tooWideTooLow", QSize(1000, 300), QSize(800, 400)},
                                           SizeCase{"notSaved", QSize(-1, -1), QSize(520, 640)},
                                           SizeCase{"none", std::nullopt, QSize(520, 640)},
                                           SizeCase{"inRange", QSize(600, 700), QSize(600, 700)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OverlayTest, SavedPositionOutsideTheWindowIsPulledInAndSaved) {
    QList<QPoint> saved;
    AiChatOverlayHostHooks hooks;
    hooks.panelOffsetGetter = [] { return std::optional<QPoint>(QPoint(5000, 5000)); };
    hooks.onPanelOffsetChanged = [&](QPoint p) { saved << p; };
    manager().installHostHooks(hooks);
    // Calls show() directly, because open() would process events and the first position could be
    // gone. Right after show() the offset is pulled to 1440 - 520 = 920 and 900 - 640 = 260, flush
    // with the window's edges. A later step leaves 8 pixels on both sides, giving 912 and 252, and
    // reports that one position.
    manager().show(window.get(), &controller, Qt::black, Qt::white);
    EXPECT_EQ(view()->panelOffset(), QPoint(920, 260));
    ASSERT_TRUE(test::waitUntil([&] { return !saved.isEmpty(); }));
    EXPECT_EQ(view()->panelOffset(), QPoint(912, 252));
    EXPECT_EQ(saved, (QList<QPoint>{QPoint(912, 252)}));
    EXPECT_EQ(view()->panelFrame()->pos(), QPoint(912, 252));
    ASSERT_TRUE(test::waitUntil([&] { return manager().panelRect() == QRect(912, 252, 520, 640); }));
}

TEST_F(OverlayTest, NotSavedPositionGivesTheDefault) {
    AiChatOverlayHostHooks hooks;
    hooks.panelOffsetGetter = [] { return std::optional<QPoint>(QPoint(-1, -1)); };
    manager().installHostHooks(hooks);
    open();
    EXPECT_EQ(view()->panelOffset(), QPoint(904, 48));
    EXPECT_FALSE(view()->customPosition());
}

TEST_F(OverlayTest, ANarrowWindowLimitsTheWidthButKeepsTheUsersSize) {
    AiChatOverlayHostHooks hooks;
    hooks.panelSizeGetter = [] { return std::optional<QSize>(QSize(760, 700)); };
    manager().installHostHooks(hooks);
    open();
    EXPECT_EQ(view()->panelFrame()->width(), 760);
    window->resize(700, 900);
    ASSERT_TRUE(test::waitUntil([&] { return view()->panelFrame()->width() == 700; }));
    // The window's width limits what is drawn, not what is remembered: the frame shrinks to 700
    // while panelSize() stays 760. Overwriting the remembered width would keep the panel narrow
    // after the window grows back to 1440.
    EXPECT_EQ(view()->panelSize(), QSize(760, 700));
    window->resize(1440, 900);
    ASSERT_TRUE(test::waitUntil([&] { return view()->panelFrame()->width() == 760; }));
}

TEST_F(OverlayTest, ACompactWindowShowsNoPanelAndPublishesNoRectangle) {
    open();
    ASSERT_TRUE(test::waitUntil([&] { return manager().panelRect().has_value(); }));
    window->resize(359, 700);
    ASSERT_TRUE(test::waitUntil([&] { return !manager().panelRect().has_value(); }));
    EXPECT_FALSE(view()->panelShown());
    EXPECT_TRUE(manager().isPanelOpen());
}

TEST_F(OverlayTest, SuppressedPanelKeepsItsStateAndPublishesNothing) {
    open();
    AiChatPanel *panel = view()->chatPanel();
    ASSERT_NE(panel, nullptr);
    panel->openHistory();
    ASSERT_TRUE(test::waitUntil([&] { return manager().panelRect().has_value(); }));
    // Suppressing hides the panel without destroying it. The same AiChatPanel pointer and the
    // still open history afterwards show that it was not rebuilt, which would lose the state the
    // user left.
    manager().setCapsuleSuppressed(true);
    ASSERT_TRUE(test::waitUntil([&] { return !manager().panelRect().has_value(); }));
    EXPECT_FALSE(view()->panelShown());
    EXPECT_EQ(view()->chatPanel(), panel);
    manager().setCapsuleSuppressed(false);
    EXPECT_TRUE(view()->panelShown());
    EXPECT_EQ(view()->chatPanel(), panel);
    EXPECT_TRUE(panel->historyOpen());
    ASSERT_TRUE(test::waitUntil([&] { return manager().panelRect().has_value(); }));
}

TEST_F(OverlayTest, ClicksBesideThePanelReachTheWindowBeneath) {
    open();
    // The view covers more than the panel, so its mask decides which points belong to it. The
    // panel spans x 904 to 1423 from y 48, so (1000, 100) is inside and (100, 100) is outside.
    // childAt() respects masks and the window has no other child there, hence the null.
    EXPECT_TRUE(view()->mask().contains(QPoint(1000, 100)));
    EXPECT_FALSE(view()->mask().contains(QPoint(100, 100)));
    EXPECT_EQ(window->childAt(QPoint(100, 100)), nullptr);
    EXPECT_NE(window->childAt(QPoint(1000, 100)), nullptr);
}

// Presses a widget at its centre, moves the pointer by `delta` on the screen in steps (the
// widget may move meanwhile) and releases.
void dragBy(QWidget *widget, QPoint delta, int steps = 4) {
    const QPoint start = widget->mapToGlobal(widget->rect().center());
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, widget->mapFromGlobal(start));
    // The positions are worked out on the screen and mapped back into the widget at each step.
    // Fixed local positions would drift, because a title bar or handle travels with the panel it
    // moves.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(widget, widget->mapFromGlobal(start + delta * i / steps));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->mapFromGlobal(start + delta));
}
void dragHandle(QWidget *handle, QPoint delta) { dragBy(handle, delta); }

TEST_F(OverlayTest, LeftStripResizesWithTheRightEdgeFixed) {
    QList<QSize> sizes;
    AiChatOverlayHostHooks hooks;
    hooks.onPanelSizeChanged = [&](QSize s) { sizes << s; };
    manager().installHostHooks(hooks);
    open();
    const int right = view()->panelFrame()->geometry().right();
    // 520 - 400 = 120 is below the smallest width, so the panel stops at 360. The second drag asks
    // for 360 + 900 = 1260 and stops at 800. In both the right edge stays, so the left edge
    // follows from the limited width, not from the pointer.
    dragHandle(view()->handle(Kind::left), QPoint(400, 0));
    EXPECT_EQ(view()->panelFrame()->width(), 360);
    EXPECT_EQ(view()->panelFrame()->geometry().right(), right);
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.last(), QSize(360, 640));
    dragHandle(view()->handle(Kind::left), QPoint(-900, 0));
    EXPECT_EQ(view()->panelFrame()->width(), 800);
    EXPECT_EQ(view()->panelFrame()->geometry().right(), right);
    EXPECT_EQ(sizes.last(), QSize(800, 640));
}

TEST_F(OverlayTest, LeftStripStopsAtTheWindowsLeftEdge) {
    AiChatOverlayHostHooks hooks;
    hooks.panelOffsetGetter = [] { return std::optional<QPoint>(QPoint(100, 48)); };
    manager().installHostHooks(hooks);
    open();
    const int right = view()->panelFrame()->geometry().right();
    // The panel spans x 100 to 620, so the widest it can grow to the left is 620. The window's
    // edge takes effect before the 800 maximum, which would put the left edge at 620 - 800 = -180.
    dragHandle(view()->handle(Kind::left), QPoint(-400, 0));
    EXPECT_EQ(view()->panelFrame()->x(), 0);
    EXPECT_EQ(view()->panelFrame()->width(), 620);
    EXPECT_EQ(view()->panelFrame()->geometry().right(), right);
}

TEST_F(OverlayTest, CornerResizesBothSidesAndReportsTheSize) {
    QList<QSize> sizes;
    AiChatOverlayHostHooks hooks;
    hooks.onPanelSizeChanged = [&](QSize s) { sizes << s; };
    manager().installHostHooks(hooks);
    hooks.panelOffsetGetter = [] { return std::optional<QPoint>(QPoint(100, 48)); };
    manager().installHostHooks(hooks);
    open();
    dragHandle(view()->handle(Kind::bottomRight), QPoint(80, 60));
    EXPECT_EQ(view()->panelFrame()->size(), QSize(600, 700));
    EXPECT_EQ(sizes, (QList<QSize>{QSize(600, 700)}));
    dragHandle(view()->handle(Kind::bottom), QPoint(50, -1000));
    EXPECT_EQ(view()->panelFrame()->size(), QSize(600, 400));
}

TEST_F(OverlayTest, TitleBarDragKeeps120PixelsOnScreenUntilTheNextResize) {
    QList<QPoint> offsets;
    AiChatOverlayHostHooks hooks;
    hooks.onPanelOffsetChanged = [&](QPoint p) { offsets << p; };
    manager().installHostHooks(hooks);
    open();
    QWidget *bar = view()->chatPanel()->titleBar();
    ASSERT_NE(bar, nullptr);
    // The pointer travels 3000 pixels left in 30 steps, far past the limit. The panel stops at x =
    // -400, so 520 - 400 = 120 pixels of it remain in the window to take hold of.
    dragBy(bar, QPoint(-3000, 0), 30);
    EXPECT_EQ(view()->panelFrame()->x(), -(520 - 120));
    ASSERT_FALSE(offsets.isEmpty());
    EXPECT_EQ(offsets.last(), QPoint(-400, 48));
    EXPECT_TRUE(view()->customPosition());
    // A change of the window's size applies a stricter rule than the drag and brings the whole
    // panel back in, so x goes from -400 to 0 and the new offset is reported as well.
    window->resize(1400, 900);
    ASSERT_TRUE(test::waitUntil([&] { return view()->panelFrame()->x() == 0; }));
    EXPECT_EQ(offsets.last(), QPoint(0, 48));
}

// ---------------------------------------------------------------------------------------
// Settings

QJsonObject readAiSection(const QString &path) {
    // An unopenable file gives an empty object, and so does a missing app or ai section. The
    // settings may be written some time after the change, so callers can poll this until the
    // values appear.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("app")).toObject().value(
        QStringLiteral("ai")).toObject();
}

TEST_F(OverlayTest, ThePanelsPlaceAndSizeReachTheSettingsFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    SettingsService service(path);
    AppSettings settings;
    settings.aiChatPanelX = 300;
    settings.aiChatPanelY = 100;
    settings.aiChatPanelW = -1;
    settings.aiChatPanelH = -1;
    manager().installHostHooks(aiChatOverlaySettingsHooks(settings, {}, &service));
    open();
    EXPECT_EQ(view()->panelFrame()->geometry(), QRect(300, 100, 520, 640));
    dragHandle(view()->handle(Kind::bottomRight), QPoint(40, 20));
    dragBy(view()->chatPanel()->titleBar(), QPoint(-50, 30));
    const QPoint expected = view()->panelOffset();
    // The first step only passes the drag slop; the rest moves the panel.
    EXPECT_EQ(expected, QPoint(300, 100) + QPoint(-50, 30) - QPoint(-50, 30) / 4);
    // Waits for one value of the move and one of the resize, so neither write can be missing. An
    // absent key reads as 0 and does not match.
    ASSERT_TRUE(test::waitUntil([&] {
        const QJsonObject ai = readAiSection(path);
        return ai.value(QStringLiteral("chatPanelX")).toDouble() == expected.x() &&
               ai.value(QStringLiteral("chatPanelW")).toDouble() == 560;
    }));
    const QJsonObject ai = readAiSection(path);
    EXPECT_EQ(ai.value(QStringLiteral("chatPanelY")).toDouble(), expected.y());
    EXPECT_EQ(ai.value(QStringLiteral("chatPanelH")).toDouble(), 660);

    // A new overlay built from the stored settings opens where the user left it.
    manager().hide();
    const AppSettings stored = test::wait(service.loadApp());
    manager().installHostHooks(aiChatOverlaySettingsHooks(stored, {}, &service));
    open();
    EXPECT_EQ(view()->panelFrame()->geometry(), QRect(expected, QSize(560, 660)));
}

TEST_F(OverlayTest, SwitchingTheCapsuleOffIsStoredAndRemovesTheOverlay) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    SettingsService service(path);
    AppSettings settings;
    settings.aiCapsuleEnabled = true;
    int reopened = 0;
    manager().installHostHooks(aiChatOverlaySettingsHooks(settings, [&] { ++reopened; }, &service));
    EXPECT_TRUE(manager().capsuleEnabled());
    open();
    manager().minimize();
    ASSERT_NE(view(), nullptr);
    manager().hostHooks().onRestorePanel();
    EXPECT_EQ(reopened, 1);
    manager().hostHooks().onHideCapsule();
    EXPECT_EQ(view(), nullptr);
    EXPECT_FALSE(manager().capsuleEnabled());
    ASSERT_TRUE(test::waitUntil([&] {
        const QJsonObject ai = readAiSection(path);
        // The key must be present: toBool() of a missing key is false too, so without contains()
        // the wait would end before anything was written.
        return ai.contains(QStringLiteral("capsuleEnabled")) && !ai.value(QStringLiteral("capsuleEnabled")).toBool();
    }));
}

TEST_F(OverlayTest, RecolouringKeepsThePanelAndItsState) {
    open();
    AiChatPanel *panel = view()->chatPanel();
    panel->openHistory();
    QSignalSpy paper(&manager(), &AiChatOverlayManager::paperColorChanged);
    QSignalSpy ink(&manager(), &AiChatOverlayManager::inkColorChanged);
    // The ink comes first and the paper second; the panel receives them as foreground and
    // background. The same AiChatPanel is recoloured in place, so its open history survives.
    manager().updateColors(QColor(0xFFEEEEEE), QColor(0xFF202020));
    EXPECT_EQ(paper.count(), 1);
    EXPECT_EQ(ink.count(), 1);
    manager().updateColors(QColor(0xFFEEEEEE), QColor(0xFF202020));
    EXPECT_EQ(paper.count(), 1) << "the same colours tell nobody";
    EXPECT_EQ(view()->chatPanel(), panel);
    EXPECT_EQ(panel->config().background, QColor(0xFF202020));
    EXPECT_EQ(panel->config().foreground, QColor(0xFFEEEEEE));
    EXPECT_TRUE(panel->historyOpen());
    EXPECT_TRUE(view()->panelShown());
}

TEST_F(OverlayTest, TheOverlayOpensInTheWindowsOverlayLayer) {
    auto *content = new QWidget;
    auto *screen = new QWidget(content);
    auto *host = new AppToastHost(content, nullptr, nullptr, window.get());
    host->setGeometry(window->rect());
    host->show();
    // The manager is given a widget nested inside the content, but it puts the view into the
    // host's overlay layer and lets it fill that layer, so the view is not bound to the size of
    // the widget that asked for it.
    manager().show(screen, &controller, Qt::black, Qt::white);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->parentWidget(), host->overlay());
    EXPECT_EQ(view()->geometry(), host->overlay()->rect());
    EXPECT_TRUE(view()->panelShown());
}

} // namespace
