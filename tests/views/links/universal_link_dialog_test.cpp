// The link dialog driven with real events: the mode its target field shows and follows while
// typing, the note suggestions, the heading and block list, the file picker, Insert, Cancel and
// Escape; and the dialog opened from the editor's link command on a selection, on a caret in a
// link, with no selection at all, and in a table cell.
#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"
#include "views/links/universal_link_dialog.h"
#include "ui/common/movable_dialog.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component_state.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <iostream>
#include <stdexcept>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// A heading carries its heading text, so choosing it links as "Note#Heading".
const NoteBlockInfo kIntroBlock{QStringLiteral("b1"), QStringLiteral("Intro"), QStringLiteral("heading2"), QStringLiteral("Intro")};
// Without heading text the row can only be linked by its id, as "#^b3". The preview is longer than
// the 30 characters that the "Selected:" line shows.
const NoteBlockInfo kParagraphBlock{QStringLiteral("b3"),
                                    QStringLiteral("A long paragraph that goes on beyond thirty characters"),
                                    QStringLiteral("paragraph"), std::nullopt};

// Keys are added at the cursor, so a field that already has text must be cleared or selected
// first. Pending events are run afterwards so that the checks that follow see their effect.
void typeText(QWidget *field, const QString &text) {
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, text);
    QApplication::processEvents();
}

// visualItemRect() answers in viewport coordinates, so the click goes to the viewport and not to
// the list itself. The row has to exist.
void clickListRow(QListWidget *list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
}

class LinkDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<UniversalLinkDialogState> dialog;
    // Titles as the dialog passes them to the block loader, which shows whether the anchor was cut
    // off first.
    QStringList loadedTitles;
    // Load callbacks are kept and not answered, so a test can look at the loading state and then
    // finish the load with blocks, or with no value for a failure.
    std::vector<WikiLinkCompletion::BlocksDone> pendingLoads;
    QList<QVariantMap> answers;
    int cancels = 0;

    // A test may call this several times: each call replaces the dialog, but the collected
    // answers, titles and callbacks carry on. A failed assertion in here leaves just this helper,
    // not the calling test.
    void open(const QString &display, const QString &target, std::function<std::optional<QString>()> pickFile = {}) {
        UniversalLinkDialog config;
        config.displayText = display;
        config.target = target;
        config.wikiLinkQuery = [](const QString &q) {
            QStringList titles;
            for (const QString &t : {QStringLiteral("Plan"), QStringLiteral("Plan#Intro"), QStringLiteral("Planet")}) {
                // Matches any part of a title without regard to case: "pla" finds all three
                // titles, "intro" just "Plan#Intro" and "planet" just "Planet".
                if (t.contains(q.trimmed(), Qt::CaseInsensitive)) {
                    titles << t;
                }
            }
            return titles;
        };
        config.noteBlocksLoader = [this](const QString &title, WikiLinkCompletion::BlocksDone done) {
            loadedTitles << title;
            pendingLoads.push_back(std::move(done));
        };
        config.pickFile = std::move(pickFile);
        dialog = std::make_unique<UniversalLinkDialogState>(std::move(config));
        // The connections end with the dialog they belong to, so a dialog replaced by a later
        // open() no longer adds answers.
        QObject::connect(dialog.get(), &UniversalLinkDialogState::submitted,
                         [this](const QVariantMap &answer) { answers << answer; });
        QObject::connect(dialog.get(), &UniversalLinkDialogState::cancelled, [this] { ++cancels; });
        dialog->resize(400, 560);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::setActiveWindow(dialog.get());
        dialog->activateWindow();
        (void)QTest::qWaitForWindowActive(dialog.get(), 2000); // a window manager may refuse; the tests that need it check focus
    }
    // The field passes through the empty state and then through each typed character, so the
    // dialog reacts to every step as it would for a user, not just to the final text.
    void replaceTarget(const QString &text) {
        dialog->targetField()->selectAll();
        QTest::keyClick(dialog->targetField(), Qt::Key_Backspace);
        typeText(dialog->targetField(), text);
    }
    void clickInsert() { QTest::mouseClick(dialog->insertButton(), Qt::LeftButton); }
};

