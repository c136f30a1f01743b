/*
 * Feeds hand-built text deltas and actions to an input method client wired to a real document
 * editor, then checks the document and what is sent back to the platform. The fixture builds
 * document, composer, editor and client in turn and attaches a recording connection last. Deltas
 * enter through the client and change the document, while the connection keeps each value pushed
 * the other way. Platform offsets count a leading ". ", so when one paragraph is serialized they
 * are two higher than its own text offsets.
 */
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/editor.h"
#include "folivane/input/document_ime_input_client.h"
#include "folivane/model/document_dump.h"
#include "folivane/model/mutable_document.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

using namespace folivane;

using folivane::testing::paragraph;
using folivane::testing::at;

namespace {

// A platform connection that records what the editor sends.
class RecordingConnection : public TextInputConnection {
public:
    std::vector<TextEditingValue> sent;
    bool attached() const override { return true; }
    void show() override {}
    void close() override {}
    // Appends instead of overwriting, so the length of the list counts the pushes and its last
    // entry is the newest state.
    void setEditingState(const TextEditingValue &value) override { sent.push_back(value); }
    void updateConfig(const TextInputConfiguration &) override {}
    void setCaretRect(const QRectF &) override {}
    void setEditableSizeAndTransform(const QSizeF &, const QTransform &) override {}
};

class ImeDocumentTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so the client goes first, before the
    // editor, document and notifier it was built with. Keep that order when adding members.
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    ConnectionNotifier connectionNotifier{nullptr};
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
    std::unique_ptr<DocumentImeInputClient> client;
    QStringList selectors;
    // Counts listener calls, not single edits, so a batch reported as one change raises it by one.
    int transactions = 0;

    // Has to run first in a test, because the document, editor and client pointers are null until
    // then.
    void open(std::vector<DocumentNodePtr> nodes, const DocumentSelection &selection) {
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, ImageUrlProbe());
        editor->execute(std::make_shared<ChangeSelectionRequest>(selection, SelectionChangeType::placeCaret));
        // Registered after the initial selection request, so setup is not counted and tests can
        // compare against exact totals.
        document->addListener([this](const DocumentChangeLog &) { ++transactions; });
        client = std::make_unique<DocumentImeInputClient>(
            composer->selectionNotifier(), composer->composingRegion(), connectionNotifier,
            [this](const QString &name) { selectors << name; },
            std::make_unique<TextDeltasDocumentEditor>(*editor, *document, composer->selectionNotifier(),
                                                       composer->composingRegion(), composer->preferences()));
        // Attaching comes last, when the client exists and the selection is in place. This gives
        // the single initial push that the first test checks.
        connectionNotifier.setValue(connection);
    }

    QString dump() const { return dumpDocument(*document, composer->selection(), composer->composingRegion().value()); }
    const TextEditingValue &platform() const { return client->platformValue(); }

    // Acts as the platform typing at an offset of the serialized text, with the caret left just
    // after the new text: "a" at 7 gives a caret at 8. Without a composing argument the delta
    // carries no composition.
    void insert(const QString &text, int offset, TextEditingRange composing = {}) {
        // This is a copy, since platform() returns a reference to the client's value and the delta
        // has to describe the text as it was before the update.
        const auto before = platform();
        client->updateEditingValueWithDeltas({TextEditingDelta::insertion(
            before.text, text, offset, TextSelection::collapsed(offset + int(text.size())), composing)});
    }
    // Replaces a serialized range and puts the caret after the new text, counted from the range
    // start: {7, 8} with "ni" gives a caret at 9.
    void replace(TextEditingRange range, const QString &text, TextEditingRange composing = {}) {
        const auto before = platform();
        client->updateEditingValueWithDeltas({TextEditingDelta::replacement(
            before.text, range, text, TextSelection::collapsed(range.start + int(text.size())), composing)});
    }
};

} // namespace

TEST_F(ImeDocumentTest, TypingAtEndSendsNothingBack) {
    open({paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 5)));
    ASSERT_EQ(connection->sent.size(), 1u);
    EXPECT_EQ(connection->sent[0].text, ". Hello");
    // ". Hello" is seven characters long, so offset 7 is the end of the paragraph, text offset 5.
    insert("a", 7);
    EXPECT_EQ(dump(), "paragraph#p: Helloa|");
    EXPECT_EQ(transactions, 1);
    EXPECT_EQ(connection->sent.size(), 1u) << "the input method already holds the new value";
}

