// The chat history viewer's load, select, delete and clear-all over a real encrypted chat
// history, driven with mouse events.
#include "views/dialogs/chat_history_viewer_dialog.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "core/ai/chat_history/chat_history_vault.h"
#include "core/crypto/crypto.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QLabel>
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

// A vault with one key in memory, so that the history service really encrypts and decrypts without
// any unlocking.
class KeyVault : public ChatHistoryVault {
public:
    KeyVault(QString root, QByteArray key) : m_root(std::move(root)), m_key(std::move(key)) {}
    QString rootPath() const override { return m_root; }
    // The box travels as a QString and goes back through toUtf8() when opened, so it has to be
    // text that survives this round trip.
    QCoro::Task<QString> encryptWithMk(QString text) override { co_return QString::fromUtf8(crypto::sealBox(m_key, text.toUtf8())); }
    QCoro::Task<std::optional<QString>> decryptWithMk(QString box) override {
        // A box that cannot be opened, for example one sealed with another key, gives an empty
        // answer and no exception.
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

// Stores three conversations in a temporary folder before each test. The dialogs work on the same
// service, so a test can read back from it what a click has really changed.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // A new random key for each test, shared by the saving below and the reading in the
        // dialog.
        vault = std::make_shared<KeyVault>(tmp.path(), crypto::randomBytes(32));
        store.setVaultSource([this] { return vault; });
        store.setSettingsSource([]() -> QCoro::Task<AiChatHistoryService::Settings> { co_return AiChatHistoryService::Settings{}; });
        // The ages of 1, 2 and 3 minutes give each conversation its own time, with Alpha the
        // newest.
        save(QStringLiteral("a"), QStringLiteral("Alpha"), 1);
        save(QStringLiteral("b"), QStringLiteral("Beta"), 2);
        save(QStringLiteral("c"), QStringLiteral("Gamma"), 3);
    }
    // Writes a question and an answer that begin with the title, so a shown message tells which
    // conversation it belongs to: "Alpha answer" can only come from "a".
    void save(const QString &id, const QString &title, int minutesAgo) {
        const QDateTime when = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        QList<ChatMessage> messages{ChatMessage(QStringLiteral("m0"), ChatMessageRole::user, title + QStringLiteral(" question")),
                                    ChatMessage(QStringLiteral("m1"), ChatMessageRole::assistant, title + QStringLiteral(" answer"))};
        ChatSession s(id, messages, QStringLiteral("v"), true, when, when, title);
        // The list entry and the conversation itself are handed over separately. The unreadable
        // case further down depends on that.
        ASSERT_TRUE(wait(store.saveSession(s.toMeta().toJson(), id, s.toJson(), tmp.path())));
    }
    // Returns while the dialog may still be loading, so the tests wait before they look. The width
    // decides whether list and detail fit side by side: they do at the default, but not at 400.
    std::unique_ptr<ChatHistoryViewerDialog> open(std::optional<QString> preselect, int width = 800) {
        auto d = std::make_unique<ChatHistoryViewerDialog>(tmp.path(), std::move(preselect), false, &store);
        d->resize(width, 520);
        d->show();
        return d;
    }
    // Skips hidden widgets of the same name and gives null if none is visible, so it also serves
    // to check that something is not shown.
    static QWidget *visible(QWidget *root, const QString &name) {
        for (QWidget *w : root->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Says only that nothing is loading at this moment. The tests pair it with the result they
    // expect, as it could also hold before a load has begun.
    static bool idle(const ChatHistoryViewerDialog &d) { return !d.state().loading && !d.state().detailLoading; }
    static QStringList shownMessages(QWidget *root) {
        QStringList out;
        for (QLabel *l : root->findChildren<QLabel *>(QStringLiteral("viewerMessage")))
            if (l->isVisible())
                out.append(l->text());
        return out;
    }

    QTemporaryDir tmp;
    std::shared_ptr<KeyVault> vault;
    AiChatHistoryService store;
};

// The preselection counts as used up even though no conversation matched it.
TEST_F(ViewerTest, AnUnknownPreselectionSelectsNothing) {
    auto d = open(QStringLiteral("nope"));
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().sessions.size() == 3; }));
    EXPECT_TRUE(d->state().preselectionApplied);
    EXPECT_FALSE(d->state().selectedId);
}

