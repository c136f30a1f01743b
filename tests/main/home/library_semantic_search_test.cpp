// The library's search by meaning on the home page, against a loopback embedding server: the
// opened vault's forty notes are embedded into its encrypted store, typing "feline" into the
// search field lists the note about cats that the keyword search misses, the vector file
// decrypts to forty rows, and no file of the vault holds a note's text.
#include "support/vault_window.h"

#include "../../core/ai/loopback_embedding_server.h"
#include "core/ai/ai_service.h"
#include "core/ai/embedding_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_maintenance.h"
#include "main/wiring/embedding_wiring.h"
#include "main/library/library_controls.h"
#include "main/library/library_search_bar.h"
#include "models/note/note_entry.h"
#include "ui/library/library_list_body.h"

#include <QDirIterator>
#include <QMessageBox>
#include <QPushButton>
#include <QLabel>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class LibrarySemanticSearch : public zd::test::VaultWindowTest {
protected:
    test::LoopbackEmbeddingServer server;
    QObject m_l10n;

    AppSettings aiSettings() const {
        AppSettings s;
        s.aiEnabled = true;
        s.aiProviderType = QStringLiteral("openai");
        s.aiBaseUrl = server.baseUrl();
        s.aiModel = QStringLiteral("chat");
        s.aiApiKey = QStringLiteral("sk-test-0123456789abcdefghij");
        s.aiEmbeddingModel = QStringLiteral("word-vectors");
        return s;
    }
    void TearDown() override {
        zd::test::VaultWindowTest::TearDown();
        S::resetForTesting();
    }
    void openWithAi() {
        // The settings dialog speaks the application's language, as in the running program.
        S::resetForTesting();
        auto *scope = new LocalizationScope(&m_l10n);
        scope->load(QLocale(QStringLiteral("en")));
        S::init(&m_l10n);
        // The AI settings are read, and the AI service starts with them.
        struct AiHost : PageHomePageHost {
            AppSettings settings;
            // A copy: g++ 12 moves a member that a coroutine returns.
            QCoro::Task<AppSettings> loadSettings() override { co_return AppSettings(settings); }
            QCoro::Task<void> migrateAiKeysAndConnections() override {
                co_await AiService::instance().init(AiConfig::primaryFromSettings(settings));
            }
        };
        auto host = std::make_unique<AiHost>();
        host->settings = aiSettings();
        ASSERT_NO_FATAL_FAILURE(openWindow(QSize(900, 700), std::move(host)));
    }
    template <typename W> static W *findShown(const QString &name) {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == name && w->isVisible())
                if (auto *typed = qobject_cast<W *>(w))
                    return typed;
        return nullptr;
    }
    QStringList listedTitles() const {
        QStringList out;
        for (const auto &n : m_page->libraryList()->titles())
            out << n->title();
        return out;
    }
    QStringList filesHolding(const QByteArray &needle) const {
        QStringList out;
        QDirIterator it(m_vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                out << f.fileName();
        }
        return out;
    }
};

