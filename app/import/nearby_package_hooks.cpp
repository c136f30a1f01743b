/*
 * Connects the nearby transfer service to the notes package code, one coroutine for sending and
 * one for receiving, with both placed in the service as callbacks by installNearbyPackageHooks.
 */
#include "import/nearby_package_hooks.h"

#include "export/notes_package_export.h"
#include "import/notes_package_reader.h"


namespace zd {

QCoro::Task<std::optional<QByteArray>> renderNearbyPackage(QStringList noteIds, NearbyPackageSources sources) {
    ExportContext::Inputs in;
    in.noteIds = std::move(noteIds);
    // The two vault callbacks may be unset; the render then gets an empty path or name.
    in.vaultPath = sources.vaultPath ? sources.vaultPath() : QString();
    in.vaultName = sources.vaultName ? sources.vaultName() : QString();
    in.loadDraftJson = sources.loadDraftJson;
    in.loadMarkdown = sources.loadMarkdown;
    in.resolveResource = sources.resolveResource;
    in.getMetadata = sources.getMetadata;
    in.listAttachments = sources.listAttachments;
    in.resolveDecorationBlob = sources.resolveDecorationBlob;
    // A note that cannot be packaged fails the whole send: the receiver never gets a package
    // short of a note that was chosen.
    co_return co_await renderNotesPackageBytes(std::move(in));
}

QCoro::Task<NearbyPackageImport> importNearbyPackage(QByteArray bytes, NotesPackageImportOps &ops) {
    NotesPackageImportEngine engine(ops);
    NotesPackageImportResult result;
    try {
        result = co_await engine.importPackage(std::move(bytes));
    } catch (const PackageVersionTooNewException &e) {
        // Only the version error is translated into the transfer service's own type; other
        // exceptions pass through this handler untouched.
        throw NearbyPackageVersionTooNew(e.message());
    }
    co_return NearbyPackageImport{result.imported, result.skipped, result.noteIds};
}

void installNearbyPackageHooks(NearbyTransferService &service, NearbyPackageSources sources, NotesPackageImportOps &ops) {
    // The sources are captured by value and copied again for each render, so a running coroutine
    // owns its callbacks. The import hook below holds only a reference to ops.
    service.renderPackageBytes = [sources](QStringList noteIds) { return renderNearbyPackage(std::move(noteIds), sources); };
    service.importPackageBytes = [&ops](QByteArray bytes) { return importNearbyPackage(std::move(bytes), ops); };
}

} // namespace zd