// Opens with "a", moves to "b" and then deletes "c". The list changes with the deletion, and a
// preselection applied a second time would jump back to "a".
TEST_F(ViewerTest, APreselectionIsAppliedOnceOnly) {
    auto d = open(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().selected.has_value(); }));
    EXPECT_EQ(d->state().selected->id, QStringLiteral("a"));
    EXPECT_TRUE(shownMessages(d.get()).join(u'|').contains(QStringLiteral("Alpha answer")));

    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerRow:b")), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().selected && d->state().selected->id == QStringLiteral("b"); }));

    // The first button only asks. The conversation goes when the second one, which appears in the
    // row, is clicked.
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerRow:c"))->findChild<QToolButton *>(QStringLiteral("viewerRowAskDelete")),
                      Qt::LeftButton);
    EXPECT_EQ(d->state().confirmDeleteId, QStringLiteral("c"));
    auto *del = qobject_cast<QPushButton *>(visible(d.get(), QStringLiteral("viewerRowDelete")));
    ASSERT_NE(del, nullptr);
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().sessions.size() == 2; }));
    // Leaves time for a late reselection, which would otherwise go unnoticed after the wait above.
    QTest::qWait(30);
    ASSERT_TRUE(d->state().selectedId);
    EXPECT_EQ(*d->state().selectedId, QStringLiteral("b"));
    EXPECT_FALSE(d->state().confirmDeleteId);
}

// No neighbour takes the place of the deleted conversation: the selection and the detail are both
// empty afterwards.
TEST_F(ViewerTest, DeletingTheSelectedConversationEmptiesTheDetail) {
    auto d = open(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().selected.has_value(); }));
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerRow:b"))->findChild<QToolButton *>(QStringLiteral("viewerRowAskDelete")),
                      Qt::LeftButton);
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerRowDelete")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().sessions.size() == 2; }));
    EXPECT_FALSE(d->state().selectedId);
    EXPECT_FALSE(d->state().selected);
    EXPECT_TRUE(shownMessages(d.get()).isEmpty());
}

TEST_F(ViewerTest, ClearAllEmptiesTheListAndTheSelection) {
    auto d = open(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().selected.has_value(); }));
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerClearAll")), Qt::LeftButton);
    ASSERT_NE(visible(d.get(), QStringLiteral("viewerClearAllBar")), nullptr);
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerClearAllConfirm")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && visible(d.get(), QStringLiteral("viewerEmpty")) != nullptr; }));
    EXPECT_FALSE(d->state().selectedId);
    EXPECT_FALSE(d->state().confirmClearAll);
    // Asks the service again, so the conversations are gone from the store and not just from the
    // view.
    EXPECT_TRUE(wait(store.listSessions(tmp.path())).isEmpty());
}

// At a width of 400 only one side is visible at a time: the list first, the detail after a click
// on a row, and the list again after Back.
TEST_F(ViewerTest, ANarrowWindowShowsTheListOrTheDetail) {
    auto d = open(std::nullopt, 400);
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && visible(d.get(), QStringLiteral("viewerRow:a")) != nullptr; }));
    EXPECT_EQ(visible(d.get(), QStringLiteral("viewerDetail")), nullptr);
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerRow:a")), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && !shownMessages(d.get()).isEmpty(); }));
    EXPECT_EQ(visible(d.get(), QStringLiteral("viewerList")), nullptr);
    QTest::mouseClick(visible(d.get(), QStringLiteral("viewerBack")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return visible(d.get(), QStringLiteral("viewerList")) != nullptr; }));
}

TEST_F(ViewerTest, WithoutAVaultTheEmptyStateShows) {
    ChatHistoryViewerDialog d(QString(), std::nullopt, false, &store);
    d.show();
    // Checked straight after show() without waiting, so no load may have started. The three
    // conversations stored by SetUp() must not appear.
    EXPECT_FALSE(d.state().loading);
    EXPECT_NE(visible(&d, QStringLiteral("viewerEmpty")), nullptr);
}

// The list entry is sound, so the conversation can be listed and selected. Only turning its
// content into a chat session fails.
TEST_F(ViewerTest, AConversationThatIsNotAChatSessionShowsAsUnreadable) {
    // A stored conversation whose messages are of the wrong type.
    Json broken = Json::parse(R"({"schema":1,"id":"x","title":"Broken","messages":"not a list"})");
    Json entry = Json::parse(R"({"id":"x","title":"Broken","messageCount":1})");
    ASSERT_TRUE(wait(store.saveSession(entry, QStringLiteral("x"), broken, tmp.path())));
    auto d = open(QStringLiteral("x"));
    // The selection stays on the conversation although nothing could be loaded for it: selectedId
    // is set while selected remains empty.
    ASSERT_TRUE(waitUntil([&] { return idle(*d) && d->state().preselectionApplied && !d->state().detailLoading && d->state().selectedId; }));
    ASSERT_TRUE(waitUntil([&] { return d->state().detailUnreadable; }));
    EXPECT_FALSE(d->state().selected);
    EXPECT_NE(visible(d.get(), QStringLiteral("viewerUnreadable")), nullptr);
}

} // namespace
} // namespace zd
