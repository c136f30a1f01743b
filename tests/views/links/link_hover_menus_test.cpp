// The link overlays and menus in a real editor: the pointer resting on a wiki link shows the
// linked note's card (tags, start of its text) or, without a preview, the tooltip; a web
// link its tooltip; hostile previews load nothing and huge ones are cut; a right click opens
// the link's menu, whose rows copy, remove, delete and edit the link.
#include "views/editor/rich_doc_editor.h"
#include "views/links/link_menus.h"
#include "views/links/link_preview_overlay.h"
#include "views/links/rich_doc_links.h"
#include "views/links/universal_link_dialog.h"

#include "core/editor/inline_attributions.h"
#include "ui/common/frosted_menu.h"

#include "support/wait_until.h"

#include "folivane/model/attribution.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zd {
namespace {

using namespace folivane;

// "Read Plan and site now": a wiki link over "Plan" (5..8), a web link over "site" (14..17).
constexpr int kWikiStart = 5;
// Both ends are inclusive, as in the attribution spans open() builds: "Plan" covers offsets 5, 6,
// 7 and 8. A call that wants an exclusive end has to add one, as spanCenter() does.
constexpr int kWikiEnd = 8;
constexpr int kWebStart = 14;
constexpr int kWebEnd = 17;

// Puts one known paragraph into a shown editor and drives it with real mouse events. A test calls
// open() first, because the other helpers reach through the editor, then aims hover() or
// rightClick() at a point from spanCenter(). What comes up is read with overlay() and shownText()
// or picked with choose(), and text() and linked() read the document afterwards.
class LinkOverlaysInEditor : public ::testing::Test {
protected:
    // Builds a new editor on each call and lets go of the earlier one with its edits, so a loop
    // can start each case from the same text. An empty content function leaves the editor without
    // a note content query.
    void open(std::function<void(const QString &, std::function<void(std::optional<QString>)>)> content,
              bool hoverPreview = true) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.controller = &controller;
        params.linkHoverPreview = hoverPreview;
        params.noteContentQuery = std::move(content);
        // Only "Plan" has a tag, with the id t1. The appearance function below turns that id into
        // "Tag t1", which is the text the card is expected to show.
        params.noteTagsQuery = [](const QString &target, std::function<void(QStringList)> done) {
            done(target == u"Plan" ? QStringList{QStringLiteral("t1")} : QStringList());
        };
        params.tagAppearance = [](const QString &id) { return std::make_pair(QStringLiteral("Tag ") + id, QColor(Qt::red)); };
        params.onLinkClick = [this](const QString &target) { opened << target; };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        AttributedText text(QStringLiteral("Read Plan and site now"),
                            {{Attributions::bold(), 0, 21},
                             {makeAttribution<WikiLinkAttribution>(QStringLiteral("Plan")), kWikiStart, kWikiEnd},
                             {makeAttribution<LinkAttribution>(QStringLiteral("https://example.org/x")), kWebStart, kWebEnd}});
        // Replaces the document made from the markdown "x". Building the node here gives the
        // paragraph the fixed id "p", by which spanCenter() and text() look it up.
        editor->state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("p"), text)});
        // The span has no rectangle until the text is laid out. Without this wait spanCenter()
        // could fall back to its null point and the mouse would go to the wrong place.
        ASSERT_TRUE(test::waitUntil([&] { return editor->globalRectForTextSpan(QStringLiteral("p"), 0, 4).has_value(); }));
        QApplication::processEvents();
    }
    // Takes inclusive offsets, like the constants, and adds one for the exclusive end of the
    // query: 5..8 asks for 5 to 9. Returns a null point when the span has no rectangle.
    QPoint spanCenter(int start, int end) const {
        const auto rect = editor->globalRectForTextSpan(QStringLiteral("p"), start, end + 1);
        return rect ? rect->center().toPoint() : QPoint();
    }
    void hover(QPoint global) {
        QWidget *viewport = editor->inputWidget();
        QTest::mouseMove(viewport, viewport->mapFromGlobal(global));
        QApplication::processEvents();
    }
    LinkPreviewOverlay &overlay() { return editor->links().previewOverlay(); }
    // Joins the texts of the overlay's labels and the card's body, if it has one, with "|". Gives
    // an empty string when no overlay entry is there, so one string serves for both the card and
    // the tooltip.
    QString shownText() const {
        QWidget *entry = editor->links().previewOverlay().entry();
        if (!entry)
            return {};
        QStringList texts;
        for (QLabel *label : entry->findChildren<QLabel *>())
            texts << label->text();
        if (auto *body = editor->links().previewOverlay().cardBody())
            texts << body->toPlainText();
        return texts.join(QLatin1Char('|'));
    }
    AttributedText text() const {
        return nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p")))->text();
    }
    // True if a wiki or web link covers the offset. Span ends are inclusive, hence the >= on the
    // end; other attributions, such as the bold over the whole text, do not count.
    bool linked(int offset) const {
        for (const auto &s : text().spans())
            if ((attrAs<WikiLinkAttribution>(s.attribution) || attrAs<LinkAttribution>(s.attribution)) && s.start <= offset &&
                s.end >= offset)
                return true;
        return false;
    }
    // Finds a row of the open menu by its accessible name, searching the panel's whole window and
    // skipping hidden widgets. Returns null when no menu is open or no such row is visible.
    static QWidget *menuRow(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
    void rightClick(QPoint global) {
        QWidget *viewport = editor->inputWidget();
        QTest::mousePress(viewport, Qt::RightButton, {}, viewport->mapFromGlobal(global));
        QTest::mouseRelease(viewport, Qt::RightButton, {}, viewport->mapFromGlobal(global));
        QApplication::processEvents();
    }
    void choose(const QString &label) {
        QWidget *row = nullptr;
        // The lambda stores the row it finds, so the click below uses the widget from the last
        // poll.
        ASSERT_TRUE(test::waitUntil([&] { return (row = menuRow(label)) != nullptr; })) << label.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        // Waits until the menu is gone, so that a following rightClick() and menuRow() cannot pick
        // up the old panel.
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() == nullptr; }));
        QApplication::processEvents();
    }

    // Declared before the editor that holds a pointer to it, so it is destroyed after the editor.
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;
    QStringList opened;
};

