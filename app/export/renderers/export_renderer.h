#pragma once
// The renderer interface the export service drives, its text and binary kinds, the artifact a
// render returns and the file-name rules every renderer shares.
#include "export/models/export_context.h"
#include "export/models/export_document.h"
#include "export/renderers/render_queue.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

struct ExportArtifact {
    QString title;
    std::optional<QByteArray> bytes;
    std::optional<QString> text;
    QString fileName;
    // The notes the file holds: one, or all of a run rendered into one document.
    int noteCount = 1;
};

class ExportRenderer {
public:
    virtual ~ExportRenderer() = default;

    virtual ExportFormat format() const = 0;
    // Whether several documents render into one artifact.
    virtual bool supportsBatch() const { return false; }
    virtual QCoro::Task<ExportArtifact> renderDocument(const ExportDocument &document, const ExportContext &context) = 0;
    // One artifact for all documents; none from renderers without batch support.
    virtual QCoro::Task<std::optional<ExportArtifact>> renderBatch(const QList<ExportDocument> &documents,
                                                                   const ExportContext &context);
    // The sanitised title with the format's extension.
    virtual QString suggestFileName(const ExportDocument &document) const;
    // Vault name, "_", the document count, "notes_", the time stamp and the extension.
    virtual QString suggestBatchFileName(const QList<ExportDocument> &documents, const ExportContext &context) const;

    // Forbidden characters (< > : " / \ | ? * CR LF) become "_", runs of white space one
    // space, and the result is trimmed.
    static QString sanitizeFileName(const QString &text);
    // The current local time as YYYY-MM-DD_HH-MM-SS.
    static QString timestamp();
    static QString timestampAt(const QDateTime &localTime);
    // The title of a combined artifact: the count followed by " Notes".
    static QString batchTitle(qsizetype count);

    // Runs that use this renderer take turns here, so per-render state is never shared.
    RenderQueue &renderQueue() { return m_queue; }

private:
    RenderQueue m_queue;
};

class TextExportRenderer : public ExportRenderer {
public:
    virtual QCoro::Task<QString> renderToString(const ExportDocument &document, const ExportContext &context) = 0;
    QCoro::Task<ExportArtifact> renderDocument(const ExportDocument &document, const ExportContext &context) override;
};

class BinaryExportRenderer : public ExportRenderer {
public:
    virtual QCoro::Task<QByteArray> renderToBytes(const ExportDocument &document, const ExportContext &context) = 0;
    QCoro::Task<ExportArtifact> renderDocument(const ExportDocument &document, const ExportContext &context) override;
};

} // namespace zd
