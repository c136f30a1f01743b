// Rules, attachments, image captions, code blocks, quotes and blocks of unknown kinds in the
// real rich editor, driven by real presses, moves and keys: what each shows, what a click on
// it does, and that a block this version does not know goes back to storage unchanged.
#include "views/editor/asset_block_builder.h"
#include "views/editor/hr_block_builder.h"
#include "views/editor/opaque_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/text_block_builders.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/inline_attributions.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/english_texts.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// A lone zero-width space stands in for empty text, so a paragraph holding it still has one
// character. The tests use it as the text of a tagged rule and of an emptied caption.
const QString kZ = QString(QChar(0x200B));

// Builds a paragraph whose kind comes only from its metadata: the tests set "qxBlockType" or
// "blockType" there, and without either it is ordinary text. The text carries no attributions.
DocumentNodePtr bkPara(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// Loads the nodes into a throwaway editor state and returns the draft JSON it captures, so the
// tests open what storage would hold and not the nodes themselves. The two can differ: a tagged
// rule given one zero-width space comes back with seven U+2015 characters, so read lengths and
// metadata from the opened document.
QString bkDraftOf(const NodeList &nodes) {
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

// A stored draft of paragraph "a", the given block records, then paragraph "z".
QString bkDraftWith(const QList<QPair<QString, QByteArray>> &records) {
    // The root list fixes the order of the blocks, and the block map holds each record under its
    // id. Paragraph "a" is always first, so every later entry can begin with a comma, even when no
    // records are given.
    QByteArray root = "\"a\"";
    QByteArray blocks = R"("a":{"id":"a","type":"paragraph","content":{"text":"before","spans":[]}})";
    // Each record is pasted in as raw bytes without being parsed. That lets the unknown-block
    // tests search the saved draft for exactly the same bytes. Ids are not escaped, so they must
    // not contain quotes or backslashes.
    for (const auto &[id, record] : records) {
        root += ",\"" + id.toUtf8() + "\"";
        blocks += ",\"" + id.toUtf8() + "\":" + record;
    }
    root += ",\"z\"";
    blocks += R"(,"z":{"id":"z","type":"paragraph","content":{"text":"after","spans":[]}})";
    return QString::fromUtf8(R"({"format":"qxnote.draft","schema_version":1,"payload_kind":"blocks_v1_sub","updated_at":1,"doc":{"root":[)" +
                             root + "],\"blocks\":{" + blocks + "}}}");
}

// Opens a real editor window for each test and records what it reports. A test opens nodes or a
// raw draft, waits for a component with componentOf, turns its box into viewport coordinates and
// sends mouse and key events there, then checks the component, the document or the recorded
// callbacks.
class BlockKindsTest : public ::testing::Test {
protected:
    // Sets the ink, the paper colour and both callbacks itself, so values a caller puts in those
    // parameters are overwritten. The quote tests compare their bar with this ink, #1F2937, so
    // changing it here changes what they must expect.
    std::unique_ptr<RichDocEditor> openEditor(RichDocEditorParams params, int width = 700) {
        params.fontColor = QStringLiteral("#1F2937");
        params.paperColorHex = QStringLiteral("#FFFFFF");
        // The callbacks write into the fixture's vectors through this. The editor must therefore
        // go before the fixture does, which holds because every test keeps it in a local variable.
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.onOpenAttachment = [this](const QString &reference, const QString &name) { opened.push_back({reference, name}); };
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(width, 600);
        editor->show();
        editor->activateWindow();
        return editor;
    }
    // Goes through bkDraftOf, so the document shown has been saved and loaded once. An optional
    // paper gives the ruled look; without it the editor opens on plain paper.
    std::unique_ptr<RichDocEditor> openNodes(const NodeList &nodes, std::optional<EditorPaper> paper = std::nullopt) {
        RichDocEditorParams params;
        params.draftJson = bkDraftOf(nodes);
        params.paper = std::move(paper);
        return openEditor(std::move(params));
    }

    // Polls for up to ten seconds until the node has a component of type T with a known rectangle.
    // Null means that the node has no component or that it is of another type, so callers assert
    // on the result before using it. Ask again after a change that may rebuild the block instead
    // of keeping the old pointer.
    template <typename T>
    static T *componentOf(RichDocEditor &editor, const QString &id) {
        T *found = nullptr;
        test::waitUntil([&] {
            if (!editor.editorView())
                return false;
            // Layout comes first because the component and its rectangle are read from the layout
            // in the next two steps.
            editor.editorView()->ensureLaidOut();
            found = dynamic_cast<T *>(editor.editorView()->documentLayout().getViewComponentByNodeId(id));
            return found && editor.editorView()->documentLayout().componentRect(id).has_value();
        }, 10s);
        return found;
    }
    // Dereferences the rectangle without a check, so the block must already be laid out; calling
    // componentOf first ensures that. The result holds only until the layout or the scroll
    // position changes, which is why tests read it again after edits.
    static QRectF viewportBox(RichDocEditor &editor, const QString &id) {
        return editor.editorView()->documentToViewport(*editor.editorView()->documentLayout().componentRect(id));
    }
    // The move before the press updates the hover state, as a real pointer would. This matters for
    // rules, whose close button appears on hover. Queued events are processed before returning, so
    // most checks can follow directly.
    static void click(RichDocEditor &editor, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseMove(editor.editorView()->viewport(), at.toPoint());
        QTest::mousePress(editor.editorView()->viewport(), Qt::LeftButton, modifiers, at.toPoint());
        QTest::mouseRelease(editor.editorView()->viewport(), Qt::LeftButton, modifiers, at.toPoint());
        QApplication::processEvents();
    }
    // Ids in document order, which lets a test check the order of blocks and the absence of extra
    // ones in one comparison. The document must exist, since the pointer is not checked.
    static QStringList nodeIds(RichDocEditor &editor) {
        QStringList ids;
        for (const auto &n : editor.state().tryGetDocumentOrNull()->nodes())
            ids << n->id();
        return ids;
    }

    // Held for the whole test because some checks compare English wording, such as the caption
    // hint and the title of the unknown-block card.
    test::EnglishTexts english;
    // The text of every draft the editor emits, oldest first, so back() is the latest one.
    std::vector<QString> drafts;
    // Each request to open an attachment, as its reference and name. The callback only records it,
    // so nothing is launched during a test.
    std::vector<std::pair<QString, QString>> opened;
};

// ---- rule ----------------------------------------------------------------------------

TEST(RuleRecognition, MarkdownRulesMarkersAndTags) {
    struct Case {
        const char *name;
        DocumentNodePtr node;
        bool rule;
    };
    // Span ends are inclusive: 0 to 0 covers this single character, and 0 to 6 below covers all
    // seven of the line.
    AttributedText marked(kZ);
    marked.addAttribution(named(QStringLiteral("hr_line")), SpanRange{0, 0});
    AttributedText line(QString(7, QChar(0x2015)));
    line.addAttribution(named(QStringLiteral("hr_line")), SpanRange{0, 6});
    // Three or more of the same mark make a rule, and spaces around them are ignored; two marks or
    // a mixture do not. The hr_line attribution on a lone zero-width space is not enough, while
    // the metadata tag makes a rule of that same text.
    const std::vector<Case> cases{
        {"three asterisks", bkPara("p", "***"), true},
        {"hyphens with spaces", bkPara("p", "  ---  "), true},
        {"four underscores", bkPara("p", "____"), true},
        {"two asterisks", bkPara("p", "**"), false},
        {"mixed marks", bkPara("p", "--*"), false},
        {"plain text", bkPara("p", "a line"), false},
        {"marker on a lone zero-width space", std::make_shared<ParagraphNode>("p", marked), false},
        {"tagged", bkPara("p", kZ, {{"qxBlockType", "hr"}}), true},
        {"stored rule line", std::make_shared<ParagraphNode>("p", line), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HrComponentBuilder::isRuleParagraph(*c.node), c.rule);
    }
}

TEST(RuleLook, ColourFromTheInkAndPaddingOnRuledPaper) {
    const QColor theme(10, 20, 30);
    const QColor dark = HrComponent::ruleColor(QStringLiteral("#1F2937"), theme);
    EXPECT_EQ(dark.rgb(), QColor(0x1F, 0x29, 0x37).rgb());
    // Dark ink is drawn at 0.55 opacity and white ink at 0.3. The tolerance is there because
    // QColor stores alpha as an integer, so the value read back is slightly rounded.
    EXPECT_NEAR(dark.alphaF(), 0.55, 0.01);
    const QColor white = HrComponent::ruleColor(QStringLiteral("#FFFFFF"), theme);
    EXPECT_EQ(white.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(white.alphaF(), 0.3, 0.01);
    const QColor fallback = HrComponent::ruleColor(QStringLiteral("#12345"), theme);
    EXPECT_EQ(fallback.rgb(), theme.rgb()) << "five digits fall back to the theme's colour";
    // Zero means no ruled rows, and the padding is then a fixed 10 px on each side. With rows, the
    // band is centred in as few whole rows as hold it: (30 - 24) / 2 = 3 for one row, and (2 * 16
    // - 24) / 2 = 4 for two.
    EXPECT_DOUBLE_EQ(HrComponent::bandPadding(0), 10);
    EXPECT_DOUBLE_EQ(HrComponent::bandPadding(30), 3) << "one 30-px row holds the 24-px band";
    EXPECT_DOUBLE_EQ(HrComponent::bandPadding(16), 4) << "two 16-px rows";
}

// Follows one rule through click, hover, leave, shift-click and deletion. The steps build on each
// other: the selection must be moved away before hover alone can be shown to reveal the button,
// and the deletion comes last because it removes the block.
TEST_F(BlockKindsTest, ARuleIsSelectedWholeByAClickAndDeletedByItsCloseButton) {
    auto editor = openNodes({bkPara("p1", "above"), bkPara("hr", kZ, {{"qxBlockType", "hr"}}), bkPara("p2", "below")});
    HrComponent *rule = componentOf<HrComponent>(*editor, "hr");
    ASSERT_TRUE(rule);
    QRectF box = viewportBox(*editor, "hr");
    EXPECT_DOUBLE_EQ(box.height(), 44) << "a 24-px band with 10 px above and below";
    EXPECT_FALSE(rule->closeButtonShown());

    click(*editor, QPointF(box.left() + box.width() / 3, box.center().y()));
    auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    // A stored rule holds its line of seven U+2015 characters.
    const int length = nodeAs<TextNode>(editor->state().tryGetNodeById("hr"))->text().length();
    // The selection covers the whole rule, from 0 to 7, wherever inside it the click fell.
    EXPECT_EQ(*selection, DocumentSelection(DocumentPosition("hr", TextNodePosition(0)), DocumentPosition("hr", TextNodePosition(length))));
    EXPECT_TRUE(rule->selected());
    EXPECT_TRUE(rule->closeButtonShown()) << "a selected rule shows its close button";

    // A click elsewhere, then the pointer over the rule alone shows the button.
    click(*editor, viewportBox(*editor, "p2").center());
    // Looked up again so that the checks below do not depend on the earlier component having
    // survived the change of selection.
    rule = componentOf<HrComponent>(*editor, "hr");
    ASSERT_TRUE(rule);
    EXPECT_FALSE(rule->closeButtonShown());
    box = viewportBox(*editor, "hr");
    // Only a move, with no press, so the selection stays in "p2" and hover is the sole reason for
    // the button to show.
    QTest::mouseMove(editor->editorView()->viewport(), QPoint(int(box.left() + 40), int(box.center().y())));
    EXPECT_TRUE(rule->hovered());
    EXPECT_TRUE(rule->closeButtonShown());
    QTest::mouseMove(editor->editorView()->viewport(), viewportBox(*editor, "p2").center().toPoint());
    EXPECT_FALSE(rule->hovered());
    // Leaving the editor from over the rule hides the button too.
    QTest::mouseMove(editor->editorView()->viewport(), QPoint(int(box.left() + 40), int(box.center().y())));
    ASSERT_TRUE(rule->hovered());
    // Sent by hand because a simulated move to a point inside the viewport never leaves it.
    // sendEvent delivers at once, so the next check needs no wait.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(editor->editorView()->viewport(), &leave);
    EXPECT_FALSE(rule->hovered());

    // Shift with the caret in the text above extends to the whole rule.
    click(*editor, viewportBox(*editor, "p1").center());
    click(*editor, QPointF(box.left() + 40, box.center().y()), Qt::ShiftModifier);
    selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->base().nodeId(), QStringLiteral("p1"));
    // The extent lands at the end of the rule and not at the offset under the pointer, so a
    // selection coming from above takes in the rule completely.
    EXPECT_EQ(selection->extent(), DocumentPosition("hr", TextNodePosition(length)));

    // The button's rectangle is relative to the component, so it is shifted by the block's corner
    // to get viewport coordinates.
    const QRectF button = rule->closeButtonRect().translated(box.topLeft());
    // Hovering first makes sure that the button is shown, since a hidden one lets the press
    // through to the rule, as the next test checks.
    QTest::mouseMove(editor->editorView()->viewport(), button.center().toPoint());
    QTest::mousePress(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center().toPoint());
    QTest::mouseRelease(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center().toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return !editor->state().tryGetDocumentOrNull()->getNodeById("hr"); }));
    EXPECT_EQ(nodeIds(*editor), (QStringList{"p1", "p2"}));
    EXPECT_EQ(editor->state().composer()->selection(), DocumentSelection::collapsed(DocumentPosition("p2", TextNodePosition(0))))
        << "the caret goes to the beginning of the next block";
}

