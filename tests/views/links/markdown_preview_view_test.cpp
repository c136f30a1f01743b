// The source mode's rendered Markdown: colour texts, the style sheet's sizes, what it loads
// (only the note's attachments, bounded), taps on wiki links, web links and details
// headers, typeset formulas with their labels, task boxes and image boxes.
#include "views/links/markdown_preview_view.h"

#include "support/wait_until.h"
#include "core/math/math_typeset_service.h"
#include "views/image_viewer/image_lightbox_viewer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <chrono>

#include <gtest/gtest.h>

namespace zd {
namespace {

// The leading "#" is optional. Six digits give an opaque colour; eight put the alpha first, so
// 80FF0000 is red with alpha 0x80. Text that is empty, too short or not hexadecimal gives opaque
// black.
TEST(MarkdownPreviewView, ColourTexts) {
    struct Case {
        const char *hex;
        QRgb rgba;
    };
    const Case cases[] = {
        {"#336699", qRgba(0x33, 0x66, 0x99, 0xff)}, {"336699", qRgba(0x33, 0x66, 0x99, 0xff)},
        {"80FF0000", qRgba(0xff, 0, 0, 0x80)},      {"zzzzzz", qRgba(0, 0, 0, 0xff)},
        {"", qRgba(0, 0, 0, 0xff)},                 {"#12", qRgba(0, 0, 0, 0xff)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsePreviewHex(QString::fromUtf8(c.hex)).rgba(), c.rgba) << c.hex;
}

// The line height turns into a percentage, 1.5 into 150%. With a font size of 16 the headings come
// out at 26, 22, 20 and 18, which is 10, 6, 4 and 2 pixels above the body text.
TEST(MarkdownPreviewView, TheStyleSheetFollowsTheEditorsFont) {
    MarkdownPreviewStyle style;
    style.fontSize = 16;
    style.lineHeight = 1.5;
    style.fontColorHex = QStringLiteral("#112233");
    const QString sheet = markdownPreviewStyleSheet(style);
    for (const char *part : {"font-size: 16px", "line-height: 150%", "h1 { font-size: 26px", "h2 { font-size: 22px",
                             "h3 { font-size: 20px", "h4 { font-size: 18px", "color: #112233"})
        EXPECT_TRUE(sheet.contains(QString::fromUtf8(part))) << part;
}

// Shows a real preview and records what it asks for and reports: attachment references in asked,
// wiki targets in wiki and web addresses in web. A test puts the attachments it needs into bytes
// before it calls setMarkdown(), because the loader answers from there at once. The lists are not
// cleared between builds, so a check after a loop covers all its cases.
class MarkdownPreviewShown : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 500);
        view.show();
        // Clicks are aimed by the rectangles of the laid-out text, so the window has to be on the
        // screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The reference is noted before the answer, so failed reads are counted too. A reference
        // that is not in bytes answers with empty data.
        view.loadAttachment = [this](const QString &reference, std::function<void(QByteArray)> done) {
            asked << reference;
            done(bytes.value(reference));
        };
        view.onWikiLinkTap = [this](const QString &target) { wiki << target; };
        view.onLinkTap = [this](const QString &url) { web << url; };
    }
    // A plain blue PNG of the given size. Tests recognise a loaded picture by that size alone.
    static QByteArray png(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }
    // Clicks the first place where the text occurs, and the search ignores case, so a test needs a
    // text that does not occur earlier on the page. The click goes just after the first letter,
    // inside the match and not on its edge. The rectangle is in viewport coordinates, which is why
    // the viewport gets the click.
    void clickText(const QString &text) {
        const QTextCursor found = view.document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor at(view.document());
        at.setPosition(found.selectionStart() + 1);
        const QPoint point = view.cursorRect(at).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        QApplication::processEvents();
    }
    MarkdownPreviewView view;
    QHash<QString, QByteArray> bytes;
    QStringList asked;
    QStringList wiki;
    QStringList web;
};

