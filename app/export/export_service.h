#pragma once
// The one entry point of every export: loads each requested note through the run's callbacks,
// converts it into the export model (from its stored document, or from its Markdown text when
// it has none), and hands all documents to the renderer registered for the format, reporting
// progress as it goes. It writes no files: the artifacts come back in the result.
#include "export/models/export_context.h"
#include "export/models/export_document.h"
#include "export/models/export_resources.h"
#include "export/renderers/export_renderer.h"
#include "export/renderers/notes_package_renderer.h"
#include "services/vault/index_record.h"
#include "utils/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zd {

class DraftToExportConverter;
class InkCanvasAttrs;
struct InkStroke;

enum class PdfRendererType { visual, semantic };

struct ExportFailure {
    QString noteTitle; // the note id when no title could be had
    QString message;
};

// The note was exported from its Markdown text: it has no stored document.
struct ExportWarning {
    QString noteTitle;
};

// A picture or attachment a note names that could not be had: the export went on without it.
struct ExportResourceIssue {
    QString noteTitle;
    QString resourceId;
    QString message;
};

struct ExportResult {
    QList<ExportArtifact> artifacts;
    QList<ExportFailure> failures;
    QList<ExportWarning> warnings;
    std::optional<QString> outputPath; // set only by producers that write a file themselves
    // Note id -> the resources of its document, each with the file name it is saved under.
    QHash<QString, OrderedMap<ResolvedResource>> resources;
    // Resources left out; a run with any completed "with issues".
    QList<ExportResourceIssue> resourceIssues;

    // The notes exported, however many files hold them.
    qsizetype successCount() const {
        qsizetype notes = 0;
        for (const ExportArtifact &artifact : artifacts)
            notes += artifact.noteCount;
        return notes;
    }
    qsizetype failureCount() const { return failures.size(); }
    qsizetype warningCount() const { return warnings.size(); }
    bool hasFailures() const { return !failures.isEmpty(); }
    bool hasWarnings() const { return !warnings.isEmpty(); }
    bool hasIssues() const { return hasFailures() || !resourceIssues.isEmpty(); }
};

struct ExportProgressPreparing {};
struct ExportProgressProcessing {
    int index = 0;
    int total = 0;
    QString noteTitle;
    QString step;
};
struct ExportProgressCompleted {
    ExportResult result;
};
struct ExportProgressCancelled {};
struct ExportProgressError {
    QString message;
};
using ExportProgress = std::variant<ExportProgressPreparing, ExportProgressProcessing, ExportProgressCompleted,
                                    ExportProgressCancelled, ExportProgressError>;
// Receives each event; returning false stops the run there (the listener went away).
using ExportProgressListener = std::function<bool(const ExportProgress &event)>;

class ExportService {
public:
    // Canvas blocks drawn into pictures before rendering (the widget side installs it).
    using CanvasPreRender = std::function<QCoro::Task<void>(QList<ExportDocument> &documents, const ExportContext &context)>;
    using InkRasterizer = std::function<std::optional<QByteArray>(const InkCanvasAttrs &, const QList<InkStroke> &)>;

    static ExportService &instance();

    // Registers the Markdown folder and ZIP renderers; formats without a built renderer stay
    // unregistered and report "Unsupported format: ".
    ExportService();
    ExportService(const ExportService &) = delete;
    ExportService &operator=(const ExportService &) = delete;

    void registerRenderer(ExportFormat format, std::shared_ptr<ExportRenderer> renderer);
    void unregisterRenderer(ExportFormat format);
    std::shared_ptr<ExportRenderer> rendererFor(ExportFormat format) const;
    // The two PDF renderers; `pdf` is served by the semantic one when there is one.
    void setPdfRenderers(std::shared_ptr<ExportRenderer> visual, std::shared_ptr<ExportRenderer> semantic);
    // Which PDF renderer later runs take; a run already started keeps the one it began with.
    void setPdfRenderer(PdfRendererType type);
    PdfRendererType pdfRendererType() const;
    void setCanvasPreRender(CanvasPreRender preRender) { m_canvasPreRender = std::move(preRender); }
    void setInkRasterizer(InkRasterizer rasterizer) { m_inkRasterizer = std::move(rasterizer); }
    // Front-matter tags of the Markdown renderers as hierarchy paths, and the tag hierarchy
    // a notes package carries.
    void setTagHierarchy(ExportMetadata::TagPath tagPath, PackageRenderer::TagManifest manifest);

    // Runs the export, reporting Preparing, Processing…, then one of Completed, Cancelled or
    // Error. The renderer is the one registered when the run starts; runs on one renderer
    // take turns. Same-named artifacts and resources of a run get " (2)", " (3)" names.
    QCoro::Task<void> run(ExportContext context, ExportProgressListener listener);
    QCoro::Task<ExportResult> exportSingle(ExportContext context, QString noteId);

    static ExportDocument createFromMarkdown(const QString &markdown, const QString &noteId, const std::optional<IndexRecord> &record);
    std::unique_ptr<DraftToExportConverter> createExportDraftConverter(ResourceResolver &resolver) const;

    // Gives every resource of the documents a file name that stays inside the target folder
    // and is unique within the run (identical bytes under one name share it).
    static void assignResourceFileNames(QList<ExportDocument> &documents);

private:
    QHash<int, std::shared_ptr<ExportRenderer>> m_registry;
    std::shared_ptr<ExportRenderer> m_visualPdf;
    std::shared_ptr<ExportRenderer> m_semanticPdf;
    CanvasPreRender m_canvasPreRender;
    InkRasterizer m_inkRasterizer;
};

} // namespace zd
