// The chat controller's state: message and session ids, what is stored and when, sessions,
// context chips, the reported settings values and disposal.
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/fake_chat_host.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "core/ai/chat_history/chat_history_vault.h"
#include "core/ai/ai_text_stream.h"
#include "core/crypto/crypto.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::wait;

// A vault backed by a real random key, so the tests run the service's encryption path for real.
// Its methods are coroutines that finish without suspending, because sealing and opening are plain
// calls.
class KeyVault : public ChatHistoryVault {
public:
    KeyVault(QString root, QByteArray key) : m_root(std::move(root)), m_key(std::move(key)) {}
    QString rootPath() const override { return m_root; }
    QString vaultId() const override { return QStringLiteral("vault-A"); }
    // The text is sealed as UTF-8 bytes and the sealed box is handed back as a string.
    // decryptWithMk turns that string into UTF-8 again, so the box has to survive the round trip
    // unchanged.
    QCoro::Task<QString> encryptWithMk(QString text) override { co_return QString::fromUtf8(crypto::sealBox(m_key, text.toUtf8())); }
    QCoro::Task<std::optional<QString>> decryptWithMk(QString box) override {
        // A box that cannot be opened, for example because the key differs or the data is damaged,
        // must come back as an empty optional. Without the catch the exception would reach whoever
        // awaits the task.
        try {
            co_return QString::fromUtf8(crypto::openBox(m_key, box.toUtf8()));
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    }

private:
    QString m_root;
    QByteArray m_key;
};

// Joins a controller, a fake host and a history service over one temporary folder. The host hooks
// read the noteId, noteTitle, noteText and selection members when they are called, so a test
// changes what the controller sees by assigning to a member.
class ChatControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // folder.
        ASSERT_TRUE(tmp.isValid());
        vault = std::make_shared<KeyVault>(tmp.path(), crypto::randomBytes(32));
        // The lambda captures the fixture, not the pointer, so the service gets whatever vault
        // holds at the time of the call.
        history.setVaultSource([this] { return vault; });
        // This coroutine lambda has no captures. Captures would live in the lambda object and not
        // in the coroutine frame, so they could be gone when the coroutine resumes.
        history.setSettingsSource([]() -> QCoro::Task<AiChatHistoryService::Settings> { co_return AiChatHistoryService::Settings{}; });
        controller.setHistoryService(&history);
        controller.setHost(&chatHost);
        test::FakeChatHost &h = chatHost;
        h.getVaultPath = [this] { return tmp.path(); };
        h.getNoteId = [this] { return noteId; };
        h.getNoteTitle = [this] { return noteTitle; };
        h.getNoteContent = [this] { return noteText; };
        h.getSelectedText = [this] { return selection; };
    }

    // Takes its id from the controller and so advances the counter. Messages built with it in one
    // test therefore have distinct ids.
    ChatMessage message(ChatMessageRole role, const QString &content) { return ChatMessage(controller.nextId(), role, content); }

    // Lists the sessions through the fixture's own service, even when a test has given the
    // controller another one.
    QList<Json> stored() { return wait(history.listSessions(tmp.path())); }
    // Reads a session back from disk through the service, which makes it independent of what the
    // controller holds in memory. Empty when the service returns no session for the id.
    std::optional<ChatSession> load(const QString &id) {
        const std::optional<Json> j = wait(history.loadSession(tmp.path(), id));
        if (!j)
            return std::nullopt;
        return ChatSession::fromJson(*j);
    }
    // Every byte written under the vault folder.
    QByteArray allFileBytes() {
        // Walks the subfolders as well, so a test can look for plain text without knowing where
        // the service puts its files.
        QByteArray all;
        QDirIterator it(tmp.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    QTemporaryDir tmp;
    std::shared_ptr<KeyVault> vault;
    AiChatHistoryService history;
    test::FakeChatHost chatHost;
    // Members are destroyed in reverse order, so the controller goes before the host and the
    // service whose addresses it was given, and the folder goes last.
    AiChatController controller;
    QString noteId = QStringLiteral("note-1");
    QString noteTitle = QStringLiteral("Groceries");
    QString noteText = QStringLiteral("milk, eggs");
    QString selection;
};

// nextId hands out the counter and then advances it, while newSessionId puts the counter at the
// end of its id and leaves it alone. After chat_0 and chat_1 the counter is 2, so two session ids
// in a row both end in _2.
TEST_F(ChatControllerTest, MessageIdsCountFromZeroAndSessionIdsTakeTheCounterUnadvanced) {
    EXPECT_EQ(controller.nextId(), QStringLiteral("chat_0"));
    EXPECT_EQ(controller.nextId(), QStringLiteral("chat_1"));
    const QString session = controller.newSessionId();
    EXPECT_TRUE(session.startsWith(QStringLiteral("sess_"))) << session.toStdString();
    EXPECT_TRUE(session.endsWith(QStringLiteral("_2"))) << session.toStdString();
    // Splitting at the underscore gives "sess", a middle part and "2". As section runs from field
    // 2 to the end, an exact "2" also proves that the id has no further underscore.
    EXPECT_EQ(controller.newSessionId().section(u'_', 2), QStringLiteral("2"));
    EXPECT_TRUE(AiChatHistoryService::isValidSessionId(session));
}

// Works without the fixture, since the controller must have no host here and so no vault path.
// Neither repeated notifications nor a direct persistNow may create a session.
TEST(ChatControllerNoVault, WithoutAVaultPathNothingIsScheduledOrStored) {
    QTemporaryDir tmp;
    AiChatHistoryService history;
    AiChatController controller;
    controller.setHistoryService(&history);
    controller.appendMessage(ChatMessage(controller.nextId(), ChatMessageRole::user, QStringLiteral("hello")));
    for (int i = 0; i < 5; ++i)
        controller.notifyListeners();
    EXPECT_FALSE(controller.isPersistScheduled());
    wait(controller.persistNow());
    EXPECT_FALSE(controller.currentSessionId().has_value());
}

// The host still names a folder, but this service has no vault source. The save has to finish
// without an error and leave the session id and creation time empty, so that the controller does
// not claim a session that was not written.
TEST_F(ChatControllerTest, WithoutAVaultStoreTheSaveEndsAndNothingChanges) {
    AiChatHistoryService noStore;
    controller.setHistoryService(&noStore);
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("hello")));
    wait(controller.persistNow());
    EXPECT_FALSE(controller.currentSessionId().has_value());
    EXPECT_FALSE(controller.sessionCreatedAt().has_value());
    // stored() asks the fixture's service, which does have a vault for the same folder, so an
    // empty list means that no session was added there.
    EXPECT_TRUE(stored().isEmpty());
}