// Web addresses and local files share the web mode and its label but differ in icon and hint. A
// "mailto:" target opens in wiki mode, and the window title is the same in both modes.
TEST_F(LinkDialogTest, OpensInTheModeOfTheGivenTarget) {
    struct Case {
        const char *target;
        bool web;
        QString label;
        char32_t icon;
        QString hint;
    };
    const Case cases[] = {
        {"https://x.org", true, QStringLiteral("Link URL (URL / File)"), 0xE80B, QString::fromUtf16(u"\u2022 Will insert external web link")},
        {"www.x.org", true, QStringLiteral("Link URL (URL / File)"), 0xE80B, QString::fromUtf16(u"\u2022 Will insert external web link")},
        {"file:///tmp/a.txt", true, QStringLiteral("Link URL (URL / File)"), 0xE2C8, QString::fromUtf16(u"\u2022 Will insert local file link")},
        {"mailto:a@b.c", false, QStringLiteral("Note title / search"), 0xEF7A, QString::fromUtf16(u"\u2022 Will insert note reference (WikiLink)")},
        {"", false, QStringLiteral("Note title / search"), 0xEF7A, QString::fromUtf16(u"\u2022 Will insert note reference (WikiLink)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        open(QString(), QString::fromUtf8(c.target));
        EXPECT_EQ(dialog->webMode(), c.web);
        EXPECT_EQ(dialog->targetLabel()->text(), c.label);
        EXPECT_EQ(dialog->leadingIcon(), c.icon);
        EXPECT_EQ(dialog->hintLine()->text(), c.hint);
        // isVisibleTo() asks whether the section itself is hidden within the dialog, independent
        // of whether the dialog is really on the screen.
        EXPECT_EQ(dialog->wikiSection()->isVisibleTo(dialog.get()), !c.web);
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Insert WikiLink"));
        EXPECT_EQ(dialog->fileButton()->toolTip(), QStringLiteral("Select local file"));
        // Focus may arrive only after the window is active, so it is polled instead of read once.
        EXPECT_TRUE(test::waitUntil([&] { return dialog->targetField()->hasFocus(); }));
    }
}

TEST_F(LinkDialogTest, TheModeFollowsTheTypedTargetAndSuggestionsSwitchBackToWiki) {
    open(QString(), QString());
    typeText(dialog->targetField(), QStringLiteral("pla"));
    EXPECT_FALSE(dialog->webMode());
    ASSERT_TRUE(dialog->suggestionList()->isVisibleTo(dialog.get()));
    // All three titles contain "pla", which includes "Plan#Intro", a suggestion that already has
    // an anchor.
    EXPECT_EQ(dialog->suggestionList()->count(), 3);
    replaceTarget(QStringLiteral("ftp://host"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->webMode(); }));
    EXPECT_FALSE(dialog->suggestionList()->isVisibleTo(dialog.get())) << "no suggestions in web mode";
    EXPECT_FALSE(dialog->wikiSection()->isVisibleTo(dialog.get()));
    // Typed here, a "mailto:" target ends in web mode, although a dialog opened with such a target
    // starts in wiki mode.
    replaceTarget(QStringLiteral("mailto:me@x.y"));
    EXPECT_TRUE(dialog->webMode());
    replaceTarget(QStringLiteral("Plan"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->webMode(); }));

    // Choosing a suggestion fills an empty display field with the part after "#".
    struct Case {
        QString typed;
        QString display;
        int row;
        QString target;
        QString shown;
    };
    // "Plan#Intro" shows as "Intro", and a title without "#" is shown whole. The last case has a
    // display text already, which the choice must not overwrite.
    const Case cases[] = {
        {QStringLiteral("intro"), QString(), 0, QStringLiteral("Plan#Intro"), QStringLiteral("Intro")},
        {QStringLiteral("planet"), QString(), 0, QStringLiteral("Planet"), QStringLiteral("Planet")},
        {QStringLiteral("intro"), QStringLiteral("kept"), 0, QStringLiteral("Plan#Intro"), QStringLiteral("kept")},
    };
    for (const Case &c : cases) {
        // Each case starts from a web target, so typing a title has to bring the dialog back to
        // wiki mode before there are suggestions to click.
        open(c.display, QStringLiteral("https://start"));
        replaceTarget(c.typed);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->webMode(); }));
        // Makes sure that the row exists before its rectangle is looked up.
        ASSERT_GT(dialog->suggestionList()->count(), c.row);
        clickListRow(dialog->suggestionList(), c.row);
        EXPECT_EQ(dialog->targetField()->text(), c.target);
        // After a suggestion the field and the effective target agree; choosing a block row later
        // makes them differ.
        EXPECT_EQ(dialog->target(), c.target);
        EXPECT_EQ(dialog->displayField()->text(), c.shown);
        EXPECT_FALSE(dialog->webMode());
        EXPECT_FALSE(dialog->suggestionList()->isVisibleTo(dialog.get()));
    }
}

