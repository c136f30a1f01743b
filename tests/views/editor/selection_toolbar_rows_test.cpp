// The selection toolbar's rows for text and mixed selections: which buttons each kind shows,
// what each button runs, the colour panels and their recent colours; and in the real editor
// that a dragged or a keyboard selection shows the toolbar beside it, that its buttons change
// the stored document (bold, highlight, font size from the menu and the custom dialog,
// alignment), that "Delete" with nothing deletable says so, and that Escape hides it.
#include "views/editor/editor_overlays.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/text_selection_toolbar.h"
#include "views/links/rich_doc_links.h"
#include "views/links/selection_toolbar_rows.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/wys_controller.h"
#include "core/links/selection_toolbar.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/movable_dialog.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QScrollArea>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/editor/metadata_json.h"

namespace zd {
namespace {

using namespace folivane;

// Writes each command down as one string, with the argument after a colon, instead of acting on a
// document. Tests compare the whole list, so a missing call, a doubled call and a wrong argument
// all fail.
class RecordingToolbarCommands final : public SelectionToolbarCommands {
public:
    QStringList calls;
    void bold() override { calls << QStringLiteral("bold"); }
    void italic() override { calls << QStringLiteral("italic"); }
    void underline() override { calls << QStringLiteral("underline"); }
    void strikethrough() override { calls << QStringLiteral("strikethrough"); }
    void clearFormatting() override { calls << QStringLiteral("clearFormatting"); }
    // A missing colour is written as "none", which keeps clearing the colour apart from passing an
    // empty string; that would be recorded as "highlight:" with nothing after it.
    void highlight(const std::optional<QString> &hex) override {
        calls << QStringLiteral("highlight:") + hex.value_or(QStringLiteral("none"));
    }
    void textColor(const std::optional<QString> &hex) override {
        calls << QStringLiteral("textColor:") + hex.value_or(QStringLiteral("none"));
    }
    void fontSize(double scale) override { calls << QStringLiteral("fontSize:%1").arg(scale); }
    void link() override { calls << QStringLiteral("link"); }
    void copy() override { calls << QStringLiteral("copy"); }
    void cut() override { calls << QStringLiteral("cut"); }
    void paste() override { calls << QStringLiteral("paste"); }
    void pasteAsPlainText() override { calls << QStringLiteral("pasteAsPlainText"); }
    void selectAll() override { calls << QStringLiteral("selectAll"); }
    void setAlign(const QString &align) override { calls << QStringLiteral("align:") + align; }
    void deleteSelection() override { calls << QStringLiteral("deleteSelection"); }
    void putInSection() override { calls << QStringLiteral("putInSection"); }
    void aiWriting(const QString &action) override { calls << QStringLiteral("ai:") + action; }
};

// Gives the labels in the order of the widget tree. Colour swatches, the clear button and buttons
// without a name are left out, so the list holds just the named controls. Null rows give an empty
// list.
QStringList seltbLabels(QWidget *rows) {
    QStringList out;
    if (rows)
        for (QToolButton *b : rows->findChildren<QToolButton *>())
            if (!b->accessibleName().isEmpty() && b->property("seltbHex").isNull() &&
                b->objectName() != QLatin1String("seltbClearColor"))
                out << b->accessibleName();
    return out;
}

// Returns the first match in the widget tree, or null when there are no rows or no such label. It
// suits labels that occur once; a colour name can occur twice, in the recent row and in the
// palette.
QToolButton *seltbButton(QWidget *rows, const QString &label) {
    if (rows)
        for (QToolButton *b : rows->findChildren<QToolButton *>())
            if (b->accessibleName() == label)
                return b;
    return nullptr;
}

// The rows built on their own, over a recording command set.
class SelectionToolbarRowsTest : public ::testing::Test {
protected:
    RichDocEditorState state;
    // Holds on to `state`, so it has to be declared after it: members are made in this order and
    // destroyed in reverse.
    SelectionToolbarController bar{state};
    EditorColorState colors;
    // Shared with the rows that are built, while the test keeps its own pointer to read the
    // recorded calls.
    std::shared_ptr<RecordingToolbarCommands> commands = std::make_shared<RecordingToolbarCommands>();
    // Owns the rows built last. Being the final member it is destroyed first, while the controller
    // and colours its buttons work on still exist.
    std::unique_ptr<QWidget> rows;