// One row of the table: shape changes an otherwise empty assistant message, and stored is the
// expected answer.
struct PersistCase {
    // Becomes part of the test's name, so it must be unique in the table and use just letters,
    // digits and underscores.
    const char *name;
    std::function<void(ChatMessage &)> shape;
    bool stored;
};

class PersistableTable : public ::testing::TestWithParam<PersistCase> {};

// The message starts without text, flags or data, so the result depends on nothing but what the
// row sets.
TEST_P(PersistableTable, DecidesWhichMessagesAreStored) {
    ChatMessage m(QStringLiteral("chat_0"), ChatMessageRole::assistant, QString());
    GetParam().shape(m);
    EXPECT_EQ(AiChatController::isPersistable(m), GetParam().stored);
}

// Reads as three rules. Text counts if it is more than white space. Streaming, template picker and
// approval messages are refused even with text: "streaming" has the same "hi" as "text" but gives
// false. Without text, an error flag, a tool result or a non-empty list is enough. The two
// empty-list rows set the field to an empty list, which must count the same as having no data.
INSTANTIATE_TEST_SUITE_P(
    Messages, PersistableTable,
    ::testing::Values(
        PersistCase{"text", [](ChatMessage &m) { m.content = QStringLiteral("hi"); }, true},
        PersistCase{"blank", [](ChatMessage &m) { m.content = QStringLiteral(" \n\t"); }, false},
        PersistCase{"streaming", [](ChatMessage &m) { m.content = QStringLiteral("hi"); m.isStreaming = true; }, false},
        PersistCase{"template_picker", [](ChatMessage &m) { m.content = QStringLiteral("x"); m.messageType = ChatMessageType::templatePicker; }, false},
        PersistCase{"approval", [](ChatMessage &m) { m.content = QStringLiteral("x"); m.messageType = ChatMessageType::actionApproval; }, false},
        PersistCase{"error_without_text", [](ChatMessage &m) { m.hasError = true; }, true},
        PersistCase{"tool_result", [](ChatMessage &m) { m.toolResultData = ActionResult(); }, true},
        PersistCase{"empty_plan", [](ChatMessage &m) { m.toolPlanCalls = QList<ParsedToolCall>(); }, false},
        PersistCase{"plan", [](ChatMessage &m) { m.toolPlanCalls = QList<ParsedToolCall>{ParsedToolCall()}; }, true},
        PersistCase{"empty_related", [](ChatMessage &m) { m.relatedNotesData = QList<RelatedNoteView>(); }, false},
        PersistCase{"related", [](ChatMessage &m) { m.relatedNotesData = QList<RelatedNoteView>{RelatedNoteView()}; }, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Uses one message for each reason to refuse: the picker type, the approval type, a running reply
// and empty text. With nothing left to store, persistNow must not assign a session id either, or
// the history would gain an empty conversation.
TEST_F(ChatControllerTest, AConversationOfUnstoredMessagesStoresNothingAndMakesNoSession) {
    ChatMessage picker = message(ChatMessageRole::assistant, QStringLiteral("pick"));
    picker.messageType = ChatMessageType::templatePicker;
    ChatMessage approval = message(ChatMessageRole::system, QStringLiteral("Create note?"));
    approval.messageType = ChatMessageType::actionApproval;
    ChatMessage streaming = message(ChatMessageRole::assistant, QStringLiteral("partial"));
    streaming.isStreaming = true;
    controller.appendMessage(picker);
    controller.appendMessage(approval);
    controller.appendMessage(streaming);
    controller.appendMessage(message(ChatMessageRole::assistant, QString()));
    wait(controller.persistNow());
    EXPECT_FALSE(controller.currentSessionId().has_value());
    EXPECT_TRUE(stored().isEmpty());
}

// Follows one question and one answer through a save and back from disk, and checks both what was
// stored and what the save changed in the live messages.
TEST_F(ChatControllerTest, SavingStoresTheConversationEncryptedWithTheNoteIdsOfItsChips) {
    controller.toggleChip(ContextChipType::currentNote);
    ChatMessage asked = message(ChatMessageRole::user, QStringLiteral("What should I buy tomorrow?"));
    asked.contextChips = controller.snapshotChips();
    // This chip has no note id, so it must add nothing to the stored ids. The question has two
    // chips but ends up with the single id note-1.
    ContextChip selectionChip;
    selectionChip.type = ContextChipType::selection;
    selectionChip.content = QStringLiteral("eggs");
    asked.contextChips.append(selectionChip);
    controller.appendMessage(asked);
    ChatMessage answered = message(ChatMessageRole::assistant, QStringLiteral("Bread."));
    // The answer already has note ids. It carries the same chips as the question, so finding
    // "kept" alone shows that a save fills in missing ids and does not replace existing ones.
    answered.contextNoteIds = {QStringLiteral("kept")};
    answered.contextChips = asked.contextChips;
    controller.appendMessage(answered);

    wait(controller.persistNow());
    ASSERT_TRUE(controller.currentSessionId().has_value());
    const std::optional<ChatSession> session = load(*controller.currentSessionId());
    ASSERT_TRUE(session.has_value());
    ASSERT_EQ(session->messages.size(), 2);
    EXPECT_EQ(session->messages[0].contextNoteIds, QStringList{noteId});
    EXPECT_EQ(session->messages[1].contextNoteIds, QStringList{QStringLiteral("kept")});
    // The derived ids are also written back to the message in memory, not just to the stored copy.
    EXPECT_EQ(controller.messages()[0].contextNoteIds, QStringList{noteId});
    // No custom title was set, so the title comes from the question and titleCustom stays false.
    EXPECT_EQ(session->title, QStringLiteral("What should I buy tomorrow?"));
    EXPECT_EQ(session->vaultId, QStringLiteral("vault-A"));
    EXPECT_FALSE(session->titleCustom);
    // The title is stored as well, so this search covers the session's title and its message text
    // in one go.
    EXPECT_FALSE(allFileBytes().contains("What should I buy"));
}

// The append and the five notifications after it fall within one delay and must lead to one stored
// session.
TEST_F(ChatControllerTest, NotificationsSaveOnceAfterTheDebounce) {
    controller.setPersistDelayForTesting(40);
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("first")));
    for (int i = 0; i < 5; ++i)
        controller.notifyListeners();
    // Straight after the calls the save is still pending, so the session has no id yet.
    EXPECT_TRUE(controller.isPersistScheduled());
    EXPECT_FALSE(controller.currentSessionId().has_value());
    // The id and the stored entry are awaited one after the other, because an id in the controller
    // does not prove that the session can already be listed.
    ASSERT_TRUE(test::waitUntil([&] { return controller.currentSessionId().has_value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return stored().size() == 1; }));
    EXPECT_FALSE(controller.isPersistScheduled());
}

// Starting a new session clears the messages, the session id and the custom title at once, while
// the old conversation is stored in the background. Chips belong to the input and not to the
// conversation, so they stay.
TEST_F(ChatControllerTest, StartingANewSessionStoresTheOldOneAndKeepsTheChips) {
    controller.toggleChip(ContextChipType::currentNote);
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("old question")));
    wait(controller.persistNow());
    // Copied now, because startNewSession empties the controller's id and the test needs it to
    // find the old session.
    const QString oldId = *controller.currentSessionId();
    // This answer comes after the last save. Finding two messages later proves that
    // startNewSession stored it.
    controller.appendMessage(message(ChatMessageRole::assistant, QStringLiteral("old answer")));
    controller.startNewSession();
    EXPECT_TRUE(controller.messages().isEmpty());
    EXPECT_FALSE(controller.currentSessionId().has_value());
    EXPECT_FALSE(controller.customTitle().has_value());
    EXPECT_EQ(controller.chips().size(), 1);
    // The save started before the conversation was cleared still writes the old one.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<ChatSession> s = load(oldId);
        return s && s->messages.size() == 2;
    }));
}