// A target of nothing but spaces counts as empty. The first check comes after four attempts: two
// clicks on Insert and Return pressed once in each field.
TEST_F(LinkDialogTest, InsertAnswersOnlyWithATargetAndEnterDoesNotInsert) {
    open(QString(), QString());
    clickInsert();
    typeText(dialog->displayField(), QStringLiteral("shown"));
    QTest::keyClick(dialog->displayField(), Qt::Key_Return);
    typeText(dialog->targetField(), QStringLiteral("   "));
    QTest::keyClick(dialog->targetField(), Qt::Key_Return);
    clickInsert();
    EXPECT_TRUE(answers.isEmpty());
    // The outer spaces are trimmed from the answer, but are still in the field while it is edited.
    replaceTarget(QStringLiteral(" https://x.org "));
    QTest::keyClick(dialog->targetField(), Qt::Key_Return);
    EXPECT_TRUE(answers.isEmpty()) << "Enter in a field does not insert";
    clickInsert();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value(QStringLiteral("type")), QStringLiteral("md"));
    EXPECT_EQ(answers[0].value(QStringLiteral("target")), QStringLiteral("https://x.org"));
    EXPECT_EQ(answers[0].value(QStringLiteral("text")), QStringLiteral("shown"));
    EXPECT_EQ(answers[0].value(QStringLiteral("asBlock")), false);
    // The dialog widget just reports through its signals and stays usable after Insert; removing
    // it is up to whoever showed it, so Cancel can still be clicked here.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(LinkDialogTest, HeadingsAndBlocksLoadAndAChosenRowSetsTheTarget) {
    // The old anchor with its spaces must not reach the loader, which is asked for plain "Plan".
    open(QString(), QStringLiteral("Plan # Old"));
    EXPECT_EQ(dialog->loadButton()->text(), QStringLiteral("Load headings/blocks"));
    EXPECT_EQ(dialog->blockNote()->text(), QStringLiteral("Click \"Load headings/blocks\" to browse headings and paragraphs"));
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    ASSERT_EQ(loadedTitles, QStringList{QStringLiteral("Plan")});
    EXPECT_TRUE(dialog->loadingBlocks());
    EXPECT_FALSE(dialog->loadButton()->isVisibleTo(dialog.get())) << "a progress ring shows instead";
    // Finishes the load by hand. Until this call the dialog stays in the loading state checked
    // above.
    pendingLoads.back()(std::vector<NoteBlockInfo>{kIntroBlock, kParagraphBlock});
    EXPECT_FALSE(dialog->loadingBlocks());
    ASSERT_EQ(dialog->blockList()->count(), 2);
    // The list is as high as its rows: 36 for each of the two plus 8, so 80.
    EXPECT_EQ(dialog->blockList()->height(), 2 * 36 + 8);
    EXPECT_EQ(dialog->loadButton()->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(dialog->blockNote()->text(), QStringLiteral("Click a heading to quickly insert [[Note#Heading]] link"));
    // The same note with blocks loaded: pressing again does nothing.
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    EXPECT_EQ(loadedTitles.size(), 1);

    // A heading row replaces the old anchor: "Plan # Old" becomes the target "Plan#Intro", built
    // from the note title and the heading text. The field is left alone, so target() and the
    // field's text now differ.
    clickListRow(dialog->blockList(), 0);
    EXPECT_EQ(dialog->target(), QStringLiteral("Plan#Intro"));
    EXPECT_EQ(dialog->targetField()->text(), QStringLiteral("Plan # Old")) << "the field keeps its text";
    EXPECT_EQ(dialog->displayField()->text(), QStringLiteral("Intro"));
    EXPECT_EQ(dialog->blockIdText(), QStringLiteral("b1"));
    EXPECT_EQ(dialog->blockNote()->text(), QStringLiteral("Selected: Intro"));
    clickListRow(dialog->blockList(), 0); // again: cleared
    // Clearing the choice goes back to the bare note, not to the "Old" anchor still standing in
    // the field.
    EXPECT_EQ(dialog->target(), QStringLiteral("Plan"));
    EXPECT_TRUE(dialog->blockIdText().isEmpty());
    EXPECT_FALSE(dialog->selectedBlock().has_value());
    clickListRow(dialog->blockList(), 1);
    // The paragraph has no heading text, so its id is used behind "#^".
    EXPECT_EQ(dialog->target(), QStringLiteral("Plan#^b3"));
    // "Intro" came from the first click and was not removed when that choice was cleared, so the
    // field counts as filled.
    EXPECT_EQ(dialog->displayField()->text(), QStringLiteral("Intro")) << "a filled display field stays";
    // The first 30 characters are kept, the space after "on" included, and the dots follow that
    // space.
    EXPECT_EQ(dialog->blockNote()->text(), QStringLiteral("Selected: A long paragraph that goes on ..."));
    clickInsert();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value(QStringLiteral("type")), QStringLiteral("wiki"));
    EXPECT_EQ(answers[0].value(QStringLiteral("target")), QStringLiteral("Plan#^b3"));
    EXPECT_EQ(answers[0].value(QStringLiteral("blockId")), QStringLiteral("b3"));

    // A later edit of the field makes its text the target again; a failed load empties the list.
    replaceTarget(QStringLiteral("Planet"));
    EXPECT_EQ(dialog->target(), QStringLiteral("Planet"));
    // The loaded blocks belong to "Plan". The field now names another note, so the same button
    // loads again instead of ignoring the click.
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    ASSERT_EQ(loadedTitles.size(), 2);
    // No value reports a failed load, which clears and hides the list instead of leaving the
    // blocks of the previous note under the new title.
    pendingLoads.back()(std::nullopt);
    EXPECT_EQ(dialog->blockList()->count(), 0);
    EXPECT_FALSE(dialog->blockList()->isVisibleTo(dialog.get()));
}

