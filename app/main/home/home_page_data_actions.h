#pragma once
// The Vault Center's data actions on the home page that bring notes in and tidy the open
// vault's attachments: the notes-package import (picked in the centre, or bytes opened with
// the application), the clean-up that moves attachments no note needs into the vault's
// trash, and the renaming of attachments that still carry the names they were added with.
// Each reports through the page's toasts and raises nothing.
#include "import/notes_package_import.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

class HomePageState;
struct LegacyAttachmentNamePlan;

// "Import complete: 3 notes · 1 skipped (invalid format)".
QString notesPackageImportSummary(const NotesPackageImportResult &result);
// The bytes of a notes package into the open vault, then a rescan. Without a result it has
// called `report` once with the text to show.
QCoro::Task<std::optional<NotesPackageImportResult>> importNotesPackageFromBytes(HomePageState &state, QByteArray bytes,
                                                                                 std::function<void(QString)> report);
// Asks for a ".qxn", ".zip" or ".nbk" file and imports it.
QCoro::Task<void> importNotesPackage(HomePageState &state, QWidget *view);

// After a confirmation, every attachment file of a readable note outside the trash that
// neither the note nor any of its history snapshots refers to moves to ".trash/orphans".
QCoro::Task<void> cleanGlobalOrphans(HomePageState &state, QWidget *view);
// "Cleanup complete: removed 2 files, freed 0.01 MB" and the skipped sentence.
QString orphanCleanupReport(int files, qint64 bytes, int skipped);

// After a confirmation, the older attachments of the open vault get random names.
QCoro::Task<void> hideLegacyAttachmentNamesFlow(HomePageState &state, QWidget *view);
QStringList legacyAttachmentSkippedLines(const LegacyAttachmentNamePlan &plan);
QString legacyAttachmentConfirmText(const LegacyAttachmentNamePlan &plan, const QStringList &skippedLines);

} // namespace zd