// Covers three cases of loadSession: refused while a reply runs, accepted with the left
// conversation stored first, and the handling of a title that is not custom.
TEST_F(ChatControllerTest, LoadingWaitsForTheReplyAndStoresTheConversationLeftBehind) {
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("current question")));
    wait(controller.persistNow());
    const QString leftId = *controller.currentSessionId();
    // The fourth argument marks the title as custom, which is why "Named" turns up in
    // customTitle() after loading.
    ChatSession other(QStringLiteral("sess_1_1"), {ChatMessage(QStringLiteral("m0"), ChatMessageRole::user, QStringLiteral("other"))},
                      QString(), true, QDateTime::currentDateTime().addDays(-1), std::nullopt, QStringLiteral("Named"));

    // A running reply blocks the switch.
    controller.handleStream(AiTextStream::create([](const std::shared_ptr<AiTextStream> &) {}), QStringLiteral("none"));
    ASSERT_TRUE(controller.isStreaming());
    controller.loadSession(other);
    // The refused call must leave the session as it was.
    EXPECT_EQ(*controller.currentSessionId(), leftId);
    controller.stopStreaming();

    // Not saved yet when the switch happens, so loadSession itself has to store it under the old
    // id.
    controller.appendMessage(message(ChatMessageRole::assistant, QStringLiteral("answer before leaving")));
    controller.loadSession(other);
    EXPECT_EQ(*controller.currentSessionId(), QStringLiteral("sess_1_1"));
    EXPECT_EQ(controller.customTitle(), QStringLiteral("Named"));
    EXPECT_EQ(controller.messages().size(), 1);
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<ChatSession> s = load(leftId);
        return s && s->messages.size() == 2;
    }));

    // Here the custom flag is false, so the title "derived" must not be adopted. The load also has
    // to drop "Named", which is still held from the previous session.
    ChatSession unnamed(QStringLiteral("sess_2_2"), {}, QString(), false, std::nullopt, std::nullopt, QStringLiteral("derived"));
    controller.loadSession(unnamed);
    EXPECT_FALSE(controller.customTitle().has_value());
}

