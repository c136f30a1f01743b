// The history rail's list of stored conversations over a real encrypted chat history,
// driven with mouse and key events.
#include "views/ai/chat/ai_chat_history_view.h"

#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/fake_chat_host.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "core/ai/chat_history/chat_history_vault.h"
#include "core/crypto/crypto.h"
#include "l10n/localization_scope.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::wait;
using test::waitUntil;

// Seals and opens with a real key, like a normal vault, and can be made to refuse writing through
// its locked flag.
class KeyVault : public ChatHistoryVault {
public:
    KeyVault(QString root, QByteArray key) : m_root(std::move(root)), m_key(std::move(key)) {}
    QString rootPath() const override { return m_root; }
    QCoro::Task<QString> encryptWithMk(QString text) override {
        // Thrown inside a coroutine, so the error does not surface here but where the returned
        // task is awaited.
        if (locked)
            throw std::runtime_error("vault locked");
        co_return QString::fromUtf8(crypto::sealBox(m_key, text.toUtf8()));
    }
    // Affects encryption only. Decryption ignores it, so stored conversations can still be read
    // while writes fail.
    bool locked = false;
    QCoro::Task<std::optional<QString>> decryptWithMk(QString box) override {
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

// Offers the interface language of a test and forgets it afterwards.
class Language {
public:
    // The scope is loaded before it is offered through S, so the texts are in place at the first
    // lookup.
    explicit Language(const QLocale &locale) : m_scope(&m_root) {
        m_scope.load(locale);
        S::init(&m_root);
    }
    // Runs before the members are destroyed, so S is reset while m_root still exists.
    ~Language() { S::resetForTesting(); }

private:
    // Declared before m_scope, which is built from its address and is destroyed first.
    QObject m_root;
    LocalizationScope m_scope;
};

// Keeps a real service over a temporary folder and records what the view reports. picked gets the
// ids of opened conversations and renamed gets entries of the form id=title.
class HistoryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        vault = std::make_shared<KeyVault>(tmp.path(), crypto::randomBytes(32));
        store.setVaultSource([this] { return vault; });
        store.setSettingsSource([]() -> QCoro::Task<AiChatHistoryService::Settings> { co_return AiChatHistoryService::Settings{}; });
    }

    // Stores a conversation directly through the service, without a controller. The age is set
    // through both time stamps, and an empty title leaves the custom flag off.
    void save(const QString &id, const QString &title, int messages, int minutesAgo) {
        QList<ChatMessage> list;
        for (int i = 0; i < messages; ++i)
            list.append(ChatMessage(QStringLiteral("m%1").arg(i), ChatMessageRole::user, QStringLiteral("question %1").arg(i)));
        const QDateTime when = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        ChatSession s(id, list, QStringLiteral("v"), !title.isEmpty(), when, when, title);
        // The service takes the list entry and the full session separately. A failed assertion
        // leaves this helper only, not the calling test.
        ASSERT_TRUE(wait(store.saveSession(s.toMeta().toJson(), id, s.toJson(), tmp.path())));
    }

    // Builds and shows a view whose callbacks write into the fixture. An empty folder stands for
    // no vault. Showing it matters, because the lookups below skip widgets that are not visible.
    std::unique_ptr<AiChatHistoryView> makeView(std::optional<QString> folder) {
        AiChatHistoryView::Config c;
        c.base = QColor(Qt::white);
        c.ink = QColor(Qt::black);
        c.vaultPath = std::move(folder);
        c.service = &store;
        c.onPick = [this](const ChatSession &s) { picked.append(s.id); };
        c.onTitleChanged = [this](const QString &id, const QString &title) { renamed.append(id + u'=' + title); };
        auto view = std::make_unique<AiChatHistoryView>(std::move(c));
        view->resize(320, 480);
        view->show();
        return view;
    }

