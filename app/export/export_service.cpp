/*
 * Takes an export from note ids to finished artifacts. run() loads and converts the notes one by
 * one, settles the resource names across all documents, then gives the documents to the renderer
 * registered for the format, telling the listener of each stage. A note that fails is recorded and
 * the rest go on, while a failed batch render ends the run with an error event. exportSingle wraps
 * run() and folds its events into one result. Renderers are shared between runs, so only rendering
 * waits its turn; loading and converting may overlap.
 */
#include "export/export_service.h"

#include "export/converters/draft_to_export_converter.h"
#include "export/export_paths.h"
#include "export/renderers/markdown_renderer.h"
#include "export/renderers/notes_package_renderer.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

#include <exception>

namespace zd {

namespace {

// Rethrows the exception to sort it by type. ZdError is tried first so that its own message() is
// used even where it is also a std::exception. `error` must not be null, as rethrowing a null
// pointer is undefined.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZdError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QDateTime localTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(); }

// A plain file name for a resource whose stored name would leave the target folder: its last
// segment, made safe, else "resource" with the extension of its type.
QString containedResourceName(const ResolvedResource &resource) {
    // A resource without a suggested name goes by its id, which then passes the same checks.
    const QString suggested = resource.suggestedFileName.isEmpty() ? resource.id : resource.suggestedFileName;
    if (std::optional<QString> safe = safeRelativeExportPath(suggested))
        return *safe;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts = suggested.split(separators, Qt::SkipEmptyParts);
    // Works from the last segment back to the first until one is usable: "../pics/a.png" splits
    // into "..", "pics" and "a.png", and "a.png" is tried first. Each segment is checked again
    // after sanitizing, since only the changed name counts.
    while (!parts.isEmpty()) {
        const QString last = ExportRenderer::sanitizeFileName(parts.takeLast());
        if (last != QLatin1String(".") && last != QLatin1String("..") && !last.isEmpty())
            if (std::optional<QString> safe = safeRelativeExportPath(last))
                return *safe;
    }
    return QStringLiteral("resource") + mimeTypeToExtension(resource.mime);
}

} // namespace

// Built on the first call and shared by the whole process, so a renderer registered here affects
// each later export.
ExportService &ExportService::instance() {
    static ExportService service;
    return service;
}

// PDF gets no renderer here. Until setPdfRenderers is called, rendererFor gives null for it and
// run() reports the format as unsupported.
ExportService::ExportService() {
    // Both Markdown formats write tags as hierarchy paths; each has its own renderer, so a
    // folder export and a ZIP export never wait for each other.
    registerRenderer(ExportFormat::markdownFolder, std::make_shared<MarkdownRenderer>(true));
    registerRenderer(ExportFormat::markdownZip, std::make_shared<MarkdownRenderer>(true));
    registerRenderer(ExportFormat::notesPackage, std::make_shared<PackageRenderer>());
}

// A second registration replaces the first. Null unregisters, so the registry holds no null
// entries and a null from rendererFor means just one thing: nothing is registered.
void ExportService::registerRenderer(ExportFormat format, std::shared_ptr<ExportRenderer> renderer) {
    if (!renderer) {
        unregisterRenderer(format);
        return;
    }
    m_registry.insert(int(format), std::move(renderer));
}

void ExportService::unregisterRenderer(ExportFormat format) { m_registry.remove(int(format)); }

std::shared_ptr<ExportRenderer> ExportService::rendererFor(ExportFormat format) const { return m_registry.value(int(format)); }

// Both pointers must be stored before setPdfRenderer, which reads them. The semantic renderer wins
// whenever it is given, whatever was chosen before.
void ExportService::setPdfRenderers(std::shared_ptr<ExportRenderer> visual, std::shared_ptr<ExportRenderer> semantic) {
    m_visualPdf = std::move(visual);
    m_semanticPdf = std::move(semantic);
    setPdfRenderer(m_semanticPdf ? PdfRendererType::semantic : PdfRendererType::visual);
}

// Choosing a type whose renderer is null removes PDF from the registry, by the null rule of
// registerRenderer.
void ExportService::setPdfRenderer(PdfRendererType type) {
    registerRenderer(ExportFormat::pdf, type == PdfRendererType::semantic ? m_semanticPdf : m_visualPdf);
}

// The choice is not stored but read off the registry. Testing `current` first matters when nothing
// is registered: two null pointers would compare equal and pass for semantic.
PdfRendererType ExportService::pdfRendererType() const {
    const std::shared_ptr<ExportRenderer> current = rendererFor(ExportFormat::pdf);
    return current && current == m_semanticPdf ? PdfRendererType::semantic : PdfRendererType::visual;
}

// Reaches only renderers registered at this moment, so it has to be called again after one is
// replaced. A renderer of another class, or none, fails the cast and is passed over. The raw
// pointers stay valid because the registry still owns the renderers.
void ExportService::setTagHierarchy(ExportMetadata::TagPath tagPath, PackageRenderer::TagManifest manifest) {
    for (ExportFormat format : {ExportFormat::markdownFolder, ExportFormat::markdownZip})
        if (auto *md = dynamic_cast<MarkdownRenderer *>(rendererFor(format).get()))
            md->setTagPath(tagPath);
    if (auto *package = dynamic_cast<PackageRenderer *>(rendererFor(ExportFormat::notesPackage).get()))
        package->setTagManifest(std::move(manifest));
}

std::unique_ptr<DraftToExportConverter> ExportService::createExportDraftConverter(ResourceResolver &resolver) const {
    return std::make_unique<DraftToExportConverter>(resolver, m_inkRasterizer);
}

// One set of taken names covers all documents, because their files may end up side by side. If two
// notes hold the same bytes as "a.png", both keep "a.png"; a picture with other bytes under that
// name becomes "a (2).png", and the key goes on pointing to the name first given.
void ExportService::assignResourceFileNames(QList<ExportDocument> &documents) {
    QSet<QString> taken;
    QHash<QString, QByteArray> bytesByName; // lower-cased name -> bytes saved under it
    QHash<QString, QString> nameByKey;      // lower-cased wanted name -> the name first given
    for (ExportDocument &document : documents)
        for (auto &[id, resource] : document.resources) {
            const QString wanted = containedResourceName(resource);
            const QString key = wanted.toLower();
            // The same file asked for again (one picture in two notes) keeps its one name.
            if (auto known = nameByKey.constFind(key); known != nameByKey.cend() && bytesByName.value(known->toLower()) == resource.bytes) {
                resource.suggestedFileName = *known;
                continue;
            }
            const QString name = uniqueExportFileName(wanted, taken);
            if (!nameByKey.contains(key))
                nameByKey.insert(key, name);
            // Stored under the name given, not the one wanted, because the lookup above goes from
            // the wanted name to the given one and then to its bytes.
            bytesByName.insert(name.toLower(), resource.bytes);
            resource.suggestedFileName = name;
        }
}

// Reads Markdown line by line, one block for each non-empty line outside a fence. Wrapped lines
// are not joined and inline marks stay in the text as written. Without a record the title is
// "Untitled" and both dates are the current time.
ExportDocument ExportService::createFromMarkdown(const QString &markdown, const QString &noteId,
                                                 const std::optional<IndexRecord> &record) {
    QString text = markdown;
    if (text.startsWith(QLatin1String("---"))) {
        // Drops front matter. In "---\ntitle: x\n---\n\nBody" the closing mark is found at 12, the
        // text from 16 on is kept, and stripping its leading space leaves "Body". Without a
        // closing mark the text stays whole.
        const qsizetype p = text.indexOf(QLatin1String("\n---"), 3);
        if (p >= 0) {
            if (p + 4 < text.size()) {
                QString rest = text.mid(p + 4);
                qsizetype i = 0;
                while (i < rest.size() && rest.at(i).isSpace())
                    ++i;
                text = rest.mid(i);
            } else {
                text.clear();
            }
        }
    }

    static const QRegularExpression headingRe(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    static const QRegularExpression orderedRe(QStringLiteral("^(\\d+)\\.\\s+(.*)$"));
    static const QRegularExpression ruleRe(QStringLiteral("^[-*_]{3,}$"));
    ExportDocument document;
    document.noteId = noteId;
    // Ids count up from "md-0", as the size is read before the block is appended. The reference
    // returned points into document.blocks, so it must be used before the next add().
    const auto add = [&document](ExportBlockType type, QString run, Json attrs = Json::object()) -> ExportBlock & {
        ExportBlock b;
        b.id = QStringLiteral("md-") + QString::number(document.blocks.size());
        b.type = type;
        b.run.text = std::move(run);
        b.attrs = OwnedJson(std::move(attrs));
        document.blocks.append(std::move(b));
        return document.blocks.last();
    };

    bool inFence = false;
    QString fenceInfo;
    QStringList fenceLines;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Fences are handled before anything else, so that a "#" or "- " inside code is not taken
        // for a heading or a list. The first fence line opens and keeps its language; the next one
        // closes and adds the block.
        if (line.startsWith(QLatin1String("```"))) {
            if (inFence) {
                add(ExportBlockType::codeBlock, fenceLines.join(QLatin1Char('\n')), Json{{"language", toStd(fenceInfo)}});
                inFence = false;
                fenceLines.clear();
            } else {
                inFence = true;
                fenceInfo = line.mid(3).trimmed();
            }
            continue;
        }
        if (inFence) {
            fenceLines.append(line);
            continue;
        }
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            // "## Plan" captures "##" and gives level 2. "#tag" has no space after the mark, does
            // not match, and falls through to end as a paragraph.
            const QRegularExpressionMatch m = headingRe.match(line);
            if (m.hasMatch()) {
                const int level = int(m.capturedLength(1));
                add(ExportBlockType::heading, m.captured(2), Json{{"level", level}}).level = 0;
                continue;
            }
        }
        // Must come before the plain list test, because "- [ ] " also starts with "- ". The mark
        // is six characters long, hence mid(6).
        if (line.startsWith(QLatin1String("- [ ] ")) || line.startsWith(QLatin1String("- [x] "))) {
            add(ExportBlockType::todoItem, line.mid(6), Json{{"checked", line.startsWith(QLatin1String("- [x] "))}});
            continue;
        }
        if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))) {
            add(ExportBlockType::listItem, line.mid(2), Json{{"listType", "unordered"}});
            continue;
        }
        if (const QRegularExpressionMatch m = orderedRe.match(line); m.hasMatch()) {
            ExportBlock &b = add(ExportBlockType::listItem, m.captured(2), Json{{"listType", "ordered"}});
            bool ok = false;
            const int number = m.captured(1).toInt(&ok);
            // toInt() fails on a number beyond the range of int; the item then counts as 1 rather
            // than 0.
            b.listNumber = ok ? number : 1;
            continue;
        }
        if (line.startsWith(QLatin1String("> "))) {
            add(ExportBlockType::blockquote, line.mid(2));
            continue;
        }
        if (ruleRe.match(line.trimmed()).hasMatch()) {
            add(ExportBlockType::hr, QString());
            continue;
        }
        add(ExportBlockType::paragraph, line);
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ExportMetadata &m = document.metadata;
    m.title = record && !record->title.isEmpty() ? record->title : QStringLiteral("Untitled");
    if (record) {
        m.tags = record->tags;
        m.aliases = record->aliases;
        m.pinned = record->pinned;
    }
    m.created = localTime(record ? record->created : now);
    m.updated = localTime(record ? record->updated : now);
    return document;
}

