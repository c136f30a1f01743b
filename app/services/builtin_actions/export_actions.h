#pragma once
// The export and import actions: write a note to a document in the Downloads folder and
// import a file into the vault (both through the host's workspace callbacks, asking the
// user first), and hand the caller a lossless copy of one note as a transfer package (read
// straight from the vault, changing nothing; the one action here outside agents may call).
// Also the naming rules a host's export follows: the format by name and a free file name
// under the note's title.
#include "core/actions/action_model.h"
#include "services/builtin_actions/note_transfer_package.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

// Reads one note of the vault the action's context carries; raises with the reason (no
// vault, note or record missing, a referenced attachment unreadable).
using NotePackageReader = std::function<QCoro::Task<NoteTransferPackage>(QString noteId, WorkspaceContext context)>;

// Raw attachment and decoration-image bytes one package answer carries inline at most;
// items past it are described by their size only.
inline constexpr qsizetype kMaxPackageInlineBytes = 8 * 1024 * 1024;

enum class ExportFormat { pdf, docx, html, markdown };
// Without regard to case: "docx", "word", "doc"; "html"; "markdown", "md"; anything else PDF.
ExportFormat exportFormatFromName(const QString &name);
// "pdf", "docx", "html", "md".
QString exportFileExtension(ExportFormat format);
// The title with < > : " / \ | ? * and control characters replaced by "_", trimmed and cut
// to 120 characters; "Untitled" when nothing is left.
QString exportFileStem(const QString &title);
// Creates an empty file named after the title in `folder` and answers its path. A name
// already taken is never overwritten: " (2)", " (3)", ... are tried instead. The file is
// created exclusively, so a file appearing meanwhile is not overwritten either. None when
// the folder can't be written (logged).
std::optional<QString> claimFreeExportPath(const QString &folder, const QString &title, const QString &extension);

// The reader of the context's vault (note_package_reader.h).
NotePackageReader currentVaultNotePackageReader();

// export_note, import_notes, export_note_package. Without a reader the package action
// reports that no vault can be read.
ActionList exportActions(NotePackageReader readPackage = currentVaultNotePackageReader());

} // namespace zd
