/*
 * Pins down two units without a vault or an on-device model. The visibility tests feed fixed id
 * sets into AiNoteVisibility and check which notes each kind of reader may see, read or find by
 * search. The bridge tests put a scripted channel under OnDeviceAiBridge: the bridge's calls are
 * logged there, and the test plays the host by calling the handler the bridge installed. Stream
 * results are gathered in a Collected, and the tests wait for its end flag before reading the
 * error.
 */
#include "core/ai/ai_note_visibility.h"
#include "core/ai/on_device_ai_bridge.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Hidden: h1, h2; note password: p1, h2.
AiNoteVisibility makeVisibility() {
    // h2 is in both sets on purpose: revealing hidden notes frees h1 for the in-app reader, while
    // h2 stays blocked by its password.
    AiNoteVisibility v;
    v.setHiddenIdsSource([] { return QSet<QString>{"h1", "h2"}; });
    v.setNpIdsSource([] { return QSet<QString>{"p1", "h2"}; });
    return v;
}

} // namespace

TEST(AiNoteVisibility, WhoSeesAndReadsWhat) {
    // The unreadable set comes from hiding alone; the blocked set adds the password-protected
    // notes to it.
    struct Case {
        const char *name;
        AiReader reader;
        bool revealed;
        std::optional<QString> current;
        QSet<QString> unreadable;
        QSet<QString> blocked;
    };
    // The current note is exempt for the in-app reader only: with h1 current it leaves both sets,
    // with p1 current it leaves the blocked set. The external agent gets the full sets in each of
    // its rows, even with hidden notes revealed.
    const QList<Case> cases{
        {"external, current hidden", AiReader::externalAgent, false, "h1", {"h1", "h2"}, {"h1", "h2", "p1"}},
        {"in-app, current hidden", AiReader::inAppAi, false, "h1", {"h2"}, {"h2", "p1"}},
        {"in-app, current protected", AiReader::inAppAi, false, "p1", {"h1", "h2"}, {"h1", "h2"}},
        {"in-app, revealed", AiReader::inAppAi, true, std::nullopt, {}, {"p1", "h2"}},
        {"external, revealed", AiReader::externalAgent, true, std::nullopt, {"h1", "h2"}, {"h1", "h2", "p1"}},
    };
    for (const Case &c : cases) {
        AiNoteVisibility v = makeVisibility();
        v.hiddenRevealed = c.revealed;
        EXPECT_EQ(v.unreadableIds(c.reader, c.current), c.unreadable) << c.name;
        // The two methods take reader and current note in opposite order.
        EXPECT_EQ(v.contentBlockedIds(c.current, c.reader), c.blocked) << c.name;
    }
    AiNoteVisibility v = makeVisibility();
    EXPECT_TRUE(v.canRead("p1", AiReader::externalAgent));
    EXPECT_FALSE(v.canReadContent("p1", AiReader::externalAgent));
    EXPECT_TRUE(v.canReadContent("p1", AiReader::inAppAi, QString("p1")));
    // Neither x nor y is in the password set, so the last argument is what marks them as protected
    // here. Only the in-app reader with y as its current note gets through.
    EXPECT_TRUE(v.isNpBlocked("x", AiReader::inAppAi, QString("y"), true));
    EXPECT_FALSE(v.isNpBlocked("y", AiReader::inAppAi, QString("y"), true));
    EXPECT_TRUE(v.isNpBlocked("y", AiReader::externalAgent, QString("y"), true));
    EXPECT_FALSE(v.isNpBlocked("h1", AiReader::externalAgent)); // hidden status plays no part
    const QList<QString> ids{"a", "h1", "p1", "b"};
    auto self = [](const QString &id) { return id; };
    // filter() drops hidden notes and keeps p1, which may be seen but not read; filterReadable()
    // drops p1 as well. Both keep the input order.
    EXPECT_EQ(v.filter(ids, self, AiReader::externalAgent), (QList<QString>{"a", "p1", "b"}));
    EXPECT_EQ(v.filterReadable(ids, self, AiReader::externalAgent), (QList<QString>{"a", "b"}));
}

TEST(AiNoteVisibility, WithoutAVaultNothingIsBlocked) {
    AiNoteVisibility v;
    EXPECT_TRUE(v.contentBlockedIds(std::nullopt, AiReader::externalAgent).isEmpty());
    // A source that throws counts as an empty set, and the exception does not reach the caller.
    v.setHiddenIdsSource([]() -> QSet<QString> { throw std::runtime_error("vault locked"); });
    EXPECT_TRUE(v.unreadableIds(AiReader::externalAgent).isEmpty());
}