    bool loaded(const AiChatHistoryView &v) { return !v.state().loading; }
    // Returns the first visible widget of that name, or null. Names repeat from row to row, so
    // with several rows a test should search inside the wanted row.
    template <typename T> T *find(QWidget *root, const QString &name) {
        for (T *w : root->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Rows carry their session id in the object name, which makes them findable whatever their
    // title or position.
    QWidget *row(QWidget *root, const QString &id) { return find<QWidget>(root, QStringLiteral("historyRow:") + id); }
    // Keeps the order in which findChildren returns the labels. The tests on sorting compare that
    // order.
    QStringList rowTitles(QWidget *root) {
        QStringList titles;
        for (QLabel *l : root->findChildren<QLabel *>(QStringLiteral("historyRowTitle")))
            if (l->isVisible())
                titles.append(l->text());
        return titles;
    }
    // Returns void because the ASSERT macros need it. If the widget is missing, the click is
    // skipped and the test goes on with a recorded failure.
    template <typename T> void click(QWidget *root, const QString &name) {
        T *w = find<T>(root, name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }

    QTemporaryDir tmp;
    std::shared_ptr<KeyVault> vault;
    AiChatHistoryService store;
    QStringList picked, renamed;
};

// There is nothing to read, so the view must be ready without any waiting and must not show a
// progress ring.
TEST_F(HistoryViewTest, WithoutAVaultTheEmptyStateShowsAtOnce) {
    auto view = makeView(std::nullopt);
    EXPECT_TRUE(loaded(*view));
    EXPECT_EQ(find<QWidget>(view.get(), QStringLiteral("progressRing")), nullptr);
    QLabel *text = find<QLabel>(view.get(), QStringLiteral("historyEmptyText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No saved conversations yet"));
}

// The older conversation is saved first and expected last, so the list cannot simply follow the
// order of saving. The newer one has no title and shows the substitute text.
TEST_F(HistoryViewTest, RowsNewestFirstWithTitleDateAndCount) {
    save(QStringLiteral("old"), QStringLiteral("Trip plans"), 3, 30);
    save(QStringLiteral("new"), QString(), 1, 1);
    auto view = makeView(tmp.path());
    // Loading runs in the background, so the test waits for the end of loading and for a row to
    // appear.
    ASSERT_TRUE(waitUntil([&] { return loaded(*view) && row(view.get(), QStringLiteral("new")); }));
    EXPECT_EQ(rowTitles(view.get()), (QStringList{QStringLiteral("Untitled conversation"), QStringLiteral("Trip plans")}));
    QLabel *date = row(view.get(), QStringLiteral("new"))->findChild<QLabel *>(QStringLiteral("historyRowDate"));
    ASSERT_NE(date, nullptr);
    // Only the end of the text is compared, because the date before it depends on the clock.
    EXPECT_TRUE(date->text().endsWith(QStringLiteral(" · 1 messages"))) << date->text().toStdString();
}

// Without a loaded language the count has one fixed form, hence "1 messages". German tells one
// from several, and Chinese uses the same noun with the number.
TEST(HistoryViewText, CountsAndUntitledInEachLanguage) {
    EXPECT_EQ(AiChatHistoryView::messageCountText(1), QStringLiteral("1 messages"));
    {
        // The braces around each language end its life before the next one is set up, since both
        // use the same global S.
        Language german{QLocale(QLocale::German)};
        EXPECT_EQ(AiChatHistoryView::messageCountText(1), QStringLiteral("1 Nachricht"));
        EXPECT_EQ(AiChatHistoryView::messageCountText(2), QStringLiteral("2 Nachrichten"));
    }
    {
        Language chinese{QLocale(QLocale::Chinese)};
        EXPECT_EQ(AiChatHistoryView::messageCountText(5), QString::fromUtf16(u"5 条消息"));
    }
}

// This conversation has neither a title nor time stamps and holds just a reply. It must still be
// listed, with the substitute title.
TEST_F(HistoryViewTest, AnUntitledConversationSaysSo) {
    ChatSession s(QStringLiteral("blank"), {ChatMessage(QStringLiteral("m"), ChatMessageRole::assistant, QStringLiteral("hi"))},
                  QStringLiteral("v"), false, std::nullopt, std::nullopt, QString());
    ASSERT_TRUE(wait(store.saveSession(s.toMeta().toJson(), s.id, s.toJson(), tmp.path())));
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return loaded(*view) && row(view.get(), QStringLiteral("blank")); }));
    EXPECT_EQ(rowTitles(view.get()), QStringList{QStringLiteral("Untitled conversation")});
}