    // Replaces the earlier rows and so deletes their buttons. A button pointer from a former build
    // must not be used after this; tests look the button up again each time. The result is null
    // for a kind that has no rows here.
    QWidget *build(const SelectionToolbarRowsInput &input) {
        rows.reset(buildSelectionToolbarRows(input, bar, colors, commands, Qt::black, Qt::white));
        return rows.get();
    }
    // The locale is fixed because the tests find buttons by their English labels. What a test does
    // not set afterwards keeps its default.
    static SelectionToolbarRowsInput input(SelectionKind kind) {
        SelectionToolbarRowsInput in;
        in.kind = kind;
        in.localeName = QStringLiteral("en_US");
        return in;
    }
};

TEST_F(SelectionToolbarRowsTest, EachKindShowsItsButtonsInOrder) {
    const QStringList textOne{"Clear Formatting", "Font Size", "Bold", "Italic", "Highlight", "Selected Text Color", "Link"};
    const QStringList textTwo{"Underline", "Strikethrough", "Copy", "Cut", "Paste", "Align"};
    // Copy and Cut are missing here because a mixed selection already has them in its first row.
    const QStringList textTwoMixed{"Underline", "Strikethrough", "Paste", "Align"};
    struct Case {
        const char *name;
        SelectionKind kind;
        bool expanded, narrow, ai;
        QStringList labels;
    };
    // "More" ends a folded toolbar; when expanded, "Collapse" takes its place and the second row
    // follows. For the AI case, textOne.mid(1) drops "Clear Formatting" so that "AI Writing" can
    // stand between it and "Font Size".
    const std::vector<Case> cases{
        {"text", SelectionKind::text, false, false, false, textOne + QStringList{"More"}},
        {"text expanded", SelectionKind::text, true, false, false, textOne + QStringList{"Collapse"} + textTwo},
        {"text expanded, narrow window", SelectionKind::text, true, true, false,
         textOne + QStringList{"Collapse"} + textTwo + QStringList{"Select All", "Paste Plain Text"}},
        {"text with AI", SelectionKind::text, false, false, true,
         QStringList{"Clear Formatting", "AI Writing"} + textOne.mid(1) + QStringList{"More"}},
        {"mixed", SelectionKind::mixed, false, false, false, {"Copy", "Cut", "Delete Selection", "More"}},
        {"mixed expanded", SelectionKind::mixed, true, false, false,
         QStringList{"Copy", "Cut", "Delete Selection", "Collapse"} + textOne + textTwoMixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whether the second row is open is kept by the controller and outlasts a build, so each
        // case sets it instead of inheriting the value of the case before.
        bar.selToolbarExpanded = c.expanded;
        SelectionToolbarRowsInput in = input(c.kind);
        in.narrowWindow = c.narrow;
        in.aiWriting = c.ai;
        QWidget *built = build(in);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(seltbLabels(built), c.labels);
        for (QToolButton *b : built->findChildren<QToolButton *>())
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->accessibleName().toStdString() << " would take the keyboard";
    }
    EXPECT_EQ(build(input(SelectionKind::block)), nullptr) << "a block selected whole has its own row";

    // Blocks that can go into a section: "Put in Section" takes the first row's "Link", which
    // moves to the second row; a mixed selection also offers the side-by-side sections.
    const QStringList sideBySide{"Side by side \u00b7 2 columns", "Side by side \u00b7 3 columns"};
    QStringList textOneSection = textOne;
    textOneSection.last() = QStringLiteral("Put in Section");
    const QStringList textTwoSection{"Underline", "Strikethrough", "Link", "Copy", "Cut", "Paste", "Align"};
    // The loop below reads only the name, kind, expanded and labels of these cases; the narrow and
    // AI flags are there because the struct is reused.
    const std::vector<Case> sectionCases{
        {"text", SelectionKind::text, true, false, false, textOneSection + QStringList{"Collapse"} + textTwoSection},
        {"mixed", SelectionKind::mixed, false, false, false,
         QStringList{"Copy", "Cut", "Delete Selection", "Put in Section"} + sideBySide + QStringList{"More"}},
    };
    for (const Case &c : sectionCases) {
        SCOPED_TRACE(std::string(c.name) + " with a section to make");
        bar.selToolbarExpanded = c.expanded;
        SelectionToolbarRowsInput in = input(c.kind);
        in.canMakeSection = true;
        QWidget *built = build(in);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(seltbLabels(built), c.labels);
    }
}

TEST_F(SelectionToolbarRowsTest, EachButtonRunsItsCommand) {
    bar.selToolbarExpanded = true;
    SelectionToolbarRowsInput in = input(SelectionKind::text);
    // Select All and Paste Plain Text appear only in a narrow window with the second row open, so
    // both are switched on to have every label of the table present.
    in.narrowWindow = true;
    struct Case {
        const char *label;
        const char *call;
    };
    const std::vector<Case> cases{
        {"Clear Formatting", "clearFormatting"}, {"Bold", "bold"},       {"Italic", "italic"},
        {"Link", "link"},                        {"Underline", "underline"}, {"Strikethrough", "strikethrough"},
        {"Copy", "copy"},                        {"Cut", "cut"},         {"Paste", "paste"},
        {"Select All", "selectAll"},             {"Paste Plain Text", "pasteAsPlainText"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied before each click, so that the comparison below demands exactly one call and not
        // merely that the right one is among them.
        commands->calls.clear();
        QToolButton *b = seltbButton(build(in), QString::fromLatin1(c.label));
        ASSERT_NE(b, nullptr);
        b->click();
        EXPECT_EQ(commands->calls, QStringList{QString::fromLatin1(c.call)});
    }
    commands->calls.clear();
    // This button exists only for a mixed selection, so it is pressed on rows of that kind, apart
    // from the table above.
    seltbButton(build(input(SelectionKind::mixed)), QStringLiteral("Delete Selection"))->click();
    EXPECT_EQ(commands->calls, QStringList{QStringLiteral("deleteSelection")});
}

TEST_F(SelectionToolbarRowsTest, ActiveFormattingAndAlignmentShowOnTheirButtons) {
    SelectionToolbarRowsInput in = input(SelectionKind::text);
    in.active.bold = true;
    in.active.strikethrough = true;
    bar.selToolbarExpanded = true;
    QWidget *built = build(in);
    const QStringList all{"Bold", "Italic", "Underline", "Strikethrough"};
    // Two formats are on and two are off, so the loop also catches a button that shows as active
    // without cause.
    for (const QString &label : all)
        EXPECT_EQ(seltbButton(built, label)->property("seltbActive").toBool(),
                  label == QLatin1String("Bold") || label == QLatin1String("Strikethrough"))
            << label.toStdString();

    struct Case {
        std::optional<QString> align;
        const char *active;
    };
    // No alignment and an unknown one such as "sideways" both mark "Align Left". The list of
    // active buttons is compared whole, so a second marked button fails too.
    const std::vector<Case> cases{{std::nullopt, "Align Left"},
                                  {QStringLiteral("center"), "Align Center"},
                                  {QStringLiteral("right"), "Align Right"},
                                  {QStringLiteral("justify"), "Justify"},
                                  {QStringLiteral("sideways"), "Align Left"}};
    // The controller holds the name of the open panel, and the builder adds a widget called
    // "selToolbarPanel_" plus that name. Nothing is clicked in the loop, so the panel stays open
    // through all the cases.
    bar.selToolbarPanel = QStringLiteral("align");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.active);
        SelectionToolbarRowsInput a = input(SelectionKind::text);
        a.align = c.align;
        QWidget *panel = build(a)->findChild<QWidget *>(QStringLiteral("selToolbarPanel_align"));
        ASSERT_NE(panel, nullptr);
        QStringList active;
        for (QToolButton *b : panel->findChildren<QToolButton *>())
            if (b->property("seltbActive").toBool())
                active << b->accessibleName();
        EXPECT_EQ(active, QStringList{QString::fromLatin1(c.active)});
    }
    commands->calls.clear();
    // Index 2 is the panel's third button, "Align Right": the buttons stand as left, center,
    // right, justify.
    build(input(SelectionKind::text))
        ->findChild<QWidget *>(QStringLiteral("selToolbarPanel_align"))
        ->findChildren<QToolButton *>()
        .at(2)
        ->click();
    EXPECT_EQ(commands->calls, QStringList{QStringLiteral("align:right")});
    EXPECT_TRUE(bar.selToolbarPanel.isEmpty()) << "choosing an alignment closes the panel";
}

TEST_F(SelectionToolbarRowsTest, ThePanelButtonsToggleOnePanelAtATime) {
    struct Step {
        const char *tap;
        const char *panel;
    };
    bar.selToolbarExpanded = true;
    // Each step starts from the panel the step before left open. The text colour replaces the
    // highlight panel, the same button pressed again closes its own, and "Collapse" closes the
    // align panel together with the row.
    const std::vector<Step> steps{{"Highlight", "highlight"}, {"Selected Text Color", "textColor"},
                                  {"Selected Text Color", ""}, {"Align", "align"}, {"Collapse", ""}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.tap);
        // Rows are built anew for each step. The toggling still works across builds because the
        // open panel is remembered by the controller and not by the widgets.
        QToolButton *b = seltbButton(build(input(SelectionKind::text)), QString::fromLatin1(s.tap));
        ASSERT_NE(b, nullptr);
        b->click();
        EXPECT_EQ(bar.selToolbarPanel, QString::fromLatin1(s.panel));
    }
    EXPECT_FALSE(bar.selToolbarExpanded) << "Collapse folds the second row";
}

TEST_F(SelectionToolbarRowsTest, AColourSwatchAppliesRemembersAndShowsAmongTheRecentOnes) {
    struct Case {
        const char *panel;
        const char *tap; // the swatch's label, or "" for the clear button
        const char *call;
    };
    // The order counts for the recent colours checked at the end: Yellow then Blue gives Blue,
    // Yellow. The clear button follows both, to show that clearing leaves the list and the last
    // colour alone.
    const std::vector<Case> cases{
        {"highlight", "Yellow", "highlight:FFEB3B"},
        {"highlight", "Blue", "highlight:BBDEFB"},
        {"highlight", "", "highlight:none"},
        {"textColor", "Crimson", "textColor:D32F2F"},
        {"textColor", "", "textColor:none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + c.tap);
        commands->calls.clear();
        // Opened again for every case, since choosing a colour or clearing it closes the panel.
        bar.selToolbarPanel = QString::fromLatin1(c.panel);
        QWidget *built = build(input(SelectionKind::text));
        QWidget *panel = built->findChild<QWidget *>(QStringLiteral("selToolbarPanel_") + QString::fromLatin1(c.panel));
        ASSERT_NE(panel, nullptr);
        QToolButton *target = nullptr;
        // A colour used earlier can also stand in the recent row under the same name. Checking the
        // parent's name keeps the click on the palette's own swatch; an empty label looks for the
        // clear button instead.
        for (QToolButton *b : panel->findChildren<QToolButton *>())
            if (*c.tap ? (b->accessibleName() == QString::fromLatin1(c.tap) &&
                          b->parentWidget()->objectName() != QLatin1String("seltbRecentColors"))
                       : b->objectName() == QLatin1String("seltbClearColor"))
                target = b;
        ASSERT_NE(target, nullptr);
        target->click();
        EXPECT_EQ(commands->calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_TRUE(bar.selToolbarPanel.isEmpty());
    }
    // After Yellow, Blue and a clear, the newest colour is first: BBDEFB, then FFEB3B. The text
    // colour list has D32F2F alone, so the two panels keep separate lists.
    EXPECT_EQ(colors.recentHighlightHexes, (QStringList{"BBDEFB", "FFEB3B"}));
    EXPECT_EQ(colors.lastHighlightHex, QStringLiteral("BBDEFB"));
    EXPECT_EQ(colors.recentTextColorHexes, QStringList{"D32F2F"});

    // The recent row shows newest first under palette names, a foreign colour under its hex,
    // and skips a text that is no colour.
    colors.recentHighlightHexes = {QStringLiteral("123456"), QStringLiteral("BBDEFB"), QStringLiteral("zz!")};
    bar.selToolbarPanel = QStringLiteral("highlight");
    SelectionToolbarRowsInput in = input(SelectionKind::text);
    // Given in lower case while the swatches hold upper case, so the mark shows only if the two
    // are matched without regard to case.
    in.styles.highlight = QStringLiteral("bbdefb");
    QWidget *recent = build(in)->findChild<QWidget *>(QStringLiteral("seltbRecentColors"));
    ASSERT_NE(recent, nullptr);
    QStringList tips;
    for (QToolButton *b : recent->findChildren<QToolButton *>())
        tips << b->toolTip();
    EXPECT_EQ(tips, (QStringList{"123456", "Blue"}));
    // Searches all of `rows`, not just the recent row, so that the palette's swatch is counted as
    // well. Each test gives true or false, which adds 1 or 0.
    int active = 0;
    for (QToolButton *b : rows->findChildren<QToolButton *>())
        active += b->property("seltbHex").toString() == QLatin1String("BBDEFB") && b->property("seltbActive").toBool();
    EXPECT_EQ(active, 2) << "the selection's colour is marked in the recent row and the palette";
}

TEST_F(SelectionToolbarRowsTest, TheColourBarsShowTheSelectionsColourElseTheLastOneUsed) {
    struct Case {
        std::optional<QString> atSelection;
        std::optional<QString> lastUsed;
        // An invalid QVariant is also what property() returns for a name that was never set, so it
        // stands for a button with no colour bar.
        QVariant bar;
    };
    // The selection's c8e6c9 wins over the last used FFEB3B and is stored in upper case. A text
    // that is no colour leaves the bar off when there is no last colour either.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, QVariant()},
        {std::nullopt, QStringLiteral("FFEB3B"), QStringLiteral("FFEB3B")},
        {QStringLiteral("c8e6c9"), QStringLiteral("FFEB3B"), QStringLiteral("C8E6C9")},
        {QStringLiteral("not-a-colour"), std::nullopt, QVariant()},
    };
    for (const Case &c : cases) {
        SelectionToolbarRowsInput in = input(SelectionKind::text);
        in.styles.highlight = c.atSelection;
        colors.lastHighlightHex = c.lastUsed;
        EXPECT_EQ(seltbButton(build(in), QStringLiteral("Highlight"))->property("seltbBarColor"), c.bar)
            << c.atSelection.value_or("-").toStdString();
    }
}

TEST_F(SelectionToolbarRowsTest, TheAiPanelRunsEachWritingAction) {
    SelectionToolbarRowsInput in = input(SelectionKind::text);
    in.aiWriting = true;
    // The last label ends in an ellipsis character outside Latin-1, so labels are read below as
    // UTF-8; the recorded calls are plain ASCII.
    const std::vector<std::pair<const char *, const char *>> cases{
        {"Continue Writing", "ai:continueWriting"}, {"Rewrite", "ai:rewrite"}, {"Translate", "ai:translate"},
        {"Summarize", "ai:summarize"},              {"Explain", "ai:explain"}, {"Ask AI…", "ai:custom"}};
    for (const auto &[label, call] : cases) {
        SCOPED_TRACE(label);
        commands->calls.clear();
        // Set again for each action, because running one closes the panel and the next build would
        // then have none.
        bar.selToolbarPanel = QStringLiteral("ai");
        QWidget *panel = build(in)->findChild<QWidget *>(QStringLiteral("selToolbarPanel_ai"));
        ASSERT_NE(panel, nullptr);
        seltbButton(panel, QString::fromUtf8(label))->click();
        EXPECT_EQ(commands->calls, QStringList{QString::fromLatin1(call)});
        EXPECT_TRUE(bar.selToolbarPanel.isEmpty());
    }
    in.aiWriting = false;
    // The controller still names the AI panel as open here, so it is the input's flag alone that
    // must keep the panel from being built.
    bar.selToolbarPanel = QStringLiteral("ai");
    EXPECT_EQ(build(in)->findChild<QWidget *>(QStringLiteral("selToolbarPanel_ai")), nullptr)
        << "no AI panel without AI writing";
}

// ---- in the real editor

DocumentNodePtr seltbParagraph(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// Drives a whole editor: a document is opened and shown, text is selected, the toolbar is found in
// the window and pressed with mouse events, and the result is read from the document. The toolbar
// follows the selection with a delay, so nearly every step polls for its result.
class SelectionToolbarInEditor : public ::testing::Test {
protected:
    // The editor gets a plain pointer to this, so it is declared first and outlives the editor.
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;

    // The nodes do not go to the editor directly. A throwaway state turns them into draft JSON,
    // which the editor then loads as it would a stored note; whatever the draft does not keep is
    // lost on the way.
    void open(const NodeList &nodes, QSize size = QSize(900, 600)) {
        RichDocEditorState writer;
        writer.open().initEditorWithNodes(nodes);
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        // The body size that font sizes are measured against: the toolbar shows 16 for plain text,
        // and a size of 24 is stored as the scale 1.5.
        params.fontSize = 16;
        params.controller = &controller;
        ClipboardHost host;
        host.noteId = [] { return QStringLiteral("note-1"); };
        host.localeName = [] { return QStringLiteral("en"); };
        params.clipboardHost = host;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(size);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        // The composer and the view may not be there as soon as the window shows. The helpers
        // below use both without checking, so opening waits for them.
        ASSERT_TRUE(test::waitUntil([&] { return editor->state().composer() != nullptr && editor->editorView(); }));
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    // A test that stops early may leave the font size menu open, so it is dismissed while the
    // editor still exists.
    void TearDown() override {
        dismissFrostedMenu();
        editor.reset();
    }
    QWidget *viewport() const { return editor->editorView()->viewport(); }
    SelectionToolbarController &bar() { return editor->links().toolbar(); }
    // Looks the rows up on each call and skips hidden ones, so no pointer is kept across a change
    // of the toolbar. Null means that no toolbar is shown.
    QWidget *shownRows() const {
        for (QWidget *w : editor->window()->findChildren<QWidget *>(QStringLiteral("selToolbarRows")))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // A point of the viewport at a text offset of a node.
    QPoint pointAt(const QString &id, int offset) const {
        // The layout gives the character's box in document coordinates, which is then moved to
        // viewport coordinates. A position without a box gives the point (0, 0).
        const auto rect = editor->editorView()->documentLayout().getRectForPosition(
            DocumentPosition(id, TextNodePosition(offset)));
        return rect ? editor->editorView()->documentToViewport(*rect).center().toPoint() : QPoint();
    }
    // Sets the selection through the composer, with no mouse or keys. Equal offsets make a
    // collapsed caret, which is how tests get rid of a selection.
    void select(const QString &id, int from, int to) {
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection(DocumentPosition(id, TextNodePosition(from)), DocumentPosition(id, TextNodePosition(to))));
    }
    // Selects and lets the toolbar follow (past its 150 ms debounce), so that what is pressed
    // next is the toolbar of this selection.
    void selectAndSettle(const QString &id, int from, int to) {
        select(id, from, to);
        // Without this fixed wait the poll below could succeed at once on the toolbar of the
        // earlier selection, and the next press would land on a button about to be replaced.
        QTest::qWait(400);
        ASSERT_TRUE(test::waitUntil([&] { return shownRows() != nullptr; }));
    }
    // The attributions over one character of a node.
    std::set<QString> spansAt(const QString &id, int offset) const {
        // Holds the attributions as text, sorted and without repeats. It stays empty when the node
        // is not a text node.
        std::set<QString> out;
        auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(id));
        if (t)
            for (const auto &a : t->text().getAllAttributionsAt(offset))
                out.insert(a->toString());
        return out;
    }
    QString spanNames(const QString &id, int offset) const {
        const std::set<QString> spans = spansAt(id, offset);
        return QStringList(spans.begin(), spans.end()).join(QLatin1Char(','));
    }
    // The scale is relative to the body size. An empty result means that no size was set on the
    // character, which is not the same as a set scale of 1.
    std::optional<double> fontScaleAt(const QString &id, int offset) const {
        auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(id));
        if (t)
            for (const auto &a : t->text().getAllAttributionsAt(offset))
                if (auto f = attrAs<FontScaleAttribution>(a))
                    return f->scale();
        return std::nullopt;
    }
    // Null when no menu is open or no entry has the label. An entry scrolled out of sight is found
    // too, so callers check that it is reachable before they click.
    static QWidget *menuEntry(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        if (panel)
            for (QWidget *w : panel->findChildren<QWidget *>(QStringLiteral("fontSizeEntry")))
                if (w->accessibleName() == label)
                    return w;
        return nullptr;
    }
    bool waitShown() {
        return test::waitUntil([&] { return shownRows() != nullptr; });
    }
    // Whether a press at the middle of a widget reaches it (it is laid out and on top).
    static bool reachable(QWidget *w) {
        if (!w || !w->isVisible() || w->width() <= 0)
            return false;
        QWidget *top = w->window();
        // childAt gives the innermost widget at that point. The answer is therefore false when
        // another widget covers the middle, and also when the widget has a child of its own there.
        return top->childAt(w->mapTo(top, w->rect().center())) == w;
    }
    // The shown button matching a test once it can be pressed.
    QToolButton *waitForButton(const std::function<bool(QToolButton *)> &matches) {
        QToolButton *found = nullptr;
        const bool ok = test::waitUntil([&] {
            // Cleared on every try: a button found in an earlier round may have been deleted with
            // its rows since then.
            found = nullptr;
            if (QWidget *rows = shownRows())
                for (QToolButton *b : rows->findChildren<QToolButton *>())
                    if (matches(b) && reachable(b))
                        found = b;
            return found != nullptr;
        });
        // This records the failure but does not stop the test, so a null pointer can be returned
        // and callers have to check it.
        EXPECT_TRUE(ok) << "no such button to press";
        return found;
    }
    QToolButton *waitForButton(const QString &label) {
        // Swatches carry a seltbHex value and are passed over, so a colour's name is never taken
        // for a control of the toolbar.
        return waitForButton([label](QToolButton *b) { return b->accessibleName() == label && b->property("seltbHex").isNull(); });
    }
    void tap(QToolButton *button) {
        // A failed ASSERT leaves only this helper. The test that called it goes on, and fails
        // later on the change that did not happen.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
};

TEST_F(SelectionToolbarInEditor, ADraggedAndAKeyboardSelectionEachShowTheToolbarBesideIt) {
    open({seltbParagraph("p1", "first words of the note"), seltbParagraph("p2", "second line here")});
    struct Case {
        const char *name;
        bool mouse;
    };
    for (const Case &c : {Case{"mouse drag", true}, Case{"shift and arrows", false}}) {
        SCOPED_TRACE(c.name);
        bar().removeSelectionToolbarWys(true);
        // Collapses the selection in the other paragraph and waits for the toolbar to go, so that
        // the one found later belongs to this case and not to the one before.
        select("p2", 0, 0);
        ASSERT_TRUE(test::waitUntil([&] { return shownRows() == nullptr; }));
        if (c.mouse) {
            const auto box = editor->editorView()->documentLayout().componentRect(QStringLiteral("p1"));
            ASSERT_TRUE(box.has_value());
            const QRectF shown = editor->editorView()->documentToViewport(*box);
            // One pixel inside the left edge at half height, so that the press lands at the start
            // of the first line.
            const QPoint from = QPointF(shown.left() + 1, shown.center().y()).toPoint();
            const QPoint to = from + QPoint(90, 0);
            QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
            // Moves in eight steps across 90 pixels, multiplying before dividing, so that the last
            // step ends exactly on `to`.
            for (int i = 1; i <= 8; ++i)
                QTest::mouseMove(viewport(), from + (to - from) * i / 8);
            // Twice the toolbar's 150 ms delay: if holding the button did not keep the toolbar
            // back, it would have appeared by now.
            QTest::qWait(300);
            EXPECT_EQ(shownRows(), nullptr) << "no toolbar while the button is held";
            QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
        } else {
            select("p1", 0, 0);
            // Five presses from offset 0 select "first".
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(editor->inputWidget(), Qt::Key_Right, Qt::ShiftModifier);
        }
        // Checked before waiting for the toolbar, so that a gesture that selected nothing fails
        // here and not as a missing toolbar.
        const auto selection = editor->state().composer()->selection();
        ASSERT_TRUE(selection && !selection->isCollapsed());
        ASSERT_TRUE(waitShown());
        QWidget *rows = shownRows();
        EXPECT_NE(rows->findChild<QToolButton *>(QStringLiteral("selectionToolbar_formatPainter")), nullptr)
            << "the format painter opens the first row";
        const QRect panel(rows->window() == rows ? rows->geometry()
                                                 : QRect(rows->mapTo(rows->window(), QPoint(0, 0)), rows->size()));
        const QPoint caret = viewport()->mapTo(rows->window(), pointAt("p1", 0));
        EXPECT_LT(std::abs(panel.center().y() - caret.y()), 120) << "the toolbar sits just above or below the text";
        EXPECT_EQ(seltbLabels(rows).mid(0, 3), (QStringList{"Clear Formatting", "Font Size", "Bold"}));
    }
    QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return shownRows() == nullptr; })) << "Escape hides it";
}