TEST_F(MarkdownPreviewShown, OnlyTheNotesAttachmentsAreRead) {
    bytes.insert(QStringLiteral("att://r1"), png(40, 30));
    bytes.insert(QStringLiteral("att://bad"), QByteArray("not an image"));
    view.setMarkdown(QStringLiteral("![a;400](att://r1)\n\n![b](att://bad)\n\n![c](https://tracker.example/p.png)\n\n"
                                    "<img src=\"file:///etc/hostname\">\n\n![d](file:///etc/passwd)\n\n"
                                    "![e](\n  https://tracker.example/q.png\n)\n\n![f ![g](https://tracker.example/r.png)](att://r1)"));
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 2; }, std::chrono::milliseconds(5000)));
    // Gives a request that comes late the chance to arrive before the exact list is compared.
    QApplication::processEvents();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("att://r1"), QStringLiteral("att://bad")}));
    EXPECT_FALSE(view.renderedHtml().contains(QStringLiteral("tracker")));
    EXPECT_FALSE(view.renderedHtml().contains(QStringLiteral("hostname")));
    EXPECT_FALSE(view.renderedHtml().contains(QStringLiteral("passwd")));
    // The document keeps a picture under its reference, so the decoded size shows that the bytes
    // were taken over: 40 by 30 here, against the 100 by 100 placeholder for the unreadable one.
    const QVariant loaded = view.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("att://r1")));
    EXPECT_EQ(loaded.value<QImage>().size(), QSize(40, 30));
    const QVariant bad = view.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("att://bad")));
    EXPECT_EQ(bad.value<QImage>().size(), QSize(100, 100)) << "an unreadable image keeps its placeholder";
}

TEST_F(MarkdownPreviewShown, LinksAnswerTaps) {
    // The wiki link shows "the plan" but must report its target "Plan"; the web link shows "site"
    // and reports the address.
    view.setMarkdown(QStringLiteral("see [[Plan|the plan]] or [site](https://example.org/a) now"));
    QApplication::processEvents();
    clickText(QStringLiteral("the plan"));
    EXPECT_EQ(wiki, QStringList{QStringLiteral("Plan")});
    clickText(QStringLiteral("site"));
    EXPECT_EQ(web, QStringList{QStringLiteral("https://example.org/a")});
}

TEST_F(MarkdownPreviewShown, FindTextIsMarkedOutsideCode) {
    // The search text is upper case and the note lower case, so matching ignores case. Of the
    // three places the one in code stays unmarked, which leaves two marks.
    view.setMarkdown(QStringLiteral("abc `abc` abc"), QStringLiteral("ABC"));
    EXPECT_EQ(view.renderedHtml().count(QStringLiteral("<mark>")), 2);
    EXPECT_TRUE(view.renderedHtml().contains(QStringLiteral("<code>abc</code>")));
}


// The images the shown document holds, by name, with their formats.
std::vector<QTextImageFormat> shownImages(const QTextDocument &document) {
    // The blocks are walked from the start of the document to its end, so front() and back() of
    // the result are the first and the last picture on the page.
    std::vector<QTextImageFormat> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                found.push_back(it.fragment().charFormat().toImageFormat());
    return found;
}

// The start of the name tells the kinds of picture apart: "zdicon:" for the view's own icons,
// "tex:" for typeset formulas, and the attachment's own reference for its image.
int imagesNamed(const QTextDocument &document, const QString &prefix) {
    int n = 0;
    for (const QTextImageFormat &format : shownImages(document))
        n += format.name().startsWith(prefix) ? 1 : 0;
    return n;
}

// The table holding the position, if any.
QTextTable *tableAt(const QTextDocument &document, int position) {
    // A cursor takes a non-const document, but nothing is changed through it here. Where tables
    // are nested, the innermost one around the position is returned; outside a table the result is
    // null.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position);
    return cursor.currentTable();
}