TEST_F(BlockKindsTest, AHiddenCloseButtonTakesNoPressAndARuleAloneLeavesAParagraph) {
    auto editor = openNodes({bkPara("hr", "---")});
    HrComponent *rule = componentOf<HrComponent>(*editor, "hr");
    ASSERT_TRUE(rule);
    // Without a selection or a hover there is no reason left to show the button, which is the
    // state the first press needs.
    editor->state().composer()->clearSelection();
    ASSERT_FALSE(rule->closeButtonShown());
    const QRectF box = viewportBox(*editor, "hr");
    // Both presses below go to this same point, so only the button's visibility can explain their
    // different results. They avoid the click helper because its move would hover the rule and
    // show the button too early.
    const QPoint button = rule->closeButtonRect().translated(box.topLeft()).center().toPoint();
    // Pressed without a hover first, the hidden button is not there: the press selects.
    QTest::mousePress(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseRelease(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    ASSERT_TRUE(editor->state().tryGetDocumentOrNull()->getNodeById("hr"));
    EXPECT_TRUE(rule->selected());
    // This rule was written as "---" and keeps those three characters through storage, so its end
    // is offset 3 and not 7.
    EXPECT_EQ(editor->state().composer()->selection()->extent(), DocumentPosition("hr", TextNodePosition(3)));
    // Now shown, the button deletes; the lone rule leaves an empty paragraph with the caret.
    QTest::mousePress(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseRelease(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->state().tryGetDocumentOrNull()->getNodeById("hr"); }));
    ASSERT_EQ(editor->state().tryGetDocumentOrNull()->nodeCount(), 1);
    const auto left = editor->state().tryGetDocumentOrNull()->getNodeAt(0);
    // The id of the replacement paragraph is not known beforehand, so it is read from the
    // document. The caret must point into that node and no longer into the deleted one.
    EXPECT_EQ(editor->state().composer()->selection(), DocumentSelection::collapsed(DocumentPosition(left->id(), TextNodePosition(0))));
}

// ---- attachment ----------------------------------------------------------------------

DocumentNodePtr bkAsset(const QString &id, const QString &name, QVariantMap meta) {
    // Both keys are set here and replace any the caller passed. The name becomes the paragraph's
    // editable text, separate from any display_name in the metadata.
    meta.insert("blockType", "asset_block");
    meta.insert("qxBlockType", "asset");
    return bkPara(id, name, meta);
}

TEST(AttachmentLook, SizesAndIcons) {
    // Units step by 1024, with no decimals for bytes, one for KB and two for MB and GB: 1536 /
    // 1024 gives 1.5 KB, and 5000000 / 1048576 is about 4.768, shown as 4.77 MB. A negative or
    // absent size gives no text at all.
    const std::vector<std::pair<std::optional<qint64>, std::optional<QString>>> sizes{
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048576, "1.00 MB"},
        {5000000, "4.77 MB"}, {1073741824LL, "1.00 GB"}, {-1, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto &[size, text] : sizes)
        EXPECT_EQ(AssetSurface::formatBytes(size), text) << (size ? *size : -99);
    // The extension is matched without regard to case, as Report.PDF shows. The name a.tar.gz gets
    // the same icon as notes, which has no extension, and not the one x.7z gets.
    const std::vector<std::pair<const char *, char32_t>> icons{
        {"Report.PDF", 0xE415}, {"a.tar.gz", 0xE226}, {"clip.MKV", 0xE684}, {"x.7z", 0xE149}, {"song.m4a", 0xE405}, {"notes", 0xE226}};
    for (const auto &[name, icon] : icons)
        EXPECT_EQ(AssetSurface::iconForFilename(QString::fromUtf8(name)), icon) << name;
}

TEST_F(BlockKindsTest, AnAttachmentsIconOpensOnlyTheNotesOwnFiles) {
    struct Case {
        const char *resourceId;
        std::optional<QString> opens; // the reference handed to the attachment opener
    };
    const std::vector<Case> cases{
        {"res-1.sh", QStringLiteral("att://res-1.sh")},
        {"a b/c", QStringLiteral("att://a%20b%2Fc")},
        {"att://res-2", QStringLiteral("att://res-2")},
        {"attachment://res-3", QStringLiteral("attachment://res-3")},
        {"qx://asset/res-4", QStringLiteral("qx://asset/res-4")},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:x", std::nullopt},
        {"https://example.org/x.sh", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resourceId);
        // The fixture lives through the whole loop, so requests recorded by the previous case have
        // to be dropped.
        opened.clear();
        auto editor = openNodes({bkPara("p1", "above"),
                                 bkAsset("f", "tool.sh", {{"resource_id", c.resourceId}, {"display_name", "tool.sh"}, {"size_bytes", 1536}}),
                                 bkPara("p2", "below")});
        AssetSurface *asset = componentOf<AssetSurface>(*editor, "f");
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->content().sizeBytes, 1536);
        // Counted before the click, so that the refusal checked below is known to come from this
        // click and not from an earlier case.
        const int logged = int(DiagnosticLog::instance().entries().size());
        const QRectF box = viewportBox(*editor, "f");
        click(*editor, asset->iconRect().translated(box.topLeft()).center());
        // A fixed pause is used because the refused cases produce no request to wait for; it gives
        // a late one the chance to show up.
        QTest::qWait(30);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].first, *c.opens);
            EXPECT_EQ(opened[0].second, QStringLiteral("tool.sh"));
        } else {
            EXPECT_TRUE(opened.empty()) << "a link of another scheme was opened";
            const QStringList entries = DiagnosticLog::instance().entries();
            // Checked before back() is read, since otherwise an old entry could satisfy the text
            // check, or the list could be empty.
            ASSERT_GT(entries.size(), logged);
            EXPECT_TRUE(entries.back().contains(QStringLiteral("[Asset] open failed: "))) << entries.back().toStdString();
        }
        // The text stays the paragraph's own: a press on the name puts the caret in it.
        click(*editor, asset->childOrigin() + box.topLeft() + QPointF(2, 4));
        ASSERT_TRUE(editor->state().composer()->selection());
        EXPECT_EQ(editor->state().composer()->selection()->extent().nodeId(), QStringLiteral("f"));
    }
}