TEST_F(SelectionToolbarInEditor, BoldHighlightAndTextColourLandInTheDocument) {
    open({seltbParagraph("p1", "format these words")});
    struct Case {
        const char *name;
        std::vector<const char *> taps; // a button label, or "#LABEL" for a swatch of the open panel
        // A piece of the attribution's text, searched for without regard to case.
        const char *span;
    };
    // The cases run on the same six letters and their formats add up, so each case looks only for
    // its own span.
    const std::vector<Case> cases{
        {"bold", {"Bold"}, "bold"},
        {"highlight", {"Highlight", "#Yellow"}, "#ffeb3b"},
        {"text colour", {"Selected Text Color", "#Blue"}, "#2196f3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectAndSettle("p1", 0, 6);
        for (const char *label : c.taps) {
            if (*label == '#') {
                // Skips the "#" mark: "#Yellow" looks for a swatch named "Yellow" outside the
                // recent row.
                const QString name = QString::fromLatin1(label + 1);
                tap(waitForButton([name](QToolButton *b) {
                    return b->accessibleName() == name && !b->property("seltbHex").isNull() &&
                           b->parentWidget()->objectName() != QLatin1String("seltbRecentColors");
                }));
            } else {
                tap(waitForButton(QString::fromLatin1(label)));
            }
        }
        ASSERT_TRUE(test::waitUntil([&] {
            for (const QString &s : spansAt("p1", 2))
                if (s.contains(QString::fromLatin1(c.span), Qt::CaseInsensitive))
                    return true;
            return false;
        })) << "spans: " << spanNames("p1", 2).toStdString();
        // The selection covers offsets 0 to 5, the word "format". Offset 2 lies inside it and had
        // to change; offset 10 lies in "these" and must not.
        bool outside = false;
        for (const QString &s : spansAt("p1", 10))
            outside |= s.contains(QString::fromLatin1(c.span), Qt::CaseInsensitive);
        EXPECT_FALSE(outside) << "only the selection is formatted";
    }
    // Colours are remembered in upper case without the "#". "Blue" is 2196F3 here, while the
    // highlight palette has BBDEFB under the same name.
    EXPECT_EQ(editor->links().colors().recentHighlightHexes, QStringList{"FFEB3B"});
    EXPECT_EQ(editor->links().colors().recentTextColorHexes, QStringList{"2196F3"});
}

TEST_F(SelectionToolbarInEditor, TheFontSizeMenuAndTheCustomDialogStoreTheSizeOverTheBodySize) {
    open({seltbParagraph("p1", "some sized words")});
    selectAndSettle("p1", 0, 4);
    QToolButton *control = nullptr;
    ASSERT_NE(control = waitForButton(QStringLiteral("Font Size")), nullptr);
    EXPECT_EQ(control->text(), QStringLiteral("16"));
    tap(control);
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    EXPECT_TRUE(bar().fontSizeMenuOpen);
    QWidget *entry = menuEntry(QStringLiteral("24"));
    ASSERT_NE(entry, nullptr);
    // The entry can exist before the menu is in place and on top; a click sent too early would
    // miss it.
    ASSERT_TRUE(test::waitUntil([&] { return reachable(entry); }));
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return fontScaleAt("p1", 1).has_value(); }));
    // The size is stored as a ratio: 24 over a body size of 16 gives 1.5. Offset 1 is in the
    // selected "some", while offset 8 is in "sized", which stays without a scale.
    EXPECT_DOUBLE_EQ(*fontScaleAt("p1", 1), 24.0 / 16.0);
    EXPECT_FALSE(fontScaleAt("p1", 8).has_value());
    EXPECT_FALSE(bar().fontSizeMenuOpen);

    // The custom dialog: refused entries leave it open and the document as it was.
    selectAndSettle("p1", 5, 10);
    // The selection is now "sized", offsets 5 to 9, which has no size of its own; the dialog
    // therefore opens with the body size, 16.
    ASSERT_NE(control = waitForButton(QStringLiteral("Font Size")), nullptr);
    tap(control);
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    entry = menuEntry(QStringLiteral("..."));
    ASSERT_NE(entry, nullptr);
    // The menu is at most 320 high: its list is scrolled down to the last entry.
    for (QWidget *up = entry->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            scroll->ensureWidgetVisible(entry);
            break;
        }
    ASSERT_TRUE(test::waitUntil([&] { return reachable(entry); }));
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    QLineEdit *field = nullptr;
    // The field is looked up again on each try and has to be visible as well, since it may exist
    // before the dialog is shown.
    ASSERT_TRUE(test::waitUntil([&] {
        return (field = editor->window()->findChild<QLineEdit *>(QStringLiteral("customFontSizeField"))) != nullptr &&
               field->isVisible();
    }));
    EXPECT_EQ(field->text(), QStringLiteral("16"));
    QPushButton *ok = editor->window()->findChild<QPushButton *>(QStringLiteral("customFontSizeOk"));
    ASSERT_NE(ok, nullptr);
    struct Entry {
        const char *typed;
        bool byEnter;
    };
    // 7 is too small, 97 is one above the accepted 96, and "abc" is no number. One entry goes in
    // by Return and the others by the button, so both ways of confirming are shown to refuse.
    for (const Entry &e : {Entry{"7", false}, Entry{"abc", true}, Entry{"97", false}}) {
        SCOPED_TRACE(e.typed);
        // Selects the old text so that typing replaces it; otherwise "7" would be added to what is
        // there.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(e.typed));
        if (e.byEnter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        // Leaves time for a wrong close or a wrong change to happen before the checks that neither
        // did.
        QTest::qWait(50);
        EXPECT_TRUE(field->isVisible()) << "the dialog stays open";
        EXPECT_EQ(field->text(), QString::fromLatin1(e.typed)) << "with the text as typed";
        EXPECT_TRUE(bar().fontSizeMenuOpen);
        EXPECT_FALSE(fontScaleAt("p1", 6).has_value());
    }
    // 96 is accepted and stored as 96 / 16 = 6. The dialog is still the one that refused the three
    // entries, so a refusal must not block a later valid size.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("96"));
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return fontScaleAt("p1", 6).has_value(); }));
    EXPECT_DOUBLE_EQ(*fontScaleAt("p1", 6), 96.0 / 16.0);
    EXPECT_FALSE(bar().fontSizeMenuOpen);
    EXPECT_DOUBLE_EQ(*fontScaleAt("p1", 1), 1.5) << "the earlier size stays";
}

