/*
 * Checks how chat messages, context chips and sessions turn into JSON and back, and how a session
 * title is derived from its messages. Most tests write a record, compare its exact key order
 * through a small helper, then read it back or feed in damaged JSON to see which defaults apply.
 * Unknown names and bad dates fall back to defaults, while a value of the wrong JSON type throws
 * FormatError. The key comparisons rely on Json keeping insertion order.
 */
#include "views/ai/chat/chat_records.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Each key is followed by a comma, the last one included, so expected strings end in a comma.
// Because keys are joined in iteration order, a reordered, missing or extra key fails the
// comparison.
std::string keys(const Json &j) {
    std::string out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out += it.key() + ",";
    return out;
}

// Every message gets the same id, which does no harm where only the text or the number of messages
// matters.
ChatMessage user(const QString &text) { return ChatMessage(QStringLiteral("m"), ChatMessageRole::user, text); }

TEST(ChatRecordsTest, PlainMessageWritesOnlyItsFiveKeys) {
    ChatMessage m(QStringLiteral("m1"), ChatMessageRole::user, QStringLiteral("hi"));
    // A fixed time makes the output predictable. The 89 milliseconds must be padded to three
    // digits, giving ".089", and no zone suffix is written.
    m.timestamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    const Json j = m.toJson();
    EXPECT_EQ(keys(j), "id,role,content,timestamp,messageType,");
    EXPECT_EQ(j["timestamp"], "2026-03-04T05:06:07.089");
    EXPECT_EQ(j["role"], "user");
}

TEST(ChatRecordsTest, FullMessageRoundTripsAndOmitsWhatIsNeverStored) {
    ChatMessage m(QStringLiteral("m2"), ChatMessageRole::assistant, QStringLiteral("reply"));
    // Set to true so that its absence from the keys, and the false read back later, show that
    // streaming state isn't stored.
    m.isStreaming = true;
    m.contextChips = {ContextChip{ContextChipType::tag, QStringLiteral("#work"), QStringLiteral("secret chip text"),
                                  QStringLiteral("n1"), QStringLiteral("work")}};
    m.contextNoteIds = {QStringLiteral("n1")};
    m.adopted = true;
    m.adoptionKind = QStringLiteral("insert");
    m.hasError = true;
    m.errorMessage = QStringLiteral("e");
    m.actionType = QStringLiteral("create_note");
    m.messageType = ChatMessageType::toolResult;
    ActionResult r;
    r.success = true;
    r.message = QStringLiteral("done");
    m.toolResultData = r;
    m.toolPlanCalls = QList<ParsedToolCall>{ParsedToolCall{QStringLiteral("c1"), QStringLiteral("create_note"), nullptr}};
    m.relatedNotesData = QList<RelatedNoteView>{{QStringLiteral("n2"), QStringLiteral("T"), 1.0}};
    const Json j = m.toJson();
    EXPECT_EQ(keys(j), "id,role,content,timestamp,actionType,messageType,contextChips,contextNoteIds,adopted,adoptionKind,"
                       "hasError,errorMessage,toolResultData,toolPlanCalls,relatedNotesData,");
    // Searches the whole dump, so the chip's text would be caught under any key. The chip keeps
    // its label, note id and tag name only as references.
    EXPECT_EQ(j.dump().find("secret chip text"), std::string::npos);
    // The similarity is a double, so it is written as 1.0 and not as 1.
    EXPECT_EQ(j["relatedNotesData"][0].dump(), R"({"noteId":"n2","title":"T","similarity":1.0})");
    const ChatMessage back = ChatMessage::fromJson(j);
    EXPECT_FALSE(back.isStreaming);
    ASSERT_EQ(back.contextChips.size(), 1);
    EXPECT_EQ(back.contextChips[0].tagName, QStringLiteral("work"));
    EXPECT_EQ(back.contextChips[0].noteId, QStringLiteral("n1"));
    EXPECT_TRUE(back.contextChips[0].content.isEmpty());
    EXPECT_EQ(back.toolResultData->message, QStringLiteral("done"));
    // Compares the JSON instead of the objects, because the streaming flag and chip text are lost
    // by design. Writing the restored message must give the same bytes again.
    EXPECT_EQ(back.toJson().dump(), j.dump());
}