// As a standalone block the choice travels apart from the target: the answer names the note in
// "target" and the block in "blockId", where an inline link would join them as "Plan#^b3".
TEST_F(LinkDialogTest, StandaloneBlockChoiceKeepsTheNoteAsTargetAndAnswersModeAndPreview) {
    open(QString(), QStringLiteral("Plan"));
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    ASSERT_EQ(pendingLoads.size(), 1u);
    pendingLoads.back()(std::vector<NoteBlockInfo>{kIntroBlock, kParagraphBlock});
    EXPECT_FALSE(dialog->refOptions()->isVisibleTo(dialog.get())) << "mode and preview show only for a block";
    EXPECT_EQ(dialog->hintLine()->text(), QStringLiteral("• Will insert note reference (WikiLink)"));

    // A click on the box's label ticks it, as a click on the box does.
    QCheckBox *box = dialog->asBlockBox();
    // 60 pixels in lies on the label; the later clicks at 10 hit the box itself.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(60, box->height() / 2));
    ASSERT_TRUE(dialog->asBlock());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(dialog->refOptions()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->hintLine()->text(), QStringLiteral("• Will insert block reference (standalone block)"));
    EXPECT_EQ(dialog->blockHeading()->text(), QStringLiteral("Select block (optional)"));
    EXPECT_EQ(dialog->blockNote()->text(),
              QStringLiteral("Click an item to select a block, or leave empty to reference the entire note"));
    EXPECT_EQ(dialog->referenceModeButton()->text(), QStringLiteral("Reference"));
    EXPECT_EQ(dialog->embedModeButton()->text(), QStringLiteral("Embed"));
    ASSERT_EQ(dialog->previewBox()->count(), 3);
    EXPECT_EQ(dialog->previewBox()->itemText(0), QStringLiteral("Title only"));
    // The middle entry is the default, so one step up with the arrow key below reaches "Title
    // only".
    EXPECT_EQ(dialog->previewBox()->currentText(), QStringLiteral("Title + Snippet"));
    EXPECT_EQ(dialog->previewBox()->itemText(2), QStringLiteral("Full content"));

    // A chosen block names the block by id; the target and the empty display field stay.
    clickListRow(dialog->blockList(), 1);
    EXPECT_EQ(dialog->blockIdText(), QStringLiteral("b3"));
    EXPECT_EQ(dialog->target(), QStringLiteral("Plan"));
    // The inline link in the test before filled an empty display field from the chosen row; in
    // block mode it must stay empty.
    EXPECT_TRUE(dialog->displayField()->text().isEmpty());
    clickListRow(dialog->blockList(), 1); // again: cleared, the target still the note
    EXPECT_TRUE(dialog->blockIdText().isEmpty());
    EXPECT_EQ(dialog->target(), QStringLiteral("Plan"));
    // Leaves "b1" chosen, which is the block id expected in the first answer.
    clickListRow(dialog->blockList(), 0);

    QTest::mouseClick(dialog->embedModeButton(), Qt::LeftButton);
    dialog->previewBox()->setFocus();
    QTest::keyClick(dialog->previewBox(), Qt::Key_Up);
    // The setting is a short key, not the text shown in the box; the answer carries the same key.
    EXPECT_EQ(dialog->refPreview(), QStringLiteral("title"));
    clickInsert();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value(QStringLiteral("asBlock")), QVariant(true));
    EXPECT_EQ(answers[0].value(QStringLiteral("refMode")), QStringLiteral("embed"));
    EXPECT_EQ(answers[0].value(QStringLiteral("refPreview")), QStringLiteral("title"));
    EXPECT_EQ(answers[0].value(QStringLiteral("blockId")), QStringLiteral("b1"));
    EXPECT_EQ(answers[0].value(QStringLiteral("target")), QStringLiteral("Plan"));

    // Unticked again, the dialog makes an inline link; a web target never asks for a block.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    EXPECT_FALSE(dialog->asBlock());
    EXPECT_EQ(dialog->blockHeading()->text(), QStringLiteral("Select heading/block (optional)"));
    clickInsert();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].value(QStringLiteral("asBlock")), QVariant(false));
    // The box is ticked again before the web target is typed, so the final answer shows that a web
    // link overrides the tick: "asBlock" is false although the user asked for a block.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    replaceTarget(QStringLiteral("https://example.org"));
    clickInsert();
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[2].value(QStringLiteral("type")), QStringLiteral("md"));
    EXPECT_EQ(answers[2].value(QStringLiteral("asBlock")), QVariant(false));
}

TEST_F(LinkDialogTest, ALocalFileBecomesAFileLinkAndPickerErrorsAreLogged) {
    // The path has a space and a "#". Both have to be encoded in the link, since a bare "#" would
    // begin a fragment and cut the file name short; the display text keeps the readable name.
    open(QString(), QStringLiteral("Plan"), [] { return std::optional<QString>(QStringLiteral("/tmp/my notes/a#1.pdf")); });
    QTest::mouseClick(dialog->fileButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->targetField()->text(), QStringLiteral("file:///tmp/my%20notes/a%231.pdf"));
    EXPECT_TRUE(dialog->webMode());
    EXPECT_EQ(dialog->leadingIcon(), char32_t(0xE2C8));
    EXPECT_EQ(dialog->displayField()->text(), QStringLiteral("a#1.pdf"));
    EXPECT_EQ(dialog->hintLine()->text(), QString::fromUtf16(u"\u2022 Will insert local file link"));

    // The return type must be written out: a lambda that just throws would deduce void and not fit
    // the picker's type. The exception must not leave the dialog, and the target stays as it was.
    open(QString(), QStringLiteral("Plan"), []() -> std::optional<QString> { throw std::runtime_error("portal gone"); });
    QTest::mouseClick(dialog->fileButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->targetField()->text(), QStringLiteral("Plan"));
    // The log is shared by the whole process and may hold other entries, so the message is
    // searched for and not compared with the whole log.
    EXPECT_TRUE(DiagnosticLog::instance().entries().join(u'\n').contains(QStringLiteral("File picker error: portal gone")));
}