// A title is accepted only if the id matches the current session. Accepting it neither notifies
// nor schedules a save, so the title reaches the disk with whichever save comes next.
TEST_F(ChatControllerTest, ACustomTitleIsTakenOnlyForTheCurrentSessionAndWrittenByTheNextSave) {
    controller.setPersistDelayForTesting(1);
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("question")));
    // The first save has to be over before the checks begin. A pending one would make the later
    // isPersistScheduled check fail for the wrong reason.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isPersistScheduled() && controller.currentSessionId(); }));
    // Counting starts after the append, so its notification is not included.
    int notified = 0;
    QObject::connect(&controller, &AiChatController::changed, [&] { ++notified; });
    controller.applyCustomTitleIfActive(QStringLiteral("sess_other"), QStringLiteral("Wrong"));
    EXPECT_FALSE(controller.customTitle().has_value());
    controller.applyCustomTitleIfActive(*controller.currentSessionId(), QStringLiteral("Shopping"));
    EXPECT_EQ(controller.customTitle(), QStringLiteral("Shopping"));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(controller.isPersistScheduled());
    wait(controller.persistNow());
    const std::optional<ChatSession> s = load(*controller.currentSessionId());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->title, QStringLiteral("Shopping"));
    // The flag is stored with the title, which lets a later load tell a chosen title from a
    // derived one.
    EXPECT_TRUE(s->titleCustom);
}

