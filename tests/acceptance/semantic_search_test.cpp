// Search by meaning in the real application on a real display (Xvfb), against an Ollama-style
// embedding server the test runs on 127.0.0.1 (deterministic word vectors, a small synonym
// table). The vault holds forty notes, one of them about a cat, plus a hidden note and one
// with its own password. The application embeds the forty; "feline" typed into the library's
// search lists the cat note, which no keyword matches. The vector file decrypts to "TEVB" v1
// with forty rows, no file holds a note's text or the vector file in clear, the hidden and
// protected notes never reached the server, and a restart with another embedding model
// embeds the forty again with it.
#include "app_session.h"
#include "stored_vault.h"

#include "../core/ai/loopback_embedding_server.h"
#include "core/ai/embedding_service.h"
#include "core/ai/embedding_store.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "main/library/library_search_bar.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "ui/library/library_list_body.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace semantic_acceptance {

const QString kCatTitle = QStringLiteral("Whiskers");

// ---------------------------------------------------------------- inside the application

void semanticSearchPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const int expected = phaseArg(args, QStringLiteral("notes")).toInt();
    const QString model = phaseArg(args, QStringLiteral("model"));
    EmbeddingStore &store = EmbeddingStore::instance();
    const auto done = [&] {
        return store.count() == expected && store.anyModelMatches(model) && !EmbeddingService::instance().progress();
    };
    for (int i = 0; i < 600 && !done(); ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("STORED"), QString::number(store.count()));
    QStringList models;
    for (const QString &id : store.noteIds())
        if (const auto m = store.modelOf(id); m && !models.contains(*m))
            models << *m;
    AppSession::report(QStringLiteral("MODELS"), models.join(QLatin1Char(',')));
    HomePage *page = s.page();
    QLineEdit *field = page ? page->searchBar()->field() : nullptr;
    if (!field || !s.click(field, QStringLiteral("the library's search field")))
        return;
    s.typeText(phaseArg(args, QStringLiteral("query")));
    HomePageState &state = page->state();
    for (int i = 0; i < 200 && (state.semanticResults().isEmpty() || page->libraryControls().semanticSearching()); ++i)
        AppSession::pause(50);
    AppSession::pause(400);
    QStringList titles;
    for (const auto &n : page->libraryList()->titles())
        titles << n->title();
    AppSession::report(QStringLiteral("LISTED"), titles.join(QStringLiteral(" | ")));
    AppSession::report(QStringLiteral("KEYWORD"), QString::number(state.keywordHitIds().size()));
    AppSession::report(QStringLiteral("STATUS"), page->searchBar()->statusText());
    s.screenshot(QStringLiteral("feline"));
    closeMainWindow(s, window);
}

const bool kSemanticPhases = registerPhase(QStringLiteral("semantic-search"), semanticSearchPhase);

// ---------------------------------------------------------------- the test's side

Json paragraph(const QString &text) {
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", Json::array()}}}};
    return blocks;
}


bool writeAiSettings(const QString &baseUrl, const QString &embeddingModel) {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Json settings = Json::parse(f.readAll().toStdString());
    f.close();
    settings["app"]["ai"] = {{"enabled", true},
                             {"providerType", "ollama"},
                             {"baseUrl", baseUrl.toStdString()},
                             {"model", "chat-model"},
                             {"embeddingModel", embeddingModel.toStdString()}};
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray::fromStdString(settings.dump())) > 0;
}

