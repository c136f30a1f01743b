/*
 * Runs the export service from note ids to finished artifacts against an in-memory vault, whose
 * loaders are handed over through the export context. Some loaders and the probe renderer pause on
 * a short timer, so that overlapping runs and cancelling are exercised with real suspensions.
 * Progress events are turned into strings, and the result is taken from the completion event, so a
 * run that fails or is cancelled shows up as one without a result. The tests cover Markdown
 * output, partial failures, cancelling, unique and contained file names, choice of renderer and a
 * very large note.
 */
#include "export/export_paths.h"
#include "export/export_service.h"
#include "export/renderers/markdown_renderer.h"

#include "support/qcoro_wait.h"
#include "text_print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <memory>

using namespace zd;

namespace {

// An unset member stands for something the vault does not have: no index entry, no stored document
// or no Markdown text. Tests combine these to steer the service into its different loading paths.
struct FakeNote {
    std::optional<IndexRecord> record;
    std::optional<Json> stored;
    std::optional<QString> markdown;
    QHash<QString, QByteArray> resources;
};

// loads counts attempts to read a stored document, which lets a test show that loading stopped
// after a cancel.
struct FakeVault {
    QHash<QString, FakeNote> notes;
    int loads = 0;
};

// Suspends for about a millisecond and returns to the event loop, which gives other coroutines a
// chance to run in between.
QCoro::Task<void> yieldOnce() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
}

// The callbacks hold the vault by shared pointer, so it lives as long as the context does. When a
// cancel token is given, its copies share one flag, so the caller can cancel through its own copy.
ExportContext contextFor(std::shared_ptr<FakeVault> vault, QStringList ids, ExportFormat format,
                         ExportOptions options = {}, std::optional<CancelToken> token = std::nullopt) {
    ExportContext::Inputs in;
    in.noteIds = std::move(ids);
    in.format = format;
    in.options = std::move(options);
    in.vaultName = QStringLiteral("Vault");
    in.cancelToken = token;
    // Captures of a coroutine lambda live in the lambda object, not in the coroutine. The stored
    // callback must therefore stay alive while a call is suspended, since vault is used after the
    // pause.
    in.getMetadata = [vault](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
        co_await yieldOnce();
        co_return vault->notes.value(id).record;
    };
    in.loadDraftJson = [vault](QString id) -> QCoro::Task<std::optional<SharedJson>> {
        // Counted before the lookup, so notes without a stored document count as well.
        ++vault->loads;
        // An unknown id yields a default FakeNote with all members unset, so it behaves like a
        // note without content.
        const FakeNote note = vault->notes.value(id);
        if (!note.stored)
            co_return std::nullopt;
        co_return SharedJson(*note.stored);
    };
    in.loadMarkdown = [vault](QString id) -> QCoro::Task<std::optional<QString>> { co_return vault->notes.value(id).markdown; };
    in.resolveResource = [vault](QString id, QString resourceId) -> QCoro::Task<std::optional<QByteArray>> {
        const QHash<QString, QByteArray> resources = vault->notes.value(id).resources;
        // Two kinds of failure are kept apart: a resource that exists but cannot be read throws,
        // and one that is absent returns nothing. They lead to different messages in the export
        // result.
        if (resourceId == QLatin1String("unreadable.png"))
            throw IoError(QStringLiteral("attachment could not be decrypted"));
        if (!resources.contains(resourceId))
            co_return std::nullopt;
        co_return resources.value(resourceId);
    };
    return ExportContext(std::move(in));
}

// The dates are built in local time and stored as milliseconds since the epoch. They are fixed so
// that output containing them can be compared with a stored text.
IndexRecord record(const QString &id, const QString &title, QStringList tags = {}) {
    IndexRecord r;
    r.id = id;
    r.title = title;
    r.tags = std::move(tags);
    r.created = QDateTime(QDate(2024, 3, 1), QTime(9, 30)).toMSecsSinceEpoch();
    r.updated = QDateTime(QDate(2024, 3, 2), QTime(18, 45)).toMSecsSinceEpoch();
    return r;
}

Json paragraphNote(const QString &text) {
    // In the stored shape, "root" lists block ids in reading order and "blocks" maps each id to
    // its block. The braces build JSON by shape: {"p"} becomes an array, and a list of pairs that
    // start with a string becomes an object.
    return {{"doc", {{"root", {"p"}}, {"blocks", {{"p", {{"type", "paragraph"}, {"content", {{"text", toStd(text)}}}}}}}}}};
}