// Keeps the order of the chips, so the comparisons below check order as well as content.
QList<ContextChipType> typesOf(const QList<ContextChip> &chips) {
    QList<ContextChipType> out;
    for (const ContextChip &c : chips)
        out.append(c.type);
    return out;
}

// The current note and all notes may stand together. Turning on the selection removes both, and
// turning on the current note removes the selection. A tag can stand beside the current note.
TEST_F(ChatControllerTest, ChipsExcludeEachOtherAsTheRulesSay) {
    using T = ContextChipType;
    controller.toggleChip(T::currentNote);
    controller.toggleChip(T::allNotes);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(typesOf(controller.chips()), (QList<T>{T::currentNote, T::allNotes}));
    controller.toggleChip(T::selection);
    EXPECT_EQ(typesOf(controller.chips()), (QList<T>{T::selection}));
    controller.toggleChip(T::currentNote);
    EXPECT_EQ(typesOf(controller.chips()), (QList<T>{T::currentNote}));
    ContextChip tag;
    tag.type = T::tag;
    tag.label = QStringLiteral("#a");
    controller.addChip(tag);
    // Adding an equal tag a second time must not give a second chip.
    controller.addChip(tag);
    EXPECT_EQ(typesOf(controller.chips()), (QList<T>{T::currentNote, T::tag}));
    // The current note is already on, so this toggle removes it and leaves the tag.
    controller.toggleChip(T::currentNote);
    EXPECT_EQ(typesOf(controller.chips()), (QList<T>{T::tag}));
    // A toggle names just a type and not a particular note, so nothing is added and the list stays
    // as it was.
    controller.toggleChip(T::specificNote);
    EXPECT_EQ(typesOf(controller.chips()), (QList<T>{T::tag}));
}

// Checks the label and content built for each type. The current note's content starts with a title
// line and a blank line before the text.
TEST_F(ChatControllerTest, FreshChipsComeFromTheHooks) {
    const ContextChip note = *controller.createChipForType(ContextChipType::currentNote);
    EXPECT_EQ(note.label, QStringLiteral("Groceries"));
    EXPECT_EQ(note.content, QStringLiteral("Title: Groceries\n\nmilk, eggs"));
    EXPECT_EQ(note.noteId, noteId);
    // Without a title the label falls back to a fixed text and the content loses its "Title:"
    // line, leaving the bare note text.
    noteTitle.clear();
    const ContextChip untitled = *controller.createChipForType(ContextChipType::currentNote);
    EXPECT_EQ(untitled.label, QStringLiteral("Current Note"));
    EXPECT_EQ(untitled.content, QStringLiteral("milk, eggs"));
    EXPECT_EQ(controller.createChipForType(ContextChipType::allNotes)->label, QStringLiteral("All Notes"));
    EXPECT_EQ(controller.createChipForType(ContextChipType::selection)->label, QStringLiteral("Selected Text"));
    // A tag cannot be built from the type alone, so the result is empty.
    EXPECT_FALSE(controller.createChipForType(ContextChipType::tag).has_value());
}