// A click starts reading the session, and onPick is called once it has been read, so the result
// has to be awaited. Afterwards openingId must be empty again.
TEST_F(HistoryViewTest, ClickingARowOpensItsConversation) {
    save(QStringLiteral("s1"), QStringLiteral("First"), 2, 5);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("s1")) != nullptr; }));
    QTest::mouseClick(row(view.get(), QStringLiteral("s1")), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return !picked.isEmpty(); }));
    EXPECT_EQ(picked, QStringList{QStringLiteral("s1")});
    EXPECT_FALSE(view->state().openingId);
}

// The row is already on screen when its file disappears, so the failure shows up on opening and
// not on listing. The view must leave its opening state without reporting a pick.
TEST_F(HistoryViewTest, AConversationWhoseFileIsGoneOpensNothing) {
    save(QStringLiteral("s1"), QStringLiteral("First"), 2, 5);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("s1")) != nullptr; }));
    ASSERT_TRUE(QFile::remove(AiChatHistoryService::sessionPath(tmp.path(), QStringLiteral("s1"))));
    QTest::mouseClick(row(view.get(), QStringLiteral("s1")), Qt::LeftButton, {}, QPoint(20, 10));
    // An empty openingId looks the same before opening begins and after it ends, so the wait also
    // asks for at least three builds.
    ASSERT_TRUE(waitUntil([&] { return !view->state().openingId && view->buildCount() >= 3; }));
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(find<QWidget>(view.get(), QStringLiteral("progressRing")), nullptr);
}

// Follows a new title from the field through trimming to the callback, the list and the store.
TEST_F(HistoryViewTest, RenameWithEnterStoresAndReportsTheTitle) {
    save(QStringLiteral("s1"), QStringLiteral("First"), 2, 5);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("s1")) != nullptr; }));
    click<QToolButton>(view.get(), QStringLiteral("historyRowRename"));
    QLineEdit *field = find<QLineEdit>(view.get(), QStringLiteral("historyRenameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("First"));
    // The whole old title is selected, so the typed text replaces it and is not appended to it.
    EXPECT_EQ(field->selectedText(), QStringLiteral("First"));
    // The spaces at both ends must be gone in all three places checked below.
    QTest::keyClicks(field, QStringLiteral("  Renamed trip  "));
    QTest::keyClick(field, Qt::Key_Return);
    // Waits for the callback and for the redrawn row, so neither has to come first.
    ASSERT_TRUE(waitUntil([&] { return !renamed.isEmpty() && rowTitles(view.get()) == QStringList{QStringLiteral("Renamed trip")}; }));
    EXPECT_EQ(renamed, QStringList{QStringLiteral("s1=Renamed trip")});
    const auto entries = wait(store.listSessions(tmp.path()));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["title"], "Renamed trip");
}

// View and controller share one service here. If the controller did not learn of the new title,
// its next save would write the old derived one over it.
TEST_F(HistoryViewTest, RenamingTheOpenConversationKeepsTheTitleOnItsNextSave) {
    save(QStringLiteral("other"), QStringLiteral("Other"), 1, 30);
    test::FakeChatHost chatHost;
    AiChatController chat;
    chat.setHost(&chatHost);
    chat.setHistoryService(&store);
    chatHost.getVaultPath = [this] { return tmp.path(); };
    chat.appendMessage(ChatMessage(chat.nextId(), ChatMessageRole::user, QStringLiteral("How do I pack?")));
    wait(chat.persistNow());
    ASSERT_TRUE(chat.currentSessionId());
    // The id under which the controller saved its conversation, used to tell its row from the
    // other one.
    const QString open = *chat.currentSessionId();

    AiChatHistoryView::Config c;
    c.base = Qt::white;
    c.ink = Qt::black;
    c.vaultPath = tmp.path();
    c.service = &store;
    // Passes on every rename, whichever row it came from. The controller decides by the id whether
    // it applies.
    c.onTitleChanged = [&chat](const QString &id, const QString &title) { chat.applyCustomTitleIfActive(id, title); };
    AiChatHistoryView view(std::move(c));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return row(&view, open) != nullptr && row(&view, QStringLiteral("other")) != nullptr; }));
    // Looks for the button inside the given row, because both rows have one of that name. The
    // title can be typed at once, as the old one is selected.
    auto renameRow = [&](const QString &id, const QString &title) {
        QTest::mouseClick(row(&view, id)->findChild<QToolButton *>(QStringLiteral("historyRowRename")), Qt::LeftButton);
        QLineEdit *field = find<QLineEdit>(&view, QStringLiteral("historyRenameField"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, title);
        QTest::keyClick(field, Qt::Key_Return);
    };
    // Renames the row that is not open first, to show that the controller ignores a foreign id.
    renameRow(QStringLiteral("other"), QStringLiteral("Elsewhere"));
    ASSERT_TRUE(waitUntil([&] { return rowTitles(&view).contains(QStringLiteral("Elsewhere")); }));
    EXPECT_FALSE(chat.customTitle());
    renameRow(open, QStringLiteral("Packing list"));
    ASSERT_TRUE(waitUntil([&] { return chat.customTitle() == QStringLiteral("Packing list"); }));

    chat.appendMessage(ChatMessage(chat.nextId(), ChatMessageRole::assistant, QStringLiteral("Roll your clothes.")));
    wait(chat.persistNow());
    QString stored;
    // There are two sessions in the store, so the entry is picked by its id and not by its
    // position.
    for (const Json &e : wait(store.listSessions(tmp.path())))
        if (QString::fromStdString(e["id"].get<std::string>()) == open)
            stored = QString::fromStdString(e["title"].get<std::string>());
    EXPECT_EQ(stored, QStringLiteral("Packing list"));
}

