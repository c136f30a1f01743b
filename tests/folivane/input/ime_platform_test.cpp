/*
 * Checks the platform side of text input in three layers. Qt input method events are turned into
 * deltas against a current value, an ownership object decides which input may open a connection,
 * and a service routes leftover keys and queries to the attached client. The last two are
 * process-wide singletons, so their tests finish by releasing or closing what they opened.
 * Otherwise the state would carry over into later tests.
 */
#include "folivane/input/folivane_ime.h"
#include "folivane/input/qt_text_input.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>

using namespace folivane;

namespace {

// The Cursor attribute puts the caret at the end of the preedit text. Its length of 1 keeps the
// caret visible, as Qt hides it for 0.
std::unique_ptr<QInputMethodEvent> preedit(const QString &text) {
    QList<QInputMethodEvent::Attribute> attributes;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1);
    return std::make_unique<QInputMethodEvent>(text, attributes);
}

// The preedit text stays empty, so the event ends a composition as well as delivering the text.
std::unique_ptr<QInputMethodEvent> commit(const QString &text) {
    auto e = std::make_unique<QInputMethodEvent>();
    e->setCommitString(text);
    return e;
}

// A client that records what the platform tells it.
class RecordingClient : public DeltaTextInputClient {
public:
    std::vector<TextEditingDelta> deltas;
    QStringList selectors;
    int closed = 0;
    TextEditingValue value;
    TextEditingValue *currentTextEditingValue() override { return &value; }
    void updateEditingValue(const TextEditingValue &) override {}
    void updateEditingValueWithDeltas(const std::vector<TextEditingDelta> &d) override {
        // Adds to the earlier deltas, so a test sees everything received across calls.
        deltas.insert(deltas.end(), d.begin(), d.end());
    }
    void performAction(TextInputAction) override {}
    void performSelector(const QString &name) override { selectors << name; }
    void updateFloatingCursor(const RawFloatingCursorPoint &) override {}
    void connectionClosed() override { ++closed; }
};

} // namespace

TEST(InputMethodDeltasTest, ChineseCompositionReplacedSeveralTimesThenCommitted) {
    TextEditingValue value{". Hello", TextSelection::collapsed(7), TextEditingRange::empty()};
    const QString steps[] = {"n", "ni", "ni h", "ni hao"};
    std::vector<TextEditingDelta> all;
    for (const auto &step : steps) {
        // The value is carried from step to step, because each event is compared with the text and
        // composing range left by the one before.
        auto deltas = deltasForInputMethodEvent(value, *preedit(step));
        ASSERT_EQ(deltas.size(), 1u);
        for (const auto &d : deltas)
            value = d.apply(value);
        EXPECT_EQ(value.text, ". Hello" + step);
        // The composition starts at 7, the length of ". Hello", and grows with the step: "ni"
        // gives {7, 9}.
        EXPECT_EQ(value.composing, (TextEditingRange{7, 7 + int(step.size())}));
        EXPECT_EQ(value.selection, TextSelection::collapsed(7 + int(step.size())));
        all.insert(all.end(), deltas.begin(), deltas.end());
    }
    EXPECT_EQ(all[0].kind, TextEditingDelta::Kind::insertion);
    EXPECT_EQ(all[1].kind, TextEditingDelta::Kind::replacement);
    // The second step replaces the whole earlier preedit "n" instead of appending the "i".
    EXPECT_EQ(all[1].range, (TextEditingRange{7, 8}));

    auto deltas = deltasForInputMethodEvent(value, *commit(QStringLiteral("你好")));
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].kind, TextEditingDelta::Kind::replacement);
    value = deltas[0].apply(value);
    EXPECT_EQ(value.text, QStringLiteral(". Hello你好"));
    // The six characters of "ni hao" at {7, 13} give way to two, so the caret lands at 7 + 2.
    EXPECT_EQ(value.selection, TextSelection::collapsed(9));
    EXPECT_FALSE(value.composing.isValid());
}

TEST(InputMethodDeltasTest, CancelledCompositionDeletesPreeditAndSelectionIsReplaced) {
    // The composing range {3, 4} covers "b". An empty preedit with nothing to commit removes just
    // that character.
    TextEditingValue value{". ab", TextSelection::collapsed(4), TextEditingRange{3, 4}};
    auto deltas = deltasForInputMethodEvent(value, *preedit(QString()));
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].kind, TextEditingDelta::Kind::deletion);
    EXPECT_EQ(deltas[0].apply(value).text, ". a");

    // With no composition the commit replaces the selection instead: {2, 4} covers "ab", leaving
    // "c" after the "X".
    TextEditingValue selected{". abc", {2, 4, TextAffinity::downstream}, TextEditingRange::empty()};
    deltas = deltasForInputMethodEvent(selected, *commit("X"));
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].apply(selected).text, ". Xc");
}

