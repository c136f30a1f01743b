/*
 * Assembles the inputs of an export run and checks them before a context exists. The builder
 * collects optional parts, build() refuses the first one missing, and the constructor moves the
 * rest into place and supplies a cancel token if none was given. A context can then be narrowed to
 * one note.
 */
#include "export/models/export_context.h"

namespace zd {

ExportContext::ExportContext(Inputs in)
    : noteIds(std::move(in.noteIds)), format(in.format), options(std::move(in.options)), vaultPath(std::move(in.vaultPath)),
      vaultName(std::move(in.vaultName)), cancelToken(in.cancelToken.value_or(CancelToken())),
      loadDraftJson(std::move(in.loadDraftJson)), loadMarkdown(std::move(in.loadMarkdown)),
      resolveResource(std::move(in.resolveResource)), getMetadata(std::move(in.getMetadata)),
      listAttachments(std::move(in.listAttachments)), resolveDecorationBlob(std::move(in.resolveDecorationBlob)) {}

ExportContext ExportContext::forSingleNote(const QString &noteId) const {
    // Copying the whole context also copies the token, whose flag is shared, so cancelling the
    // full run reaches the single-note copy too.
    ExportContext copy = *this;
    copy.noteIds = QStringList{noteId};
    return copy;
}

ExportContext ExportContextBuilder::build() const {
    // Always throws, so the optionals dereferenced further down are known to hold values.
    auto fail = [](const char *message) { throw ExportArgumentError(QString::fromLatin1(message)); };
    if (!noteIds || noteIds->isEmpty())
        fail("noteIds is required and must not be empty");
    if (!format)
        fail("format is required");
    if (!vaultPath)
        fail("vaultPath is required");
    if (!vaultName)
        fail("vaultName is required");
    if (!loadDraftJson)
        fail("loadDraftJson callback is required");
    if (!loadMarkdown)
        fail("loadMarkdown callback is required");
    if (!resolveResource)
        fail("resolveResource callback is required");
    if (!getMetadata)
        fail("getMetadata callback is required");
    if (!listAttachments)
        fail("listAttachments callback is required");
    ExportContext::Inputs in;
    in.noteIds = *noteIds;
    in.format = *format;
    in.options = options;
    in.vaultPath = *vaultPath;
    in.vaultName = *vaultName;
    in.loadDraftJson = loadDraftJson;
    in.loadMarkdown = loadMarkdown;
    in.resolveResource = resolveResource;
    in.getMetadata = getMetadata;
    in.listAttachments = listAttachments;
    // Passed on unchecked, since this callback may be absent. The cancel token is left unset,
    // which makes the constructor create a fresh one for each build.
    in.resolveDecorationBlob = resolveDecorationBlob;
    return ExportContext(std::move(in));
}

} // namespace zd