Json imageNote(const QList<QString> &resourceIds) {
    // The explicit types matter for an empty list, where both would otherwise stay null.
    Json root = Json::array(), blocks = Json::object();
    int i = 0;
    for (const QString &rid : resourceIds) {
        // Block ids come from the position, not the resource, so one resource may appear in
        // several blocks.
        const std::string id = "img" + std::to_string(i++);
        root.push_back(id);
        blocks[id] = {{"type", "image"}, {"content", {{"resource_id", toStd(rid)}, {"alt", ""}}}};
    }
    return {{"doc", {{"root", root}, {"blocks", blocks}}}};
}

// The colour decides the bytes: equal colours give equal files and different colours different
// ones. The naming tests rely on that to tell a shared resource from a mere name clash.
QByteArray pngBytes(QColor color) {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QString kindOf(const ExportProgress &e) {
    if (std::holds_alternative<ExportProgressPreparing>(e))
        return "Preparing";
    // The note title is put in only once it is known, so the log shows "Processing 0/4 Loading
    // note..." first and "Processing 0/4 A Converting..." after it.
    if (const auto *p = std::get_if<ExportProgressProcessing>(&e))
        return QStringLiteral("Processing %1/%2 ").arg(p->index).arg(p->total) +
               (p->noteTitle.isEmpty() ? p->step : p->noteTitle + ' ' + p->step);
    if (std::holds_alternative<ExportProgressCompleted>(e))
        return "Completed";
    if (std::holds_alternative<ExportProgressCancelled>(e))
        return "Cancelled";
    // What remains must be an error. Another alternative in the variant would make std::get throw
    // and so show up in the test.
    return "Error " + std::get<ExportProgressError>(e).message;
}

struct RunLog {
    QStringList events;
    std::optional<ExportResult> result;
};

// Runs one export to its end and returns the events in order. The log is shared with the listener
// so that it exists as long as the service may call it. The result stays unset unless a completion
// event arrives.
RunLog runExport(ExportService &service, ExportContext context, std::function<void(const ExportProgress &)> onEvent = {}) {
    auto run = std::make_shared<RunLog>();
    ExportProgressListener listener = [run, onEvent](const ExportProgress &e) {
        run->events << kindOf(e);
        if (const auto *c = std::get_if<ExportProgressCompleted>(&e))
            run->result = c->result;
        // Called after the event is logged, so when a hook cancels the run, the event that
        // triggered it is still in the list.
        if (onEvent)
            onEvent(e);
        return true;
    };
    test::wait(service.run(std::move(context), listener));
    return *run;
}

QString readFixture(const char *name) {
    // The directory macro must expand to a string literal, because it is joined with the
    // neighbouring literal at compile time.
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/export/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// Records that no two renders overlap, and can be told to fail, cancel or return nothing.
class ProbeRenderer : public TextExportRenderer {
public:
    ExportFormat format() const override { return ExportFormat::html; }
    bool supportsBatch() const override { return batch; }
    QCoro::Task<QString> renderToString(const ExportDocument &d, const ExportContext &context) override {
        // The flag is set across the pause below. A second render that enters during the pause
        // finds it set and marks the overlap, which is not cleared again.
        if (busy)
            overlapped = true;
        busy = true;
        co_await yieldOnce();
        busy = false;
        // Counted before the cancel and failure checks, so renders that cancel or throw are
        // included in the number.
        ++renders;
        // Cancels and still returns its text, as a renderer that does not look at the token would.
        // The service has to notice by itself and drop the text.
        if (cancelOnRender && renders == *cancelOnRender) {
            CancelToken token = context.cancelToken; // copies share the flag
            token.cancel();
        }
        if (d.metadata.title == QLatin1String("boom"))
            throw FormatError(QStringLiteral("bad block"));
        co_return tag + d.metadata.title;
    }
    QCoro::Task<std::optional<ExportArtifact>> renderBatch(const QList<ExportDocument> &,
                                                           const ExportContext &context) override {
        // Sets the token and throws, like a renderer that stops by itself. Otherwise an empty
        // optional is returned, which stands for a batch that produced no document.
        if (cancelInBatch) {
            CancelToken token = context.cancelToken;
            token.cancel();
            throw CancelledException();
        }
        co_return std::nullopt;
    }
    bool cancelInBatch = false;
    QString tag = "probe:";
    bool batch = false;
    bool busy = false;
    bool overlapped = false;
    int renders = 0;
    std::optional<int> cancelOnRender;
};

} // namespace

TEST(ExportService, WholeNoteExportsAsTheHandWrittenMarkdown) {
    auto vault = std::make_shared<FakeVault>();
    FakeNote note;
    note.record = record("n1", "Trip notes", {"travel", "japan/tokyo"});
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/export/note_full.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    note.stored = Json::parse(f.readAll().toStdString());
    note.resources.insert("photo 1.png", pngBytes(Qt::red));
    vault->notes.insert("n1", note);
    ExportOptions options;
    // Copying is chosen so that the picture is returned with the result and the Markdown links to
    // a file name.
    options.markdown.imageStrategy = ImageStrategy::copy;
    ExportService service;
    const RunLog run = runExport(service, contextFor(vault, {"n1"}, ExportFormat::markdownFolder, options));
    // When there is no result, the event list is printed, which holds the error message.
    ASSERT_TRUE(run.result) << run.events.join('\n').toStdString();
    ASSERT_EQ(run.result->artifacts.size(), 1);
    EXPECT_EQ(run.result->artifacts[0].fileName, "Trip notes.md");
    EXPECT_EQ(run.result->artifacts[0].text->toStdString(), readFixture("note_full.md").toStdString());
    ASSERT_TRUE(run.result->resources.contains("n1"));
    const ResolvedResource *photo = run.result->resources["n1"].find("photo 1.png");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->suggestedFileName, "photo 1.png");
    EXPECT_EQ(photo->bytes, pngBytes(Qt::red));
}