// A refresh notifies only if the chip really changed. The selection chip keeps its last text when
// the selection becomes empty, so losing the selection does not lose the context.
TEST_F(ChatControllerTest, RefreshingChipsFollowsTheNoteAndKeepsTheLastSelection) {
    controller.toggleChip(ContextChipType::currentNote);
    int notified = 0;
    QObject::connect(&controller, &AiChatController::changed, [&] { ++notified; });
    // Nothing has changed since the toggle, so there is no notification.
    controller.refreshCurrentNoteChip();
    EXPECT_EQ(notified, 0);
    noteText = QStringLiteral("bread");
    controller.refreshCurrentNoteChip();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(controller.chips()[0].content, QStringLiteral("Title: Groceries\n\nbread"));

    selection = QStringLiteral("eggs");
    // Replaces the current note chip, so chips()[0] is the selection from here on.
    controller.toggleChip(ContextChipType::selection);
    selection.clear();
    controller.refreshSelectionChip();
    EXPECT_EQ(controller.chips()[0].content, QStringLiteral("eggs"));
    // The snapshot also uses the kept text while the live selection is empty.
    ASSERT_EQ(controller.snapshotChips().size(), 1);
    EXPECT_EQ(controller.snapshotChips()[0].content, QStringLiteral("eggs"));
    selection = QStringLiteral("milk");
    controller.refreshSelectionChip();
    EXPECT_EQ(controller.chips()[0].content, QStringLiteral("milk"));
}

// A snapshot reads the hooks afresh and leaves the controller's own chips alone. After the edit
// the snapshot holds "changed since", while the chip still shows "milk, eggs".
TEST_F(ChatControllerTest, SnapshotReadsTheNoteNowAndLeavesOutAnEmptySelection) {
    controller.toggleChip(ContextChipType::currentNote);
    noteText = QStringLiteral("changed since");
    const QList<ContextChip> snap = controller.snapshotChips();
    ASSERT_EQ(snap.size(), 1);
    EXPECT_EQ(snap[0].content, QStringLiteral("Title: Groceries\n\nchanged since"));
    EXPECT_EQ(controller.chips()[0].content, QStringLiteral("Title: Groceries\n\nmilk, eggs"));

    // The chip is added and pushes out the current note, but it has no text. The snapshot leaves
    // it out and is therefore empty.
    controller.toggleChip(ContextChipType::selection); // empty selection
    EXPECT_TRUE(controller.snapshotChips().isEmpty());
    // No refresh is called: the snapshot picks up the new selection by itself.
    selection = QStringLiteral("late");
    ASSERT_EQ(controller.snapshotChips().size(), 1);
    EXPECT_EQ(controller.snapshotChips()[0].content, QStringLiteral("late"));
}

// The host receives the clamped value and not the one passed in. The three settings differ in
// whether an unchanged value is reported again.
TEST_F(ChatControllerTest, SettersClampAndReport) {
    QList<int> topK;
    QList<double> widths;
    QList<bool> expanded;
    chatHost.onRagTopKChanged = [&](int v) { topK.append(v); };
    chatHost.onHistoryRailWidthChanged = [&](double v) { widths.append(v); };
    chatHost.onActionsExpandedChanged = [&](bool v) { expanded.append(v); };
    controller.setRagTopK(0);
    controller.setRagTopK(80);
    controller.setRagTopK(50);
    // 0 is raised to 1 and 80 is lowered to 50. The last call passes 50 again and is still
    // reported.
    EXPECT_EQ(topK, (QList<int>{1, 50, 50}));
    EXPECT_EQ(controller.ragTopK(), 50);
    controller.setHistoryRailWidth(150);
    controller.setHistoryRailWidth(150);
    controller.setHistoryRailWidth(999);
    // 150 becomes 200 and is reported. The second 150 gives 200 again and is silent, and 999 is
    // cut to 400.
    EXPECT_EQ(widths, (QList<double>{200, 400}));
    controller.setActionsExpanded(false);
    controller.setActionsExpanded(true);
    controller.setActionsExpanded(true);
    // The first false matches the starting value and the second true changes nothing, so one
    // report remains.
    EXPECT_EQ(expanded, QList<bool>{true});
}