TEST(AiNoteVisibility, KeywordSearchAsksForMoreAndDropsBlockedHits) {
    AiNoteVisibility v = makeVisibility();
    int asked = 0;
    // The stub ignores the limit and returns six hits, so cutting the list to the limit has to
    // happen in searchNotes().
    v.setKeywordSearch([&asked](const QString &, int limit) {
        asked = limit;
        QList<AiSearchHit> hits;
        for (const char *id : {"h1", "a", "p1", "b", "h2", "c"})
            hits.append(AiSearchHit{id, id, std::nullopt, 1});
        return hits;
    });
    const auto hits = v.searchNotes("q", AiReader::externalAgent, std::nullopt, 2);
    // Three ids are blocked for the external agent (h1, h2, p1), so the limit of 2 is raised to 5.
    // Blocked hits can then fall out and still leave enough.
    EXPECT_EQ(asked, 2 + 3);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].noteId, "a");
    EXPECT_EQ(hits[1].noteId, "b");
    // With the default limit all unblocked hits remain: a, b and c.
    EXPECT_EQ(v.searchNotes("q", AiReader::externalAgent).size(), 3);
    QSet<QString> excluded;
    // Semantic search hands the blocked ids down as an exclusion set. p1 is missing from it
    // because it is the in-app reader's current note.
    v.setSemanticSearch([&excluded](QString, int, std::optional<double>, QSet<QString> exclude, auto, auto)
                            -> QCoro::Task<QList<std::pair<QString, double>>> {
        excluded = exclude;
        co_return QList<std::pair<QString, double>>{{"a", 0.9}};
    });
    EXPECT_EQ(test::wait(v.semanticSearch("q", 5, std::nullopt, AiReader::inAppAi, QString("p1"))).size(), 1);
    EXPECT_EQ(excluded, (QSet<QString>{"h1", "h2"}));
}

namespace {

// The host side of the channel, scripted.
class ScriptedChannel : public OnDeviceHostChannel {
public:
    QVariant capabilityAnswer;
    bool missing = false;
    std::optional<QString> platformError;
    QStringList calls;
    std::function<void(const QString &, const QVariant &)> handler;

    // The call is logged before any scripted failure, so failed calls count too. An entry reads
    // "method:jobId", with nothing after the colon when no job id was given.
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) override {
        calls << method + u':' + arguments.value("jobId").toString();
        if (missing)
            throw OnDeviceChannelMissing();
        if (platformError)
            throw OnDeviceChannelError(*platformError);
        if (method == QLatin1String("capability"))
            co_return capabilityAnswer;
        // An empty answer is enough for a started job; its text and its end come later through the
        // handler.
        co_return QVariant();
    }
    void setCallHandler(std::function<void(const QString &, const QVariant &)> h) override { handler = std::move(h); }
};

struct Collected {
    QString text;
    std::exception_ptr error;
    bool ended = false;
};

// The callbacks hold a reference to the Collected, so it must outlive the stream's delivery. A
// null error with the end flag set means a normal end.
void collect(const std::shared_ptr<AiTextStream> &stream, Collected &out) {
    stream->listen([&out](const QString &piece) { out.text += piece; },
                   [&out](std::exception_ptr e) {
                       out.error = e;
                       out.ended = true;
                   });
}

// Needs a non-null pointer, as rethrowing a null one is undefined; check that the stream failed
// first.
QString codeOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const OnDeviceAiException &x) {
        return x.code();
    } catch (...) {
        return "other";
    }
}

} // namespace

TEST(OnDeviceAiBridge, WithoutAHostBridgeNothingIsAvailable) {
    OnDeviceAiBridge bridge;
    const auto cap = test::wait(bridge.capability());
    EXPECT_EQ(cap, (OnDeviceAiCapability{false, OnDeviceAiUnavailableReason::bridgeMissing}));
    EXPECT_EQ(cap.toString(), "OnDeviceAiCapability(available=false, reason=bridgeMissing)");
    ASSERT_TRUE(bridge.lastCapability());
    Collected out;
    // complete() still returns a stream here, and the failure arrives through its end callback.
    collect(bridge.complete("be brief", "Once upon"), out);
    ASSERT_TRUE(test::waitUntil([&] { return out.ended; }));
    EXPECT_EQ(codeOf(out.error), "unavailable");
    // The application's bridge is this one: no on-device model here.
    EXPECT_EQ(test::wait(OnDeviceAiBridge::instance().capability()).reason, OnDeviceAiUnavailableReason::bridgeMissing);
}