TEST_F(SelectionToolbarInEditor, AlignmentComesFromTheSecondRowsPanel) {
    open({seltbParagraph("p1", "align me please"), seltbParagraph("p2", "not me")});
    selectAndSettle("p1", 0, 5);
    // "Align" stands in the second row, so "More" has to unfold it first. Each button is waited
    // for anew, since a press can replace the rows.
    const std::vector<const char *> taps{"More", "Align", "Align Center"};
    for (const char *label : taps) {
        QToolButton *b = nullptr;
        ASSERT_NE(b = waitForButton(QString::fromLatin1(label)), nullptr) << label;
        tap(b);
    }
    // Takes the node from the document on every call, so the poll below sees the change whether
    // the node was altered or replaced.
    const auto alignOf = [&](const char *id) {
        return editor->state().tryGetDocumentOrNull()->getNodeById(QString::fromLatin1(id))->getMetadataValue(
            QStringLiteral("textAlign"));
    };
    ASSERT_TRUE(test::waitUntil([&] { return alignOf("p1").toString() == QLatin1String("center"); }));
    // The second paragraph was not selected, so the alignment must stay with the first.
    EXPECT_NE(alignOf("p2").toString(), QStringLiteral("center"));
}

TEST_F(SelectionToolbarInEditor, DeleteWithNothingDeletableSaysSoAndKeepsTheText) {
    QVariantMap locked{{QStringLiteral("isDeletable"), false}};
    // A copy, so the math block is locked as well and the selection holds nothing that can be
    // deleted.
    QVariantMap lockedMath = locked;
    lockedMath.insert(QStringLiteral("blockType"), QStringLiteral("math_block"));
    lockedMath.insert(QStringLiteral("qxBlockType"), QStringLiteral("math_block"));
    const NodeList nodes{seltbParagraph("p1", "kept words", locked), seltbParagraph("m", "x^2", lockedMath),
                         seltbParagraph("p2", "after")};
    open(nodes);
    // The stored draft does not keep the lock; the live document is given it directly.
    editor->state().open().initEditorWithNodes(nodes);
    // Waits until the live document reports the lock. Selecting before that could act on a
    // paragraph that can still be deleted.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *doc = editor->state().tryGetDocumentOrNull();
        return doc && doc->getNodeById(QStringLiteral("p1")) && !doc->getNodeById(QStringLiteral("p1"))->isDeletable();
    }));
    // Reaches from the paragraph into the math block, which makes the selection mixed; only that
    // kind shows "Delete Selection".
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(0)), DocumentPosition("m", TextNodePosition(1))));
    ASSERT_TRUE(test::waitUntil([&] { return bar().composition().kind == SelectionKind::mixed; }));
    QToolButton *del = nullptr;
    ASSERT_NE(del = waitForButton(QStringLiteral("Delete Selection")), nullptr);
    tap(del);
    // The toast entry is empty until a message shows, and the cast gives null for it, so the poll
    // goes on until the layer exists with this text.
    EXPECT_TRUE(test::waitUntil([&] {
        auto *layer = qobject_cast<EditorToastLayer *>(editor->state().overlays().toastEntry());
        return layer && layer->message() == QLatin1String("Nothing to delete");
    }, std::chrono::milliseconds(3000)));
    // The message alone would not prove that nothing was removed, so the paragraph's text and the
    // math block are both looked up again.
    auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p1")));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text().text(), QStringLiteral("kept words"));
    EXPECT_NE(editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("m")), nullptr);
}