TEST(ExportService, FormatWithoutRendererGivesPreparingThenError) {
    ExportService service;
    // No renderer was registered for PDF. The error comes as an event after "Preparing" and not as
    // an exception from run.
    const RunLog run = runExport(service, contextFor(std::make_shared<FakeVault>(), {"n"}, ExportFormat::pdf));
    EXPECT_EQ(run.events, (QStringList{"Preparing", "Error Unsupported format: PDF"}));
}

TEST(ExportService, NoteWithoutContentIsOneFailureAndTheOthersExport) {
    auto vault = std::make_shared<FakeVault>();
    // Four different notes in one run: "a" is complete, "b" has an index entry but no content, "c"
    // holds a heading whose level is the string "2" instead of a number, and "d" has just Markdown
    // text and no index entry.
    vault->notes.insert("a", FakeNote{record("a", "A"), paragraphNote("one"), std::nullopt, {}});
    vault->notes.insert("b", FakeNote{record("b", "B"), std::nullopt, std::nullopt, {}});
    Json damaged = {{"doc", {{"root", {"h"}}, {"blocks", {{"h", {{"type", "heading"}, {"attrs", {{"level", "2"}}}}}}}}}};
    vault->notes.insert("c", FakeNote{record("c", "C"), damaged, std::nullopt, {}});
    vault->notes.insert("d", FakeNote{std::nullopt, std::nullopt, QStringLiteral("---\ntitle: x\n---\nBody"), {}});
    ExportService service;
    const RunLog run = runExport(service, contextFor(vault, {"a", "b", "c", "d"}, ExportFormat::markdownZip));
    // The index counts from 0 and reaches the total only in the final rendering step. Notes that
    // fail still report "Converting...", and the count moves on past them.
    EXPECT_EQ(run.events.join('\n').toStdString(), QStringList({"Preparing", "Processing 0/4 Loading note...", "Processing 0/4 A Converting...",
                                       "Processing 1/4 Loading note...", "Processing 1/4 B Converting...",
                                       "Processing 2/4 Loading note...", "Processing 2/4 C Converting...",
                                       "Processing 3/4 Loading note...", "Processing 3/4 Untitled Converting...",
                                       "Processing 4/4 Rendering Markdown ZIP...", "Completed"}).join('\n').toStdString());
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.result->artifacts.size(), 2);
    // The note's own front matter is replaced by a generated one. Without an index entry the title
    // is "Untitled", and "title: x" from the text is not used.
    EXPECT_TRUE(run.result->artifacts[1].text->startsWith("---\ntitle: Untitled\ncreated: "));
    EXPECT_TRUE(run.result->artifacts[1].text->endsWith("\n---\n\nBody\n"));
    ASSERT_EQ(run.result->failures.size(), 2);
    EXPECT_EQ(run.result->failures[0].noteTitle, "B");
    EXPECT_EQ(run.result->failures[0].message, "Exception: No content found for note");
    EXPECT_EQ(run.result->failures[1].noteTitle, "C");
    // The warning belongs to "d", which was exported from its Markdown text because there was no
    // stored document.
    ASSERT_EQ(run.result->warnings.size(), 1);
    EXPECT_EQ(run.result->warnings[0].noteTitle, "Untitled");
}

