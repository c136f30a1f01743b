// The editor pane's save chain: after a keystroke in a note open in the rich editor,
// `flushSaveChainAsync` (the body's draft emitted now, its stored document handed to the
// note service and written) against the note service writing the same stored document
// directly (a twin note, one character changed, as the keystroke changed it). Interleaved in
// one run, for notes of 1,000 paragraphs, of 10,000 paragraphs and of 1,000 paragraphs each
// pasted with many styled runs (the heaviest shape for the draft's text).
#include "../vault/bench_common.h"
#include "core/keychain/keychain.h"
#include "core/tags/tag_service.h"
#include "services/files/file_service.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zd;

namespace {

const QString kPassword = QStringLiteral("save chain bench");

void die(const char *why) {
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
}

// Spins the event loop until `done` or `seconds` passed; false on the time-out.
template <class Done> bool spinUntil(Done &&done, double seconds) {
    const auto start = bench::Clock::now();
    while (!done()) {
        if (bench::secondsSince(start) > seconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A paragraph of about 80 characters; `styled` gives it bold, italic and linked runs.
Json paragraph(const std::string &id, int n, bool styled) {
    Json block = Json::object({{"id", id}, {"type", "paragraph"}});
    std::string text = QStringLiteral("Paragraph %1 of the note, with a few words to make a line of text.").arg(n).toStdString();
    Json spans = Json::array();
    if (styled) {
        text += " More words follow here, each pair set in its own style to weigh the runs.";
        for (int at = 0; at + 4 < int(text.size()); at += 6) {
            const char *kinds[] = {"bold", "italic", "underline"};
            spans.push_back(Json::object({{"start", at}, {"end", at + 3}, {"kind", kinds[(at / 6) % 3]}}));
        }
    }
    block["content"] = Json::object({{"text", text}, {"spans", spans}});
    block["attrs"] = Json::object();
    return block;
}

InitialDoc documentOf(int paragraphs, bool styled) {
    Json blocks = Json::object();
    QStringList root;
    for (int i = 0; i < paragraphs; ++i) {
        const std::string id = QStringLiteral("p%1").arg(i).toStdString();
        blocks[id] = paragraph(id, i, styled);
        root << QString::fromStdString(id);
    }
    return InitialDoc{SharedJson(std::move(blocks)), root};
}

NoteCreationResult makeNote(const QString &title, const InitialDoc &doc) {
    EncryptedRepo &repo = FileService::instance().repo();
    const QByteArray mk = deriveMkFromParamsNow(kPassword, *repo.mkParams());
    auto &creation = NoteCreationService::instance();
    NoteCreationResult note = bench::run(creation.createInMemory(QStringLiteral("note"), mk, {}, title, repo.rootPath()));
    NotePersistOptions options;
    options.initialDoc = doc;
    bench::run(creation.persistToStorage(note, options));
    return note;
}

void typeKey(QWidget *input) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(input, &press);
    QApplication::sendEvent(input, &release);
}

// Changes one character of the first paragraph's text, as a keystroke would.
SharedJson withOneCharacterChanged(const Json &doc, int round) {
    Json copy = doc;
    Json &blocks = copy["blocks"];
    const std::string first = copy["root"][0].get<std::string>();
    std::string text = blocks[first]["content"].value("text", std::string());
    text += char('a' + round % 26);
    blocks[first]["content"]["text"] = text;
    return SharedJson(std::move(copy));
}

void compare(const char *label, int paragraphs, bool styled, int rounds, double goal) {
    const InitialDoc doc = documentOf(paragraphs, styled);
    const NoteCreationResult open = makeNote(QStringLiteral("Open note"), doc);
    const NoteCreationResult twin = makeNote(QStringLiteral("Twin note"), doc);
    NoteService &notes = NoteService::instance();
    notes.handedTags().hand(TagService::instance());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The pane reaches the open vault through the process-wide store and tag service.
    struct ProcessVault final : PaneVault {
        TagService *tags() override { return &TagService::instance(); }
        NoteIndex *noteIndex() override {
            EncryptedRepo *repo = EncryptedRepo::currentOrNull();
            return repo ? &repo->index() : nullptr;
        }
        EncryptedRepo *store() override { return EncryptedRepo::currentOrNull(); }
    };
    EditorPaneInputs inputs;
    inputs.vault = std::make_shared<ProcessVault>();
    auto *pane = new EditorPane(open.entry, std::move(inputs), notes, NoteDrafts::instance(), &window);
    layout->addWidget(pane);
    window.resize(900, 700);
    window.show();
    if (!spinUntil([&] { return pane->body() && pane->loaded(); }, 60))
        die("the note never loaded in the pane");
    pane->body()->focusAtEnd();
    spinUntil([] { return false; }, 0.2);
    QWidget *input = pane->body()->inputWidget();
    EditorPaneSaveRoad &road = pane->saveRoad();
    const QString twinId = EditorPaneSaveRoad::noteIdFromPath(twin.entry->file());
    int round = 0;
    bench::InterleavedRatio ratio(label, "the note service writing the same stored document directly");
    ratio.run(
        [&] {
            typeKey(input);
            // The keystroke's own layout and painting run before the clock starts; its draft
            // waits on the editor's debounce, which the flush cuts short.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const auto t = bench::Clock::now();
            bench::run(road.flushSaveChainAsync());
            const double seconds = bench::secondsSince(t);
            if (!spinUntil([&] { return pane->pendingDraftWrites() == 0; }, 30))
                die("the draft writes never settled");
            return seconds;
        },
        [&] {
            if (!road.lastStoredDoc)
                die("the chain handed the note service no stored document");
            const SharedJson changed = withOneCharacterChanged(road.lastStoredDoc->get(), round++);
            const auto t = bench::Clock::now();
            notes.savePrimaryJsonDebounced(twinId, twin.entry, changed);
            bench::run(notes.flushPrimaryJson(twinId));
            return bench::secondsSince(t);
        },
        2, rounds);
    ratio.print(goal);
    // The typed characters reached the stored document.
    notes.clearPrimaryJsonCache(EditorPaneSaveRoad::noteIdFromPath(open.entry->file()));
    const auto stored = bench::run(notes.tryReadPrimaryJson(EditorPaneSaveRoad::noteIdFromPath(open.entry->file())));
    if (!stored || stored->get().dump().find("xxx") == std::string::npos)
        die("the typed characters are not in the stored document");
    delete pane;
    bench::run(notes.flushAllPrimaryJsonBarrier());
}

} // namespace

int main(int argc, char **argv) {
    bench::prepareScreenBench();
    QApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath("save_chain_bench_XXXXXX"));
    const QString vault = dir.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault);
    const QString password = kPassword;
    bench::run(FileService::instance().init(vault, [password](QString) -> QCoro::Task<std::optional<QString>> {
        co_return password;
    }));
    // Handed to the process-wide services, as the open vault's session does.
    draftVaultStore().bind(FileService::instance().repo());
    notesVaultStore().bind(FileService::instance().repo());
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // A second argument runs one shape only ("plain", "large" or "styled"), for profiling.
    const std::string only = argc > 2 ? argv[2] : std::string();
    if (only.empty() || only == "plain")
        compare("flushSaveChainAsync after a keystroke, 1,000-paragraph note", 1'000, false, rounds, 1.1);
    if (only.empty() || only == "large")
        compare("flushSaveChainAsync after a keystroke, 10,000-paragraph note", 10'000, false, std::max(1, rounds / 3), 1.1);
    if (only.empty() || only == "styled")
        compare("flushSaveChainAsync after a keystroke, 1,000 pasted paragraphs of styled runs", 1'000, true, rounds, 1.1);
    return 0;
}