TEST_F(LinkOverlaysInEditor, RestingOnALinkShowsWhatItIs) {
    // Over ten million characters, with recognisable words at the very start that must survive the
    // cut.
    const QString huge = QStringLiteral("start of plan ") + QString(10 * 1024 * 1024, QLatin1Char('x'));
    struct Case {
        const char *name;
        std::optional<QString> content;
        bool web;
        QStringList shows;
        QStringList hides;
        bool card;
    };
    // The query answers with no value for the missing note, so the tooltip takes the card's place.
    // The web link shows its tooltip even though content is on offer.
    const Case cases[] = {
        {"note card", QStringLiteral("# Goals\nstart of plan"), false,
         {QStringLiteral("Plan"), QStringLiteral("Tag t1"), QStringLiteral("start of plan")}, {}, true},
        {"missing note", std::nullopt, false, {QStringLiteral("Wikilink: Plan")}, {}, false},
        {"web link", QStringLiteral("unused"), true, {QStringLiteral("Link: site\nURL: https://example.org/x")}, {}, false},
        {"raw html", QStringLiteral("before <img src=\"file:///etc/hostname\"> after"), false,
         {QStringLiteral("before"), QStringLiteral("after")}, {QStringLiteral("hostname"), QStringLiteral("<img")}, true},
        {"huge note", huge, false, {QStringLiteral("start of plan"), QStringLiteral("...(more content)")}, {}, true},
    };
    for (const Case &c : cases) {
        const std::optional<QString> content = c.content;
        open([content](const QString &, std::function<void(std::optional<QString>)> done) { done(content); });
        QElapsedTimer timer;
        timer.start();
        hover(c.web ? spanCenter(kWebStart, kWebEnd) : spanCenter(kWikiStart, kWikiEnd));
        ASSERT_TRUE(test::waitUntil([&] { return overlay().hasOverlay(); }, std::chrono::milliseconds(10000))) << c.name;
        // The timer starts before the pointer moves, so the time measured covers the whole delay.
        EXPECT_GE(timer.elapsed(), 600) << c.name << ": shown only after the delay";
        const QString shown = shownText();
        for (const QString &s : c.shows)
            EXPECT_TRUE(shown.contains(s)) << c.name << ": " << shown.left(300).toStdString();
        for (const QString &s : c.hides)
            EXPECT_FALSE(shown.contains(s)) << c.name;
        EXPECT_EQ(overlay().cardBody() != nullptr, c.card) << c.name;
        if (auto *body = overlay().cardBody()) {
            EXPECT_EQ(body->resourceRequests(), 0) << c.name << ": nothing is loaded";
            // A bound on the cut: even the huge note may leave fewer than 700 characters in the
            // card, the "more content" line included.
            EXPECT_LT(body->toPlainText().size(), 700) << c.name;
        }
        // Away from the link the overlay goes.
        hover(spanCenter(0, 3));
        EXPECT_TRUE(test::waitUntil([&] { return !overlay().hasOverlay(); }, std::chrono::milliseconds(5000))) << c.name;
    }
}