TEST(ChatRecordsTest, LenientReadingFallbacks) {
    struct Case {
        const char *json;
        ChatMessageRole role;
        ChatMessageType type;
        bool adopted;
        // Tells a plan that is absent from one that is present but empty. The "system" row has an
        // empty array and expects true.
        bool planPresent;
    };
    // The rows cover a missing role, unknown role and type names, explicit false and empty values,
    // and an unreadable timestamp. For example, "wizard" is read as assistant and "poster" as
    // normal, without an exception.
    const Case cases[] = {
        {R"({"id":"a"})", ChatMessageRole::assistant, ChatMessageType::normal, false, false},
        {R"({"role":"wizard","messageType":"poster"})", ChatMessageRole::assistant, ChatMessageType::normal, false, false},
        {R"({"role":"system","adopted":false,"hasError":false,"toolPlanCalls":[]})", ChatMessageRole::system,
         ChatMessageType::normal, false, true},
        {R"({"role":"user","messageType":"actionApproval","adopted":true,"timestamp":"bad"})", ChatMessageRole::user,
         ChatMessageType::actionApproval, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const ChatMessage m = ChatMessage::fromJson(Json::parse(c.json));
        EXPECT_EQ(m.role, c.role);
        EXPECT_EQ(m.messageType, c.type);
        EXPECT_EQ(m.adopted, c.adopted);
        EXPECT_EQ(m.toolPlanCalls.has_value(), c.planPresent);
        const Json again = m.toJson();
        // An empty plan is present after reading but is left out on writing, so the difference
        // between empty and absent doesn't survive a second round trip. A false hasError is
        // dropped in the same way.
        EXPECT_FALSE(again.contains("toolPlanCalls"));
        EXPECT_FALSE(again.contains("hasError"));
    }
    EXPECT_EQ(ContextChip::fromPersistJson(Json::parse(R"({"type":"nope"})")).type, ContextChipType::specificNote);
    // Leniency stops at the JSON type: a number as content, or an object where the chip array
    // belongs, is rejected.
    EXPECT_THROW(ChatMessage::fromJson(Json::parse(R"({"content":5})")), FormatError);
    EXPECT_THROW(ChatMessage::fromJson(Json::parse(R"({"contextChips":{}})")), FormatError);
}

TEST(ChatRecordsTest, SessionJsonMetaAndUnparsableDates) {
    QList<ChatMessage> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(user(QStringLiteral("q")));
    ChatSession s(QStringLiteral("sess_1_0"), seven, QString(), true);
    const Json j = s.toJson();
    EXPECT_EQ(keys(j), "schema,id,title,createdAt,updatedAt,titleCustom,messages,");
    // Without a custom title the titleCustom key is left out, not written as false.
    ChatSession plain(QStringLiteral("s"), {}, QString(), false);
    EXPECT_EQ(keys(plain.toJson()), "schema,id,title,createdAt,updatedAt,messages,");
    const ChatSessionMeta meta = s.toMeta();
    // The meta record carries the number of messages in place of the messages themselves.
    EXPECT_EQ(meta.messageCount, 7);
    EXPECT_TRUE(meta.titleCustom);
    EXPECT_EQ(keys(meta.toJson()), "id,title,createdAt,updatedAt,messageCount,titleCustom,");

    const Json bad = Json::parse(R"({"id":"x","updatedAt":"not a date","messageCount":3.9})");
    // The session falls back to the current time, so the bound is taken five seconds early to
    // leave a margin for the comparison.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    EXPECT_GT(ChatSession::fromJson(bad).updatedAt, before);
    // From the same bad date the meta record gets the epoch instead of the current time.
    EXPECT_EQ(ChatSessionMeta::fromJson(bad).updatedAt.toMSecsSinceEpoch(), 0);
    // The fraction is cut off, so 3.9 becomes 3 and not 4.
    EXPECT_EQ(ChatSessionMeta::fromJson(bad).messageCount, 3);
}

// The title comes from the first user message that isn't blank, with runs of spaces, tabs and
// newlines reduced to one space and the ends trimmed.
TEST(ChatRecordsTest, DeriveTitleTable) {
    ChatMessage assistant(QStringLiteral("a"), ChatMessageRole::assistant, QStringLiteral("I am the assistant"));
    const QString letters61(61, QLatin1Char('x'));
    const QString letters60(60, QLatin1Char('y'));
    struct Case {
        const char *label;
        QList<ChatMessage> messages;
        QString title;
    };
    // The limit is 60 characters of text. At 61 the first 60 are kept and an ellipsis is added,
    // making 61 in all, while exactly 60 stay untouched. With no user message the title is empty.
    const Case cases[] = {
        {"skips others and blanks",
         {assistant, user(QStringLiteral("   \n ")), user(QStringLiteral("  plan   the\n\n trip\t now  "))},
         QStringLiteral("plan the trip now")},
        {"61 letters cut", {user(letters61)}, QString(60, QLatin1Char('x')) + QChar(0x2026)},
        {"60 letters kept", {user(letters60)}, letters60},
        {"no user message", {assistant}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ChatSession::deriveTitle(c.messages), c.title);
    }
}

} // namespace
} // namespace zd