TEST_F(BlockKindsTest, AnAttachmentWithoutAResourceHasNoOpenButtonAndTheOpenButtonOpens) {
    auto editor = openNodes({bkAsset("f", "plain.txt", {{"size", 20.9}}), bkAsset("g", "b.pdf", {{"resource_id", "r-9"}})});
    // An older size key, as a number with a fraction.
    auto stored = nodeAs<ParagraphNode>(editor->state().tryGetNodeById("f"));
    // The size is put back into the metadata of the loaded node, so the check does not depend on
    // whether saving a draft keeps this key. The other stored keys are left as they are.
    QVariantMap meta = stored->metadata();
    meta.insert("size", 20.9);
    editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>("f", std::make_shared<ParagraphNode>("f", stored->text(), meta)));
    AssetSurface *bare = componentOf<AssetSurface>(*editor, "f");
    ASSERT_TRUE(bare);
    // An empty rectangle is how the surface says that there is no open button.
    EXPECT_TRUE(bare->openRect().isEmpty());
    EXPECT_EQ(bare->content().sizeBytes, 20) << "an older size key, truncated";
    click(*editor, bare->iconRect().translated(viewportBox(*editor, "f").topLeft()).center());
    EXPECT_TRUE(opened.empty());
    AssetSurface *pdf = componentOf<AssetSurface>(*editor, "g");
    ASSERT_TRUE(pdf);
    ASSERT_FALSE(pdf->openRect().isEmpty());
    // A PDF opens through the attachment opener too, from the open button.
    click(*editor, pdf->openRect().translated(viewportBox(*editor, "g").topLeft()).center());
    // Exactly one request also confirms that the earlier click on the bare attachment's icon added
    // nothing.
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], std::make_pair(QStringLiteral("att://r-9"), QStringLiteral("b.pdf")));
}

