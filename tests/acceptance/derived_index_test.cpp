// The derived index in the real application on a real display (Xvfb). Two notes are written
// into a vault; a phase opens "Alpha" as the library lists it and types a unique word and a
// wiki link to "Beta". After the save and index debounces the vault's "derived_index.enc.json"
// decrypts through the store to a record holding Alpha's backlink to Beta and Alpha's search
// entry, no file of the vault holds the typed word in clear, and the library's keyword search
// (typed into its search field) lists Alpha with the word in its snippet.
#include "app_session.h"
#include "stored_vault.h"

#include "core/derived/derived_index.h"
#include "core/derived/derived_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

const QString kWord = QStringLiteral("zyqvortexwhistle");

// Files under `folder` whose bytes hold `needle` in clear.


// ---------------------------------------------------------------- inside the application

void derivedLinkPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    if (!s.giveKeyboardTo(window))
        return;
    s.body()->focusAtEnd();
    s.type(QStringLiteral(" ") + kWord + QStringLiteral(" see [[Beta]] end"));
    AppSession::report(QStringLiteral("TYPED"), s.shownText());

    // The editor's save, the note's index update (1.5 s) and the index write (3 s).
    const QString alpha = phaseArg(args, QStringLiteral("alpha"));
    bool written = false;
    for (int i = 0; i < 150 && !written; ++i) {
        AppSession::pause(100);
        const std::optional<QString> blob = readIndexBlob();
        written = blob && blob->contains(kWord);
    }
    if (!written) {
        s.fail(QStringLiteral("the derived index was not written with the typed word"));
        return;
    }
    AppSession::report(QStringLiteral("CLEAR_WHILE_RUNNING"),
                       filesHolding(FileService::instance().repo().rootPath(), kWord).join(QLatin1Char(',')));

    // The library's keyword search, typed into its field.
    auto *field = s.waitForShown<QLineEdit>(QStringLiteral("librarySearchField"), 5s);
    if (!field || !s.click(field, QStringLiteral("the library search field")))
        return;
    s.type(kWord.left(10).toUpper());
    AppSession::pause(600);
    HomePageState &state = static_cast<HomePage *>(s.page())->state();
    QStringList listed;
    for (const auto &note : state.filtered())
        listed << HomePageLibrary::noteIdFromPath(note->file());
    AppSession::report(QStringLiteral("LIBRARY_LISTS"), listed.join(QLatin1Char(',')));
    const auto hit = state.derivedSearchHits().constFind(alpha);
    AppSession::report(QStringLiteral("LIBRARY_SNIPPET"),
                       hit == state.derivedSearchHits().cend() ? QStringLiteral("<no hit>") : hit->snippet.value_or("<none>"));
    closeMainWindow(s, window);
}

const bool kDerivedPhases = registerPhase(QStringLiteral("derived-link"), derivedLinkPhase);

// ---------------------------------------------------------------- the test's side

TEST(DerivedIndexInTheApp, AWikiLinkAndAWordReachTheEncryptedIndexAndTheLibrarySearch) {
    ASSERT_TRUE(kDerivedPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Derived"), currentTestName());
    openVaultService(vault);
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Alpha body"}, {"spans", Json::array()}}}};
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"), Json{"p0"}, blocks, Json::object());
    const StoredNote beta = createStoredNote(QStringLiteral("Beta"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("derived-link"),
                                           {QStringLiteral("note=") + alpha.file, QStringLiteral("alpha=") + alpha.id}, shots,
                                           options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_TRUE(r.value("TYPED").contains(kWord)) << r.all();
    EXPECT_EQ(r.value("CLEAR_WHILE_RUNNING"), QString()) << r.all();
    EXPECT_EQ(r.value("LIBRARY_LISTS"), alpha.id) << r.all();
    EXPECT_TRUE(r.value("LIBRARY_SNIPPET").contains(kWord)) << r.all();
    EXPECT_TRUE(r.value("LIBRARY_SNIPPET").startsWith(QStringLiteral("Alpha body"))) << r.all();

    // The stored index, decrypted through the store.
    openVaultService(vault);
    const std::optional<QString> text = readIndexBlob();
    closeVaultService();
    ASSERT_TRUE(text.has_value());
    const DerivedIndex index = DerivedIndex::fromJson(*parseJson(*text));
    EXPECT_EQ(index.version, 3);
    QStringList linkers;
    for (const BacklinkIndexEntry &e : index.getBacklinksTo(beta.id))
        linkers << e.noteId + QLatin1Char(':') + e.kind.value_or(QString());
    EXPECT_EQ(linkers, QStringList{alpha.id + QStringLiteral(":wiki")}) << text->toStdString();
    const SearchIndexEntry *entry = index.search.find(alpha.id);
    ASSERT_NE(entry, nullptr) << text->toStdString();
    EXPECT_EQ(entry->title, QStringLiteral("Alpha"));
    EXPECT_TRUE(entry->plainText.contains(kWord)) << entry->plainText.toStdString();

    // Nothing typed is in clear anywhere in the vault, temporary files included.
    EXPECT_EQ(filesHolding(vault, kWord), QStringList{});
    EXPECT_TRUE(QFileInfo::exists(QDir(vault).filePath(QStringLiteral("derived_index.enc.json"))));
}

} // namespace
