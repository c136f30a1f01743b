/*
 * Connects nearby transfer to the notes package exporter and importer. One hook renders the chosen
 * notes into package bytes through the export service, the other feeds received bytes to the
 * import engine. Installing them stores two callbacks on the transfer service, which then starts a
 * new coroutine for each call.
 */
#include "services/nearby/nearby_package_hooks.h"

#include "export/export_service.h"
#include "import/notes_package_reader.h"

#include <QDebug>

#include <variant>

namespace zd {

// The arguments are taken by value so that they live in the coroutine frame across the export.
QCoro::Task<std::optional<QByteArray>> renderNearbyPackage(QStringList noteIds, NearbyPackageSources sources) {
    ExportContextBuilder b;
    b.noteIds = noteIds;
    b.format = ExportFormat::notesPackage;
    b.vaultPath = sources.vaultPath ? sources.vaultPath() : QString();
    b.vaultName = sources.vaultName ? sources.vaultName() : QString();
    b.loadDraftJson = sources.loadDraftJson;
    b.loadMarkdown = sources.loadMarkdown;
    b.resolveResource = sources.resolveResource;
    b.getMetadata = sources.getMetadata;
    b.listAttachments = sources.listAttachments;
    b.resolveDecorationBlob = sources.resolveDecorationBlob;
    const ExportContext context = b.build();

    // Shared with the listener, so the outcome stays valid however long the exporter keeps its
    // copy. Only the three closing events are stored; other progress is dropped.
    auto outcome = std::make_shared<std::optional<ExportProgress>>();
    ExportProgressListener listener = [outcome](const ExportProgress &event) {
        if (std::holds_alternative<ExportProgressCompleted>(event) || std::holds_alternative<ExportProgressError>(event) ||
            std::holds_alternative<ExportProgressCancelled>(event))
            *outcome = event;
        return true;
    };
    co_await ExportService::instance().run(context, std::move(listener));
    // Must come first, since the checks below dereference the optional.
    if (!*outcome)
        throw StateError(QStringLiteral("the notes package export ended without an outcome"));
    if (const auto *error = std::get_if<ExportProgressError>(&**outcome))
        throw ZdError(error->message);
    if (std::holds_alternative<ExportProgressCancelled>(**outcome))
        throw StateError(QStringLiteral("cancelled"));
    const ExportResult &result = std::get<ExportProgressCompleted>(**outcome).result;
    // A note that fails does not fail the package: it is logged and the rest is still sent.
    for (const ExportFailure &failure : result.failures)
        qWarning().noquote() << QStringLiteral("[NearbyTransfer] a note left out of the package: ") + failure.noteTitle +
                                    QStringLiteral(": ") + failure.message;
    // The first artifact with non-empty bytes is the package; if there is none, the caller gets no
    // value instead of an empty array.
    for (const ExportArtifact &artifact : result.artifacts)
        if (artifact.bytes && !artifact.bytes->isEmpty())
            co_return *artifact.bytes;
    co_return std::nullopt;
}

QCoro::Task<NearbyPackageImport> importNearbyPackage(QByteArray bytes, NotesPackageImportOps &ops) {
    NotesPackageImportEngine engine(ops);
    NotesPackageImportResult result;
    try {
        result = co_await engine.importPackage(std::move(bytes));
    } catch (const PackageVersionTooNewException &e) {
        throw NearbyPackageVersionTooNew(e.message());
    }
    co_return NearbyPackageImport{result.imported, result.skipped, result.noteIds};
}

// The sources are copied into the hook and again into each call, but ops is held by reference and
// must outlive the hook and any import still under way.
void installNearbyPackageHooks(NearbyTransferService &service, NearbyPackageSources sources, NotesPackageImportOps &ops) {
    service.renderPackageBytes = [sources](QStringList noteIds) { return renderNearbyPackage(std::move(noteIds), sources); };
    service.importPackageBytes = [&ops](QByteArray bytes) { return importNearbyPackage(std::move(bytes), ops); };
}

} // namespace zd