// ---- caption, code, quote ------------------------------------------------------------

TEST_F(BlockKindsTest, ACaptionedImageShowsItsCaptionAndAnOrphanIsAParagraph) {
    // The references lead to no real file. The caption depends on the image node being in the
    // document, not on a picture that loads.
    auto image = std::make_shared<ImageNode>("img", QStringLiteral("att://missing.png"));
    // "_captionFor" names the id of the image a caption belongs to. The second pair exists to be
    // emptied and then to lose its image, while the first stays whole for the editing check.
    auto editor = openNodes({image, bkPara("cap", "A cat", {{"qxBlockType", "image_caption"}, {"_captionFor", "img"}}),
                             bkPara("p", "text"),
                             std::make_shared<ImageNode>("img2", QStringLiteral("att://missing2.png")),
                             bkPara("empty", "x", {{"qxBlockType", "image_caption"}, {"_captionFor", "img2"}})});
    ImageCaptionSurface *caption = componentOf<ImageCaptionSurface>(*editor, "cap");
    ASSERT_TRUE(caption);
    EXPECT_FALSE(caption->hint());
    EXPECT_EQ(caption->style().italic, std::optional<bool>(true));
    // The caption's size follows the editor's current font size, at 85 percent of it: a 20 px text
    // would give 17 px.
    EXPECT_DOUBLE_EQ(*caption->style().fontSize, editor->state().keys().runtimeFontSize() * 0.85);
    EXPECT_EQ(caption->key(), captionSurfaceKeyFor("cap"));
    // Emptied, a caption shows its hint (an empty caption is stored as a paragraph).
    const auto full = nodeAs<ParagraphNode>(editor->state().tryGetNodeById("empty"));
    // Replaces the text but keeps the id and the stored metadata, so the node remains the caption
    // of "img2" while its only character is the invisible one.
    editor->state().editor()->execute(
        std::make_shared<ReplaceNodeRequest>("empty", std::make_shared<ParagraphNode>("empty", AttributedText(kZ), full->metadata())));
    ImageCaptionSurface *empty = nullptr;
    // The component is fetched anew on every poll, because the one found first may still show the
    // old text.
    ASSERT_TRUE(test::waitUntil([&] { return (empty = componentOf<ImageCaptionSurface>(*editor, "empty")) && empty->hint(); }));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->hint(), std::optional<QString>("Add image caption here..."));
    // The caption is text: a click and typing edit it.
    click(*editor, viewportBox(*editor, "cap").center() + QPointF(0, 0));
    ASSERT_TRUE(editor->state().composer()->selection());
    EXPECT_EQ(editor->state().composer()->selection()->extent().nodeId(), QStringLiteral("cap"));
    // End moves the caret behind the last letter, so the typed mark is appended wherever the click
    // had placed it.
    QTest::keyClick(editor->editorView()->viewport(), Qt::Key_End);
    QTest::keyClicks(editor->editorView()->viewport(), "!");
    ASSERT_TRUE(test::waitUntil([&] {
        return nodeAs<TextNode>(editor->state().tryGetNodeById("cap"))->text().text() == QStringLiteral("A cat!");
    }));
    // A caption whose image went is drawn as a paragraph once it is built again, and leaves
    // the caption set.
    editor->state().editor()->execute(std::make_shared<DeleteNodeRequest>("img2"));
    editor->state().editor()->execute(
        std::make_shared<ReplaceNodeRequest>("empty", std::make_shared<ParagraphNode>("empty", AttributedText("y"), full->metadata())));
    ASSERT_TRUE(test::waitUntil([&] {
        editor->editorView()->ensureLaidOut();
        auto *shown = editor->editorView()->documentLayout().getViewComponentByNodeId("empty");
        // A component must exist and be of another kind. Without the first half, a moment with no
        // component at all would pass as success.
        return shown && !dynamic_cast<ImageCaptionSurface *>(shown);
    }));
    // The cache is keyed by node id, so an entry left behind would still list this node as a
    // caption after it had become a paragraph.
    EXPECT_FALSE(editor->customBlockCaches()->cache(QStringLiteral("imageCaption"))->contains("empty"));
}

