/*
 * Runs decorations through the shared clipboard object while the system clipboard is replaced by a
 * text held in memory. The fixture resets the shared object, installs the in-memory port, and
 * resets again afterwards. A copy lands in two places: an in-app copy that tryPaste returns, and a
 * prefixed JSON text that tryPasteFromSystem parses in a coroutine driven by test::wait. The tests
 * check both routes, their independence when a write is refused, and the texts that must give
 * nothing.
 */
#include "core/decorations/decoration_clipboard.h"


#include "support/qcoro_wait.h"

#include <QMimeData>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// A clipboard holding one text, able to refuse writes.
struct TextClipboard {
    std::optional<QString> text;
    bool refuseWrites = false;
    // The returned functions capture this, so the TextClipboard must outlive them and must not
    // move while they are in use.
    DecorationSystemClipboard port() {
        DecorationSystemClipboard c;
        c.readText = [this] { return text; };
        c.writeText = [this](const QString &t) {
            // A refusal returns before the assignment, so an empty text afterwards proves that
            // nothing was written.
            if (refuseWrites)
                return false;
            text = t;
            return true;
        };
        return c;
    }
};

Decoration sample() {
    Decoration d;
    d.id = QStringLiteral("d1");
    d.kind = DecorationKind::stamp;
    d.resourceId = QStringLiteral("stamp-done");
    d.anchor.blockId = QStringLiteral("b7");
    d.anchor.rel = AnchorRelation::after;
    d.anchor.dx = 12;
    d.anchor.dy = -4;
    d.transform = DecorationTransform(2.5, 0.3, 4, 0.8);
    d.extras = makeDecorationExtras(Json::object({{"text", "OK"}}));
    return d;
}

class DecorationClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        DecorationClipboard::instance().resetForTesting();
        DecorationClipboard::instance().setSystemClipboardForTesting(port.port());
    }
    // Runs while port still exists, because the functions handed over in SetUp point into it.
    void TearDown() override { DecorationClipboard::instance().resetForTesting(); }
    TextClipboard port;
};

} // namespace

TEST_F(DecorationClipboardTest, NothingToPasteBeforeTheFirstCopy) {
    EXPECT_FALSE(DecorationClipboard::instance().tryPaste());
    EXPECT_FALSE(DecorationClipboard::instance().hasContent());
}

TEST_F(DecorationClipboardTest, CopyWritesThePrefixedRecordAndPastesAFreshEqualOne) {
    auto &clip = DecorationClipboard::instance();
    const Decoration d = sample();
    clip.copy(d);
    ASSERT_TRUE(port.text);
    // Compares the whole text, so the prefix, the key order and the compact JSON form all count.
    EXPECT_EQ(*port.text, QStringLiteral("daveruz-deco://") + QString::fromStdString(d.toJson().dump()));
    const auto pasted = clip.tryPaste();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, d);
    const auto fromSystem = test::wait(clip.tryPasteFromSystem());
    ASSERT_TRUE(fromSystem);
    EXPECT_EQ(*fromSystem, d);
}

TEST_F(DecorationClipboardTest, APasteIsTheDecorationAsCopiedWhateverHappenedSince) {
    auto &clip = DecorationClipboard::instance();
    Decoration d = sample();
    clip.copy(d);
    // Changes the local record after the copy: dx becomes 999 here, yet the paste below must still
    // give 12.
    d = d.copyWith({.anchor = d.anchor.copyWith({.dx = 999.0})});
    const auto first = clip.tryPaste();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->anchor.dx, 12);
    // A second paste gives the same record, so pasting does not use up the copy.
    EXPECT_EQ(*clip.tryPaste(), *first);
}

TEST_F(DecorationClipboardTest, AFailedSystemWriteKeepsTheInAppCopy) {
    port.refuseWrites = true;
    DecorationClipboard::instance().copy(sample());
    EXPECT_FALSE(port.text);
    EXPECT_TRUE(DecorationClipboard::instance().tryPaste());
}

TEST_F(DecorationClipboardTest, SystemTextsThatAreNoDecorationGiveNone) {
    const QString record = QString::fromStdString(sample().toJson().dump());
    const struct {
        const char *name;
        std::optional<QString> text;
    } cases[] = {
        {"no text", std::nullopt},
        {"no prefix", record},
        {"capital prefix", QStringLiteral("DAVERUZ-DECO://") + record},
        {"an array", QStringLiteral("daveruz-deco://[1,2]")},
        {"broken JSON", QStringLiteral("daveruz-deco://{\"id\":")},
        {"not a record", QStringLiteral("daveruz-deco://{\"id\":\"x\",\"kind\":\"hologram\"}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        port.text = c.text;
        EXPECT_FALSE(test::wait(DecorationClipboard::instance().tryPasteFromSystem()));
    }
    // The same record with the exact prefix is accepted, which ties the refusals above to the flaw
    // in each case.
    port.text = QStringLiteral("daveruz-deco://") + record;
    EXPECT_TRUE(test::wait(DecorationClipboard::instance().tryPasteFromSystem()));
}