TEST_F(LinkDialogTest, TheShownDialogAnswersInsertAndNothingForCancelOrEscape) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    // Activation is required here, unlike in the fixture, because every round checks that the
    // target field has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 3000));
    enum class Close { insert, cancel, escape, outside };
    for (Close how : {Close::insert, Close::cancel, Close::escape, Close::outside}) {
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // an answer. Without both, "not closed yet" and "closed with nothing" would look alike.
        std::optional<std::optional<QVariantMap>> result;
        UniversalLinkDialog config;
        config.displayText = QStringLiteral("shown");
        config.target = QStringLiteral("https://x.org");
        // The callback writes to a local of this round, so the round must wait for the result
        // before it ends.
        showUniversalLinkDialog(&window, config, [&](std::optional<QVariantMap> answer) { result = answer; });
        UniversalLinkDialogState *shown = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            // The dialog is found as a child of the window and may not exist at first, so the
            // pointer is looked up again at each poll and tested for null.
            shown = window.findChild<UniversalLinkDialogState *>();
            return shown && shown->isVisible();
        }));
        EXPECT_TRUE(test::waitUntil([&] { return shown->targetField()->hasFocus(); })) << "the target field takes the keys";
        switch (how) {
        case Close::insert:
            QTest::mouseClick(shown->insertButton(), Qt::LeftButton);
            break;
        case Close::cancel:
            QTest::mouseClick(shown->cancelButton(), Qt::LeftButton);
            break;
        case Close::escape:
            QTest::keyClick(shown->targetField(), Qt::Key_Escape);
            break;
        case Close::outside: {
            // The route is the widget around the dialog that takes clicks beside it; its corner at
            // (5, 5) is away from the dialog.
            DialogRoute *route = DialogRoute::of(shown);
            ASSERT_NE(route, nullptr);
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
            break;
        }
        }
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->has_value(), how == Close::insert);
        if (how == Close::insert) {
            EXPECT_EQ((*result)->value(QStringLiteral("text")), QStringLiteral("shown"));
        }
        // The old dialog has to be gone before the next round, or findChild() could return it in
        // place of the new one.
        ASSERT_TRUE(test::waitUntil([&] { return window.findChild<UniversalLinkDialogState *>() == nullptr; }));
    }
}

// ---- the link command in the real editor

class EditorLinkTest : public ::testing::Test {
protected:
    // Declared before the editor, which is given a pointer to it, so it is destroyed after the
    // editor.
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;

    // The Markdown is a placeholder: the given nodes replace it once the editor exists, which
    // gives tests known node ids. The single known note title is "Note". May be called again for
    // each case, with a new editor every time.
    void open(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.controller = &controller;
        params.noteTitles = {QStringLiteral("Note")};
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->state().open().initEditorWithNodes(nodes);
        // Lets work that the editor put off during loading run before the input widget takes the
        // focus.
        QTest::qWait(30);
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    // Offsets lie between characters, so 9 to 13 covers four of them. A start behind the end makes
    // a backwards selection, and equal offsets make a caret.
    void select(const QString &id, int from, int to) {
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection(DocumentPosition(id, TextNodePosition(from)), DocumentPosition(id, TextNodePosition(to))));
        QApplication::processEvents();
    }
    // Runs the link command and waits for its dialog.
    UniversalLinkDialogState *linkCommand() {
        // The command goes through the controller handed to the editor, so the connection between
        // the two is tested as well.
        controller.links().universalLink();
        UniversalLinkDialogState *shown = nullptr;
        const bool appeared = zd::test::waitUntil(
            [&] {
                // The search starts at the editor's window, as the dialog need not be a child of
                // the editor itself. If none appears in time the result is null, so callers have
                // to check it.
                shown = editor->window()->findChild<UniversalLinkDialogState *>();
                return shown && shown->isVisible();
            });
        return appeared ? shown : nullptr;
    }
    // Waits until the dialog has left the window. The caller's pointer must not be used after
    // this.
    void closeWith(UniversalLinkDialogState *dialog, QPushButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return editor->window()->findChild<UniversalLinkDialogState *>() == nullptr; }));
        (void)dialog;
    }
    // Needs an open editor with a document, as the pointer is dereferenced without a check.
    MutableDocument &document() { return *editor->state().tryGetDocumentOrNull(); }
    // Returns a copy, so take it again after each edit. The id must belong to a text node.
    AttributedText text(const QString &id) { return nodeAs<TextNode>(document().getNodeById(id))->text(); }
    // "target start-end" of every web (md) and wiki link span.
    QString links(const QString &id) {
        // Span ends include their last character, unlike selection offsets: selecting 9 to 13
        // gives a link listed as "9-12".
        QStringList out;
        for (const auto &s : text(id).spans()) {
            if (auto w = attrAs<WikiLinkAttribution>(s.attribution)) {
                out << QStringLiteral("wiki:%1 %2-%3").arg(w->target()).arg(s.start).arg(s.end);
            } else if (auto l = attrAs<LinkAttribution>(s.attribution)) {
                out << QStringLiteral("md:%1 %2-%3").arg(l->linkText()).arg(s.start).arg(s.end);
            }
        }
        return out.join(u',');
    }
};