TEST(ExportService, MarkdownTextWithoutStoredDocumentIsReadLineByLine) {
    // The first three lines are front matter and disappear, so the next "---" is a rule. "#Title"
    // has no space after the mark and stays a paragraph. The last fence is not closed, and neither
    // it nor "lost" gives a block. That leaves nine blocks.
    const ExportDocument d = ExportService::createFromMarkdown(
        "---\ntitle: x\n---\n---\n- [x] Done\n* star\n12. Twelfth\n#Title\n## Sub\n> q\n```js\ncode\n```\nplain\n```\nlost", "n",
        std::nullopt);
    QStringList got;
    // Each block is written as type, text and, if present, list number, so "12. Twelfth" must keep
    // its 12 and not restart at 1.
    for (const ExportBlock &b : d.blocks)
        got << exportBlockTypeName(b.type) + ":" + b.run.text + (b.listNumber ? ":" + QString::number(*b.listNumber) : QString());
    EXPECT_EQ(got, (QStringList{"hr:", "todoItem:Done", "listItem:star", "listItem:Twelfth:12", "paragraph:#Title", "heading:Sub",
                                "blockquote:q", "codeBlock:code", "paragraph:plain"}));
    EXPECT_TRUE(d.blocks[1].isChecked());
    EXPECT_EQ(d.blocks[5].headingLevel(), 2);
    EXPECT_EQ(d.blocks[7].codeLanguage(), "js");
    // Numbering starts with the first block that is kept, not with the first line of the text.
    EXPECT_EQ(d.blocks[0].id, "md-0");
    EXPECT_EQ(d.metadata.title, "Untitled");
    const ExportDocument body = ExportService::createFromMarkdown("---\ntitle: T\n---\nBody", "n", std::nullopt);
    ASSERT_EQ(body.blocks.size(), 1);
    EXPECT_EQ(body.blocks[0].run.text, "Body");
}

TEST(ExportService, CancelBetweenNotesStopsWithCancelledAndNoResult) {
    auto vault = std::make_shared<FakeVault>();
    QStringList ids;
    for (int i = 0; i < 50; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        ids << id;
        vault->notes.insert(id, FakeNote{record(id, id), paragraphNote("x"), std::nullopt, {}});
    }
    CancelToken token;
    ExportService service;
    // The hook holds its own copy of the token and must be mutable to cancel it. Copies share the
    // flag, so the run sees the change.
    const RunLog run = runExport(service, contextFor(vault, ids, ExportFormat::markdownFolder, {}, token), [token](const ExportProgress &e) mutable {
        if (const auto *p = std::get_if<ExportProgressProcessing>(&e); p && p->index == 10)
            token.cancel();
    });
    EXPECT_EQ(run.events.last(), "Cancelled");
    EXPECT_FALSE(run.result);
    EXPECT_FALSE(run.events.contains("Completed"));
    // Notes 0 to 9 make ten loads. One more is allowed because the cancel happens while note 10 is
    // being processed.
    EXPECT_LE(vault->loads, 11); // nothing loaded after the cancel
}

TEST(ExportService, CancelDuringRenderingDropsWhatWasRendered) {
    auto vault = std::make_shared<FakeVault>();
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        ids << id;
        vault->notes.insert(id, FakeNote{record(id, id), paragraphNote("x"), std::nullopt, {}});
    }
    ExportService service;
    auto probe = std::make_shared<ProbeRenderer>();
    service.registerRenderer(ExportFormat::html, probe);
    // The last render is the harder case. No further note follows at which a check could happen,
    // so the service has to look at the token again after rendering.
    for (int at : {2, 5}) { // in the middle, and during the very last render
        // One probe serves both passes, so its counter must start over for the cancel to hit the
        // intended render.
        probe->renders = 0;
        probe->cancelOnRender = at;
        CancelToken token;
        const RunLog run = runExport(service, contextFor(vault, ids, ExportFormat::html, {}, token));
        EXPECT_EQ(run.events.last(), "Cancelled") << at;
        EXPECT_FALSE(run.result) << at;
        EXPECT_EQ(probe->renders, at);
    }
}