// On ruled paper the code keeps row-sized gaps inside its frame and the block covers whole rows.
TEST_F(BlockKindsTest, OnRuledPaperACodeBlockTakesWholeRows) {
    EditorPaper paper;
    paper.rows = LinedBgPainter{};
    paper.rows->lineHeight = 30;
    auto editor = openNodes({bkPara("c", "select 1;\nselect 2;", {{"blockType", "code_block"}}), bkPara("p", "after")}, paper);
    // Waits for the base type because the block's outermost component is not the code surface
    // here, so asking for CodeBlockSurface would run into the timeout.
    ASSERT_TRUE(componentOf<folivane::Component>(*editor, "c"));
    CodeBlockSurface *surface = nullptr;
    folivane::Component *block = editor->editorView()->documentLayout().getViewComponentByNodeId("c");
    ASSERT_FALSE(dynamic_cast<CodeBlockSurface *>(block)) << "the frame sits inside the row snap";
    // The surface is the child of the box that rounds the height to rows, so it is reached through
    // that box.
    if (auto *box = dynamic_cast<BlockBox *>(block))
        surface = dynamic_cast<CodeBlockSurface *>(&box->child());
    ASSERT_TRUE(surface);
    EXPECT_DOUBLE_EQ(surface->childOrigin().x(), 18);
    // One full row of 30 px lies above the code, in place of the 12 px used on plain paper, so the
    // text keeps step with the ruling.
    EXPECT_DOUBLE_EQ(surface->childOrigin().y(), 30);
    const double height = editor->editorView()->documentLayout().componentRect("c")->height();
    // Needed beside the next check, since a height of zero also leaves no remainder when divided
    // by 30.
    EXPECT_GT(height, 0);
    EXPECT_NEAR(std::fmod(height, 30.0), 0.0, 0.01) << height;
}