// Link markup in note text becomes linked text as the editor loads it, so a selection holds
// shown text: its prefill is what the dialog opens with, and Insert links what was selected.
TEST_F(EditorLinkTest, TheSelectionPrefillsTheDialogAndInsertLinksIt) {
    // An empty typed value leaves that field as the dialog filled it, and "<clear>" stands for
    // emptying the display field.
    struct Case {
        QString paragraph;
        int from, to;
        QString display, target; // as the dialog opens
        QString typedTarget, typedDisplay;
        QString text, links;
    };
    // The first case inserts with nothing changed: the selection 3 to 14 keeps its link on 3-13.
    // In the second, 13 selected characters are replaced by the display text "a", so the link
    // shrinks to 4-4.
    const Case cases[] = {
        {QStringLiteral("go http://h.io ok"), 3, 14, QStringLiteral("http://h.io"), QStringLiteral("http://h.io"), QString(),
         QString(), QStringLiteral("go http://h.io ok"), QStringLiteral("md:http://h.io 3-13")},
        {QStringLiteral("see file:///tmp/a ok"), 4, 17, QStringLiteral("file:///tmp/a"), QStringLiteral("file:///tmp/a"),
         QString(), QStringLiteral("a"), QStringLiteral("see a ok"), QStringLiteral("md:file:///tmp/a 4-4")},
        // Backwards selection; a web target typed for plain text.
        {QStringLiteral("read the plan today"), 13, 9, QStringLiteral("plan"), QString(), QStringLiteral("https://x.org"),
         QString(), QStringLiteral("read the plan today"), QStringLiteral("md:https://x.org 9-12")},
        // The display field emptied: the selected text stays and is linked.
        {QStringLiteral("one two"), 4, 7, QStringLiteral("two"), QString(), QStringLiteral("Note"), QStringLiteral("<clear>"),
         QStringLiteral("one two"), QStringLiteral("wiki:Note 4-6")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paragraph.toStdString());
        open({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(c.paragraph))});
        select(QStringLiteral("p"), c.from, c.to);
        UniversalLinkDialogState *dialog = linkCommand();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->displayField()->text(), c.display);
        EXPECT_EQ(dialog->targetField()->text(), c.target);
        // Typing adds to what is there, so a target is typed only in cases where the dialog opens
        // with an empty one.
        if (!c.typedTarget.isEmpty()) {
            typeText(dialog->targetField(), c.typedTarget);
        }
        if (c.typedDisplay == QStringLiteral("<clear>")) {
            dialog->displayField()->selectAll();
            QTest::keyClick(dialog->displayField(), Qt::Key_Backspace);
        } else if (!c.typedDisplay.isEmpty()) {
            // Selecting first makes the typed text replace the prefilled display text instead of
            // following it.
            dialog->displayField()->selectAll();
            typeText(dialog->displayField(), c.typedDisplay);
        }
        closeWith(dialog, dialog->insertButton());
        EXPECT_EQ(text(QStringLiteral("p")).text(), c.text);
        EXPECT_EQ(links(QStringLiteral("p")), c.links);
    }
}

TEST_F(EditorLinkTest, PlainSelectedTextOpensInWikiModeAndBecomesTheDisplayText) {
    open({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("read the plan today")))});
    select(QStringLiteral("p"), 9, 13);
    UniversalLinkDialogState *dialog = linkCommand();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->displayField()->text(), QStringLiteral("plan"));
    EXPECT_TRUE(dialog->targetField()->text().isEmpty());
    EXPECT_FALSE(dialog->webMode());
    typeText(dialog->targetField(), QStringLiteral("Note"));
    closeWith(dialog, dialog->insertButton());
    EXPECT_EQ(text(QStringLiteral("p")).text(), QStringLiteral("read the plan today"));
    // The link covers the selected word, not the title: the paragraph still reads "plan" while the
    // target is "Note".
    EXPECT_EQ(links(QStringLiteral("p")), QStringLiteral("wiki:Note 9-12"));
}

