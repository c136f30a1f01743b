/*
 * Drives selection, composing-region and style changes through a small Editor and checks what the
 * composer reports. Fixture tests send requests, composerHandler turns them into commands, and a
 * reaction then updates the composer's current styles. Selection changes reach the tests in two
 * ways that must be read differently: a plain listener bumps a counter, while the signal fills
 * stream after QCoreApplication::processEvents() has run. The closing test adds fake layouts to
 * check how the selection leaves a node.
 */
#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/model/mutable_document.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;

namespace {

DocumentPosition at(const QString &id, int offset) { return {id, TextNodePosition(offset)}; }
DocumentSelection caret(const QString &id, int offset) { return DocumentSelection::collapsed(at(id, offset)); }

// Tries the request types in turn; dynamic_cast on a pointer gives null for a mismatch, so an
// unknown request ends in nullptr. Clearing the composing region has no command of its own here:
// it reuses the change command with an empty optional.
EditCommandPtr composerHandler(Editor &, const EditRequest &r) {
    if (auto *s = dynamic_cast<const ChangeSelectionRequest *>(&r))
        return std::make_shared<ChangeSelectionCommand>(s->newSelection, s->changeType, s->reason);
    if (auto *c = dynamic_cast<const ChangeComposingRegionRequest *>(&r))
        return std::make_shared<ChangeComposingRegionCommand>(c->region);
    if (dynamic_cast<const ClearComposingRegionRequest *>(&r))
        return std::make_shared<ChangeComposingRegionCommand>(std::nullopt);
    return nullptr;
}

class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttributedText styled("plain bold it");
        // Span ends are inclusive, so {6, 9} covers the four letters of "bold". The other two
        // spans follow the same rule: {1, 1} covers just the "b" of "ab", and {3, 6} covers
        // "here".
        styled.addAttribution(Attributions::bold(), {6, 9});
        AttributedText italicSecond("ab");
        italicSecond.addAttribution(Attributions::italics(), {1, 1});
        AttributedText linked("go here now");
        linked.addAttribution(folivane::makeAttribution<LinkAttribution>("https://x"), {3, 6});
        document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
            std::make_shared<ParagraphNode>("s", styled), std::make_shared<ParagraphNode>("i", italicSecond),
            std::make_shared<ParagraphNode>("l", linked)});
        composer = std::make_shared<MutableDocumentComposer>();
        editor = std::make_unique<Editor>(EditContext::Entries{{"document", document}, {"composer", composer}},
                                          std::vector<EditRequestHandler>{composerHandler},
                                          std::vector<EditReactionPtr>{std::make_shared<UpdateComposerTextStylesReaction>()});
        // Appends whatever the signal carries, in order of arrival. The composer delivers it later
        // than the change itself, so a test that skips processEvents() would see an empty list
        // even after a real change.
        QObject::connect(composer.get(), &MutableDocumentComposer::selectionChanges,
                         [this](const DocumentSelectionChange &c) { stream.push_back(c); });
        composer->selectionNotifier().addListener([this] { ++selectionNotifications; });
    }

    // Outside startTransaction() and endTransaction() each call is a transaction of its own. The
    // type matters for styles: the reaction follows placeCaret and pushCaret, but leaves them
    // alone on expandSelection.
    void select(const DocumentSelection &s, SelectionChangeType type = SelectionChangeType::placeCaret) {
        editor->execute(std::make_shared<ChangeSelectionRequest>(s, type));
    }
    QString styles() const { return composer->preferences().currentAttributions().toString(); }

    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::vector<DocumentSelectionChange> stream;
    int selectionNotifications = 0;
};