TEST_F(BlockKindsTest, ACodeBlockShowsItsLanguageAndAQuoteItsBar) {
    // An invalid QVariant leaves the key out altogether, which is different from storing a blank
    // or a value of the wrong type. The blocks below cover all three.
    auto code = [](const QString &id, const QVariant &language) {
        QVariantMap meta{{"blockType", "code_block"}};
        if (language.isValid())
            meta.insert("language", language);
        return bkPara(id, "select 1;", meta);
    };
    auto editor = openNodes({code("c1", " sql "), code("c2", "  "), code("c3", 7), code("c4", QVariant()),
                             bkPara("q", "To be, or not", {{"blockType", "blockquote"}})});
    CodeBlockSurface *sql = componentOf<CodeBlockSurface>(*editor, "c1");
    ASSERT_TRUE(sql);
    // The stored " sql " is trimmed and put in capitals for the chip.
    EXPECT_EQ(sql->chipText(), QStringLiteral("SQL"));
    EXPECT_FALSE(sql->chipRect().isEmpty());
    EXPECT_NEAR(sql->chipRect().right(), sql->size().width() - 10, 0.01);
    // Blank text, a number and a missing key all count as no language, and then there is no chip
    // to draw.
    for (const char *id : {"c2", "c3", "c4"}) {
        CodeBlockSurface *plain = componentOf<CodeBlockSurface>(*editor, id);
        ASSERT_TRUE(plain) << id;
        EXPECT_FALSE(plain->language()) << id;
        EXPECT_TRUE(plain->chipRect().isEmpty()) << id;
    }
    EXPECT_DOUBLE_EQ(sql->childOrigin().x(), 16);
    EXPECT_DOUBLE_EQ(sql->childOrigin().y(), 12);
    BlockquoteStripe *quote = componentOf<BlockquoteStripe>(*editor, "q");
    ASSERT_TRUE(quote);
    EXPECT_DOUBLE_EQ(quote->barRect().left(), 8);
    EXPECT_DOUBLE_EQ(quote->barRect().width(), 3);
    EXPECT_DOUBLE_EQ(quote->barRect().top(), 8);
    // The bar is inset by 8 px at both ends, so its length follows the height of the quote.
    EXPECT_DOUBLE_EQ(quote->barRect().bottom(), quote->size().height() - 8);
    EXPECT_EQ(quote->barColor().rgb(), QColor(0x1F, 0x29, 0x37).rgb());
    // Code is edited as text inside the frame.
    const QRectF box = viewportBox(*editor, "c1");
    // One pixel into the text puts the caret before the first letter, so what is typed ends up in
    // front of the statement.
    click(*editor, box.topLeft() + sql->childOrigin() + QPointF(1, 4));
    QTest::keyClicks(editor->editorView()->viewport(), "-- ");
    ASSERT_TRUE(test::waitUntil([&] {
        return nodeAs<TextNode>(editor->state().tryGetNodeById("c1"))->text().text() == QStringLiteral("-- select 1;");
    }));
    // A block that stops being code is drawn as a paragraph again.
    auto paragraph = nodeAs<ParagraphNode>(editor->state().tryGetNodeById("c2"));
    QVariantMap meta = paragraph->metadata();
    // Only the block type changes. The node keeps its id, so the surface and the cache entry from
    // its time as code have to be dropped for the same node.
    meta.insert("blockType", "paragraph");
    editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>(
        "c2", std::make_shared<ParagraphNode>("c2", paragraph->text(), meta)));
    ASSERT_TRUE(test::waitUntil([&] {
        editor->editorView()->ensureLaidOut();
        return !dynamic_cast<CodeBlockSurface *>(editor->editorView()->documentLayout().getViewComponentByNodeId("c2"));
    }));
    // A leftover entry under this id would still count the paragraph as a code block.
    EXPECT_FALSE(editor->customBlockCaches()->cache(QStringLiteral("codeBlock"))->contains("c2"));
}