// The query tells dispose that this controller is on screen. Its messages must then stay in place,
// and no save may start.
TEST_F(ChatControllerTest, DisposingTheShownControllerKeepsItsConversationUnstored) {
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("shown")));
    AiChatController::setShownControllerQuery([this]() -> const AiChatController * { return &controller; });
    controller.dispose();
    // The query is static and captures this fixture, so it has to be cleared before the fixture is
    // destroyed.
    AiChatController::setShownControllerQuery({});
    EXPECT_EQ(controller.messages().size(), 1);
    EXPECT_FALSE(controller.currentSessionId().has_value());
    EXPECT_TRUE(stored().isEmpty());
    // After disposal a notification must not schedule a save, even though the conversation is
    // still there.
    controller.notifyListeners();
    EXPECT_FALSE(controller.isPersistScheduled());
}

// No query is set, so the controller counts as not shown. Disposal empties it but must store the
// conversation first.
TEST_F(ChatControllerTest, DisposingAnotherControllerStoresAndEmptiesIt) {
    controller.toggleChip(ContextChipType::currentNote);
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("hidden")));
    controller.dispose();
    EXPECT_TRUE(controller.messages().isEmpty());
    EXPECT_TRUE(controller.chips().isEmpty());
    // The session id is already set when dispose returns, while the file is written later, hence
    // the wait that follows.
    ASSERT_TRUE(controller.currentSessionId().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return load(*controller.currentSessionId()).has_value(); }));
}

// Moves a saved conversation by its three parts: messages, session identity and custom title. The
// receiver must go on with the same stored session and not create a second one.
TEST_F(ChatControllerTest, AConversationMovesToAnotherControllerWithItsSession) {
    controller.appendMessage(message(ChatMessageRole::user, QStringLiteral("moving question")));
    wait(controller.persistNow());
    controller.applyCustomTitleIfActive(*controller.currentSessionId(), QStringLiteral("Named"));
    // Declared before the controller that gets its address, so it is destroyed after it.
    test::FakeChatHost nextHost;
    AiChatController next;
    next.setHost(&nextHost);
    next.setHistoryService(&history);
    nextHost.getVaultPath = [this] { return tmp.path(); };
    int notified = 0;
    QObject::connect(&next, &AiChatController::changed, [&] { ++notified; });
    // What the overlay does when another pane's controller is shown.
    next.appendMessagesQuietly(controller.takeMessages());
    // Has to come before the title, which is accepted only for the current session's id.
    next.setSessionIdentity(controller.currentSessionId(), controller.sessionCreatedAt());
    next.applyCustomTitleIfActive(*controller.currentSessionId(), *controller.customTitle());
    // None of the three steps may notify.
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(controller.messages().isEmpty());
    ASSERT_EQ(next.messages().size(), 1);
    EXPECT_EQ(next.customTitle(), QStringLiteral("Named"));
    // New ids continue after the moved ones.
    EXPECT_NE(next.messages()[0].id, QStringLiteral("chat_%1").arg(next.idCounter()));
    next.appendMessage(ChatMessage(next.nextId(), ChatMessageRole::assistant, QStringLiteral("answer")));
    EXPECT_NE(next.messages()[0].id, next.messages()[1].id);
    wait(next.persistNow());
    EXPECT_EQ(next.currentSessionId(), controller.currentSessionId());
    const std::optional<ChatSession> s = load(*next.currentSessionId());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->messages.size(), 2);
    EXPECT_EQ(s->title, QStringLiteral("Named"));
    // Still one entry: the save went to the existing session, which now has both messages.
    EXPECT_EQ(stored().size(), 1);
}

} // namespace
} // namespace zd