TEST_F(ComposerTest, SameSelectionLogsNothing) {
    select(caret("s", 1));
    stream.clear();
    // Flushes the pending event of the first select, so that anything found in stream later must
    // come from the second one.
    QCoreApplication::processEvents();
    stream.clear();
    const int before = selectionNotifications;
    select(caret("s", 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(selectionNotifications, before);
    EXPECT_TRUE(stream.empty());
}

// The caret goes 0, 1, 2, 0, so the transaction ends where it began. Listeners are expected to
// stay silent because the net result is unchanged, while the stream still reports one event
// holding the final selection, not three.
TEST_F(ComposerTest, BackAndForthInOneTransactionNotifiesNoListenerButTheStreamOnce) {
    select(caret("s", 0));
    QCoreApplication::processEvents();
    stream.clear();
    const int before = selectionNotifications;
    editor->startTransaction();
    select(caret("s", 1));
    select(caret("s", 2));
    select(caret("s", 0));
    editor->endTransaction();
    EXPECT_EQ(selectionNotifications, before);
    EXPECT_TRUE(stream.empty()); // delivered later, not during the call
    QCoreApplication::processEvents();
    ASSERT_EQ(stream.size(), 1u);
    EXPECT_EQ(stream[0].selection, caret("s", 0));
}

TEST_F(ComposerTest, TransactionWithoutSelectionChangePutsNothingOnTheStream) {
    select(caret("s", 0));
    QCoreApplication::processEvents();
    stream.clear();
    // This transaction changes composer state without touching the selection, which tells apart
    // "the composer changed" from "the selection changed". The region is read back below to prove
    // that the request did take effect.
    editor->execute(std::make_shared<ChangeComposingRegionRequest>(DocumentRange(at("s", 0), at("s", 2))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ(composer->composingRegion().value(), DocumentRange(at("s", 0), at("s", 2)));
}

TEST_F(ComposerTest, CaretMovesPickUpStylesButExpandingDoesNot) {
    select(caret("s", 2));
    EXPECT_EQ(styles(), "{}");
    // The style comes from the character before the caret: offset 8 follows index 7, inside the
    // bold span 6 to 9, whereas offset 2 above follows a plain letter.
    select(caret("s", 8), SelectionChangeType::pushCaret);
    EXPECT_EQ(styles(), "{bold}");
    select(DocumentSelection(at("s", 8), at("s", 2)), SelectionChangeType::expandSelection);
    EXPECT_EQ(styles(), "{bold}");
    // No character precedes offset 0, so the style has to come from the text after it. The italics
    // span covers index 1 alone, and the caret at 0 is still expected to report it.
    select(caret("i", 0));
    EXPECT_EQ(styles(), "{italics}");
}

// The link covers 3 to 6. At 7 the character before the caret is linked but the one after is not,
// so the link is dropped, unlike bold. At 6 both neighbours belong to it.
TEST_F(ComposerTest, LinkIsKeptOnlyInsideIt) {
    select(caret("l", 7)); // right after the last link character
    EXPECT_EQ(styles(), "{}");
    select(caret("l", 6)); // inside
    EXPECT_EQ(styles(), "{[LinkAttribution]: https://x}");
}

TEST(ComposerPreferences, ToggleRemovesPresentAndNotifies) {
    ComposerPreferences p;
    int told = 0;
    p.addListener([&] { ++told; });
    p.addStyles({Attributions::bold()});
    // Each style is toggled by itself: bold is present and goes, italics is absent and comes.
    // Removing the absent code style below still notifies, which makes three calls and three
    // notifications.
    p.toggleStyles({Attributions::bold(), Attributions::italics()});
    EXPECT_EQ(p.currentAttributions().toString(), "{italics}");
    p.removeStyles({Attributions::code()});
    EXPECT_EQ(told, 3);
}

// Only the selectable flag varies. The fixed ends 0 and 99 differ so that a test can tell which
// end was chosen, and the move methods return an empty optional, meaning no further position
// inside the node.
class FakeComponent final : public DocumentComponent {
public:
    explicit FakeComponent(bool selectable) : selectable(selectable) {}
    bool selectable;
    bool isVisualSelectionSupported() const override { return selectable; }
    NodePosition getBeginningPosition() const override { return TextNodePosition(0); }
    NodePosition getEndPosition() const override { return TextNodePosition(99); }
    NodePosition getBeginningPositionNearX(qreal) const override { return TextNodePosition(0); }
    NodePosition getEndPositionNearX(qreal) const override { return TextNodePosition(99); }
    QPointF getOffsetForPosition(const NodePosition &) const override { return {}; }
    std::optional<NodePosition> movePositionLeft(const NodePosition &, MovementModifier) const override { return {}; }
    std::optional<NodePosition> movePositionRight(const NodePosition &, MovementModifier) const override { return {}; }
    std::optional<NodePosition> movePositionUp(const NodePosition &) const override { return {}; }
    std::optional<NodePosition> movePositionDown(const NodePosition &) const override { return {}; }
};

class FakeLayout final : public DocumentLayout {
public:
    std::map<QString, std::unique_ptr<FakeComponent>> components;
    // An id without a component gives null. The map keeps ownership, so the returned pointer is
    // valid only while the layout holds that entry.
    DocumentComponent *getComponentByNodeId(const QString &id) const override {
        auto it = components.find(id);
        return it == components.end() ? nullptr : it->second.get();
    }
};

TEST_F(ComposerTest, MoveOffLastNodeGoesToBeginningOfTheNodeBefore) {
    FakeLayout layout;
    layout.components["s"] = std::make_unique<FakeComponent>(true);
    layout.components["i"] = std::make_unique<FakeComponent>(false);
    select(caret("l", 3));
    // The document order is s, i, l. Nothing follows l and i is not selectable, so the search goes
    // back to s and takes its beginning, 0, rather than its end, 99.
    EXPECT_TRUE(moveSelectionToNearestSelectableNode(*editor, *document, [&] { return &layout; }, composer->selection(),
                                                     *document->getNodeById("l")));
    EXPECT_EQ(composer->selection(), caret("s", 0));
    FakeLayout empty;
    // With no components at all there is no node to move to, and the call reports that by
    // returning false.
    EXPECT_FALSE(moveSelectionToNearestSelectableNode(*editor, *document, [&] { return &empty; }, composer->selection(),
                                                      *document->getNodeById("s")));
}

} // namespace