TEST(SemanticSearchInTheApp, FelineFindsTheCatNoteAndNothingLeavesInClear) {
    ASSERT_TRUE(kSemanticPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("SemanticSearch"), currentTestName());
    openVaultService(vault);
    static const QStringList topics = {QStringLiteral("Tomato seedlings need water"), QStringLiteral("Bicycle chain oil"),
                                       QStringLiteral("Sourdough starter feeding"), QStringLiteral("Tax forms due"),
                                       QStringLiteral("Piano scales practice")};
    for (int i = 0; i < 39; ++i)
        createStoredNote(QStringLiteral("Note %1").arg(i), Json{"p0"}, paragraph(topics[i % topics.size()] + QStringLiteral(" week")), Json::object());
    createStoredNote(kCatTitle, Json{"p0"}, paragraph(QStringLiteral("My cat and the kitten nap zorblat")), Json::object());
    // A hidden note and a note with its own password.
    {
        EncryptedRepo &repo = FileService::instance().repo();
        const QByteArray mk = deriveMkFromParamsNow(kVaultPassword, *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        NoteCreationResult hidden = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, QStringLiteral("quokka cat"), repo.rootPath()));
        QCoro::waitFor(creation.persistToStorage(hidden, {}));
        hidden.entry->meta().hidden = true;
        ASSERT_TRUE(QCoro::waitFor(NoteService::instance().saveNote(hidden.entry, true)));
        const StoredNote locked = createStoredNote(QStringLiteral("wombat cat"), Json{"p0"}, paragraph(QStringLiteral("wombat cat secret")), Json::object());
        QCoro::waitFor(repo.setNotePassword(locked.id, QStringLiteral("note secret")));
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    }
    closeVaultService();

    test::LoopbackEmbeddingServer server;
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    ASSERT_TRUE(writeAiSettings(server.baseUrl(), QStringLiteral("word-vectors")));
    server.modelReported = QStringLiteral("word-vectors");
    PhaseRunOptions options;
    options.timeout = 150s;
    const QStringList args{QStringLiteral("notes=40"), QStringLiteral("query=feline"), QStringLiteral("model=word-vectors")};
    const PhaseRun first = runApplicationPhase(QStringLiteral("semantic-search"), args, shots, options);
    ASSERT_EQ(first.failures(), QString()) << first.all();
    EXPECT_EQ(first.value("STORED"), QStringLiteral("40")) << first.all();
    EXPECT_EQ(first.value("MODELS"), QStringLiteral("word-vectors")) << first.all();
    EXPECT_EQ(first.value("LISTED"), kCatTitle) << first.all();
    EXPECT_EQ(first.value("KEYWORD"), QStringLiteral("0")) << "a keyword matched \"feline\": " << first.all();
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_TRUE(server.requests[0].path.endsWith("/api/embed")) << server.requests[0].path.toStdString();
    EXPECT_TRUE(server.embeddedTexts().contains(QStringLiteral("feline")));
    for (const char *secret : {"quokka", "wombat"})
        EXPECT_FALSE(server.allBodies().contains(secret)) << secret << " reached the embedding server";

    // Nothing in clear: no note text, no vector file, no legacy plaintext.
    EXPECT_EQ(filesHolding(vault, QByteArray("zorblat")), QStringList{});
    // The vector file's whole header, magic and version: the four letters alone turn up now and
    // then in the base64 text of a sealed file.
    EXPECT_EQ(filesHolding(vault, QByteArray("TEVB\x01\x00", 6)), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(QDir(vault).filePath(QStringLiteral("derived/emb/vectors.bin"))));
    ASSERT_TRUE(QFileInfo::exists(QDir(vault).filePath(QStringLiteral("derived/emb/vectors.enc.json"))));
    openVaultService(vault);
    const std::optional<QByteArray> blob =
        QCoro::waitFor(FileService::instance().repo().readVaultBlob(QStringLiteral("derived/emb/vectors")));
    closeVaultService();
    ASSERT_TRUE(blob);
    EXPECT_TRUE(blob->startsWith(QByteArray("TEVB\x01\x00", 6)));
    const auto rows = decodeEmbeddingVectors(*blob);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 40);

    // Another embedding model: the restarted application embeds the forty again with it.
    const qsizetype before = server.requests.size();
    ASSERT_TRUE(writeAiSettings(server.baseUrl(), QStringLiteral("word-vectors-2")));
    server.modelReported = QStringLiteral("word-vectors-2");
    const PhaseRun second = runApplicationPhase(
        QStringLiteral("semantic-search"), {QStringLiteral("notes=40"), QStringLiteral("query=feline"), QStringLiteral("model=word-vectors-2")},
        shots, options);
    ASSERT_EQ(second.failures(), QString()) << second.all();
    EXPECT_EQ(second.value("STORED"), QStringLiteral("40")) << second.all();
    EXPECT_EQ(second.value("MODELS"), QStringLiteral("word-vectors-2")) << second.all();
    EXPECT_EQ(second.value("LISTED"), kCatTitle) << second.all();
    EXPECT_GE(server.requests.size() - before, 41);
}

} // namespace semantic_acceptance
