// The toolbar row on its own, pressed with real clicks: what its menus offer, which controls
// the table-cell and chrome gates make inert, undo following its state without a rebuild, and
// the selection toolbar's painter button.
#include "views/toolbar/mini_md_toolbar.h"
#include "views/toolbar/selection_painter_button.h"

#include "core/editor/rich_doc_editor_state.h"
#include "l10n/localization_scope.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

class MiniMdToolbarTest : public ::testing::Test {
protected:
    // Loads the English texts before S is pointed at the root, because the tests compare labels
    // literally. The scope is a child of the root object and is deleted with it.
    void SetUp() override {
        m_l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(m_l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(m_l10nRoot.get());
    }
    // The row goes before the texts are reset and while the notifiers it points to still exist.
    void TearDown() override {
        m_row.reset();
        S::resetForTesting();
    }
    // A row whose every action counts its presses under its name.
    MiniMdToolbar &build(MiniMdToolbarInputs in) {
        // Makes one handler per action. It captures the name as a pointer, which is fine for the
        // string literals passed below, and counts under the same name that control() uses to find
        // the button.
        auto count = [this](const char *name) { return [this, name] { ++m_presses[QString::fromLatin1(name)]; }; };
        // These assignments replace whatever the caller set, so a test steers undo and formatting
        // through the fixture's notifiers and passes only the other inputs.
        in.wysUndoState = &m_undo;
        in.activeFormatting = &m_formatting;
        in.onUndo = count("undo");
        in.onRedo = count("redo");
        in.onBold = count("bold");
        in.onItalic = count("italic");
        in.onUnderline = count("underline");
        in.onStrike = count("strike");
        in.onFormatPainter = count("formatPainter");
        in.onClearFormatting = count("clearFormatting");
        in.onToggleSymbolPanel = count("symbols");
        in.onToggleHandwrite = count("handwrite");
        m_row = std::make_unique<MiniMdToolbar>(std::move(in));
        // The row is given a size and shown so that its buttons have a place for the simulated
        // clicks to land.
        m_row->resize(900, 48);
        m_row->show();
        return *m_row;
    }
    // Returns how many presses one click added: 1 for a working control, 0 for an inert one. A
    // missing control gives -1, so it cannot pass for an inert one.
    int pressesAfterClick(const char *name) {
        QToolButton *b = m_row->control(QString::fromLatin1(name));
        // An EXPECT with an explicit return, since gtest's ASSERT macros work only in functions
        // that return void.
        EXPECT_TRUE(b) << name;
        if (!b)
            return -1;
        // Counts carry over when a test builds several rows, so only the difference tells what
        // this click did.
        const int before = m_presses.value(QString::fromLatin1(name));
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
        return m_presses.value(QString::fromLatin1(name)) - before;
    }

    std::unique_ptr<QObject> m_l10nRoot;
    // The row holds plain pointers to this notifier and the next, so both are declared before
    // m_row and outlive it.
    WysController::Notifier<WysUndoState> m_undo;
    WysController::Notifier<WysActiveFormatting> m_formatting;
    QHash<QString, int> m_presses;
    std::unique_ptr<MiniMdToolbar> m_row;
};

TEST_F(MiniMdToolbarTest, MenusOfferTheirEntriesWithTheCurrentOneMarked) {
    struct Case {
        std::optional<int> level;
        int marked;
    };
    // No level and level 0 both mark the normal text entry, whose value is 0; level 2 marks the
    // entry with value 2, which sits at index 1.
    for (const Case &c : std::vector<Case>{{std::nullopt, 0}, {0, 0}, {2, 2}, {6, 6}}) {
        const auto entries = MiniMdToolbar::headingEntries(c.level);
        // Six headings at indexes 0 to 5, a divider at 6 and normal text at 7. The size is
        // asserted because the checks below index into the list.
        ASSERT_EQ(entries.size(), 8u);
        EXPECT_TRUE(entries[6].isDivider);
        // Stays -1 when nothing is selected, which no expected value equals.
        int marked = -1;
        for (const auto &e : entries)
            if (e.selected)
                marked = e.value->toInt();
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(entries[1].label, QStringLiteral("Heading 2"));
        EXPECT_EQ(entries[7].label, QStringLiteral("Normal Text"));
    }
    QStringList lists;
    // Joining value and label checks both, along with the order, in one comparison.
    for (const auto &e : MiniMdToolbar::listEntries())
        lists << e.value->toString() + QLatin1Char('=') + e.label;
    EXPECT_EQ(lists, QStringList({"bullet=Bullet List", "ordered=Numbered List", "task=Checklist"}));
    build({});
    QStringList more;
    for (const auto &e : m_row->moreEntries())
        more << (e.isDivider ? QStringLiteral("-") : e.value->toString());
    EXPECT_EQ(more, QStringList({"find", "-", "hide_toolbar"}));
    EXPECT_EQ(m_row->moreEntries().front().label, QStringLiteral("Find (Ctrl+F)"));
}

// The more menu: history only when the host opens it, the outline and the templates only in
// the source mode; page settings are not offered.
TEST_F(MiniMdToolbarTest, MoreMenuOffersHistoryWhenGivenAndTheOutlineAndTemplatesInTheSource) {
    struct Case {
        bool rich;
        bool history;
        bool templates;
        QStringList entries;
    };
    // Each optional group brings one divider. History is a group of its own, while the outline and
    // the template share one, so the last row has three dividers and not four. The first row
    // passes a template action in rich mode and still expects no template entry.
    const std::vector<Case> cases{
        {true, false, true, {"find", "-", "hide_toolbar"}},
        {true, true, false, {"find", "-", "history", "-", "hide_toolbar"}},
        {false, false, false, {"find", "-", "outline", "-", "hide_toolbar"}},
        {false, true, true, {"find", "-", "history", "-", "outline", "template", "-", "hide_toolbar"}},
    };
    for (const Case &c : cases) {
        MiniMdToolbarInputs in;
        in.isWysiwyg = c.rich;
        if (c.history)
            in.onHistory = [this] { ++m_presses[QStringLiteral("history")]; };
        // Given in every case, so its absence from the rich rows is due to the mode and not to a
        // missing action.
        in.onToggleOutline = [this] { ++m_presses[QStringLiteral("outline")]; };
        if (c.templates)
            in.onTemplate = [this] { ++m_presses[QStringLiteral("template")]; };
        build(std::move(in));
        QStringList more;
        for (const auto &e : m_row->moreEntries())
            more << (e.isDivider ? QStringLiteral("-") : e.value->toString());
        EXPECT_EQ(more, c.entries) << "rich " << c.rich << " history " << c.history;
        // Labels are checked only for entries that are present; the value is optional and is
        // tested before it is read.
        for (const auto &e : m_row->moreEntries()) {
            if (e.value && e.value->toString() == QLatin1String("history"))
                EXPECT_EQ(e.label, QStringLiteral("Note History"));
            if (e.value && e.value->toString() == QLatin1String("outline"))
                EXPECT_EQ(e.label, QStringLiteral("Outline"));
            if (e.value && e.value->toString() == QLatin1String("template"))
                EXPECT_EQ(e.label, QStringLiteral("Insert template"));
        }
    }
}

TEST_F(MiniMdToolbarTest, CellAndChromeGatesLeaveTheirControlsInert) {
    struct Case {
        const char *name;
        bool inCell;
        bool chromeDisabled;
        QStringList usable;
        QStringList inert;
    };
    // A table cell blocks the painter, clearing and symbols but leaves inline styles and undo
    // usable. With the pen on, just the handwriting button still answers among the controls
    // listed, so the pen can be switched off again. The last case shows that the same controls
    // work with neither gate set.
    const std::vector<Case> cases{
        {"in a table cell", true, false, {"bold", "italic", "underline", "strike", "handwrite", "undo"},
         {"formatPainter", "clearFormatting", "symbols"}},
        {"pen on", false, true, {"handwrite"}, {"undo", "bold", "formatPainter", "symbols", "clearFormatting"}},
        {"plain text", false, false, {"bold", "formatPainter", "clearFormatting", "symbols", "undo"}, {}},
    };
    for (const Case &c : cases) {
        // Undo is made available in every case, so an undo button that ignores the click in the
        // pen case is held back by the gate and not by an empty history.
        m_undo.setValue(WysUndoState{true, false});
        WysActiveFormatting f;
        f.inTableCell = c.inCell;
        m_formatting.setValue(f);
        MiniMdToolbarInputs in;
        in.chromeDisabled = c.chromeDisabled;
        in.penModeActive = c.chromeDisabled;
        // The first two cases click the handwriting button, so the row has to include it.
        in.handwriteAvailable = true;
        build(std::move(in));
        for (const QString &name : c.usable)
            EXPECT_EQ(pressesAfterClick(name.toLatin1().constData()), 1) << c.name << ": " << name.toStdString();
        for (const QString &name : c.inert) {
            EXPECT_EQ(pressesAfterClick(name.toLatin1().constData()), 0) << c.name << ": " << name.toStdString();
            // Ignoring clicks is not enough: an inert control must also look it, and the graphics
            // effect is what dims it.
            EXPECT_TRUE(m_row->control(name)->graphicsEffect()) << c.name << ": dimmed " << name.toStdString();
        }
    }
}

TEST_F(MiniMdToolbarTest, UndoFollowsItsStateWithoutARebuildAndStylesShowActive) {
    m_undo.setValue(WysUndoState{false, false});
    m_formatting.setValue(WysActiveFormatting{});
    build({});
    EXPECT_EQ(pressesAfterClick("undo"), 0);
    EXPECT_EQ(pressesAfterClick("redo"), 0);
    // Changed after the row was built and with no new build(), so the working click shows that the
    // existing button follows the notifier. Redo stays unavailable and serves as the counterpart.
    m_undo.setValue(WysUndoState{true, false});
    EXPECT_EQ(pressesAfterClick("undo"), 1);
    EXPECT_EQ(pressesAfterClick("redo"), 0);
    EXPECT_FALSE(m_row->control(QStringLiteral("bold"))->property("active").toBool());
    WysActiveFormatting bold;
    bold.bold = true;
    bold.strikethrough = true;
    // Two styles arrive in a single value; italic, left unset, must stay inactive, which rules out
    // marking all buttons at once.
    m_formatting.setValue(bold);
    EXPECT_TRUE(m_row->control(QStringLiteral("bold"))->property("active").toBool());
    EXPECT_TRUE(m_row->control(QStringLiteral("strike"))->property("active").toBool());
    EXPECT_FALSE(m_row->control(QStringLiteral("italic"))->property("active").toBool());
    // Without a clear-formatting action or a handwriting store the row has no such buttons.
    MiniMdToolbarInputs bare;
    bare.wysUndoState = &m_undo;
    // Built directly because build() would fill in the very actions that this row has to lack.
    m_row = std::make_unique<MiniMdToolbar>(std::move(bare));
    EXPECT_FALSE(m_row->control(QStringLiteral("clearFormatting")));
    EXPECT_FALSE(m_row->control(QStringLiteral("handwrite")));
    EXPECT_FALSE(m_row->control(QStringLiteral("ai")));
}

TEST_F(MiniMdToolbarTest, SelectionToolbarPainterButtonArmsAndLocks) {
    // Time moves only through advance(), so the gaps between taps are exact and do not depend on
    // how fast the test runs.
    ManualClock clock;
    RichDocEditorState state(clock);
    state.open().initEditorWithNodes({std::make_shared<folivane::ParagraphNode>(
        QStringLiteral("a"), folivane::AttributedText(QStringLiteral("text")))});
    clock.advance(0);
    int rebuilt = 0;
    QWidget parent;
    SelectionPainterButtonHost host;
    host.state = &state;
    host.rebuildToolbar = [&] { ++rebuilt; };
    QToolButton *b = makeSelectionPainterButton(host, &parent);
    parent.show();
    struct Tap {
        // Time since the previous tap, not since the start.
        qint64 afterMs;
        const char *tooltip;
        bool armed;
    };
    // The first tap arms the painter for one use. A second after 399 ms locks it, shown by the ESC
    // hint, and a third switches it off even though only 50 ms passed. Armed anew after 5000 ms, a
    // tap at 400 ms switches it off instead of locking, so the double-tap window ends just below
    // 400 ms.
    for (const Tap &tap : std::vector<Tap>{{5000, "Format Painter", true},
                                           {399, "Format Painter (ESC)", true},
                                           {50, "Format Painter", false},
                                           {5000, "Format Painter", true},
                                           {400, "Format Painter", false}}) {
        clock.advance(tap.afterMs);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(tap.tooltip)) << tap.afterMs;
        // The tooltip reads the same for armed once and for off, so the state has to be checked
        // separately.
        EXPECT_EQ(state.formatPainter().armed(), tap.armed) << tap.afterMs;
        EXPECT_EQ(b->property("active").toBool(), tap.armed) << tap.afterMs;
    }
    // One rebuild for each of the five taps, whether it arms, locks or switches off.
    EXPECT_EQ(rebuilt, 5);
}

} // namespace
} // namespace zd
