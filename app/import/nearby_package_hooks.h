#pragma once
// The notes package behind nearby transfer: the sender renders the chosen notes with the
// export's notes-package renderer, the receiver imports what arrives into the open vault as
// new copies (nothing written when the package is refused).
#include "core/nearby/nearby_transfer_service.h"
#include "export/models/export_context.h"
#include "import/notes_package_import.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

// Where a render reads the notes: the export loaders over the open vault.
struct NearbyPackageSources {
    ExportCallbacks::LoadDraftJson loadDraftJson;
    ExportCallbacks::LoadMarkdown loadMarkdown;
    ExportCallbacks::ResolveResource resolveResource;
    ExportCallbacks::GetMetadata getMetadata;
    ExportCallbacks::ListAttachments listAttachments;
    ExportCallbacks::ResolveDecorationBlob resolveDecorationBlob;
    std::function<QString()> vaultPath;
    std::function<QString()> vaultName;
};

// The package bytes of the notes. Raises the export's error when the run fails or any of the
// notes cannot be packaged.
QCoro::Task<std::optional<QByteArray>> renderNearbyPackage(QStringList noteIds, NearbyPackageSources sources);

// Imports through `ops`; a package of a newer format raises NearbyPackageVersionTooNew, any
// other refusal or failure its own error.
QCoro::Task<NearbyPackageImport> importNearbyPackage(QByteArray bytes, NotesPackageImportOps &ops);

// Sets the service's render and import hooks to the two above (`ops` must outlive the
// service's use of it).
void installNearbyPackageHooks(NearbyTransferService &service, NearbyPackageSources sources, NotesPackageImportOps &ops);

} // namespace zd