// Under the unified rhythm a quote is the quote box: the background and the bar behind a quote
// text of its own. On plain paper the text gets a quarter line of space above and below and
// the background covers the block; on ruled paper aligned to the rule the background reaches a
// quarter row into the gaps around the block and the block takes whole rows.
TEST_F(BlockKindsTest, UnderTheUnifiedRhythmAQuoteIsTheQuoteBox) {
    // A row height of 0 stands for plain paper, and the ruled case is set up only when it is
    // greater.
    const struct {
        const char *name;
        double rows;
    } cases[] = {{"plain paper", 0}, {"ruled paper", 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RichDocEditorParams params;
        // With this value the typography reports unified spacing, which is asserted below.
        // Everything else in the test depends on that.
        params.blockRhythm = 3;
        params.draftJson = bkDraftOf({bkPara("q", "To be, or not", {{"blockType", "blockquote"}}),
                                      bkPara("q2", "Deeper", {{"blockType", "blockquote"}}),
                                      bkPara("p", "after")});
        if (c.rows > 0) {
            params.paper = EditorPaper{};
            params.paper->rows = LinedBgPainter{};
            params.paper->rows->lineHeight = c.rows;
        }
        auto editor = openEditor(std::move(params));
        // Finds the quote box whether it is the block itself or sits inside a RuleUnitSnapper, and
        // returns null for any other arrangement. It waits for the base type so that both shapes
        // are accepted.
        const auto boxOf = [&](const QString &id) -> QuoteBox * {
            auto *block = componentOf<folivane::Component>(*editor, id);
            if (auto *box = dynamic_cast<QuoteBox *>(block))
                return box;
            auto *snap = dynamic_cast<RuleUnitSnapper *>(block);
            return snap ? dynamic_cast<QuoteBox *>(&snap->child()) : nullptr;
        };
        QuoteBox *quote = boxOf("q");
        ASSERT_TRUE(quote);
        const EditorTypography t = editor->blockTypography();
        ASSERT_TRUE(t.unifiedSpacing);
        // A quarter of the rule unit is the space around the quote. It must be above zero, or the
        // padding checks for plain paper would hold even with no padding at all.
        const double a = t.ruleUnit / 4;
        ASSERT_GT(a, 0);
        if (c.rows > 0) {
            EXPECT_DOUBLE_EQ(quote->look().contentPadding, 0);
            // With 32 px rows a quarter is 32 / 4 = 8. The background is drawn that far outside
            // the block's own box, hence the negative top below, and the block's height stays a
            // multiple of the row.
            EXPECT_DOUBLE_EQ(quote->look().extendBelow, 8);
            EXPECT_DOUBLE_EQ(quote->layerRect().top(), -8);
            EXPECT_DOUBLE_EQ(quote->layerRect().bottom(), quote->size().height() + 8);
            const double height = editor->editorView()->documentLayout().componentRect("q")->height();
            EXPECT_NEAR(std::fmod(height, 32.0), 0.0, 0.01) << height;
        } else {
            // On plain paper the space is real padding inside the block: the background matches
            // the block's size exactly and the text starts that much lower.
            EXPECT_DOUBLE_EQ(quote->look().contentPadding, a);
            EXPECT_EQ(quote->layerRect(), QRectF(QPointF(0, 0), quote->size()));
            EXPECT_DOUBLE_EQ(quote->childOrigin().y(), a);
        }
        // The bar spans the whole layer, 8 px in, in the ambient ink.
        EXPECT_DOUBLE_EQ(quote->barRect().left(), 8);
        EXPECT_DOUBLE_EQ(quote->barRect().width(), 3);
        EXPECT_EQ(quote->barRect().top(), quote->layerRect().top());
        EXPECT_EQ(quote->barRect().bottom(), quote->layerRect().bottom());
        EXPECT_EQ(quote->barColor().rgb(), QColor(0x1F, 0x29, 0x37).rgb());
        // The text starts 16 px in, after the indent of its level.
        auto &flat = static_cast<FlatBlockquote &>(quote->child());
        EXPECT_DOUBLE_EQ(flat.childOrigin().x(), 16);
        // The last argument is the indent level. Each level moves the text by 4 * 0.6 of the font
        // size, so level 2 at a font size of 20 gives 16 + 20 * 0.6 * 4 * 2 = 112 px.
        editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>(
            "q2", std::make_shared<ParagraphNode>("q2", AttributedText("Deeper"), QVariantMap{{"blockType", "blockquote"}}, 2)));
        const double size = editor->state().keys().runtimeFontSize();
        QuoteBox *deeper = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            // Looked up on every poll, because the replaced node may get a new box and the old one
            // would keep its former indent.
            deeper = boxOf("q2");
            return deeper && std::abs(static_cast<FlatBlockquote &>(deeper->child()).childOrigin().x() -
                                      (16 + size * 0.6 * 4 * 2)) < 0.01;
        }, 10s));
        // The quote is text: a click at its end and typing edit it.
        const QRectF box = viewportBox(*editor, "q");
        click(*editor, QPointF(box.right() - 4, box.center().y()));
        QTest::keyClick(editor->editorView()->viewport(), Qt::Key_End);
        QTest::keyClicks(editor->editorView()->viewport(), "!");
        ASSERT_TRUE(test::waitUntil([&] {
            return nodeAs<TextNode>(editor->state().tryGetNodeById("q"))->text().text() == QStringLiteral("To be, or not!");
        }, 10s));
    }
}