// Tries both ways of ending a rename without a new title: confirming a blank field, and pressing
// Escape after typing one.
TEST_F(HistoryViewTest, BlankRenameAndEscapeLeaveTheTitle) {
    save(QStringLiteral("s1"), QStringLiteral("First"), 2, 5);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("s1")) != nullptr; }));
    click<QToolButton>(view.get(), QStringLiteral("historyRowRename"));
    QLineEdit *field = find<QLineEdit>(view.get(), QStringLiteral("historyRenameField"));
    ASSERT_NE(field, nullptr);
    // Replaces the selected title with spaces, which count as no title once trimmed.
    QTest::keyClicks(field, QStringLiteral("   "));
    click<QToolButton>(view.get(), QStringLiteral("historyRenameConfirm"));
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("s1")) != nullptr; }));
    EXPECT_EQ(rowTitles(view.get()), QStringList{QStringLiteral("First")});

    click<QToolButton>(view.get(), QStringLiteral("historyRowRename"));
    // Looked up again, because the earlier pointer belongs to the rename that has ended.
    field = find<QLineEdit>(view.get(), QStringLiteral("historyRenameField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Other"));
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("s1")) != nullptr; }));
    EXPECT_FALSE(view->state().renamingId);
    EXPECT_EQ(rowTitles(view.get()), QStringList{QStringLiteral("First")});
    // Gives a save or callback started by mistake time to show up before the checks that nothing
    // happened.
    QTest::qWait(50);
    EXPECT_TRUE(renamed.isEmpty());
    EXPECT_EQ(wait(store.listSessions(tmp.path()))[0]["title"], "First");
}

// Only one row at a time can ask for confirmation. Asking on a second row moves the question
// there, and the delete button then removes that row alone.
TEST_F(HistoryViewTest, DeleteConfirmationMovesAndDeletes) {
    save(QStringLiteral("a"), QStringLiteral("Alpha"), 1, 1);
    save(QStringLiteral("b"), QStringLiteral("Beta"), 1, 2);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("b")) != nullptr; }));
    QTest::mouseClick(row(view.get(), QStringLiteral("a"))->findChild<QToolButton *>(QStringLiteral("historyRowAskDelete")),
                      Qt::LeftButton);
    // The state changes within the click itself, so no waiting is needed.
    EXPECT_EQ(view->state().confirmDeleteId, QStringLiteral("a"));
    QTest::mouseClick(row(view.get(), QStringLiteral("b"))->findChild<QToolButton *>(QStringLiteral("historyRowAskDelete")),
                      Qt::LeftButton);
    EXPECT_EQ(view->state().confirmDeleteId, QStringLiteral("b"));
    // findChild also sees hidden widgets, so null means that the first row no longer has the
    // button at all.
    EXPECT_EQ(row(view.get(), QStringLiteral("a"))->findChild<QPushButton *>(QStringLiteral("historyRowDelete")), nullptr);
    QPushButton *del = row(view.get(), QStringLiteral("b"))->findChild<QPushButton *>(QStringLiteral("historyRowDelete"));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->text(), QStringLiteral("Delete"));
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowTitles(view.get()) == QStringList{QStringLiteral("Alpha")}; }));
    EXPECT_FALSE(view->state().confirmDeleteId);
    EXPECT_EQ(wait(store.listSessions(tmp.path())).size(), 1);
}