// Both parameters are taken by value because a coroutine outlives the call that starts it: copies
// live in its frame across each co_await, where references could dangle. A run ends with a
// completed, error or cancelled event, or without a further event once the listener returns false
// to a progress event.
QCoro::Task<void> ExportService::run(ExportContext context, ExportProgressListener listener) {
    // An empty listener counts as one that always agrees to go on. The answer to a closing event
    // is ignored.
    const auto emitEvent = [&listener](ExportProgress event) { return !listener || listener(event); };
    if (!emitEvent(ExportProgressPreparing{}))
        co_return;

    // The renderer is fixed for the whole run: a later change of registration (the PDF
    // choice) reaches only later runs.
    const std::shared_ptr<ExportRenderer> renderer = rendererFor(context.format);
    if (!renderer) {
        emitEvent(ExportProgressError{QStringLiteral("Unsupported format: ") + exportFormatDisplayName(context.format)});
        co_return;
    }

    QList<ExportFailure> failures;
    QList<ExportWarning> warnings;
    QList<ExportResourceIssue> resourceIssues;
    QList<ExportArtifact> artifacts;
    QList<ExportDocument> documents;
    ResourceResolver resolver(context.resolveResource);
    // One converter serves all notes of the run, so what it gathers, such as its missing
    // resources, adds up from note to note.
    std::unique_ptr<DraftToExportConverter> converter = createExportDraftConverter(resolver);
    // Markdown that copies its files links the attachments it names to copies of them too.
    converter->setResolvesLinkedAttachments((context.format == ExportFormat::markdownFolder ||
                                             context.format == ExportFormat::markdownZip) &&
                                            context.options.markdown.imageStrategy == ImageStrategy::copy);

    const int n = int(context.noteIds.size());
    for (int i = 0; i < n; ++i) {
        const QString noteId = context.noteIds.at(i);
        if (context.cancelToken.isCancelled()) {
            emitEvent(ExportProgressCancelled{});
            co_return;
        }
        if (!emitEvent(ExportProgressProcessing{i, n, QString(), QStringLiteral("Loading note...")}))
            co_return;
        // The exception is kept and handled after the try block, because C++ allows no co_await
        // inside a catch handler and the failure path awaits the metadata again.
        std::exception_ptr failure;
        bool stopped = false;
        try {
            std::optional<IndexRecord> record;
            if (context.getMetadata)
                record = co_await context.getMetadata(noteId);
            const QString title = record && !record->title.isEmpty() ? record->title : QStringLiteral("Untitled");
            if (!emitEvent(ExportProgressProcessing{i, n, title, QStringLiteral("Converting...")})) {
                stopped = true;
            } else {
                std::optional<SharedJson> stored;
                if (context.loadDraftJson)
                    stored = co_await context.loadDraftJson(noteId);
                // JSON null and an empty object both count as nothing stored and send the note to
                // the Markdown path below.
                const bool hasStored = stored && !(stored->get().is_object() && stored->get().empty()) && !stored->get().is_null();
                if (hasStored) {
                    const Json *metaPtr = nullptr;
                    if (stored->get().is_object())
                        if (auto it = stored->get().find("meta"); it != stored->get().end() && it->is_object())
                            metaPtr = &*it;
                    // A missing or malformed "meta" becomes an empty object, so the reads below
                    // need no branch of their own.
                    const Json meta = metaPtr ? *metaPtr : Json::object();
                    ExportMetadata metadata;
                    metadata.title = title;
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    if (record) {
                        metadata.tags = record->tags;
                        metadata.aliases = record->aliases;
                        metadata.pinned = record->pinned;
                        metadata.kind = record->kind;
                    }
                    metadata.created = localTime(record ? record->created : now);
                    metadata.updated = localTime(record ? record->updated : now);
                    metadata.headerPresetId = jsonOptString(meta, "header_preset_id");
                    metadata.coverImageId = jsonOptString(meta, "cover_image_id");
                    metadata.subtitle = jsonOptString(meta, "subtitle");
                    metadata.authorLine = jsonOptString(meta, "author_line");
                    metadata.abstractText = jsonOptString(meta, "abstract_text");
                    metadata.dropCapEnabled = jsonBool(meta, "drop_cap_enabled");
                    // The editor's setting is the default; a boolean "first_line_indent" in the
                    // note's own style override replaces it just below, and a value of any other
                    // type is ignored.
                    metadata.firstLineIndent = context.options.editorFirstLineIndent;
                    if (auto so = meta.find("style_override"); so != meta.end() && so->is_object())
                        if (auto fli = so->find("first_line_indent"); fli != so->end() && fli->is_boolean())
                            metadata.firstLineIndent = fli->get<bool>();
                    // The converter's list grows over the whole run, so its size before the call
                    // marks where this note's entries begin: with 2 before and 5 after, entries 2
                    // to 4 are reported under this title.
                    const qsizetype missingBefore = converter->missingResources().size();
                    ExportDocument document =
                        co_await converter->convert(stored->get(), context.options.includePageInk, metadata, noteId, true);
                    documents.append(std::move(document));
                    for (qsizetype m = missingBefore; m < converter->missingResources().size(); ++m) {
                        const DraftToExportConverter::MissingResource &missing = converter->missingResources().at(m);
                        resourceIssues.append(ExportResourceIssue{title, missing.resourceId, missing.reason});
                    }
                } else {
                    std::optional<QString> markdown;
                    if (context.loadMarkdown)
                        markdown = co_await context.loadMarkdown(noteId);
                    // Thrown to be caught just below, so a note without content becomes a failure
                    // of that note and the loop goes on.
                    if (!markdown || markdown->isEmpty())
                        throw ZdError(QStringLiteral("Exception: No content found for note"));
                    documents.append(createFromMarkdown(*markdown, noteId, record));
                    // Tells the user that this note was built from its Markdown text instead of
                    // its stored draft.
                    warnings.append(ExportWarning{title});
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (stopped)
            co_return;
        if (failure) {
            const QString message = errorText(failure);
            // The record read earlier was local to the try block, and reading it may be what
            // failed. So it is read again under its own guard, and the note id serves as the name
            // if that fails too.
            std::optional<IndexRecord> record;
            try {
                if (context.getMetadata)
                    record = co_await context.getMetadata(noteId);
            } catch (...) {
                qWarning() << "[Export] Metadata of failed note" << noteId << "unreadable:" << errorText(std::current_exception());
            }
            qWarning() << "[Export] Note" << noteId << "failed:" << message;
            failures.append(ExportFailure{record && !record->title.isEmpty() ? record->title : noteId, message});
        }
    }

    // When all notes failed, the run still ends as completed, so the listener gets the reason for
    // each one. An empty list of ids has no failures either, passes this test and goes on to
    // rendering with no documents.
    if (documents.isEmpty() && !failures.isEmpty()) {
        ExportResult result;
        result.failures = failures;
        result.warnings = warnings;
        result.resourceIssues = resourceIssues;
        emitEvent(ExportProgressCompleted{std::move(result)});
        co_return;
    }

    // A failed pre-render is only logged and the export goes on. It comes before the names are
    // settled, so that a resource added to the documents at this point would be named with the
    // others.
    if (!documents.isEmpty() && m_canvasPreRender) {
        try {
            co_await m_canvasPreRender(documents, context);
        } catch (...) {
            qWarning() << "[Export] Canvas pre-render failed: " << errorText(std::current_exception());
        }
    }
    // Names are settled before rendering, so "assets/" links in the text match the files.
    assignResourceFileNames(documents);

    if (!emitEvent(ExportProgressProcessing{n, n, QString(),
                                            QStringLiteral("Rendering ") + exportFormatDisplayName(context.format) +
                                                QStringLiteral("...")}))
        co_return;

    // One render at a time per renderer: a run that overlaps another waits here.
    RenderQueue::Turn turn = co_await renderer->renderQueue().waitForTurn();
    // Errors are held here instead of leaving the coroutine, so that both outcomes pass through
    // the release of the turn below.
    std::exception_ptr renderError;
    bool cancelled = false;
    try {
        // A single document takes the first path even if the renderer can batch. On this path a
        // failed document is recorded and the next one is tried; in a batch one error fails the
        // whole rendering.
        if (!renderer->supportsBatch() || documents.size() <= 1) {
            for (const ExportDocument &document : std::as_const(documents)) {
                if (context.cancelToken.isCancelled()) {
                    cancelled = true;
                    break;
                }
                std::exception_ptr documentError;
                try {
                    ExportArtifact artifact = co_await renderer->renderDocument(document, context);
                    artifacts.append(std::move(artifact));
                } catch (...) {
                    documentError = std::current_exception();
                }
                if (documentError) {
                    const QString message = errorText(documentError);
                    qWarning() << "[Export] Render of" << document.metadata.title << "failed:" << message;
                    failures.append(ExportFailure{document.metadata.title, QStringLiteral("Render failed: ") + message});
                }
            }
        } else {
            std::optional<ExportArtifact> artifact = co_await renderer->renderBatch(documents, context);
            if (!artifact)
                throw ZdError(QStringLiteral("the renderer returned no document"));
            artifact->noteCount = int(documents.size());
            artifacts.append(std::move(*artifact));
        }
    } catch (...) {
        renderError = std::current_exception();
    }
    // Released before a closing event is sent, so the next run in the queue does not wait for this
    // one's listener.
    turn.release();
    // A renderer that stops on the cancel token (a batch checks it between notes) ends the
    // run as cancelled, not as a failed rendering.
    if (renderError && context.cancelToken.isCancelled()) {
        renderError = nullptr;
        cancelled = true;
    }
    if (renderError) {
        const QString message = errorText(renderError);
        qWarning() << "[Export] Rendering failed:" << message;
        emitEvent(ExportProgressError{QStringLiteral("Rendering failed: ") + message});
        co_return;
    }
    // A cancel that came during the last render still wins: nothing of the run is handed on.
    if (cancelled || context.cancelToken.isCancelled()) {
        emitEvent(ExportProgressCancelled{});
        co_return;
    }

    // Two notes of one title must not write over each other's file.
    QSet<QString> takenNames;
    // Works in the order of the artifacts: two files named "Plan.md" become "Plan.md" and "Plan
    // (2).md".
    for (ExportArtifact &artifact : artifacts)
        artifact.fileName = uniqueExportFileName(artifact.fileName, takenNames);

    ExportResult result;
    result.artifacts = std::move(artifacts);
    result.failures = std::move(failures);
    result.warnings = std::move(warnings);
    result.resourceIssues = std::move(resourceIssues);
    // Notes without resources get no entry, so a lookup by note id may find nothing. as_const
    // keeps the loop from detaching the shared list.
    for (const ExportDocument &document : std::as_const(documents))
        if (!document.resources.isEmpty())
            result.resources.insert(document.noteId, document.resources);
    emitEvent(ExportProgressCompleted{std::move(result)});
}

// Runs the full export for one note and returns a result in place of events. An error or a cancel
// reported by run() comes back as a result too, not as an exception.
QCoro::Task<ExportResult> ExportService::exportSingle(ExportContext context, QString noteId) {
    // `result` holds what a completed run gave; `final` holds the outcome of an error or a cancel
    // and is looked at first.
    struct State {
        std::optional<ExportResult> result;
        std::optional<ExportResult> final;
    };
    // Held by shared_ptr because run() takes its own copy of the listener; both copies must write
    // to the one state read after the co_await.
    auto state = std::make_shared<State>();
    ExportProgressListener listener = [state, noteId](const ExportProgress &event) {
        if (const auto *completed = std::get_if<ExportProgressCompleted>(&event)) {
            state->result = completed->result;
            return true;
        }
        // An error event carries only a message, so it is turned into a result with a single
        // failure under the note id.
        if (const auto *error = std::get_if<ExportProgressError>(&event)) {
            ExportResult failed;
            failed.failures.append(ExportFailure{noteId, error->message});
            state->final = std::move(failed);
            return false;
        }
        // A cancel gives an empty result, with neither artifacts nor failures, which is how a
        // caller can tell it from an error.
        if (std::holds_alternative<ExportProgressCancelled>(event)) {
            state->final = ExportResult{};
            return false;
        }
        return true;
    };
    ExportContext single = context.forSingleNote(noteId);
    co_await run(std::move(single), listener);
    if (state->final)
        co_return std::move(*state->final);
    // Falls back to an empty result if the run ended without a closing event.
    co_return state->result.value_or(ExportResult{});
}

} // namespace zd