TEST_F(LinkOverlaysInEditor, WithPreviewsOffOnlyControlShowsTheOverlay) {
    open({}, false);
    // No key is held while the pointer rests. The wait of 1000 ms is longer than the 600 ms an
    // overlay needs at the least in the test above, so an overlay that was going to come would be
    // seen.
    hover(spanCenter(kWebStart, kWebEnd));
    QTest::qWait(1000);
    EXPECT_FALSE(overlay().hasOverlay());
}

TEST_F(LinkOverlaysInEditor, TheWebLinkMenuRemovesAndDeletesTheLink) {
    struct Case {
        const char *row;
        const char *text;
        bool linkedAfter;
        bool boldKept;
    };
    // Removing takes only the link and leaves "site" in place; deleting takes the four letters
    // too, so the spaces on both sides of it now meet.
    const Case cases[] = {
        {"Remove Link", "Read Plan and site now", false, true},
        {"Delete Link", "Read Plan and  now", false, false},
    };
    for (const Case &c : cases) {
        open({});
        rightClick(spanCenter(kWebStart, kWebEnd));
        ASSERT_TRUE(menuRow(QStringLiteral("Open Web Page"))) << "the web link's menu opens";
        choose(QString::fromUtf8(c.row));
        EXPECT_EQ(text().text(), QString::fromUtf8(c.text)) << c.row;
        EXPECT_EQ(linked(kWebStart), c.linkedAfter) << c.row;
        // False means that bold is not checked, not that it must be gone: after the deletion
        // offset 14 holds a different character.
        if (c.boldKept)
            EXPECT_TRUE(text().hasAttributionAt(kWebStart, Attributions::bold())) << c.row;
        EXPECT_TRUE(linked(kWikiStart)) << "the other link stays";
    }
}

TEST_F(LinkOverlaysInEditor, TheWikiLinkMenuCopiesJumpsAndEditsTheTarget) {
    open({});
    rightClick(spanCenter(kWikiStart, kWikiEnd));
    choose(QStringLiteral("Copy Link"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[[Plan]]"));

    rightClick(spanCenter(kWikiStart, kWikiEnd));
    choose(QStringLiteral("Jump to: Plan"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("Plan")});

    rightClick(spanCenter(kWikiStart, kWikiEnd));
    choose(QStringLiteral("Edit Link"));
    UniversalLinkDialogState *dialog = nullptr;
    // The dialog is looked up anew at each poll, because it may not exist yet when the menu
    // closes.
    ASSERT_TRUE(test::waitUntil([&] {
        dialog = editor->window()->findChild<UniversalLinkDialogState *>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->targetField()->text(), QStringLiteral("Plan"));
    EXPECT_EQ(dialog->displayField()->text(), QString()) << "the text equals the target";
    dialog->targetField()->selectAll();
    dialog->targetField()->setFocus();
    QTest::keyClicks(dialog->targetField(), QStringLiteral("Goals"));
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
    // The dialog leaves the window's children once it is done; the document is read only after
    // that.
    ASSERT_TRUE(test::waitUntil([&] { return editor->window()->findChild<UniversalLinkDialogState *>() == nullptr; }));
    EXPECT_EQ(text().text(), QStringLiteral("Read Goals and site now"));
    // "Goals" has five letters, so its inclusive span runs from 5 to 9, which is kWikiStart + 4.
    // With the display field left empty, the link's text has followed the new target.
    bool goals = false;
    for (const auto &s : text().spans())
        if (auto w = attrAs<WikiLinkAttribution>(s.attribution))
            goals = w->target() == u"Goals" && s.start == kWikiStart && s.end == kWikiStart + 4;
    EXPECT_TRUE(goals);
}

TEST_F(LinkOverlaysInEditor, AnOpenMenuShowsNoOverlay) {
    open([](const QString &, std::function<void(std::optional<QString>)> done) { done(QStringLiteral("text")); });
    // The menu belongs to the web link while the pointer then rests on the wiki link, which would
    // show a card if no menu were open.
    rightClick(spanCenter(kWebStart, kWebEnd));
    ASSERT_TRUE(menuRow(QStringLiteral("Open Web Page")));
    hover(spanCenter(kWikiStart, kWikiEnd));
    QTest::qWait(1000);
    EXPECT_FALSE(overlay().hasOverlay());
    // The open menu is found through a free function and not through the editor, so it is closed
    // here rather than left for the next test to find.
    dismissFrostedMenu();
}

} // namespace
} // namespace zd