TEST(OnDeviceAiBridge, CapabilityAnswers) {
    struct Case {
        QVariant answer;
        bool missing;
        OnDeviceAiCapability expected;
    };
    // The reason is ignored when the model is available. An unknown reason ("sleepy") or an empty
    // answer falls back to modelNotReady, and a missing channel gives bridgeMissing.
    const QList<Case> cases{
        {QVariantMap{{"available", true}, {"reason", "notEnabled"}}, false, {true, OnDeviceAiUnavailableReason::none}},
        {QVariantMap{{"available", false}, {"reason", "notEnabled"}}, false, {false, OnDeviceAiUnavailableReason::notEnabled}},
        {QVariantMap{{"available", false}, {"reason", "sleepy"}}, false, {false, OnDeviceAiUnavailableReason::modelNotReady}},
        {QVariant(), false, {false, OnDeviceAiUnavailableReason::modelNotReady}},
        {QVariant(), true, {false, OnDeviceAiUnavailableReason::bridgeMissing}},
    };
    for (const Case &c : cases) {
        auto channel = std::make_shared<ScriptedChannel>();
        channel->capabilityAnswer = c.answer;
        channel->missing = c.missing;
        OnDeviceAiBridge bridge(channel);
        EXPECT_EQ(test::wait(bridge.capability()), c.expected) << c.expected.toString().toStdString();
    }
}

TEST(OnDeviceAiBridge, JobPiecesEndAndCancel) {
    auto channel = std::make_shared<ScriptedChannel>();
    OnDeviceAiBridge bridge(channel);
    auto first = bridge.complete("i", "p");
    auto second = bridge.complete("i", "p");
    EXPECT_TRUE(channel->calls.isEmpty()); // nothing is sent before listening
    Collected a, b;
    collect(first, a);
    collect(second, b);
    ASSERT_TRUE(test::waitUntil([&] { return channel->calls.size() == 2; }));
    // The bridge makes up the job ids, so they are read back from the log: the part after the
    // first colon. The streams were listened to in order, so the first entry belongs to the first
    // job.
    const QString idA = channel->calls[0].section(u':', 1), idB = channel->calls[1].section(u':', 1);
    EXPECT_NE(idA, idB);
    ASSERT_TRUE(channel->handler);
    // The handler is called directly and its effect is checked without waiting, so pieces must be
    // delivered at once. The empty piece and the unknown job add nothing: "Hel" and "lo" make
    // "Hello".
    channel->handler("onDelta", QVariantMap{{"jobId", idA}, {"text", "Hel"}});
    channel->handler("onDelta", QVariantMap{{"jobId", idA}, {"text", ""}});
    channel->handler("onDelta", QVariantMap{{"jobId", "od_unknown"}, {"text", "x"}});
    channel->handler("onDelta", QVariantMap{{"jobId", idA}, {"text", "lo"}});
    channel->handler("onDone", QVariantMap{{"jobId", idA}});
    EXPECT_TRUE(a.ended);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.text, "Hello");
    first->cancel(); // after the end: no "cancel" to the host
    // The second job is still open after the first has ended, and the host's code reaches its
    // listener unchanged.
    channel->handler("onError", QVariantMap{{"jobId", idB}, {"code", "guardrail"}});
    ASSERT_TRUE(b.ended);
    EXPECT_EQ(codeOf(b.error), "guardrail");
    auto third = bridge.complete("i", "p");
    Collected c;
    collect(third, c);
    ASSERT_TRUE(test::waitUntil([&] { return channel->calls.size() == 3; }));
    // Cancelling a running job does tell the host, as the fourth logged call.
    third->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return channel->calls.size() == 4; }));
    EXPECT_TRUE(channel->calls[3].startsWith("cancel:od"));
    // Exactly one cancel in the whole log also proves that cancelling the finished first job sent
    // nothing, even later.
    EXPECT_EQ(channel->calls.filter("cancel:").size(), 1);
}

// The platform's own code E42 is not passed on: the listener sees the general code "failed".
TEST(OnDeviceAiBridge, PlatformErrorFailsTheJob) {
    auto channel = std::make_shared<ScriptedChannel>();
    channel->platformError = QStringLiteral("E42");
    OnDeviceAiBridge bridge(channel);
    Collected out;
    collect(bridge.complete("i", "p"), out);
    ASSERT_TRUE(test::waitUntil([&] { return out.ended; }));
    EXPECT_EQ(codeOf(out.error), "failed");
}