TEST_F(MarkdownPreviewShown, WhatTheSourcesShow) {
    struct Case {
        const char *markdown;
        std::vector<const char *> shown;  // texts the document shows
        std::vector<const char *> hidden; // texts it does not show
        // Both counts default to zero, so cases without tasks also check that no task box appears.
        int ticked = 0;                   // ticked and empty task boxes
        int open = 0;
    };
    // The starred tag shows its label as written and the plain tag puts it in parentheses. A
    // formula with \notag gets no number and uses none up, so the next one is (1). An inline web
    // image vanishes with its text, while the reference form leaves its alternative text. Details
    // start folded, and without a summary they get a default title.
    const Case cases[] = {
        {"$$\nx \\tag*{A}\n$$", {"A"}, {"(A)", "tag", "(1)"}},
        {"$$\nx \\tag{B}\n$$", {"(B)"}, {"tag", "(1)"}},
        {"$$\nx \\notag\n$$\n\n$$\ny\n$$", {"(1)"}, {"notag", "(2)"}},
        {"- [x] done\n- [ ] open", {"done", "open"}, {"[x]", "[ ]"}, 1, 1},
        {"![x](https://tracker.example/p.png) after", {"after"}, {"tracker", "x"}},
        {"![shown alt][r]\n\n[r]: https://tracker.example/p.png", {"shown alt"}, {}},
        {"<details>\n<summary>More</summary>\nhidden body\n</details>", {"More"}, {"hidden body", "summary"}},
        {"<details>\n</details>", {"点击展开详情"}, {"details"}},
        {"```\nlet a = 1;\n```", {"let a = 1;"}, {"```"}},
        {"<img src=\"file:///etc/hostname\"> text", {"text"}, {"hostname", "img"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        view.setMarkdown(QString::fromUtf8(c.markdown));
        // The text is read without running the event loop after the build, so this is the page as
        // setMarkdown() leaves it.
        const QString text = view.document()->toPlainText();
        for (const char *shown : c.shown)
            EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << " in " << text.toStdString();
        for (const char *hidden : c.hidden)
            EXPECT_FALSE(text.contains(QString::fromUtf8(hidden))) << hidden << " in " << text.toStdString();
        EXPECT_EQ(imagesNamed(*view.document(), QStringLiteral("zdicon:box-checked")), c.ticked);
        EXPECT_EQ(imagesNamed(*view.document(), QStringLiteral("zdicon:box-open")), c.open);
        // Icons are the only pictures allowed in these cases: blocked images must leave none, and
        // the formulas have not become pictures yet.
        for (const QTextImageFormat &format : shownImages(*view.document())) {
            EXPECT_TRUE(format.name().startsWith(QLatin1String("zdicon:"))) << format.name().toStdString();
            if (format.name().startsWith(QLatin1String("zdicon:box")))
                EXPECT_EQ(format.height(), 18);
        }
    }
    EXPECT_TRUE(asked.isEmpty()) << "nothing but attachments is ever read";
}

TEST_F(MarkdownPreviewShown, UntaggedFormulasAreNumberedAfreshAtEveryBuild) {
    const QString note = QStringLiteral("$$\na\n$$\n\ntext\n\n$$\nb\n$$");
    // The same note is built twice in one view. If the count ran on from the first build, the
    // second would number its formulas (3) and (4).
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        view.setMarkdown(note);
        const QString text = view.document()->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("(1)")));
        EXPECT_TRUE(text.contains(QStringLiteral("(2)")));
        EXPECT_FALSE(text.contains(QStringLiteral("(3)")));
        // The label sits in its own column at the right of the formula.
        const QTextCursor label = view.document()->find(QStringLiteral("(2)"));
        ASSERT_FALSE(label.isNull());
        QTextTable *row = tableAt(*view.document(), label.selectionStart());
        ASSERT_NE(row, nullptr);
        // The formula is in column 0 and its label in column 1, the layout that formulaBeside()
        // relies on.
        EXPECT_EQ(row->columns(), 2);
        EXPECT_EQ(row->cellAt(label.selectionStart()).column(), 1);
    }
}

// The picture in the first column of the table row holding the text.
QImage formulaBeside(const QTextDocument &document, const QString &label) {
    // Finds the label, takes the table row around it and looks for a picture in that row's first
    // cell. Returns a null image when the label is missing, when it is not in a table of two
    // columns, or when the cell holds no picture yet.
    const QTextCursor found = document.find(label);
    if (found.isNull())
        return {};
    QTextTable *row = tableAt(document, found.selectionStart());
    if (!row || row->columns() != 2)
        return {};
    const QTextTableCell cell = row->cellAt(row->cellAt(found.selectionStart()).row(), 0);
    for (int at = cell.firstPosition(); at < cell.lastPosition(); ++at) {
        QTextCursor cursor(const_cast<QTextDocument *>(&document));
        // A cursor reports the format of the character before it, so the character at "at" is
        // examined from one position further on.
        cursor.setPosition(at + 1);
        if (cursor.charFormat().isImageFormat())
            return document.resource(QTextDocument::ImageResource, QUrl(cursor.charFormat().toImageFormat().name()))
                .value<QImage>();
    }
    return {};
}

