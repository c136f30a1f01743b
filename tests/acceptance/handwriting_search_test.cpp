// Handwriting found by the search in the real application on a real display (Xvfb), read by
// the host's real recogniser. Two notes hold phrases written with a Hershey single-stroke
// font: one as page ink (its blob named in the note's "page_ink_blob_id"), one as the blob of
// an ink canvas block. After the vault opens, the background scan reads both blobs through
// the host, the derived index takes the recognised words, and the library's keyword search,
// typed into its field, lists each note by a word that is only written by hand.
#include "app_session.h"
#include "stored_vault.h"

#include "core/derived/derived_index.h"
#include "core/derived/derived_service.h"
#include "core/ink/ink_blob_codec.h"
#include "core/ink/stroke_entity.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/hershey_text.h"
#include "ui/library/home_page_library.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

const QString kPagePhrase = QStringLiteral("buy fresh bread");
const QString kPageWord = QStringLiteral("bread");
const QString kCanvasPhrase = QStringLiteral("call mother");
const QString kCanvasWord = QStringLiteral("mother");
const QString kPageBlob = QStringLiteral("res_ink_page_errands");
const QString kCanvasBlob = QStringLiteral("res_ink_canvas_sketch");


// A stroke blob of `text` written by hand, 40 high.
QByteArray handwritingBlob(const QList<test::HersheyGlyph> &font, const QString &text) {
    QList<InkEntityPtr> entities;
    qint64 id = 1;
    for (const QList<QPointF> &run : test::hersheyStrokes(font, text, 40, QPointF(60, 200))) {
        InkStroke s;
        s.id = id++;
        s.width = 2;
        for (const QPointF &p : run)
            s.points << InkPoint::at(p.x(), p.y());
        entities << StrokeEntity::fromStroke(s);
    }
    return encodeEntityBlob(entities);
}

// ---------------------------------------------------------------- inside the application

// The ids the library lists after typing `word` into its cleared search field.
QStringList listedFor(AppSession &s, QLineEdit *field, const QString &word) {
    if (!s.click(field, QStringLiteral("the library search field")))
        return {};
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    s.type(word);
    HomePageState &state = static_cast<HomePage *>(s.page())->state();
    // The search runs after a short pause; the list has settled once two readings agree.
    QStringList listed;
    QStringList previous;
    for (int i = 0; i < 30; ++i) {
        AppSession::pause(300);
        listed.clear();
        for (const auto &note : state.filtered())
            listed << HomePageLibrary::noteIdFromPath(note->file());
        if (!listed.isEmpty() && listed == previous && state.derivedSearchHits().size() > 0)
            break;
        previous = listed;
    }
    return listed;
}

void handwritingSearchPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    // The scan reads both blobs through the host; the index takes the words (its update and
    // write debounces included).
    QElapsedTimer waited;
    waited.start();
    bool indexed = false;
    for (int i = 0; i < 600 && !indexed; ++i) {
        AppSession::pause(100);
        const std::optional<QString> blob = readIndexBlob();
        indexed = blob && blob->contains(kPageWord, Qt::CaseInsensitive) && blob->contains(kCanvasWord, Qt::CaseInsensitive);
    }
    if (!indexed) {
        s.fail(QStringLiteral("the derived index never held the handwritten words"));
        return;
    }
    AppSession::report(QStringLiteral("INDEXED_AFTER_MS"), QString::number(waited.elapsed()));
    auto *field = s.waitForShown<QLineEdit>(QStringLiteral("librarySearchField"), 5s);
    if (!field)
        return;
    AppSession::report(QStringLiteral("LISTED_PAGE_WORD"), listedFor(s, field, kPageWord).join(QLatin1Char(',')));
    AppSession::report(QStringLiteral("LISTED_CANVAS_WORD"), listedFor(s, field, kCanvasWord.toUpper()).join(QLatin1Char(',')));
    s.screenshot(QStringLiteral("handwriting-search"));
    closeMainWindow(s, window);
}

const bool kHandwritingPhases = registerPhase(QStringLiteral("handwriting-search"), handwritingSearchPhase);

// ---------------------------------------------------------------- the test's side

TEST(HandwritingInTheApp, PageInkAndCanvasHandwritingAreRecognisedAndFoundByTheKeywordSearch) {
    ASSERT_TRUE(kHandwritingPhases);
#ifndef ZD_HAVE_TESSERACT
    GTEST_SKIP() << "Tesseract is not installed (ZD_HAVE_TESSERACT off): the host has no handwriting recogniser";
#endif
    const std::optional<QList<test::HersheyGlyph>> font = test::readHersheyFont();
    ASSERT_TRUE(font.has_value()) << "the Hershey fonts (hershey-fonts-data) are missing";
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Handwriting"), currentTestName());
    openVaultService(vault);
    Json pageBlocks = Json::object();
    pageBlocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Errands today"}, {"spans", Json::array()}}}};
    const StoredNote errands =
        createStoredNote(QStringLiteral("Errands"), Json{"p0"}, pageBlocks, Json{{"page_ink_blob_id", toStd(kPageBlob)}});
    Json canvasBlocks = Json::object();
    canvasBlocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "A drawing"}, {"spans", Json::array()}}}};
    canvasBlocks["c0"] = {{"id", "c0"},
                          {"type", "ink_canvas"},
                          {"content", Json::object()},
                          {"attrs", {{"stroke_blob_id", toStd(kCanvasBlob)}, {"stroke_count", 1}}}};
    const StoredNote sketch = createStoredNote(QStringLiteral("Sketch"), Json{"p0", "c0"}, canvasBlocks, Json::object());
    EncryptedRepo &repo = FileService::instance().repo();
    // The store answers the sealed file's path.
    EXPECT_TRUE(QCoro::waitFor(repo.saveAttachment(handwritingBlob(*font, kPagePhrase), errands.id, kPageBlob, false))
                    .endsWith(kPageBlob + QStringLiteral(".enc")));
    EXPECT_TRUE(QCoro::waitFor(repo.saveAttachment(handwritingBlob(*font, kCanvasPhrase), sketch.id, kCanvasBlob, false))
                    .endsWith(kCanvasBlob + QStringLiteral(".enc")));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 150s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("handwriting-search"), {}, shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("LISTED_PAGE_WORD"), errands.id) << r.all();
    EXPECT_EQ(r.value("LISTED_CANVAS_WORD"), sketch.id) << r.all();
    EXPECT_FALSE(r.value("INDEXED_AFTER_MS").isEmpty()) << r.all();

    // The stored index, decrypted through the store: each note's entry holds its written words.
    openVaultService(vault);
    const std::optional<QString> text = readIndexBlob();
    closeVaultService();
    ASSERT_TRUE(text.has_value());
    const DerivedIndex index = DerivedIndex::fromJson(*parseJson(*text));
    const SearchIndexEntry *page = index.search.find(errands.id);
    const SearchIndexEntry *canvas = index.search.find(sketch.id);
    ASSERT_NE(page, nullptr) << text->toStdString();
    ASSERT_NE(canvas, nullptr) << text->toStdString();
    EXPECT_TRUE(page->plainText.contains(kPagePhrase, Qt::CaseInsensitive)) << page->plainText.toStdString();
    EXPECT_FALSE(page->plainText.contains(kCanvasWord, Qt::CaseInsensitive)) << page->plainText.toStdString();
    EXPECT_TRUE(canvas->plainText.contains(kCanvasPhrase, Qt::CaseInsensitive)) << canvas->plainText.toStdString();
}

} // namespace