TEST(ExportService, BatchRendererStoppingOnTheCancelTokenEndsTheRunCancelled) {
    auto vault = std::make_shared<FakeVault>();
    vault->notes.insert("a", FakeNote{record("a", "one"), paragraphNote("x"), std::nullopt, {}});
    vault->notes.insert("b", FakeNote{record("b", "two"), paragraphNote("x"), std::nullopt, {}});
    ExportService service;
    auto probe = std::make_shared<ProbeRenderer>();
    probe->batch = true;
    // The renderer leaves by exception. The service has to tell this apart from a rendering error,
    // so the run ends as "Cancelled" and not as "Error".
    probe->cancelInBatch = true;
    service.registerRenderer(ExportFormat::html, probe);
    CancelToken token;
    const RunLog run = runExport(service, contextFor(vault, {"a", "b"}, ExportFormat::html, {}, token));
    EXPECT_EQ(run.events.last(), "Cancelled");
    EXPECT_FALSE(run.result);
}

TEST(ExportService, RenderFailuresAreReportedNotCompletedAsSuccess) {
    auto vault = std::make_shared<FakeVault>();
    // The title "boom" makes the probe throw for this note. The other note must still be exported,
    // and the failure appears in the result with the prefix "Render failed: ".
    vault->notes.insert("a", FakeNote{record("a", "boom"), paragraphNote("x"), std::nullopt, {}});
    vault->notes.insert("b", FakeNote{record("b", "fine"), paragraphNote("x"), std::nullopt, {}});
    ExportService service;
    auto probe = std::make_shared<ProbeRenderer>();
    service.registerRenderer(ExportFormat::html, probe);
    const RunLog one = runExport(service, contextFor(vault, {"a", "b"}, ExportFormat::html));
    ASSERT_TRUE(one.result);
    EXPECT_EQ(one.result->artifacts.size(), 1);
    ASSERT_EQ(one.result->failures.size(), 1);
    EXPECT_EQ(one.result->failures[0].message, "Render failed: bad block");
    // A batch render that gives nothing is a failed run, not an empty success.
    probe->batch = true;
    // The probe now claims batch support but returns nothing from renderBatch, so the whole run
    // ends in an error instead of falling back to single renders.
    const RunLog batch = runExport(service, contextFor(vault, {"a", "b"}, ExportFormat::html));
    EXPECT_FALSE(batch.result);
    EXPECT_EQ(batch.events.last(), "Error Rendering failed: the renderer returned no document");
    // The context names two notes, but only "b" is exported. A missing renderer is reported here
    // as a failure in the returned result, since there is no listener to tell.
    const ExportResult single = test::wait(service.exportSingle(contextFor(vault, {"a", "b"}, ExportFormat::pdf), "b"));
    ASSERT_EQ(single.failures.size(), 1);
    EXPECT_EQ(single.failures[0].noteTitle, "b");
    EXPECT_EQ(single.failures[0].message, "Unsupported format: PDF");
}