TEST_F(MarkdownPreviewShown, EachFormulaKeepsItsSourceAndLabelWhenShownAgain) {
    bytes.insert(QStringLiteral("att://r1"), png(40, 30));
    // The first formula sits in raw HTML, which the preview drops: it is neither shown nor
    // counted.
    view.setMarkdown(QStringLiteral("<pre>\n$$\nz_0\n$$\n</pre>\n\n$$\np_1\n$$\n\n$$\nq_2 \\tag{B}\n$$\n\n"
                                    "$$\nr_3\n$$\n\n![;2000](att://r1)"));
    // Settled: every formula a picture, and the image shown at its own size (no placeholder
    // height).
    ASSERT_TRUE(test::waitUntil([&] { return view.pendingFormulas() == 0 &&
                                             imagesNamed(*view.document(), QStringLiteral("tex:")) == 3 &&
                                             shownImages(*view.document()).back().name() == QLatin1String("att://r1") &&
                                             !shownImages(*view.document()).back().hasProperty(QTextFormat::ImageHeight); },
                                std::chrono::milliseconds(30000)))
        << view.document()->toPlainText().toStdString();
    // Each label beside the picture of its own formula, as the typesetter made it.
    auto expectInPlace = [&] {
        // This size and the fields below must match what the view asked the typesetter for;
        // otherwise the lookup has no result for the request and the assertion fails.
        const qreal size = MarkdownPreviewStyle().fontSize * 1.15;
        // The formula in the raw HTML takes no number, so p_1 is (1). The tagged q_2 shows its own
        // label and uses none up, so r_3 is (2) and not (3).
        const std::pair<const char *, const char *> rows[] = {{"(1)", "p_1"}, {"(B)", "q_2"}, {"(2)", "r_3"}};
        for (const auto &[label, latex] : rows) {
            MathTypesetRequest request;
            request.latex = QString::fromUtf8(latex);
            request.display = true;
            request.color = QColor(Qt::black);
            request.fontSize = size;
            request.devicePixelRatio = view.devicePixelRatioF();
            // Takes the result already made for the view instead of starting a new typesetting
            // run.
            const std::optional<MathTypesetResult> expected = mathTypesetService().cached(request);
            ASSERT_TRUE(expected && expected->ok()) << latex;
            // The images are compared by content, so two formulas that had swapped places would
            // fail here even though both are pictures.
            EXPECT_TRUE(formulaBeside(*view.document(), QString::fromUtf8(label)) == expected->image) << label;
        }
        EXPECT_FALSE(view.document()->toPlainText().contains(QStringLiteral("(3)")));
    };
    expectInPlace();
    // A new width lays the page out again once, after the resizing has settled.
    const int before = view.showings();
    // Five resizes in a row, from 680 down to 600, with events handled in between, so that a
    // layout made for each step would show in the count.
    for (int width = 680; width >= 600; width -= 20) {
        view.resize(width, 500);
        QApplication::processEvents();
    }
    EXPECT_EQ(view.showings(), before) << "not while the width still changes";
    ASSERT_TRUE(test::waitUntil([&] { return view.showings() > before; }, std::chrono::milliseconds(3000)));
    // Waits three settling times more after the first new showing, so that a second one would have
    // come by the time the count is compared.
    QTest::qWait(3 * MarkdownPreviewView::kResizeSettleMs);
    EXPECT_EQ(view.showings(), before + 1);
    // The image asks for a width of 2000 and is held to the viewport, so its width must change
    // with the window.
    EXPECT_EQ(shownImages(*view.document()).back().width(), view.viewport()->width()) << "the image box follows";
    // The new layout must again put each picture beside its own label.
    expectInPlace();
}

TEST_F(MarkdownPreviewShown, FormulasAreTypesetIntoPictures) {
    view.setMarkdown(QStringLiteral("inline $x^2$ here\n\n$$\n\\frac{1}{2}\n$$"));
    // The formulas become pictures some time after the build, so the test polls until both the
    // inline and the display formula have one.
    ASSERT_TRUE(test::waitUntil(
        [&] { return imagesNamed(*view.document(), QStringLiteral("tex:")) == 2; }, std::chrono::milliseconds(30000)))
        << view.document()->toPlainText().toStdString();
    for (const QTextImageFormat &format : shownImages(*view.document())) {
        // The name in the text is also the key of the picture in the document. A name without a
        // picture behind it would leave an empty place on the page.
        const QImage picture = view.document()->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
        EXPECT_FALSE(picture.isNull()) << format.name().toStdString();
        EXPECT_GT(format.width(), 0);
    }
    // The picture takes the place of the source text, while the label stays real text that can be
    // searched.
    EXPECT_FALSE(view.document()->toPlainText().contains(QStringLiteral("frac")));
    EXPECT_TRUE(view.document()->toPlainText().contains(QStringLiteral("(1)")));
}