TEST_F(EditorLinkTest, ACaretInsideALinkReplacesTheWholeLink) {
    struct Case {
        int caret;
        QString display;
        QString text;
        QString links;
    };
    // "site" occupies 6-9, so carets 7 to 9 are inside the link. At 6 the new text pushes the old
    // link on to 7-10; at 10 it must not be drawn into the old link. In both cases two separate
    // links remain.
    const Case cases[] = {
        // Inside: the whole link is replaced; with an empty display the old text stays.
        {8, QString(), QStringLiteral("go to site now"), QStringLiteral("md:https://new.org 6-9")},
        {9, QStringLiteral("home"), QStringLiteral("go to home now"), QStringLiteral("md:https://new.org 6-9")},
        // Right after the link's last character, or right before its first: a new link at the caret.
        {6, QStringLiteral("Y"), QStringLiteral("go to Ysite now"), QStringLiteral("md:https://new.org 6-6,md:https://old.org 7-10")},
        {10, QStringLiteral("X"), QStringLiteral("go to siteX now"), QStringLiteral("md:https://old.org 6-9,md:https://new.org 10-10")},
    };
    for (const Case &c : cases) {
        AttributedText paragraph(QStringLiteral("go to site now"));
        // Both ends of this span are included, so it covers the four letters of "site".
        paragraph.addAttribution(folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://old.org")), {6, 9});
        open({std::make_shared<ParagraphNode>(QStringLiteral("p"), paragraph)});
        select(QStringLiteral("p"), c.caret, c.caret);
        UniversalLinkDialogState *dialog = linkCommand();
        ASSERT_NE(dialog, nullptr);
        // The existing link is not offered for editing: the dialog opens empty although the caret
        // is inside it.
        EXPECT_TRUE(dialog->displayField()->text().isEmpty());
        EXPECT_TRUE(dialog->targetField()->text().isEmpty());
        typeText(dialog->targetField(), QStringLiteral("https://new.org"));
        if (!c.display.isEmpty()) {
            typeText(dialog->displayField(), c.display);
        }
        closeWith(dialog, dialog->insertButton());
        EXPECT_EQ(text(QStringLiteral("p")).text(), c.text) << c.caret;
        EXPECT_EQ(links(QStringLiteral("p")), c.links) << c.caret;
        // Text typed next is not linked.
        EXPECT_TRUE(editor->state().composer()->preferences().currentAttributions().isEmpty());
    }
}

TEST_F(EditorLinkTest, WithoutASelectionTheLinkGoesToTheEndOfTheDocument) {
    struct Case {
        NodeList nodes;
        int nodeCount;
        int linkedIndex;
        QString text;
    };
    // An empty document gets one paragraph for the link, and text at the end is continued. A rule
    // at the end cannot hold text, so a third node is added behind it.
    const Case cases[] = {
        {{}, 1, 0, QStringLiteral("Note")},
        {{std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("end: ")))}, 1, 0,
         QStringLiteral("end: Note")},
        {{std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("x"))),
          std::make_shared<HorizontalRuleNode>(QStringLiteral("hr"))},
         3, 2, QStringLiteral("Note")},
    };
    for (const Case &c : cases) {
        open(c.nodes);
        // Loading the nodes may leave a selection, which would decide where the link goes; it is
        // removed to reach the fallback.
        editor->state().composer()->clearSelection();
        QApplication::processEvents();
        // Called directly with no prefill, not through the link command, so the wait for the
        // dialog is repeated here.
        editor->links().universalLinks().insertUniversalLink(std::nullopt);
        UniversalLinkDialogState *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            dialog = editor->window()->findChild<UniversalLinkDialogState *>();
            return dialog && dialog->isVisible();
        }));
        ASSERT_NE(dialog, nullptr);
        typeText(dialog->targetField(), QStringLiteral("Note"));
        closeWith(dialog, dialog->insertButton());
        ASSERT_EQ(document().nodeCount(), c.nodeCount);
        const QString id = document().getNodeAt(c.linkedIndex)->id();
        // With neither a selection nor a display text, the target title itself becomes the linked
        // text.
        EXPECT_EQ(text(id).text(), c.text);
        // Just the start of the entry is compared, as the offsets depend on the text before the
        // link: behind "end: " it begins at 5.
        EXPECT_TRUE(links(id).startsWith(QStringLiteral("wiki:Note "))) << links(id).toStdString();
    }
}

TEST_F(EditorLinkTest, CancelAndAnEmptyTargetLeaveTheDocumentUnchanged) {
    open({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("keep me")))});
    // Text is selected so that a dialog wrongly applying its result would show up as a link or a
    // changed word.
    select(QStringLiteral("p"), 0, 4);
    UniversalLinkDialogState *dialog = linkCommand();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton); // empty target: stays open
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    closeWith(dialog, dialog->cancelButton());
    EXPECT_EQ(text(QStringLiteral("p")).text(), QStringLiteral("keep me"));
    EXPECT_TRUE(links(QStringLiteral("p")).isEmpty());
}