TEST(ExportService, SameNamesWithinOneRunGetNumberedAndLinksFollow) {
    auto vault = std::make_shared<FakeVault>();
    FakeNote a{record("a", "Same"), imageNote({"x.png", "../../x.png"}), std::nullopt, {}};
    a.resources.insert("x.png", pngBytes(Qt::red));
    a.resources.insert("../../x.png", pngBytes(Qt::green));
    FakeNote b{record("b", "Same"), imageNote({"x.png", "shared.png"}), std::nullopt, {}};
    b.resources.insert("x.png", pngBytes(Qt::blue));
    b.resources.insert("shared.png", pngBytes(Qt::black));
    a.resources.insert("shared.png", pngBytes(Qt::black));
    // Replaces the two-image document from above with three images, so that "a" and "b" both use
    // shared.png.
    a.stored = imageNote({"x.png", "../../x.png", "shared.png"});
    vault->notes.insert("a", a);
    vault->notes.insert("b", b);
    ExportOptions options;
    options.markdown.imageStrategy = ImageStrategy::copy;
    options.markdown.includeFrontmatter = false;
    ExportService service;
    const RunLog run = runExport(service, contextFor(vault, {"a", "b"}, ExportFormat::markdownFolder, options));
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.result->artifacts.size(), 2);
    EXPECT_EQ(run.result->artifacts[0].fileName, "Same.md");
    EXPECT_EQ(run.result->artifacts[1].fileName, "Same (2).md");
    // Names are unique across the whole run, not per note. Note "a" takes x.png and "x (2).png",
    // so the blue x.png of "b" becomes "x (3).png". The black shared.png has the same bytes in
    // both notes and stays one file. A link with a space in it is wrapped in angle brackets.
    EXPECT_EQ(*run.result->artifacts[0].text, "![](assets/x.png)\n\n![](<assets/x (2).png>)\n\n![](assets/shared.png)\n");
    EXPECT_EQ(*run.result->artifacts[1].text, "![](<assets/x (3).png>)\n\n![](assets/shared.png)\n");
    // The resource is still found under its original id. Only the suggested file name changes, and
    // the link in the text must match it.
    EXPECT_EQ(run.result->resources["b"].find("x.png")->suggestedFileName, "x (3).png");
    EXPECT_EQ(run.result->resources["b"].find("x.png")->bytes, pngBytes(Qt::blue));
}

TEST(ExportService, ResourceNamesNeverLeaveTheTargetFolder) {
    const QStringList hostile = {"../../x.png", "a/../../b", "/etc/passwd", "C:\\Windows\\x.png", "..", "sub/ok.png", "\\\\host\\s.png"};
    ExportDocument d;
    int hue = 0;
    // The hue steps from 40 to 280, so all seven pictures have different bytes. Equal bytes could
    // share one file and would upset the count below.
    for (const QString &id : hostile)
        d.resources.insert(id, ResolvedResource(pngBytes(QColor::fromHsv(hue += 40, 200, 200)), 2, id, "image/png", 2));
    QList<ExportDocument> docs{d};
    ExportService::assignResourceFileNames(docs);
    QSet<QString> names;
    for (const auto &[id, resource] : docs[0].resources) {
        // The generated name is put through the path check as well, so both must agree on what
        // stays inside the target.
        const std::optional<QString> safe = safeRelativeExportPath(resource.suggestedFileName);
        EXPECT_TRUE(safe) << id.toStdString() << " -> " << resource.suggestedFileName.toStdString();
        EXPECT_FALSE(resource.suggestedFileName.contains("..")) << id.toStdString();
        // Lower case is used because names that differ in case alone would be one file on some
        // systems.
        names.insert(resource.suggestedFileName.toLower());
    }
    EXPECT_EQ(names.size(), hostile.size()); // different bytes: one file each
    // A harmless subfolder is left as it is, so cleaning does not flatten each name.
    EXPECT_EQ(docs[0].resources.find("sub/ok.png")->suggestedFileName, "sub/ok.png");
}

TEST(ExportService, RunKeepsTheRendererItStartedWithAndRunsTakeTurns) {
    auto vault = std::make_shared<FakeVault>();
    vault->notes.insert("a", FakeNote{record("a", "A"), paragraphNote("x"), std::nullopt, {}});
    ExportService service;
    auto first = std::make_shared<ProbeRenderer>();
    auto second = std::make_shared<ProbeRenderer>();
    second->tag = "second:";
    service.registerRenderer(ExportFormat::html, first);
    // Two overlapping runs on one renderer, and a registration change while they load.
    auto r1 = std::make_shared<RunLog>(), r2 = std::make_shared<RunLog>();
    const auto listen = [](std::shared_ptr<RunLog> run) {
        return ExportProgressListener([run](const ExportProgress &e) {
            if (const auto *c = std::get_if<ExportProgressCompleted>(&e))
                run->result = c->result;
            return true;
        });
    };
    // A QCoro task runs at once up to its first suspension, here at the latest in the metadata
    // loader. Both runs have therefore started with the first renderer by the time the second is
    // registered.
    QCoro::Task<void> t1 = service.run(contextFor(vault, {"a"}, ExportFormat::html), listen(r1));
    QCoro::Task<void> t2 = service.run(contextFor(vault, {"a"}, ExportFormat::html), listen(r2));
    service.registerRenderer(ExportFormat::html, second);
    // Waiting for the first run spins the event loop, which moves the second run forward as well.
    test::wait(std::move(t1));
    test::wait(std::move(t2));
    ASSERT_TRUE(r1->result && r2->result);
    EXPECT_EQ(*r1->result->artifacts[0].text, "probe:A");
    EXPECT_EQ(*r2->result->artifacts[0].text, "probe:A");
    // Both runs used the first renderer although it was replaced meanwhile, and the overlap flag
    // shows that they took turns on it.
    EXPECT_EQ(first->renders, 2);
    EXPECT_FALSE(first->overlapped);
    EXPECT_EQ(second->renders, 0);
}