// Two plain paragraphs selected: "Put in Section" on the first row makes them a free board.
TEST_F(SelectionToolbarInEditor, TwoParagraphsGoIntoAFreeSectionFromTheFirstRow) {
    const NodeList nodes{seltbParagraph("p1", "left words"), seltbParagraph("p2", "right words"),
                         seltbParagraph("p3", "after")};
    open(nodes);
    // Ends partway into the second paragraph, at offset 5. Both paragraphs still become children
    // whole, and p3 after them stays out.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(0)), DocumentPosition("p2", TextNodePosition(5))));
    ASSERT_TRUE(test::waitUntil([&] { return bar().composition().kind == SelectionKind::text; }));
    QToolButton *put = nullptr;
    ASSERT_NE(put = waitForButton(QStringLiteral("Put in Section")), nullptr);
    tap(put);
    const auto *doc = editor->state().tryGetDocumentOrNull();
    // Making a section puts a header block directly before its first child. p1 starts at index 0,
    // so an index above 0 shows that something was inserted, and the check also keeps the lookup
    // of the block before it in range.
    ASSERT_TRUE(test::waitUntil([&] { return doc->getNodeIndexById("p1") > 0 &&
                                             doc->getNodeAt(doc->getNodeIndexById("p1") - 1)->getMetadataValue(
                                                 QStringLiteral("qxBlockType")) == QStringLiteral("spatial_section"); }));
    const Json *attrs =
        variantJson(doc->getNodeAt(doc->getNodeIndexById("p1") - 1)->getMetadataValue(QStringLiteral("sectionAttrs")));
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["layout"], "free");
    EXPECT_EQ((*attrs)["children"], Json::parse(R"(["p1", "p2"])"));
}

