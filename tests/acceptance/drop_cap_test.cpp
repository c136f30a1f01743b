// The drop cap and the first-line indent in the real application on a real display (Xvfb). A
// note with its drop cap and first-line indent switched on is written into the vault before the
// application starts; a phase opens it as the library lists it and checks what the editor shows:
// the opening quote and the first letter stand large over three lines, a click on the text
// beside them and the arrow keys walk the caret through the cap, typed text lands beside it,
// the next paragraph's first line is indented, and in a window as narrow as it goes with text
// set so large that the column is too narrow for the cap the paragraph shows plainly. The test then reads what the closed application
// stored.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/editor/drop_cap_builder.h"
#include "views/editor/first_line_indent_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

const char *kOpening = "“Hello world,” she said, and the paragraph went on long enough to run beside the large "
                       "letter for three whole lines and then under it at the full width of the page, with a few "
                       "more words so that the text below the cap has several lines of its own to show.";
const char *kSecond = "The second paragraph wraps onto a second line: its first line starts two font sizes in and "
                      "the lines after it start at the left edge of the column again, as a book sets them.";

// ---------------------------------------------------------------- inside the application

folivane::FolivaneView *dcView(AppSession &s) {
    RichBody *body = s.body();
    return body && body->editor() ? body->editor()->editorView() : nullptr;
}

template <typename T> T *dcComponent(AppSession &s, const QString &id) {
    auto *view = dcView(s);
    return view ? dynamic_cast<T *>(view->documentLayout().getViewComponentByNodeId(id)) : nullptr;
}

// The caret's box at a node offset, in the block's own box.
QRectF dcCaret(AppSession &s, const QString &id, int offset) {
    auto *view = dcView(s);
    const auto rect = view->documentLayout().getRectForPosition(folivane::DocumentPosition(id, folivane::TextNodePosition(offset)));
    const auto block = view->documentLayout().componentRect(id);
    return rect && block ? rect->translated(-block->topLeft()) : QRectF();
}

// The point of the window over a point of a block.
QPoint dcWindowPoint(AppSession &s, QWidget &window, const QString &id, QPointF inBlock) {
    auto *view = dcView(s);
    const QRectF block = *view->documentLayout().componentRect(id);
    return view->viewport()->mapTo(&window, view->documentToViewport(block.topLeft() + inBlock).toPoint());
}

QString dcCaretOffset(AppSession &s) {
    const auto selection = s.body()->editor()->state().composer()->selection();
    if (!selection || !selection->isCollapsed() || !selection->extent().nodePosition().isText())
        return QStringLiteral("none");
    return selection->extent().nodeId() + QLatin1Char(':') +
           QString::number(selection->extent().nodePosition().asText().offset());
}

bool dcCapShown(AppSession &s) {
    auto *cap = dcComponent<TrueDropCapComponent>(s, QStringLiteral("p1"));
    return cap && cap->metrics().has_value();
}

void dropCapPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    if (!waitUntil([&] { return dcCapShown(s); }, 15s)) {
        s.fail(QStringLiteral("the drop cap did not show"));
        return;
    }
    auto *cap = dcComponent<TrueDropCapComponent>(s, QStringLiteral("p1"));
    AppSession::report(QStringLiteral("LEAD"), cap->split().lead);
    AppSession::report(QStringLiteral("LINES_BESIDE"), QString::number(cap->metrics()->linesBeside));
    const double body = dcCaret(s, QStringLiteral("p1"), 20).height();
    AppSession::report(QStringLiteral("CAP_LINES"), QString::number(dcCaret(s, QStringLiteral("p1"), 1).height() / body, 'f', 1));
    AppSession::report(QStringLiteral("BELOW_LEFT"), QString::number(qRound(dcCaret(s, QStringLiteral("p1"), cap->wrapEnd()).left())));
    AppSession::report(QStringLiteral("BELOW_UNDER_CAP"),
                       dcCaret(s, QStringLiteral("p1"), cap->wrapEnd()).top() >= cap->metrics()->capBoxHeight - 1 ? "yes" : "no");
    const double fontSize = s.body()->editor()->state().keys().runtimeFontSize();
    AppSession::report(QStringLiteral("FONT_SIZE"), QString::number(fontSize));
    AppSession::report(QStringLiteral("P2_INDENT"), QString::number(qRound(dcCaret(s, QStringLiteral("p2"), 0).left())));
    AppSession::report(QStringLiteral("P2_INDENTED"),
                       dcComponent<FirstLineIndentParagraphComponent>(s, QStringLiteral("p2")) ? "yes" : "no");
    s.screenshot(QStringLiteral("1-cap"));

    // A click after "Hello" beside the cap, then the arrow keys through the cap and back.
    const QRectF afterHello = dcCaret(s, QStringLiteral("p1"), 6);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      dcWindowPoint(s, window, QStringLiteral("p1"), afterHello.center()));
    AppSession::pause(200);
    AppSession::report(QStringLiteral("CLICKED"), dcCaretOffset(s));
    QStringList lefts, rights;
    for (int i = 0; i < 6; ++i) {
        s.key(Qt::Key_Left);
        AppSession::pause(40);
        lefts << dcCaretOffset(s);
    }
    for (int i = 0; i < 2; ++i) {
        s.key(Qt::Key_Right);
        AppSession::pause(40);
        rights << dcCaretOffset(s);
    }
    AppSession::report(QStringLiteral("LEFTS"), lefts.join(QLatin1Char(',')));
    AppSession::report(QStringLiteral("RIGHTS"), rights.join(QLatin1Char(',')));
    // Components are built anew as the caret moves: the cap is looked up again.
    cap = dcComponent<TrueDropCapComponent>(s, QStringLiteral("p1"));
    AppSession::report(QStringLiteral("CARET_IN_CAP"),
                       cap && cap->capBox().contains(dcCaret(s, QStringLiteral("p1"), 1).center()) ? "yes" : "no");
    // Typed after the letter: it runs beside the cap.
    s.type(QStringLiteral("ey, h"));
    (void)waitUntil([&] { return dcCaretOffset(s) == QStringLiteral("p1:7"); }, 5s);
    AppSession::pause(300);
    (void)waitUntil([&] { return dcCapShown(s); }, 5s);
    cap = dcComponent<TrueDropCapComponent>(s, QStringLiteral("p1"));
    AppSession::report(QStringLiteral("TYPED_BESIDE"),
                       cap && cap->metrics() && dcCaret(s, QStringLiteral("p1"), 7).left() > cap->metrics()->indent ? "yes" : "no");
    s.screenshot(QStringLiteral("2-typed"));

    // The window made as narrow as it goes, then the text set larger until the column is too
    // narrow for the cap: a plain paragraph.
    const QSize wide = window.size();
    window.resize(window.minimumWidth(), wide.height());
    AppSession::pause(300);
    int larger = 0;
    for (; larger < 80 && dcCapShown(s); ++larger) {
        s.key(Qt::Key_Equal, Qt::ControlModifier);
        AppSession::pause(40);
    }
    AppSession::pause(300);
    AppSession::report(QStringLiteral("NARROW_FONT"), QString::number(s.body()->editor()->state().keys().runtimeFontSize()));
    AppSession::report(QStringLiteral("NARROW_CAP"), dcCapShown(s) ? "cap" : "plain");
    AppSession::report(QStringLiteral("NARROW_QUOTE_LINE"),
                       qAbs(dcCaret(s, QStringLiteral("p1"), 1).height() - dcCaret(s, QStringLiteral("p1"), 20).height()) < 1 ? "body" : "large");
    s.key(Qt::Key_Home);
    AppSession::pause(40);
    s.key(Qt::Key_Right);
    AppSession::pause(40);
    s.key(Qt::Key_Right);
    AppSession::pause(40);
    AppSession::report(QStringLiteral("NARROW_RIGHTS"), dcCaretOffset(s));
    s.screenshot(QStringLiteral("3-narrow"));
    // Back to the size it had: the cap returns.
    s.key(Qt::Key_0, Qt::ControlModifier);
    window.resize(wide);
    (void)waitUntil([&] { return dcCapShown(s); }, 5s);
    AppSession::report(QStringLiteral("WIDE_AGAIN"), dcCapShown(s) ? "cap" : "plain");
    closeMainWindow(s, window);
}

const bool kDropCapPhases = registerPhase(QStringLiteral("drop-cap"), dropCapPhase);

// ---------------------------------------------------------------- the test's side

Json dcParagraph(const char *id, const char *text) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

class DropCapInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDropCapPhases);
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("DropCap"), currentTestName());
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(DropCapInTheApp, CapHoldsTheQuoteAndLetterTheCaretWalksThroughItAndANarrowColumnIsPlain) {
    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Story"), Json{"p1", "p2"},
                                             {{"p1", dcParagraph("p1", kOpening)}, {"p2", dcParagraph("p2", kSecond)}},
                                             Json{{"drop_cap_enabled", true}, {"style_override", {{"first_line_indent", true}}}});
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("drop-cap"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.value("LEAD"), QStringLiteral("“H")) << r.all();
    EXPECT_EQ(r.value("LINES_BESIDE"), QStringLiteral("3")) << r.all();
    EXPECT_GE(r.number("CAP_LINES"), 2.5) << r.all();
    EXPECT_EQ(r.value("BELOW_LEFT"), QStringLiteral("0")) << r.all();
    EXPECT_EQ(r.value("BELOW_UNDER_CAP"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("P2_INDENTED"), QStringLiteral("yes")) << r.all();
    EXPECT_NEAR(r.number("P2_INDENT"), 2 * r.number("FONT_SIZE"), 1.5) << r.all();
    EXPECT_EQ(r.value("CLICKED"), QStringLiteral("p1:6")) << r.all();
    EXPECT_EQ(r.value("LEFTS"), QStringLiteral("p1:5,p1:4,p1:3,p1:2,p1:1,p1:0")) << r.all();
    EXPECT_EQ(r.value("RIGHTS"), QStringLiteral("p1:1,p1:2")) << r.all();
    EXPECT_EQ(r.value("CARET_IN_CAP"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("TYPED_BESIDE"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("NARROW_CAP"), QStringLiteral("plain")) << r.all();
    EXPECT_EQ(r.value("NARROW_QUOTE_LINE"), QStringLiteral("body")) << r.all();
    EXPECT_EQ(r.value("NARROW_RIGHTS"), QStringLiteral("p1:2")) << r.all();
    EXPECT_EQ(r.value("WIDE_AGAIN"), QStringLiteral("cap")) << r.all();

    // What was typed is stored; the switches stay on.
    const Json stored = readStoredDocument(m_vault, note.id);
    EXPECT_NE(stored.dump().find("“Hey, hello world"), std::string::npos) << stored.dump();
}
