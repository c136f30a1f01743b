// The input-method interceptor on its own: range repair, smart punctuation, the desync
// guard, the text-batch flag and the shapes it logs.
#include "views/editor/ime_interceptor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zd {
namespace {

using namespace folivane;
using D = TextEditingDelta;

// Calls the interceptor directly with hand-made deltas and checks what reaches the client behind
// it. Fixture wires the two together: the client starts with the given text, the interceptor
// forwards a batch to updateEditingValueWithDeltas, and the client records it and applies it to
// its own value. The client also points back at the interceptor, so it can sample
// applyingTextBatch in the middle of a call. Corruption reports and flag changes are gathered in
// the fixture and read after the call returns.
class RecordingClient final : public DeltaTextInputClient {
public:
    TextEditingValue value;
    std::vector<std::vector<D>> batches;
    bool throwOnApply = false;
    std::vector<bool> flagDuringApply;
    const DaveruzImeDeltaInterceptor *interceptor = nullptr;

    TextEditingValue *currentTextEditingValue() override { return &value; }
    void updateEditingValue(const TextEditingValue &v) override { value = v; }
    void updateEditingValueWithDeltas(const std::vector<D> &deltas) override {
        flagDuringApply.push_back(interceptor && interceptor->applyingTextBatch);
        // Throws after the flag is sampled but before the batch is recorded, so a failing client
        // keeps its old value.
        if (throwOnApply)
            throw std::runtime_error("boom");
        batches.push_back(deltas);
        for (const auto &d : deltas)
            value = d.apply(value);
    }
    void performAction(TextInputAction) override {}
    void performSelector(const QString &) override {}
    void updateFloatingCursor(const RawFloatingCursorPoint &) override {}
    void connectionClosed() override {}
};

struct Fixture {
    // Declared before the interceptor and so destroyed after it. The constructor stores addresses
    // of both and captures this, so a Fixture must stay where it was built.
    RecordingClient client;
    DaveruzImeDeltaInterceptor interceptor;
    std::vector<QString> corruption;
    int batchChanges = 0;
    Fixture(const QString &text) {
        client.value.text = text;
        client.interceptor = &interceptor;
        interceptor.setClient(&client);
        interceptor.onImeCorruption = [this](const QString &r) { corruption.push_back(r); };
        interceptor.onTextBatchChanged = [this] { ++batchChanges; };
    }
};

TEST(ImeInterceptor, SmartPunctuationBecomesPlainWithTheSelectionShifted) {
    struct Case {
        char16_t typed;
        QString plain;
        // The insertion starts at 1, so the caret ends at 1 plus the plain length: 1 + 2 = 3 for
        // two hyphens, 1 + 3 = 4 for three dots.
        int caret;
    };
    for (const Case &c : {Case{0x2014, "--", 3}, Case{0x2026, "...", 4}, Case{0x2019, "'", 2}, Case{0x201C, "\"", 2}}) {
        Fixture f(QStringLiteral("a"));
        f.interceptor.undoSmartPunctuation = true;
        f.interceptor.updateEditingValueWithDeltas(
            {D::insertion("a", QString(QChar(c.typed)), 1, TextSelection::collapsed(2), TextEditingRange::empty())});
        ASSERT_EQ(f.client.batches.size(), 1u);
        EXPECT_EQ(f.client.value.text, QStringLiteral("a") + c.plain);
        EXPECT_EQ(f.client.batches[0][0].selection.extentOffset, c.caret);
    }
    Fixture on(QStringLiteral("a"));
    on.interceptor.updateEditingValueWithDeltas(
        {D::insertion("a", QString(QChar(0x2014)), 1, TextSelection::collapsed(2), TextEditingRange::empty())});
    EXPECT_EQ(on.client.value.text, QStringLiteral("a") + QChar(0x2014));
}

TEST(ImeInterceptor, RangesPastTheNewTextAreClamped) {
    Fixture f(QStringLiteral("abc"));
    // Replacing [1,3) of abc by x gives ax, length 2, so composing end 3 and caret 3 both come
    // down to 2.
    f.interceptor.updateEditingValueWithDeltas(
        {D::replacement("abc", {1, 3}, "x", TextSelection::collapsed(3), TextEditingRange{1, 3})});
    ASSERT_EQ(f.client.batches.size(), 1u);
    const auto &d = f.client.batches[0][0];
    EXPECT_EQ(d.composing, (TextEditingRange{1, 2}));
    EXPECT_EQ(d.selection.extentOffset, 2);
    EXPECT_TRUE(f.corruption.empty());
}

TEST(ImeInterceptor, BatchesBeyondTheEditorsTextAreDroppedWhole) {
    struct Case {
        const char *name;
        std::vector<D> batch;
        bool dropped;
    };
    const TextSelection s = TextSelection::collapsed(0);
    const TextEditingRange none = TextEditingRange::empty();
    // The guard measures against the client's text, 3 long, and a running length. Inserting at 3
    // is in range, at 4 it is not, and the valid second insertion falls with it. The delete of
    // [0,5) fits the old text it names but not the editor's. In the last case the first delete
    // leaves 3 - 3 = 0, so the second has nothing to take.
    const Case cases[] = {
        {"insert at end", {D::insertion("abc", "d", 3, s, none)}, false},
        {"insert past end", {D::insertion("abc", "d", 4, s, none), D::insertion("abc", "d", 0, s, none)}, true},
        {"delete past end", {D::deletion("abcde", {0, 5}, s, none)}, true},
        {"running length below zero", {D::deletion("abc", {0, 3}, s, none), D::deletion("abc", {0, 1}, s, none)}, true},
    };
    for (const auto &c : cases) {
        Fixture f(QStringLiteral("abc"));
        f.interceptor.updateEditingValueWithDeltas(c.batch);
        EXPECT_EQ(f.client.batches.empty(), c.dropped) << c.name;
        EXPECT_EQ(f.corruption.size(), c.dropped ? 1u : 0u) << c.name;
        if (c.dropped) {
            EXPECT_TRUE(f.corruption[0].startsWith(QStringLiteral("guard: ourTextLen=3"))) << c.name;
            EXPECT_EQ(f.batchChanges, 0) << c.name;
        }
    }
}

TEST(ImeInterceptor, TheTextBatchFlagHoldsOnlyWhileTextIsInserted) {
    const TextEditingRange none = TextEditingRange::empty();
    struct Case {
        std::vector<D> batch;
        bool flag;
    };
    // A lone newline is an insertion too, yet it does not count as text.
    const Case cases[] = {
        {{D::insertion("ab", "x", 2, TextSelection::collapsed(3), none)}, true},
        {{D::deletion("ab", {0, 1}, TextSelection::collapsed(0), none)}, false},
        {{D::insertion("ab", "\n", 2, TextSelection::collapsed(3), none)}, false},
    };
    for (const auto &c : cases) {
        Fixture f(QStringLiteral("ab"));
        f.interceptor.updateEditingValueWithDeltas(c.batch);
        ASSERT_EQ(f.client.flagDuringApply.size(), 1u);
        EXPECT_EQ(f.client.flagDuringApply[0], c.flag);
        EXPECT_FALSE(f.interceptor.applyingTextBatch);
        // The callback runs twice for a delivered batch, even where the client saw the flag as
        // false.
        EXPECT_EQ(f.batchChanges, 2);
    }
}

TEST(ImeInterceptor, AClientFailureIsReportedWithShapesNeverText) {
    Fixture f(QStringLiteral("ab"));
    f.client.throwOnApply = true;
    f.interceptor.updateEditingValueWithDeltas(
        {D::insertion("ab", "secret", 2, TextSelection::collapsed(8), TextEditingRange::empty()),
         D::deletion("absecret", {0, 1}, TextSelection::collapsed(7), TextEditingRange::empty())});
    ASSERT_EQ(f.corruption.size(), 1u);
    // ins@2+6 is six characters inserted at offset 2, del[0,1) the deleted range: offsets and
    // lengths, but no typed text.
    EXPECT_EQ(f.corruption[0], QStringLiteral("exception: boom | deltas=ins@2+6,del[0,1)"));
    EXPECT_FALSE(f.corruption[0].contains(QStringLiteral("secret")));
    EXPECT_FALSE(f.interceptor.applyingTextBatch);
}

} // namespace
} // namespace zd