// The lock makes writing fail halfway through a deletion. The view must then keep its question
// open and both rows in place.
TEST_F(HistoryViewTest, AFailedDeleteKeepsTheConfirmationAndTheList) {
    save(QStringLiteral("a"), QStringLiteral("Alpha"), 1, 1);
    save(QStringLiteral("b"), QStringLiteral("Beta"), 1, 2);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("b")) != nullptr; }));
    // Taken once the rows are there, so later builds can be counted from a settled list.
    const int builds = view->buildCount();
    QTest::mouseClick(row(view.get(), QStringLiteral("b"))->findChild<QToolButton *>(QStringLiteral("historyRowAskDelete")),
                      Qt::LeftButton);
    // Set after the list was read and the question asked, so the delete is the step that meets the
    // lock.
    vault->locked = true;
    QTest::mouseClick(row(view.get(), QStringLiteral("b"))->findChild<QPushButton *>(QStringLiteral("historyRowDelete")),
                      Qt::LeftButton);
    const int before = store.revision();
    // Ends when the revision rises or the file of the session is gone, whichever sign of the
    // delete comes first.
    ASSERT_TRUE(waitUntil([&] { return store.revision() > before || !QFile::exists(AiChatHistoryService::sessionPath(tmp.path(), QStringLiteral("b"))); }));
    // Leaves the view time to react, so a rebuild that should not happen would be counted.
    QTest::qWait(50);
    EXPECT_EQ(view->state().confirmDeleteId, QStringLiteral("b"));
    // The one extra build comes from asking the question. The failed delete must not cause
    // another.
    EXPECT_EQ(view->buildCount(), builds + 1);
    EXPECT_EQ(rowTitles(view.get()), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

// Cancels once before confirming, so that both buttons of the bar are covered. Cancelling removes
// the bar and must leave the rows, which the second attempt then clears.
TEST_F(HistoryViewTest, ClearAllAfterConfirmation) {
    save(QStringLiteral("a"), QStringLiteral("Alpha"), 1, 1);
    save(QStringLiteral("b"), QStringLiteral("Beta"), 1, 2);
    auto view = makeView(tmp.path());
    ASSERT_TRUE(waitUntil([&] { return row(view.get(), QStringLiteral("b")) != nullptr; }));
    click<QPushButton>(view.get(), QStringLiteral("historyClearAll"));
    ASSERT_NE(find<QWidget>(view.get(), QStringLiteral("historyClearAllBar")), nullptr);
    click<QPushButton>(view.get(), QStringLiteral("historyClearAllCancel"));
    EXPECT_EQ(find<QWidget>(view.get(), QStringLiteral("historyClearAllBar")), nullptr);
    click<QPushButton>(view.get(), QStringLiteral("historyClearAll"));
    click<QPushButton>(view.get(), QStringLiteral("historyClearAllConfirm"));
    // The empty text appears when the cleared list has been drawn, so it marks the end of the
    // background work.
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>(view.get(), QStringLiteral("historyEmptyText")) != nullptr; }));
    EXPECT_TRUE(wait(store.listSessions(tmp.path())).isEmpty());
    EXPECT_FALSE(view->state().confirmClearAll);
}

// The view is destroyed while its first read may still be running. The rest of that read must cope
// with the view being gone.
TEST_F(HistoryViewTest, AViewClosedWhileReadingChangesNothing) {
    save(QStringLiteral("a"), QStringLiteral("Alpha"), 1, 1);
    auto view = makeView(tmp.path());
    view.reset();
    // Lets the unfinished read run to its end while the test is still there to notice a crash.
    QTest::qWait(50);
    EXPECT_EQ(wait(store.listSessions(tmp.path())).size(), 1);
}

} // namespace
} // namespace zd