TEST(ExportService, PdfChoiceServesLaterRuns) {
    ExportService service;
    EXPECT_FALSE(service.rendererFor(ExportFormat::pdf));
    auto visual = std::make_shared<ProbeRenderer>(), semantic = std::make_shared<ProbeRenderer>();
    service.setPdfRenderers(visual, semantic);
    // Handing over both renderers selects the semantic one by default. A later choice changes what
    // rendererFor returns from then on.
    EXPECT_EQ(service.pdfRendererType(), PdfRendererType::semantic);
    service.setPdfRenderer(PdfRendererType::visual);
    EXPECT_EQ(service.rendererFor(ExportFormat::pdf), visual);
    EXPECT_EQ(service.pdfRendererType(), PdfRendererType::visual);
}

TEST(ExportService, ResourcesLeftOutAreListedAsIssues) {
    auto vault = std::make_shared<FakeVault>();
    // One picture is present, one is absent and one makes the loader throw. The document itself
    // still exports.
    FakeNote note{record("a", "Pictures"), imageNote({"here.png", "gone.png", "unreadable.png"}), std::nullopt, {}};
    note.resources.insert("here.png", pngBytes(Qt::red));
    vault->notes.insert("a", note);
    ExportService service;
    const RunLog run = runExport(service, contextFor(vault, {"a"}, ExportFormat::markdownFolder));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->artifacts.size(), 1);
    // Issues are weaker than failures: the note was exported, but something in it is missing.
    // Callers that ask only for failures would not learn of it.
    EXPECT_FALSE(run.result->hasFailures());
    EXPECT_TRUE(run.result->hasIssues());
    ASSERT_EQ(run.result->resourceIssues.size(), 2);
    EXPECT_EQ(run.result->resourceIssues[0].noteTitle, "Pictures");
    EXPECT_EQ(run.result->resourceIssues[0].resourceId, "gone.png");
    EXPECT_EQ(run.result->resourceIssues[0].message, "not found");
    EXPECT_EQ(run.result->resourceIssues[1].resourceId, "unreadable.png");
    // The text of the thrown error is passed on as the message, whereas an absent resource gets a
    // fixed "not found".
    EXPECT_EQ(run.result->resourceIssues[1].message, "attachment could not be decrypted");
}

TEST(ExportService, FiveMegabyteParagraphExportsWhole) {
    QString text;
    Json spans = Json::array();
    // The phrase has 27 characters, so it takes 194181 rounds to pass 5 MiB, each adding one bold
    // span.
    while (text.size() < 5 * 1024 * 1024) {
        // The end is inclusive: start 0 and end 3 cover the four letters of "word".
        spans.push_back({{"kind", "bold"}, {"start", int(text.size())}, {"end", int(text.size()) + 3}});
        text += QStringLiteral("word and more words [x](y) ");
    }
    Json stored = paragraphNote(text);
    stored["doc"]["blocks"]["p"]["content"]["spans"] = spans;
    auto vault = std::make_shared<FakeVault>();
    vault->notes.insert("big", FakeNote{record("big", "Big"), stored, std::nullopt, {}});
    ExportOptions options;
    options.markdown.includeFrontmatter = false;
    ExportService service;
    const RunLog run = runExport(service, contextFor(vault, {"big"}, ExportFormat::markdownFolder, options));
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.result->artifacts.size(), 1);
    const QString &out = *run.result->artifacts[0].text;
    EXPECT_TRUE(out.startsWith("**word** and more words [x](y) **word**"));
    // The plain "words" in each phrase does not match the marked text, so the count equals the
    // number of spans exactly if none was lost or doubled.
    EXPECT_EQ(out.count(QStringLiteral("**word**")), qsizetype(spans.size()));
    // The trailing space of the last phrase is kept, which shows that the end of the text was
    // neither cut nor trimmed.
    EXPECT_TRUE(out.endsWith("[x](y) \n"));
}
