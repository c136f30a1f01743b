// The MCP tools over a real vault with the home page open: a note made by a tool is listed,
// read back, given an attachment that reads back byte for byte and shown in the link graph;
// a note open in the editor that a tool appends to keeps what was typed before and after.
#include "support/vault_window.h"

#include "services/agent_api/agent_api_controller.h"
#include "main/home/home_page_child_windows.h"
#include "services/windows/window_registry.h"
#include "support/child_window_fakes.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class AgentMcpFlow : public zd::test::VaultWindowTest {
protected:
    Json tool(const char *name, Json args) {
        AgentApiController *api = AgentApiController::current();
        EXPECT_TRUE(api);
        if (!api)
            return Json();
        return QCoro::waitFor(api->executeMcpTool(QString::fromLatin1(name), std::move(args)));
    }
    QString storedText(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? QString::fromStdString(doc->get()["doc"].dump()) : QString();
    }
    std::shared_ptr<NoteEntry> entryOf(const QString &id) {
        for (const auto &e : m_page->state().notes())
            if (e->id() == id)
                return e;
        return nullptr;
    }
};

TEST_F(AgentMcpFlow, ANoteMadeByAToolIsListedReadBackAndCarriesItsAttachment) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const Json made = tool("create_note", Json{{"title", "Cats"}, {"content", "All about cats"}});
    ASSERT_TRUE(made.contains("id")) << made.dump();
    const QString id = QString::fromStdString(made["id"].get<std::string>());
    EXPECT_FALSE(made.contains("status"));
    ASSERT_TRUE(waitUntil([&] { return entryOf(id) != nullptr; }, 10s)) << "the library never listed the new note";

    const Json listed = tool("list_notes", Json::object());
    EXPECT_NE(listed.dump().find(id.toStdString()), std::string::npos) << listed.dump();
    const Json read = tool("get_note", Json{{"id", toStd(id)}});
    EXPECT_EQ(read["title"], "Cats");
    EXPECT_NE(read.dump().find("All about cats"), std::string::npos) << read.dump();

    const QByteArray bytes("\x89PNG\r\n\x1a\n tiny", 13);
    const Json uploaded = tool("upload_resource", Json{{"noteId", toStd(id)}, {"data", bytes.toBase64().toStdString()},
                                                       {"filename", "my photo.png"}});
    ASSERT_TRUE(uploaded.contains("resourceId")) << uploaded.dump();
    const QString name = QString::fromStdString(uploaded["resourceId"].get<std::string>());
    const Json back = tool("read_resource", Json{{"noteId", toStd(id)},
                                                 {"resourceId", "att://" + QUrl::toPercentEncoding(name).toStdString()}});
    EXPECT_EQ(back["mime"], "image/png") << back.dump();
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(back.value("data", std::string()))), bytes);

    const Json graph = tool("get_graph", Json::object());
    EXPECT_NE(graph["nodes"].dump().find(id.toStdString()), std::string::npos) << graph.dump();
    // The tools' writes reload the shown editor on a zero-delay follow-up; let it run before
    // the window closes (a follow-up still pending while the pane is torn down crashes the
    // pane's save road: not this test's subject).
    QTest::qWait(300);
}

TEST_F(AgentMcpFlow, AnAppendToTheOpenNoteKeepsWhatWasTypedBeforeAndAfter) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Diary"));
    const QString id = note.record.id;
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    type(QStringLiteral("typed before"));
    ASSERT_FALSE(storedText(id).contains("typed before")) << "the typing still waits for its debounced save";

    // The shown note is the context's current note.
    const Json current = tool("get_current_note", Json::object());
    EXPECT_NE(current.dump().find(id.toStdString()), std::string::npos) << current.dump();

    const Json answer = tool("update_note", Json{{"id", toStd(id)}, {"append", "appended by the agent"}});
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    EXPECT_TRUE(storedText(id).contains("typed before"));
    EXPECT_TRUE(storedText(id).contains("appended by the agent"));

    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->loaded(); }, 10s));
    body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == body()->inputWidget(); }, 10s));
    type(QStringLiteral("typed after"));
    ASSERT_NO_FATAL_FAILURE(saveShownNote());
    const QString after = storedText(id);
    EXPECT_TRUE(after.contains("typed before")) << after.toStdString();
    EXPECT_TRUE(after.contains("appended by the agent")) << after.toStdString();
    EXPECT_TRUE(after.contains("typed after")) << after.toStdString();
}

TEST_F(AgentMcpFlow, ANoteShownInALiveChildWindowIsBusyForTheAgent) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto platform = std::make_unique<zd::test::FakePlatform>();
    zd::test::FakePlatform *windows = platform.get();
    m_page->childWindows()->setPlatformForTesting(std::move(platform));
    const NoteCreationResult note = createNote(QStringLiteral("Elsewhere"));
    AgentApiController *api = AgentApiController::current();
    ASSERT_TRUE(api);
    EXPECT_FALSE(QCoro::waitFor(api->isNoteBusy(note.record.id)));
    windows->live = {4};
    QCoro::waitFor(WindowRegistry::instance().registerNote(note.record.id, 4));
    EXPECT_TRUE(QCoro::waitFor(api->isNoteBusy(note.record.id)));
    // The window went away: the note is free again and its stale entry is gone.
    windows->live.clear();
    EXPECT_FALSE(QCoro::waitFor(api->isNoteBusy(note.record.id)));
    EXPECT_FALSE(QCoro::waitFor(WindowRegistry::instance().findNoteWindow(note.record.id)));
}

} // namespace