TEST_F(LibrarySemanticSearch, FelineListsTheCatNoteThatKeywordSearchMisses) {
    ASSERT_NO_FATAL_FAILURE(openWithAi());
    static const QStringList topics = {QStringLiteral("Tomato garden plan"), QStringLiteral("Bicycle repair log"),
                                       QStringLiteral("Bread baking times"), QStringLiteral("Tax forms checklist")};
    for (int i = 0; i < 39; ++i)
        createNote(topics[i % topics.size()] + QStringLiteral(" %1").arg(i));
    const QString catTitle = QStringLiteral("My cat naps zorblat");
    createNote(catTitle);
    // A hidden note and one with its own password: never sent, never stored.
    EncryptedRepo &repo = FileService::instance().repo();
    const NoteCreationResult hiddenNote = createNote(QStringLiteral("Hidden quokka cat"));
    hiddenNote.entry->meta().hidden = true;
    ASSERT_TRUE(QCoro::waitFor(NoteService::instance().saveNote(hiddenNote.entry, true)));
    const NoteCreationResult lockedNote = createNote(QStringLiteral("Locked wombat cat"));
    QCoro::waitFor(repo.setNotePassword(lockedNote.entry->id(), QStringLiteral("note secret")));
    // Opening the vault again embeds its notes (the first open found none).
    ASSERT_TRUE(QCoro::waitFor(m_page->state().reinitForVault(m_vault)));
    EmbeddingStore &store = EmbeddingStore::instance();
    ASSERT_TRUE(waitUntil([&] { return store.count() == 40 && !EmbeddingService::instance().progress(); }, 30s))
        << "embedded: " << store.count() << " open " << store.isOpen() << " supports " << AiService::instance().supportsEmbedding()
        << " model " << EmbeddingService::instance().embeddingModel().toStdString() << " notes " << m_page->state().notes().size()
        << " requests " << server.requests.size();
    ASSERT_TRUE(EmbeddingService::instance().isAvailable());
    EXPECT_FALSE(store.get(hiddenNote.entry->id()));
    EXPECT_FALSE(store.get(lockedNote.entry->id()));
    for (const char *secret : {"quokka", "wombat"})
        EXPECT_FALSE(server.allBodies().contains(secret)) << secret << " reached the embedding server";

    // Typed as the user types; the keyword finds nothing, the meaning finds the cat.
    QLineEdit *field = m_page->searchBar()->field();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("feline"));
    ASSERT_TRUE(waitUntil([&] { return !m_page->state().semanticResults().isEmpty() && !m_page->libraryControls().semanticSearching(); }, 10s))
        << listedTitles().join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return listedTitles() == QStringList{catTitle}; })) << listedTitles().join(", ").toStdString();
    EXPECT_TRUE(m_page->state().keywordHitIds().isEmpty()) << "a keyword matched \"feline\"";
    EXPECT_FALSE(m_page->libraryControls().semanticFailed());
    EXPECT_EQ(m_page->searchBar()->statusText(), semanticResultsText(1)) << m_page->searchBar()->statusText().toStdString();
    for (const QString &text : server.embeddedTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("(Encrypted)"))) << "a masked body's placeholder was embedded";
    EXPECT_TRUE(server.embeddedTexts().contains(QStringLiteral("feline"))) << server.embeddedTexts().mid(38).join(" | ").toStdString();

    // The vector file: one encrypted blob that decrypts to forty rows of the server's length.
    const QString file = QDir(m_vault).filePath(QStringLiteral("derived/emb/vectors.enc.json"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }));
    const std::optional<QByteArray> bytes =
        QCoro::waitFor(FileService::instance().repo().readVaultBlob(QStringLiteral("derived/emb/vectors")));
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("TEVB\x01\x00"));
    const auto rows = decodeEmbeddingVectors(*bytes);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 40);
    EXPECT_FALSE(QFileInfo::exists(QDir(m_vault).filePath(QStringLiteral("derived/emb/vectors.bin"))));
    EXPECT_EQ(filesHolding("zorblat"), QStringList{}) << "a note's text is in clear in the vault";
    // The vector file's header, as raw bytes and as the Base64 text a box would carry
    // unsealed (its four letters alone also turn up in sealed Base64 by chance).
    EXPECT_EQ(filesHolding(QByteArray("TEVB\x01\x00", 6)), QStringList{}) << "the vector file is in clear in the vault";
    EXPECT_EQ(filesHolding(QByteArray("TEVB\x01\x00", 6).toBase64()), QStringList{}) << "the vector file is in clear in the vault";

    // Another embedding model typed into the settings dialog: once the field is left, the
    // dialog reports it, "Rebuild semantic index?" asks, and "Rebuild now" embeds every
    // note again with it.
    const int before = int(server.requests.size());
    server.modelReported = QStringLiteral("word-vectors-2");
    m_page->state().maintenance().runOpenSettingsCenter(QStringLiteral("aiSettings"));
    QLineEdit *model = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        model = findShown<QLineEdit>(QStringLiteral("aiEmbeddingManual"));
        return model != nullptr;
    }, 10s)) << "the AI settings show no embedding model field";
    model->setFocus();
    model->selectAll();
    QTest::keyClick(model, Qt::Key_Backspace);
    QTest::keyClicks(model, QStringLiteral("word-vectors-2"));
    QApplication::processEvents();
    EXPECT_EQ(findShown<QWidget>(QStringLiteral("rebuildSemanticIndex")), nullptr) << "asked while still typing";
    QTest::keyClick(model, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return findShown<QWidget>(QStringLiteral("rebuildSemanticIndex")) != nullptr; }, 10s))
        << "the model change was not reported";
    const QString asked = findShown<QLabel>(QStringLiteral("rebuildSemanticIndexText"))->text();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("The embedding model changed. To keep semantic search accurate, "))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral(" notes need to be re-processed"))) << asked.toStdString();
    QTest::mouseClick(findShown<QPushButton>(QStringLiteral("rebuildSemanticIndexYes")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return store.count() == 40 && store.anyModelMatches(QStringLiteral("word-vectors-2")) &&
               !store.anyModelMatches(QStringLiteral("word-vectors")) && !EmbeddingService::instance().progress();
    }, 30s)) << "count " << store.count();
    EXPECT_EQ(m_page->state().settings().aiEmbeddingModel, QStringLiteral("word-vectors-2"));
    // 40 notes, and the search that runs again for the text in the field.
    EXPECT_GE(int(server.requests.size()) - before, 40);
    ASSERT_TRUE(waitUntil([&] { return listedTitles() == QStringList{catTitle}; }, 10s)) << listedTitles().join(", ").toStdString();

    // A trashed note's vector leaves the store, and search by meaning no longer lists it.
    std::optional<QString> catId;
    for (const auto &n : m_page->state().notes())
        if (n->title() == catTitle)
            catId = n->id();
    ASSERT_TRUE(catId);
    ASSERT_TRUE(store.get(*catId));
    // The store of the vault opened again (the one above went with the first open).
    QCoro::waitFor(FileService::instance().repo().moveToTrash(*catId));
    ASSERT_TRUE(waitUntil([&] { return !store.get(*catId) && store.count() == 39; }, 10s)) << "count " << store.count();

    // Emptying the field empties the semantic hits.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return m_page->state().semanticResults().isEmpty(); }));
}