TEST_F(SelectionToolbarInEditor, AMixedSelectionGoesSideBySideFromTheFirstRow) {
    QVariantMap math{{QStringLiteral("blockType"), QStringLiteral("math_block")},
                     {QStringLiteral("qxBlockType"), QStringLiteral("math_block")}};
    const NodeList nodes{seltbParagraph("p1", "left words"), seltbParagraph("m", "x^2", math),
                         seltbParagraph("p2", "after")};
    open(nodes);
    // The selection below names the math block by its id, so the block has to be in the live
    // document first.
    ASSERT_TRUE(test::waitUntil([&] { return editor->state().tryGetNodeById(QStringLiteral("m")) != nullptr; }));
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(0)), DocumentPosition("m", TextNodePosition(1))));
    ASSERT_TRUE(test::waitUntil([&] { return bar().composition().kind == SelectionKind::mixed; }));
    QToolButton *two = nullptr;
    ASSERT_NE(two = waitForButton(QStringLiteral("Side by side \u00b7 2 columns")), nullptr);
    // Collected before the press, because making the section changes the selection and the toolbar
    // with it.
    QStringList labels;
    for (QToolButton *b : shownRows()->findChildren<QToolButton *>())
        labels << b->accessibleName();
    EXPECT_TRUE(labels.contains(QStringLiteral("Side by side \u00b7 3 columns")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Put in Section")));
    tap(two);
    const auto *doc = editor->state().tryGetDocumentOrNull();
    ASSERT_TRUE(test::waitUntil([&] { return doc->getNodeIndexById("p1") > 0 &&
                                             doc->getNodeAt(doc->getNodeIndexById("p1") - 1)->getMetadataValue(
                                                 QStringLiteral("qxBlockType")) == QStringLiteral("spatial_section"); }));
    const auto header = doc->getNodeAt(doc->getNodeIndexById("p1") - 1);
    const Json *attrs = variantJson(header->getMetadataValue(QStringLiteral("sectionAttrs")));
    ASSERT_TRUE(attrs);
    // Compares the header as a whole, so an additional key would fail too. The count of 2 comes
    // from the button that was pressed, and the children keep their document order, paragraph
    // first.
    EXPECT_EQ(attrs->dump(), Json::parse(R"({"layout": "columns", "column_count": 2, "children": ["p1", "m"]})").dump());
}

} // namespace
} // namespace zd
