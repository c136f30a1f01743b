// What is typed is in the stored document once `flushSaveChainAsync` returns, without waiting
// for the save's debounce: for a short note and for one of 1,000 paragraphs, whose saves wait
// longest.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "pane_window_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class PaneFlush : public test::PaneWindowTest {
protected:
    PaneFlush() : PaneWindowTest(QStringLiteral("Flushed")) {}
    // Replaces the fixture's note by one of `paragraphs` stored paragraphs.
    void makeNoteOf(int paragraphs) {
        Json blocks = Json::object();
        QStringList root;
        for (int i = 0; i < paragraphs; ++i) {
            const std::string id = "p" + std::to_string(i);
            Json block = Json::object({{"id", id}, {"type", "paragraph"}});
            block["content"] = Json::object({{"text", "paragraph " + std::to_string(i)}, {"spans", Json::array()}});
            block["attrs"] = Json::object();
            blocks[id] = block;
            root << QString::fromStdString(id);
        }
        EncryptedRepo &repo = FileService::instance().repo();
        const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        m_note = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, m_title, repo.rootPath()));
        NotePersistOptions options;
        options.initialDoc = InitialDoc{SharedJson(std::move(blocks)), root};
        QCoro::waitFor(creation.persistToStorage(m_note, options));
    }
    QString lastStoredText() {
        NoteService::instance().clearPrimaryJsonCache(m_note.record.id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_note.record.id));
        if (!doc)
            return QString();
        const Json &inner = doc->get()["doc"];
        QString last;
        for (const auto &id : inner["root"]) {
            const Json &content = inner["blocks"][id.get<std::string>()]["content"];
            if (content.contains("text") && !content["text"].get<std::string>().empty())
                last = QString::fromStdString(content["text"].get<std::string>());
        }
        return last;
    }
};

TEST_F(PaneFlush, TypedTextIsStoredWhenTheFlushReturns) {
    for (const int paragraphs : {1, 1000}) {
        SCOPED_TRACE(paragraphs);
        ASSERT_NO_FATAL_FAILURE(makeNoteOf(paragraphs));
        delete m_window;
        m_window = nullptr;
        ASSERT_TRUE(openPane(EditorPaneInputs()));
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
        const QString before = lastStoredText();
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral(" flushed"));
        QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
        EXPECT_EQ(lastStoredText(), before + QStringLiteral(" flushed"));
    }
}

// The editor hands each draft over with its blocks: the pane reads the outline from them, and
// the draft's whole map is made only by the save that writes it, not on the editor's thread.
TEST_F(PaneFlush, ADraftReachesTheStoreWithoutItsMapMadeOnTheEditorsThread) {
    ASSERT_NO_FATAL_FAILURE(makeNoteOf(1000));
    delete m_window;
    m_window = nullptr;
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    const std::optional<SharedJson> before = m_pane->saveRoad().lastEmittedDraft;
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral(" deferred"));
    // A note of this length waits seconds before its stored write.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<SharedJson> &now = m_pane->saveRoad().lastEmittedDraft;
            return now && (!before || !now->sameValue(*before));
        },
        10s));
    EXPECT_FALSE(m_pane->saveRoad().lastEmittedDraft->built());
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_EQ(lastStoredText(), QStringLiteral("paragraph 999 deferred"));
}

} // namespace
} // namespace zd