TEST(LibrarySemanticScore, BonusesAndThresholds) {
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Cat care");
    NoteEntry titled(QStringLiteral("/v/a.md.enc"), meta, QStringLiteral("body"));
    auto meta2 = std::make_shared<NoteMeta>();
    meta2->title = QStringLiteral("Pets");
    NoteEntry bodied(QStringLiteral("/v/b.md.enc"), meta2, QStringLiteral("my cat"));
    NoteEntry masked(QStringLiteral("/v/c.md.enc"), meta2, QStringLiteral("my cat"), std::nullopt, true);
    struct Case {
        const char *name;
        double similarity;
        const NoteEntry *note;
        double expected;
    } cases[] = {{"title bonus", 0.6, &titled, 0.75}, {"clamped", 0.95, &titled, 1.0}, {"body bonus", 0.6, &bodied, 0.65},
                 {"masked body", 0.6, &masked, 0.6}, {"unknown note", 0.6, nullptr, 0.6}};
    for (const Case &c : cases)
        EXPECT_NEAR(semanticScoreWithBonus(c.similarity, c.note, QStringLiteral("cat"), 0.15, 0.05), c.expected, 1e-12) << c.name;
    EXPECT_EQ(semanticThresholdFor(QStringLiteral("broad")), 0.4);
    EXPECT_EQ(semanticThresholdFor(QStringLiteral("precise")), 0.7);
    EXPECT_EQ(semanticThresholdFor(QStringLiteral("balanced")), 0.55);
    EXPECT_EQ(semanticThresholdFor(QStringLiteral("odd")), 0.55);
}

} // namespace