TEST_F(EditorLinkTest, AStandaloneBlockGoesAfterTheCaretsParagraphAsAReferenceBlock) {
    open({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("first"))),
          std::make_shared<ParagraphNode>(QStringLiteral("q"), AttributedText(QStringLiteral("second")))});
    // The caret stands in the middle of "first", where a plain insertion would split the
    // paragraph.
    select(QStringLiteral("p"), 2, 2);
    UniversalLinkDialogState *dialog = linkCommand();
    ASSERT_NE(dialog, nullptr);
    // The typed target is taken apart for the block: "Unknown title" becomes the title and "xyz"
    // the block id, without the "^". The block's text keeps the target as typed.
    typeText(dialog->targetField(), QStringLiteral("Unknown title#^xyz"));
    QTest::mouseClick(dialog->asBlockBox(), Qt::LeftButton, {}, QPoint(10, dialog->asBlockBox()->height() / 2));
    closeWith(dialog, dialog->insertButton());
    ASSERT_EQ(document().nodeCount(), 4) << "the block and a trailing paragraph";
    const DocumentNodePtr block = document().getNodeAt(1);
    EXPECT_EQ(block->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("ref_block"));
    EXPECT_EQ(block->blockType(), QStringLiteral("ref_block"));
    EXPECT_EQ(block->getMetadataValue(QStringLiteral("target_title")).toString(), QStringLiteral("Unknown title"));
    EXPECT_EQ(block->getMetadataValue(QStringLiteral("target_note_id")).toString(), QStringLiteral("Unknown title"))
        << "a title no note has stands in for the note id";
    EXPECT_EQ(block->getMetadataValue(QStringLiteral("target_block_id")).toString(), QStringLiteral("xyz"));
    // Reference mode and the snippet preview are the dialog's defaults; nothing was chosen here.
    EXPECT_EQ(block->getMetadataValue(QStringLiteral("ref_mode")).toString(), QStringLiteral("reference"));
    EXPECT_EQ(block->getMetadataValue(QStringLiteral("ref_preview")).toString(), QStringLiteral("snippet"));
    EXPECT_EQ(nodeAs<TextNode>(block)->text().text(), QStringLiteral("Unknown title#^xyz"));
    EXPECT_EQ(text(QStringLiteral("p")).text(), QStringLiteral("first")) << "the paragraph is not split or linked";
    EXPECT_EQ(links(QStringLiteral("p")), QString());
    // The trailing paragraph holds one zero-width space, so it is not empty to code that tests the
    // length of its text.
    EXPECT_EQ(nodeAs<TextNode>(document().getNodeAt(2))->text().text(), QString(QChar(0x200B)));
    EXPECT_EQ(document().getNodeAt(3)->id(), QStringLiteral("q"));
    // One undo step takes the block away again.
    editor->state().history().undo();
    QApplication::processEvents();
    // Four nodes go back to two: the block and its trailing paragraph were added as one step, so a
    // single undo must remove both.
    EXPECT_EQ(document().nodeCount(), 2);
}

TEST_F(EditorLinkTest, InATableCellTheLinkGoesThroughTheTablesInserter) {
    auto table = TableNode::empty(QStringLiteral("t1"), 2, 2);
    open({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("x"))), table});
    // Replaces the hook that reports the cell being edited, as no real cell has the focus in this
    // test. The table id has to match the one the inserter is registered under.
    editor->state().formattingHooks.activeTableCell = [] { return std::optional<ActiveTableCell>({QStringLiteral("t1"), 1, 0}); };
    // Records every change of the flag in order, so a missing or doubled close would be noticed.
    QList<bool> dialogOpen;
    QStringList applied;
    // Registered with the editor's table host, as a live table registers.
    CellLinkInserter inserter;
    // The selection in the document lies on the table as a whole and holds no text, so the display
    // text must come from here.
    inserter.selectedText = [] { return QStringLiteral("cell words"); };
    inserter.setOverlayOpen = [&](bool open) { dialogOpen << open; };
    // The target is logged before the kind, not in the order of the parameters, giving "cell
    // words|Note|wiki".
    inserter.applyLink = [&](const QString &display, bool isWiki, const QString &target) {
        applied << QStringLiteral("%1|%2|%3").arg(display, target, isWiki ? QStringLiteral("wiki") : QStringLiteral("web"));
    };
    editor->tableHost().registerCellLinkInserter(QStringLiteral("t1"), inserter);
    // A table is one block to the document, so the caret can only stand at its edge, here the
    // downstream one.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(QStringLiteral("t1"), UpstreamDownstreamNodePosition::downstream())));
    QApplication::processEvents();

    UniversalLinkDialogState *dialog = linkCommand();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialogOpen, QList<bool>{true});
    EXPECT_EQ(dialog->displayField()->text(), QStringLiteral("cell words"));
    EXPECT_TRUE(dialog->targetField()->text().isEmpty());
    typeText(dialog->targetField(), QStringLiteral("Note"));
    // Taken before the box is ticked and Insert is clicked, as a reference block would raise the
    // count.
    const int blocksBefore = document().nodeCount();
    // The standalone block plays no part in a cell: the cell text is linked.
    QTest::mouseClick(dialog->asBlockBox(), Qt::LeftButton, {}, QPoint(10, dialog->asBlockBox()->height() / 2));
    // Proves that the click really ticked the box; otherwise the unchanged block count below would
    // show nothing.
    ASSERT_TRUE(dialog->asBlock());
    closeWith(dialog, dialog->insertButton());
    EXPECT_EQ(document().nodeCount(), blocksBefore) << "no reference block was inserted";
    EXPECT_EQ(dialogOpen, (QList<bool>{true, false}));
    EXPECT_EQ(applied, QStringList{QStringLiteral("cell words|Note|wiki")});

    // A cancelled dialog closes the cell's flag too and links nothing.
    dialog = linkCommand();
    ASSERT_NE(dialog, nullptr);
    closeWith(dialog, dialog->cancelButton());
    // Each dialog adds one true and one false, so the flag is closed on Cancel just as on Insert.
    EXPECT_EQ(dialogOpen, (QList<bool>{true, false, true, false}));
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(text(QStringLiteral("p")).text(), QStringLiteral("x"));
}

} // namespace
} // namespace zd