TEST_F(MarkdownPreviewShown, AFormulaThatCannotBeTypesetShowsItsSource) {
    // Braces nested 5000 deep around one letter, a formula the typesetter has to turn down. The
    // second one, in the note below, is an inline fraction that is cut short.
    const QString deep = QString(5000, QLatin1Char('{')) + QStringLiteral("x") + QString(5000, QLatin1Char('}'));
    const auto started = std::chrono::steady_clock::now();
    view.setMarkdown(QStringLiteral("$$\n") + deep + QStringLiteral("\n$$\n\nand \\(\\frac{\\)"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the build waits for no formula";
    // Once the typesetter has answered, the source stays with the typesetter's words below it.
    ASSERT_TRUE(test::waitUntil([&] { return view.pendingFormulas() == 0 &&
                                             view.renderedHtml().contains(QStringLiteral("color: #C62828")); },
                                std::chrono::milliseconds(30000)));
    const QString text = view.document()->toPlainText();
    // Five levels around the x are enough to recognise the source without searching for all 5000.
    EXPECT_TRUE(text.contains(QStringLiteral("{{{{{x}}}}}"))) << "the source stays";
    EXPECT_TRUE(text.contains(QStringLiteral("\\frac{"))) << text.right(200).toStdString();
    EXPECT_EQ(imagesNamed(*view.document(), QStringLiteral("tex:")), 0);
}

TEST_F(MarkdownPreviewShown, ATapOnADetailsHeaderFoldsItsBody) {
    struct Case {
        const char *markdown;
        const char *title;
        const char *body;   // the open body's texts, split by "|" ("" for an empty body)
        const char *strong; // a word shown bold in it, if any
    };
    const Case cases[] = {
        {"before\n\n<details>\n<summary>More</summary>\n\n**hidden** body\n</details>\n\nafter", "More", "hidden body",
         "hidden"},
        {"<details>\n<summary>Empty</summary>\n</details>", "Empty", "", nullptr},
        {"<details>\n</details>", "点击展开详情", "", nullptr},
        // An image inside an image's text is part of that text.
        {"<details>\n<summary>Pictures</summary>\n![a ![b](x)](y) and ![c ![d][r]][r]\n\n[r]: att://r1\n</details>",
         "Pictures", "a b|c d", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        view.setMarkdown(QString::fromUtf8(c.markdown));
        const QString title = QString::fromUtf8(c.title);
        const QString body = QString::fromUtf8(c.body);
        QTextTable *header = nullptr;
        // Looks the header up again at each call and stores it in "header", because folding shows
        // the page anew and an older table pointer may no longer hold. The number of rows gives
        // the state: 1 is folded, 2 is open, and 0 means that the title was not found in a table.
        auto headerRows = [&] {
            const QTextCursor found = view.document()->find(title);
            header = found.isNull() ? nullptr : tableAt(*view.document(), found.selectionStart());
            return header ? header->rows() : 0;
        };
        ASSERT_EQ(headerRows(), 1) << "the body starts folded";
        for (const QString &piece : body.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            EXPECT_FALSE(view.document()->toPlainText().contains(piece));
        // The one view serves all the cases, so it may still be scrolled from the one before. At
        // the top the header is in sight and the click can reach it.
        view.verticalScrollBar()->setValue(0);
        clickText(title);
        // The fold follows after the click and not within it, so the row count is polled. The last
        // poll also leaves "header" pointing at the open table used below.
        ASSERT_TRUE(test::waitUntil([&] { return headerRows() == 2; }, std::chrono::milliseconds(3000)));
        EXPECT_EQ(imagesNamed(*view.document(), QStringLiteral("zdicon:arrow-down")), 1);
        // The body's row holds a bar and the body.
        const QTextTableCell bodyCell = header->cellAt(1, 0);
        QTextCursor inBody = bodyCell.firstCursorPosition();
        // Selects from the cell's first position to its last, so the text checked is the body's
        // and not that of the page around it.
        inBody.setPosition(bodyCell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        // The text without the marks of the frames (tables) inside.
        QString bodyText = inBody.selectedText();
        // These marks are not white space: trimmed() would leave them in place and an empty body
        // would not compare as empty.
        bodyText.remove(QChar(0xFDD0)).remove(QChar(0xFDD1));
        if (body.isEmpty())
            EXPECT_EQ(bodyText.trimmed(), QString()) << "an empty body opens empty";
        for (const QString &piece : body.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            EXPECT_TRUE(bodyText.contains(piece)) << bodyText.toStdString();
        if (c.strong) {
            const QTextCursor strong = view.document()->find(QString::fromUtf8(c.strong));
            ASSERT_FALSE(strong.isNull());
            QTextCursor inside(view.document());
            // One step into the word, because the cursor reports the format of the character
            // before it; at the start of the word that would be the character in front.
            inside.setPosition(strong.selectionStart() + 1);
            EXPECT_GE(inside.charFormat().fontWeight(), QFont::Bold) << "the body is Markdown";
        }
        // A second tap must fold the body again and turn the arrow back to the right.
        clickText(title);
        ASSERT_TRUE(test::waitUntil([&] { return headerRows() == 1; }, std::chrono::milliseconds(3000)));
        EXPECT_EQ(imagesNamed(*view.document(), QStringLiteral("zdicon:arrow-right")), 1);
    }
    // A tap on a header folds and does nothing else: in none of the cases above may it be reported
    // as a link.
    EXPECT_TRUE(wiki.isEmpty());
    EXPECT_TRUE(web.isEmpty());
    EXPECT_TRUE(asked.isEmpty()) << "a folded-out body reads nothing either";
}

TEST_F(MarkdownPreviewShown, AttachmentImagesTakeTheirWidthAndAlignment) {
    bytes.insert(QStringLiteral("att://r1"), png(40, 30));
    struct Case {
        const char *markdown;
        double width;
        Qt::Alignment alignment;
    };
    // The width and the alignment stand in the image's text after a caption that may be missing or
    // may run over two lines. A full-width semicolon separates as well, and the alignment's case
    // does not matter. Without an alignment the picture goes to the left.
    const Case cases[] = {
        {"![;400;align=left](att://r1)", 400, Qt::AlignLeft},
        {"![cap;300;align=center](att://r1)", 300, Qt::AlignHCenter},
        {"![2000；align=RIGHT](att://r1)", -1, Qt::AlignRight}, // no wider than the page
        {"![a caption\nover two lines;250;align=center](att://r1)", 250, Qt::AlignHCenter},
        {"before ![;350](\n  att://r1\n) after", 350, Qt::AlignLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        view.setMarkdown(QString::fromUtf8(c.markdown));
        // The placeholder carries a fixed height and the loaded picture does not, so a missing
        // height shows that the real image is in place.
        ASSERT_TRUE(test::waitUntil([&] { return imagesNamed(*view.document(), QStringLiteral("att://r1")) == 1 &&
                                                 !shownImages(*view.document()).front().hasProperty(QTextFormat::ImageHeight); },
                                    std::chrono::milliseconds(3000)));
        const QTextImageFormat image = shownImages(*view.document()).front();
        // A negative width in the table stands for the viewport's width: the 2000 asked for is cut
        // down to what the page has.
        const double expected = c.width > 0 ? c.width : view.viewport()->width();
        EXPECT_EQ(image.width(), expected);
        // A picture counts as one object replacement character in the text, which makes it
        // possible to search for it.
        const QTextCursor found = view.document()->find(QString(QChar::ObjectReplacementCharacter));
        ASSERT_FALSE(found.isNull());
        QTextTable *box = tableAt(*view.document(), found.selectionStart());
        ASSERT_NE(box, nullptr);
        // Only the horizontal flags are compared; other alignment bits in the format do not
        // matter.
        EXPECT_EQ(box->format().alignment() & (Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignRight), c.alignment);
        EXPECT_EQ(box->format().position(), QTextFrameFormat::InFlow) << "the text around does not flow beside it";
        // The box is exactly as wide as its picture, so aligning the box places the picture.
        EXPECT_EQ(box->format().width().rawValue(), expected);
    }
}

TEST_F(MarkdownPreviewShown, ATappedImageOpensOverTheWindow) {
    bytes.insert(QStringLiteral("att://r1"), png(40, 30));
    view.setMarkdown(QStringLiteral("![;200](att://bad)\n\n![;200](att://r1)"));
    // The second attachment is the one waited for: its placeholder gives way to an image of 40 by
    // 30 once the bytes are decoded.
    ASSERT_TRUE(test::waitUntil([&] { return view.document()->resource(QTextDocument::ImageResource,
                                                                        QUrl(QStringLiteral("att://r1")))
                                                 .value<QImage>()
                                                 .size() == QSize(40, 30); },
                                std::chrono::milliseconds(3000)));
    QApplication::processEvents();
    // A tap on the left part of each picture.
    auto tapPicture = [&](int index) {
        // Finds the picture with the given index, counted from 0, by searching on from the match
        // before it.
        QTextCursor found = view.document()->find(QString(QChar::ObjectReplacementCharacter));
        for (int i = 0; i < index; ++i)
            found = view.document()->find(QString(QChar::ObjectReplacementCharacter), found);
        ASSERT_FALSE(found.isNull());
        QTextCursor before(view.document());
        before.setPosition(found.selectionStart());
        const QRect at = view.cursorRect(before);
        // The cursor stands at the picture's left edge. Ten pixels to the right is well inside a
        // picture 200 wide, and the middle of the cursor's height keeps the click on its line.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(at.left() + 10, at.center().y()));
    };
    tapPicture(0);
    // Leaves time for a viewer to open, so that its absence means something.
    QTest::qWait(50);
    EXPECT_EQ(view.findChild<ImageLightboxViewer *>(), nullptr) << "an unreadable attachment opens nothing";
    tapPicture(1);
    ASSERT_TRUE(test::waitUntil([&] { return view.findChild<ImageLightboxViewer *>() != nullptr; },
                                std::chrono::milliseconds(3000)));
    const ImageLightboxViewer *viewer = view.findChild<ImageLightboxViewer *>();
    // The viewer gets the attachment at its own size of 40 by 30, not at the width of 200 shown on
    // the page.
    EXPECT_EQ(viewer->image().size(), QSize(40, 30));
    EXPECT_NE(viewer->rotateLeftButton(), nullptr);
}

TEST_F(MarkdownPreviewShown, CodeAndQuotesSitInBoxes) {
    view.setMarkdown(QStringLiteral("```\nlet a = 1;\n```\n\n> quoted words\n\nplain words"));
    const QTextCursor code = view.document()->find(QStringLiteral("let a = 1;"));
    ASSERT_FALSE(code.isNull());
    // The boxes are tables in the document, so the table around a text tells which box it is in:
    // code needs a border and a background of its own, a quote two columns.
    QTextTable *codeBox = tableAt(*view.document(), code.selectionStart());
    ASSERT_NE(codeBox, nullptr);
    EXPECT_EQ(codeBox->format().border(), 1);
    EXPECT_TRUE(codeBox->format().background().style() != Qt::NoBrush);
    QTextCursor inCode(view.document());
    // One step into the text again, so that the format read is that of the code's first letter and
    // not of what stands before it.
    inCode.setPosition(code.selectionStart() + 1);
    const QFont codeFont = inCode.charFormat().font();
    EXPECT_TRUE(codeFont.families().contains(QStringLiteral("monospace"))) << codeFont.families().join(',').toStdString();
    const QTextCursor quote = view.document()->find(QStringLiteral("quoted words"));
    ASSERT_FALSE(quote.isNull());
    QTextTable *quoteBox = tableAt(*view.document(), quote.selectionStart());
    ASSERT_NE(quoteBox, nullptr);
    EXPECT_EQ(quoteBox->columns(), 2) << "a bar and the quote";
    QTextCursor inQuote(view.document());
    inQuote.setPosition(quote.selectionStart() + 1);
    EXPECT_TRUE(inQuote.charFormat().fontItalic());
    const QTextCursor plain = view.document()->find(QStringLiteral("plain words"));
    ASSERT_FALSE(plain.isNull());
    // Ordinary text is in no table, which shows that the boxes above end where their blocks end.
    EXPECT_EQ(tableAt(*view.document(), plain.selectionStart()), nullptr);
}

} // namespace
} // namespace zd
