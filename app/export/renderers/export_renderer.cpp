/*
 * Supplies what concrete renderers inherit: file names, time stamps, a batch default and the step
 * that wraps rendered output in an artifact. The text and binary kinds await their subclass's
 * output, then fill in the title and the suggested name. Only the matching one of `text` and
 * `bytes` is set, which tells a reader of the artifact which kind it holds.
 */
#include "export/renderers/export_renderer.h"

#include <QRegularExpression>

namespace zd {

QCoro::Task<std::optional<ExportArtifact>> ExportRenderer::renderBatch(const QList<ExportDocument> &,
                                                                       const ExportContext &) {
    co_return std::nullopt;
}

QString ExportRenderer::suggestFileName(const ExportDocument &document) const {
    return sanitizeFileName(document.metadata.title) + exportFormatExtension(format());
}

QString ExportRenderer::suggestBatchFileName(const QList<ExportDocument> &documents, const ExportContext &context) const {
    return sanitizeFileName(context.vaultName) + QLatin1Char('_') + QString::number(documents.size()) +
           QStringLiteral("notes_") + timestamp() + exportFormatExtension(format());
}

// Line breaks are replaced before white space is collapsed, so "a\r\nb" becomes "a__b", not "a b".
QString ExportRenderer::sanitizeFileName(const QString &text) {
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\r\\n]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(forbidden, QStringLiteral("_"));
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

QString ExportRenderer::timestamp() { return timestampAt(QDateTime::currentDateTime()); }

// The stamp goes into batch names without passing through sanitizeFileName, so the format itself
// has to keep clear of colons.
QString ExportRenderer::timestampAt(const QDateTime &localTime) {
    return localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

QString ExportRenderer::batchTitle(qsizetype count) { return QString::number(count) + QStringLiteral(" Notes"); }

QCoro::Task<ExportArtifact> TextExportRenderer::renderDocument(const ExportDocument &document, const ExportContext &context) {
    // Both arguments are references used again after this suspension, so the caller must keep them
    // alive until the task ends.
    QString text = co_await renderToString(document, context);
    ExportArtifact artifact;
    artifact.title = document.metadata.title;
    artifact.text = std::move(text);
    artifact.fileName = suggestFileName(document);
    co_return artifact;
}

QCoro::Task<ExportArtifact> BinaryExportRenderer::renderDocument(const ExportDocument &document,
                                                                 const ExportContext &context) {
    QByteArray bytes = co_await renderToBytes(document, context);
    ExportArtifact artifact;
    artifact.title = document.metadata.title;
    artifact.bytes = std::move(bytes);
    artifact.fileName = suggestFileName(document);
    co_return artifact;
}

} // namespace zd