TEST(FolivaneImeTest, OwnershipAndSingleConnection) {
    auto &ime = FolivaneIme::instance();
    int a = 0, b = 0;
    // Both ids share the same name, so the addresses of a and b are what tell them apart.
    FolivaneImeInputId first("editor", &a), second("editor", &b);
    EXPECT_FALSE(first == second);

    int notifications = 0;
    // The lambda captures a local by reference and the sender outlives this test, so the
    // connection has to be cut before returning.
    auto c = QObject::connect(&ime, &FolivaneIme::changed, [&] { ++notifications; });
    RecordingClient client;
    ime.releaseOwnership(second); // not the owner: nothing
    EXPECT_EQ(notifications, 0);

    ime.openConnection(first, &client, {}); // not the owner: nothing
    EXPECT_FALSE(ime.isAttachedToOS());
    ime.takeOwnership(first);
    ime.openConnection(first, &client, {});
    ASSERT_TRUE(ime.isInputAttachedToOS(first));
    auto connection = QtTextInputService::instance().current();
    ASSERT_TRUE(connection);
    ime.openConnection(first, &client, {});
    EXPECT_EQ(QtTextInputService::instance().current(), connection);
    // Opening again for the same owner and client keeps the connection and shows it a second time.
    EXPECT_EQ(connection->showCount(), 2);
    EXPECT_FALSE(ime.isInputAttachedToOS(second));
    EXPECT_EQ(ime.getImeConnectionForOwner(second), nullptr);

    // The platform drops the connection: the next open replaces it.
    QtTextInputService::instance().closeFromPlatform();
    EXPECT_EQ(client.closed, 1);
    EXPECT_FALSE(ime.isAttachedToOS());
    // Ownership survives the platform's close, so first can open again without taking it anew, and
    // gets a different connection.
    ime.openConnection(first, &client, {});
    EXPECT_NE(QtTextInputService::instance().current(), connection);

    ime.releaseOwnership(first);
    EXPECT_FALSE(ime.owner());
    EXPECT_FALSE(QtTextInputService::instance().current());
    QObject::disconnect(c);
}

TEST(QtTextInputServiceTest, UnconsumedKeysBecomeSelectorsOrTypedText) {
    auto &service = QtTextInputService::instance();
    RecordingClient client;
    auto connection = service.attach(&client, {});
    // Seeds the platform's copy of the text, so a typed key has a caret at 4 to insert at.
    connection->setEditingState({". ab", TextSelection::collapsed(4), TextEditingRange::empty()});

    // Becomes a selector for the client to carry out. The platform's caret does not move, which is
    // why the "c" below still goes in at 4.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(service.handleUnconsumedKey(&client, &left));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    EXPECT_TRUE(service.handleUnconsumedKey(&client, &typed));
    // The event carries text, but with Control held it is left unconsumed and nothing is inserted.
    QKeyEvent shortcut(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, "k");
    EXPECT_FALSE(service.handleUnconsumedKey(&client, &shortcut));
    RecordingClient other;
    // The same key is refused for a client that does not hold the current connection.
    EXPECT_FALSE(service.handleUnconsumedKey(&other, &typed));

    EXPECT_EQ(client.selectors, QStringList{"moveWordLeft:"});
    ASSERT_EQ(client.deltas.size(), 1u);
    EXPECT_EQ(client.deltas[0].text, "c");
    EXPECT_EQ(client.deltas[0].insertionOffset, 4);
    // The service also updates its own copy, so queries show the typed letter and the caret at 5
    // at once.
    EXPECT_EQ(service.current()->platformValue().text, ". abc");
    EXPECT_EQ(service.inputMethodQuery(&client, Qt::ImSurroundingText, {}, nullptr).toString(), ". abc");
    EXPECT_EQ(service.inputMethodQuery(&client, Qt::ImCursorPosition, {}, nullptr).toInt(), 5);
    // The client is a local attached by address to a singleton, so the connection is closed before
    // the client goes out of scope.
    connection->close();
    EXPECT_FALSE(service.current());
}
