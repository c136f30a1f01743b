/*
 * Runs a real style tab in a window and records what it stores, so tests can click widgets by name
 * and check the outcome. A test builds its inputs, shows the tab and clicks; the tab calls the
 * recording pane, and scope or header requests reach it through the controller. Nothing flows back
 * by itself: a test that wants the tab to see stored values must pass them in with setInputs.
 */
#pragma once
// A style tab in a window, with a pane that records what the tab stores.
#include "views/toolbox/page_tab/page_tab.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace zd::test {

class RecordingPane : public PageTabHost {
public:
    QList<NoteStyleOverride> notes;
    // A removed kind style is recorded as an empty optional, which differs from no call at all.
    QList<std::optional<NoteStyleOverride>> kinds;
    QList<AppSettings> settings;
    QList<HeaderStyle> headerStyles;
    QList<bool> dropCaps;
    QList<PageLayoutUpdate> layouts;
    int relayouts = 0;

    void handleNoteStyleChanged(const NoteStyleOverride &style) override { notes << style; }
    void handleKindStyleChanged(const std::optional<NoteStyleOverride> &style) override { kinds << style; }
    void handleSettingsChanged(const AppSettings &s) override { settings << s; }
    void handleHeaderStyleChanged(HeaderStyle style) override { headerStyles << style; }
    void handleDropCapChanged(bool on) override { dropCaps << on; }
    void handlePageLayoutChanged(const PageLayoutUpdate &layout) override { layouts << layout; }
    void handleRelayoutLockedNote() override { ++relayouts; }
};

// Fixes the paper, the lines and the font size that tests compare against.
inline AppSettings plainGlobal() {
    AppSettings g;
    g.editorPaperStyle = QStringLiteral("blank");
    g.editorLined = false;
    g.editorFontSize = 16;
    return g;
}

// The library sorts object keys, so the text can be compared exactly.
inline std::string jsonOf(const NoteStyleOverride &style) { return style.toJson().dump(); }

class PageTabFixture : public ::testing::Test {
protected:
    QWidget window;
    RecordingPane pane;
    // Owned by the window as its child.
    PageTab *tab = nullptr;
    ToolboxController controller;

    PageTabInputs inputs(AppSettings global = {}, std::optional<NoteStyleOverride> kind = std::nullopt,
                         std::optional<NoteStyleOverride> note = std::nullopt, bool noteScope = true,
                         bool kindScope = true) {
        PageTabInputs in;
        in.globalSettings = global;
        // Both settings are the same here.
        in.effectiveSettings = global;
        in.panelColorHex = QStringLiteral("#FFFFFF");
        in.kind = NoteKind::Task;
        in.kindStyle = kind;
        in.noteOverride = note;
        in.noteScopeAvailable = noteScope;
        in.kindScopeAvailable = kindScope;
        in.scopeRequest = &controller.scopeRequest;
        in.headerSegmentRequest = &controller.headerSegmentRequest;
        in.host = &pane;
        return in;
    }

    void show(PageTabInputs in) {
        window.resize(900, 1100);
        tab = new PageTab(std::move(in), &window);
        tab->resize(380, 1100);
        tab->show();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Skips hidden widgets, so null means that nothing of that name is visible.
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : window.findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString() << " is not shown";
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void showSegment(int segment) {
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("segment_%1").arg(segment)));
        ASSERT_EQ(tab->model().segment(), segment);
    }
};

} // namespace zd::test