TEST_F(ImeDocumentTest, ChineseCompositionReplacedThenCommitted) {
    open({paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 5)));
    // The composing range {7, 8} loses the two prefix characters and becomes 5 to 6 in the
    // paragraph.
    insert("n", 7, {7, 8});
    EXPECT_EQ(composer->composingRegion().value(), DocumentRange(at("p", 5), at("p", 6)));
    replace({7, 8}, "ni", {7, 9});
    EXPECT_EQ(composer->composingRegion().value(), DocumentRange(at("p", 5), at("p", 7)));
    replace({7, 9}, QStringLiteral("你"), {7, 8});
    replace({7, 8}, QStringLiteral("你好"), {7, 9});
    // Same text as the step before but with no composing range, which is what ends the composition
    // and clears the region in the composer.
    replace({7, 9}, QStringLiteral("你好"));
    EXPECT_EQ(dump(), QStringLiteral("paragraph#p: Hello你好|"));
    EXPECT_FALSE(composer->composingRegion().value());
    EXPECT_EQ(platform().text, QStringLiteral(". Hello你好"));
}

TEST_F(ImeDocumentTest, BackspaceAtStartMergesWithPreviousNode) {
    open({paragraph("a", "ab"), paragraph("b", "cd")}, DocumentSelection::collapsed(at("b", 0)));
    const auto before = platform();
    // With the caret at the start of "b" the text is ". cd", so the platform can only delete the
    // prefix space at {1, 2}. That deletion inside the prefix is taken as a backspace across the
    // node boundary.
    client->updateEditingValueWithDeltas(
        {TextEditingDelta::deletion(before.text, {1, 2}, TextSelection::collapsed(1), {})});
    EXPECT_EQ(dump(), "paragraph#a: ab|cd");
}

TEST_F(ImeDocumentTest, PrefixSpacesAndNewlineDeltasAreDropped) {
    open({paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 0)));
    // Offsets 0 and 1 lie in the prefix, and the newline is dropped even at 2, where paragraph
    // text begins. The newline action below is what splits the paragraph.
    insert(" ", 0);
    insert(" ", 1);
    insert("\n", 2);
    EXPECT_EQ(dump(), "paragraph#p: |ab");
    client->performAction(TextInputAction::newline);
    EXPECT_EQ(document->nodeCount(), 2);
}

TEST_F(ImeDocumentTest, NewlineActionResendsTheSerialization) {
    open({paragraph("p", "abcd")}, DocumentSelection::collapsed(at("p", 2)));
    const auto sentBefore = connection->sent.size();
    client->performAction(TextInputAction::newline);
    EXPECT_EQ(document->nodeCount(), 2);
    ASSERT_EQ(connection->sent.size(), sentBefore + 1);
    // The split moves the caret into the new second node, so the pushed text holds that node alone
    // and the caret is right after the prefix.
    EXPECT_EQ(connection->sent.back().text, ". cd");
    EXPECT_EQ(connection->sent.back().selection, TextSelection::collapsed(2));
}

TEST_F(ImeDocumentTest, LetterOnImageEdgeLandsInNewParagraph) {
    open({std::make_shared<ImageNode>("i", "https://x/y.png")},
         DocumentSelection::collapsed({"i", UpstreamDownstreamNodePosition::downstream()}));
    // The image is serialized as one character, making ". ~", so 3 is its downstream edge. An
    // image can't hold text, so the letter goes into a new paragraph after it.
    insert("x", 3);
    ASSERT_EQ(document->nodeCount(), 2);
    auto text = nodeAs<TextNode>(document->getNodeAt(1));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text().text(), "x");
}

TEST_F(ImeDocumentTest, TwoInsertionsInOneBatchLandInOrder) {
    open({paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 2)));
    const auto v = platform();
    // Each delta is written against the text left by the one before, hence v.text + "x" and offset
    // 5 in the second.
    client->updateEditingValueWithDeltas({
        TextEditingDelta::insertion(v.text, "x", 4, TextSelection::collapsed(5), {}),
        TextEditingDelta::insertion(v.text + "x", "y", 5, TextSelection::collapsed(6), {}),
    });
    EXPECT_EQ(dump(), "paragraph#p: abxy|");
    // Both insertions reach the document listener as a single change.
    EXPECT_EQ(transactions, 1);
}

TEST_F(ImeDocumentTest, SelectionChangeWhileAttachedIsSentOnceAfterBatch) {
    open({paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 5)));
    const auto sent = connection->sent.size();
    editor->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(at("p", 1)),
                                                             SelectionChangeType::placeCaret));
    ASSERT_EQ(connection->sent.size(), sent + 1);
    // Text offset 1 plus the two prefix characters.
    EXPECT_EQ(connection->sent.back().selection, TextSelection::collapsed(3));
    // A non-text update moves the document selection.
    const auto v = platform();
    // Minus the prefix, {2, 7} covers the whole of "Hello", 0 to 5.
    client->updateEditingValueWithDeltas({TextEditingDelta::nonTextUpdate(v.text, {2, 7, TextAffinity::downstream}, {})});
    EXPECT_EQ(composer->selection(), DocumentSelection(at("p", 0), at("p", 5)));
}
