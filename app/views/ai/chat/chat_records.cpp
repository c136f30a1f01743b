/*
 * Converts chat messages, sessions and session summaries to and from JSON. Writing leaves out most
 * optional fields while they are unset. Reading goes through small accessors that treat a missing
 * or null member as absent, but throw FormatError when a value has the wrong type. Enums are
 * stored by name through tables indexed by their numeric value, and times as local time text. A
 * session delegates its messages to ChatMessage, and toMeta condenses it to a summary without
 * them.
 */
#include "views/ai/chat/chat_records.h"

#include "utils/errors.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The order of each table must follow the order of its enum, because the enum value is the index.
// The strings are also the stored form: changing one makes records already written with it read as
// the fallback.
const char *const kRoles[] = {"user", "assistant", "system"};
const char *const kTypes[] = {"normal",       "templatePicker", "tagSuggestion", "titleSuggestion",
                              "relatedNotes", "toolCall",       "toolResult",    "actionApproval"};
const char *const kChipTypes[] = {"currentNote", "selection", "allNotes", "tag", "specificNote"};

// Taking the table by array reference lets the compiler supply its length; a value past the end
// gives an empty string.
template <typename E, size_t N> QString nameIn(E v, const char *const (&names)[N]) {
    const auto i = static_cast<size_t>(v);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

// A missing name and an unknown one both give the fallback, so a record with an unfamiliar name
// still loads. The match is case-sensitive.
template <typename E, size_t N> E fromName(const std::optional<QString> &name, const char *const (&names)[N], E fallback) {
    if (!name)
        return fallback;
    for (size_t i = 0; i < N; ++i)
        if (*name == QLatin1String(names[i]))
            return static_cast<E>(i);
    return fallback;
}

// The JSON library holds its strings as UTF-8, which is what toStdString produces.
std::string u8(const QString &s) { return s.toStdString(); }

[[noreturn]] void wrongType(const char *key, const char *expected) {
    throw FormatError(QStringLiteral("chat record: \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

// The member, or null when absent; null values count as absent.
const Json *member(const Json &o, const char *key) {
    if (!o.is_object())
        wrongType("record", "an object");
    // The returned pointer refers into the given object, so it is valid only while that object
    // lives unchanged.
    const auto it = o.find(key);
    return it == o.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> optText(const Json &o, const char *key) {
    const Json *v = member(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "a string");
    return QString::fromStdString(v->get<std::string>());
}

QString text(const Json &o, const char *key) { return optText(o, key).value_or(QString()); }

bool flag(const Json &o, const char *key) {
    const Json *v = member(o, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        wrongType(key, "a boolean");
    return v->get<bool>();
}

// Null means absent, so callers can loop inside an if on the result; a value that is there but not
// an array throws.
const Json *array(const Json &o, const char *key) {
    const Json *v = member(o, key);
    if (v && !v->is_array())
        wrongType(key, "an array");
    return v;
}

// Elements that are not strings are skipped without an error: ["a", 3, "b"] gives a and b.
QStringList stringsOf(const Json &o, const char *key) {
    QStringList out;
    if (const Json *a = array(o, key))
        for (const Json &item : *a)
            if (item.is_string())
                out.append(QString::fromStdString(item.get<std::string>()));
    return out;
}

Json toArray(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(u8(s));
    return a;
}

// Text that does not parse as a time gives the fallback just as a missing member does, but a value
// that is not a string throws in optText.
QDateTime timeOr(const Json &o, const char *key, const QDateTime &fallback) {
    const std::optional<QString> t = optText(o, key);
    if (!t)
        return fallback;
    return parseChatDateTime(*t).value_or(fallback);
}

QDateTime epoch() { return QDateTime::fromMSecsSinceEpoch(0).toLocalTime(); }

} // namespace

QString jsonName(ChatMessageRole v) { return nameIn(v, kRoles); }
QString jsonName(ChatMessageType v) { return nameIn(v, kTypes); }
QString jsonName(ContextChipType v) { return nameIn(v, kChipTypes); }
// Gives the name qualified by its type, such as "ChatMessageRole.user"; the stored form is the
// bare name from jsonName.
QString toString(ChatMessageRole v) { return QStringLiteral("ChatMessageRole.") + jsonName(v); }
QString toString(ChatMessageType v) { return QStringLiteral("ChatMessageType.") + jsonName(v); }
QString toString(ContextChipType v) { return QStringLiteral("ContextChipType.") + jsonName(v); }

// Local time with milliseconds and no zone offset, ending for example in T09:07:02.045.
// parseChatDateTime reads such text back as local time.
QString chatDateTimeText(const QDateTime &t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Tries the form with milliseconds first, then plain ISO, then a shortened fraction. Blank or
// unreadable text gives none, leaving the choice of a default to the caller.
std::optional<QDateTime> parseChatDateTime(const QString &text) {
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) {
        // Microseconds: keep the milliseconds.
        static const QRegularExpression micro(QStringLiteral("^(.*\\.\\d{3})\\d+(.*)$"));
        // The first group ends after three fraction digits and the second keeps what follows the
        // surplus ones, so a zone suffix survives: ".123456Z" becomes ".123Z".
        const auto m = micro.match(s);
        if (m.hasMatch())
            t = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!t.isValid())
        return std::nullopt;
    // Text that carried a zone or offset is moved to local time here, so callers get local times
    // whichever form was stored.
    return t.toLocalTime();
}

Json ContextChip::toPersistJson() const {
    Json j{{"type", u8(jsonName(type))}, {"label", u8(label)}};
    // Tested for being set, not for having text, so an empty but set id is still written and reads
    // back as set.
    if (noteId)
        j["noteId"] = u8(*noteId);
    if (tagName)
        j["tagName"] = u8(*tagName);
    return j;
}

ContextChip ContextChip::fromPersistJson(const Json &object) {
    ContextChip c;
    // A chip whose type is missing or unknown is taken as a specific note.
    c.type = fromName(optText(object, "type"), kChipTypes, ContextChipType::specificNote);
    c.label = text(object, "label");
    c.noteId = optText(object, "noteId");
    c.tagName = optText(object, "tagName");
    return c;
}

Json RelatedNoteView::toJson() const {
    return Json{{"noteId", u8(noteId)}, {"title", u8(title)}, {"similarity", similarity}};
}

RelatedNoteView RelatedNoteView::fromJson(const Json &object) {
    RelatedNoteView r;
    r.noteId = text(object, "noteId");
    r.title = text(object, "title");
    // Whole numbers are accepted as well as fractions; without the member the field keeps its
    // default.
    if (const Json *s = member(object, "similarity")) {
        if (!s->is_number())
            wrongType("similarity", "a number");
        r.similarity = s->get<double>();
    }
    return r;
}

ChatMessage::ChatMessage(QString id_, ChatMessageRole role_, QString content_)
    : id(std::move(id_)), role(role_), content(std::move(content_)) {}

// Id, role, content, timestamp and message type are always written. The flags are written only
// when true, which loses nothing because fromJson reads a missing flag as false.
Json ChatMessage::toJson() const {
    Json j{{"id", u8(id)}, {"role", u8(jsonName(role))}, {"content", u8(content)}, {"timestamp", u8(chatDateTimeText(timestamp))}};
    if (actionType)
        j["actionType"] = u8(*actionType);
    j["messageType"] = u8(jsonName(messageType));
    if (!contextChips.isEmpty()) {
        Json chips = Json::array();
        for (const ContextChip &c : contextChips)
            chips.push_back(c.toPersistJson());
        j["contextChips"] = std::move(chips);
    }
    if (!contextNoteIds.isEmpty())
        j["contextNoteIds"] = toArray(contextNoteIds);
    if (adopted)
        j["adopted"] = true;
    if (adoptedTargetNoteId)
        j["adoptedTargetNoteId"] = u8(*adoptedTargetNoteId);
    if (adoptionKind)
        j["adoptionKind"] = u8(*adoptionKind);
    if (feedback)
        j["feedback"] = u8(*feedback);
    if (hasError)
        j["hasError"] = true;
    if (errorMessage)
        j["errorMessage"] = u8(*errorMessage);
    if (toolResultData)
        j["toolResultData"] = toolResultData->toJson();
    // An empty list is not written, so a plan that was set but empty reads back as unset. The
    // related notes below behave the same way.
    if (toolPlanCalls && !toolPlanCalls->isEmpty()) {
        Json calls = Json::array();
        for (const ParsedToolCall &c : *toolPlanCalls)
            calls.push_back(c.toJson());
        j["toolPlanCalls"] = std::move(calls);
    }
    if (relatedNotesData && !relatedNotesData->isEmpty()) {
        Json notes = Json::array();
        for (const RelatedNoteView &r : *relatedNotesData)
            notes.push_back(r.toJson());
        j["relatedNotesData"] = std::move(notes);
    }
    return j;
}

// Missing texts become empty and an unknown role becomes assistant, but a member of the wrong type
// throws and no message is returned.
ChatMessage ChatMessage::fromJson(const Json &object) {
    ChatMessage m(text(object, "id"), fromName(optText(object, "role"), kRoles, ChatMessageRole::assistant),
                  text(object, "content"));
    // A message without a readable timestamp gets the time of loading.
    m.timestamp = timeOr(object, "timestamp", QDateTime::currentDateTime());
    m.actionType = optText(object, "actionType");
    m.adoptedTargetNoteId = optText(object, "adoptedTargetNoteId");
    m.adoptionKind = optText(object, "adoptionKind");
    m.feedback = optText(object, "feedback");
    m.errorMessage = optText(object, "errorMessage");
    m.messageType = fromName(optText(object, "messageType"), kTypes, ChatMessageType::normal);
    // Elements that are not objects are dropped, while a wrongly typed member inside a chip still
    // throws and ends the whole read.
    if (const Json *chips = array(object, "contextChips"))
        for (const Json &c : *chips)
            if (c.is_object())
                m.contextChips.append(ContextChip::fromPersistJson(c));
    m.contextNoteIds = stringsOf(object, "contextNoteIds");
    m.adopted = flag(object, "adopted");
    m.hasError = flag(object, "hasError");
    // A single value, not a list element, so anything but an object throws instead of being
    // skipped.
    if (const Json *r = member(object, "toolResultData")) {
        if (!r->is_object())
            wrongType("toolResultData", "an object");
        m.toolResultData = ActionResult::fromJson(*r);
    }
    // The field stays unset when the array is absent; an array that is there but empty gives a
    // set, empty list.
    if (const Json *calls = array(object, "toolPlanCalls")) {
        QList<ParsedToolCall> list;
        for (const Json &c : *calls)
            if (c.is_object())
                list.append(ParsedToolCall::fromJson(c));
        m.toolPlanCalls = list;
    }
    if (const Json *notes = array(object, "relatedNotesData")) {
        QList<RelatedNoteView> list;
        for (const Json &n : *notes)
            if (n.is_object())
                list.append(RelatedNoteView::fromJson(n));
        m.relatedNotesData = list;
    }
    return m;
}

Json ChatSessionMeta::toJson() const {
    Json j{{"id", u8(id)},
           {"title", u8(title)},
           {"createdAt", u8(chatDateTimeText(createdAt))},
           {"updatedAt", u8(chatDateTimeText(updatedAt))},
           {"messageCount", messageCount}};
    // An empty vault id is left out and comes back as an empty string, so the round trip keeps it.
    if (!vaultId.isEmpty())
        j["vaultId"] = u8(vaultId);
    if (!scenarioTags.isEmpty())
        j["scenarioTags"] = toArray(scenarioTags);
    if (titleCustom)
        j["titleCustom"] = true;
    return j;
}

ChatSessionMeta ChatSessionMeta::fromJson(const Json &object) {
    ChatSessionMeta m;
    m.id = text(object, "id");
    m.title = text(object, "title");
    m.vaultId = text(object, "vaultId");
    // A summary without readable times gets the epoch, a fixed value that gives the same result on
    // every load, whereas messages and full sessions fall back to the current time.
    m.createdAt = timeOr(object, "createdAt", epoch());
    m.updatedAt = timeOr(object, "updatedAt", epoch());
    if (const Json *n = member(object, "messageCount")) {
        if (!n->is_number())
            wrongType("messageCount", "a number");
        // Read as a double so that 12 and 12.0 are both accepted; a fraction is cut off.
        m.messageCount = static_cast<int>(n->get<double>());
    }
    m.scenarioTags = stringsOf(object, "scenarioTags");
    m.titleCustom = flag(object, "titleCustom");
    return m;
}

// Times that are not given become the current time, each taken from its own clock reading.
ChatSession::ChatSession(QString id_, QList<ChatMessage> messages_, QString vaultId_, bool titleCustom_,
                         std::optional<QDateTime> createdAt_, std::optional<QDateTime> updatedAt_, QString title_,
                         QStringList scenarioTags_)
    : id(std::move(id_)), messages(std::move(messages_)), createdAt(createdAt_.value_or(QDateTime::currentDateTime())),
      updatedAt(updatedAt_.value_or(QDateTime::currentDateTime())), title(std::move(title_)), vaultId(std::move(vaultId_)),
      scenarioTags(std::move(scenarioTags_)), titleCustom(titleCustom_) {}

Json ChatSession::toJson() const {
    Json j{{"schema", 1},
           {"id", u8(id)},
           {"title", u8(title)},
           {"createdAt", u8(chatDateTimeText(createdAt))},
           {"updatedAt", u8(chatDateTimeText(updatedAt))}};
    if (!vaultId.isEmpty())
        j["vaultId"] = u8(vaultId);
    if (!scenarioTags.isEmpty())
        j["scenarioTags"] = toArray(scenarioTags);
    if (titleCustom)
        j["titleCustom"] = true;
    // The array is written even when there are no messages, unlike the optional members above.
    Json list = Json::array();
    for (const ChatMessage &m : messages)
        list.push_back(m.toJson());
    j["messages"] = std::move(list);
    return j;
}

ChatSession ChatSession::fromJson(const Json &object) {
    QList<ChatMessage> messages;
    // Elements that are not objects are skipped, but a FormatError from one message passes through
    // and the whole session fails to load.
    if (const Json *list = array(object, "messages"))
        for (const Json &m : *list)
            if (m.is_object())
                messages.append(ChatMessage::fromJson(m));
    // Read once, so that a session lacking both times gets identical created and updated values.
    const QDateTime now = QDateTime::currentDateTime();
    return ChatSession(text(object, "id"), std::move(messages), text(object, "vaultId"), flag(object, "titleCustom"),
                       timeOr(object, "createdAt", now), timeOr(object, "updatedAt", now), text(object, "title"),
                       stringsOf(object, "scenarioTags"));
}

// The count is taken from the list at this moment and includes messages of every role; a summary
// made earlier does not follow later changes.
ChatSessionMeta ChatSession::toMeta() const {
    ChatSessionMeta m;
    m.id = id;
    m.title = title;
    m.createdAt = createdAt;
    m.updatedAt = updatedAt;
    m.messageCount = static_cast<int>(messages.size());
    m.vaultId = vaultId;
    m.scenarioTags = scenarioTags;
    m.titleCustom = titleCustom;
    return m;
}

// Uses the first user message that has text. Without one the result is empty, so the caller has to
// supply its own title.
QString ChatSession::deriveTitle(const QList<ChatMessage> &messages) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const ChatMessage &m : messages) {
        if (m.role != ChatMessageRole::user)
            continue;
        // Trimming comes first so that a message of blanks alone is passed over and the next user
        // message gets its turn.
        QString t = m.content.trimmed();
        if (t.isEmpty())
            continue;
        // Runs of whitespace, line breaks included, become one space, which keeps the title on one
        // line and makes the length check count the shortened text.
        t.replace(blanks, QStringLiteral(" "));
        // The ellipsis comes on top of the limit: 75 characters become 60 plus the mark, 61 in
        // all, while exactly 60 stay as they are.
        if (t.size() > 60)
            t = t.left(60) + QChar(0x2026);
        return t;
    }
    return {};
}

} // namespace zd