// ---- blocks of unknown kinds ---------------------------------------------------------

TEST_F(BlockKindsTest, AnUnknownBlockShowsTheNewerVersionCardAndIsWrittenBackUnchanged) {
    // Kept as one byte string so that the saved draft can be searched for it literally. Reordered
    // keys, changed spacing or a reformatted number would all make the checks fail.
    const QByteArray poll = R"({"id":"u","type":"poll_v9","content":{"question":"Lunch?","options":["a","b"]},"attrs":{"x":1.5}})";
    RichDocEditorParams params;
    params.draftJson = bkDraftWith({{"u", poll}});
    // Makes the editor emit a draft although nothing was edited, which shows what is written back
    // for a note that was merely opened.
    params.forceInitialDraftEmit = true;
    auto editor = openEditor(std::move(params));
    OpaqueCard *card = componentOf<OpaqueCard>(*editor, "u");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), QStringLiteral("This block needs a newer version of Zodozad Erire"));
    EXPECT_DOUBLE_EQ(viewportBox(*editor, "u").height(), 96 + 16);
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty(); }));
    EXPECT_TRUE(drafts.back().contains(QString::fromUtf8(poll))) << drafts.back().toStdString();
    // A click selects it as a whole; typing does not remove it.
    click(*editor, viewportBox(*editor, "u").center());
    card = componentOf<OpaqueCard>(*editor, "u");
    ASSERT_TRUE(card);
    // The state solo is expected for a block that is selected by itself, and it is the starting
    // point for the two deletion keys.
    EXPECT_EQ(card->selectionState(), BlockSelectionState::solo);
    // Both keys are tried while the whole card is selected, the case in which a deletion would be
    // most likely to take the block with it.
    QTest::keyClick(editor->editorView()->viewport(), Qt::Key_Backspace);
    QTest::keyClick(editor->editorView()->viewport(), Qt::Key_Delete);
    EXPECT_TRUE(editor->state().tryGetNodeById("u"));
    EXPECT_TRUE(editor->state().history().captureDraftJsonForSnapshot().contains(QString::fromUtf8(poll)));
}

TEST_F(BlockKindsTest, AMegabyteOfNestedJsonInAnUnknownBlockShowsTheCardAndIsKept) {
    // Two runs of 400,000 brackets make the record longer than 800,000 bytes. Code that called
    // itself once per level would risk exhausting the stack at this depth.
    constexpr int kDepth = 400'000;

    QByteArray deep = R"({"id":"u","type":"future_block","attrs":{"tree":)";
    // Opening and closing brackets are equal in number around a single 1, so the record is
    // well-formed JSON and only its depth is unusual.
    deep += QByteArray(kDepth, '[');
    deep += "1";
    deep += QByteArray(kDepth, ']');
    deep += "}}";
    ASSERT_GT(deep.size(), 800'000);
    // Started before the editor is built, so the limit at the end covers loading, layout, the
    // emitted draft and the snapshot together.
    QElapsedTimer timer;
    timer.start();
    RichDocEditorParams params;
    params.draftJson = bkDraftWith({{"u", deep}});
    params.forceInitialDraftEmit = true;
    auto editor = openEditor(std::move(params));
    OpaqueCard *card = componentOf<OpaqueCard>(*editor, "u");
    ASSERT_TRUE(card);
    // Waits longer than the default because a draft of this size takes more time to write.
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty(); }, 30s));
    EXPECT_TRUE(drafts.back().contains(QString::fromUtf8(deep))) << "the stored block is written back as it was";
    EXPECT_TRUE(editor->state().history().captureDraftJsonForSnapshot().contains(QString::fromUtf8(deep)));
    // In milliseconds, so one minute. It is a coarse bound that catches work growing out of
    // proportion to the input, not a measure of speed.
    EXPECT_LT(timer.elapsed(), 60'000);
}

} // namespace
} // namespace zd
