#pragma once
// The library's export entry: the note loaders an export reads the open vault through, and
// the values the note menus hand the export panel.
#include "export/export_service.h"
#include "export/models/export_context.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <QString>

#include <optional>

class QWidget;

namespace zd {

class HomePageState;

// Optional values for the export panel; absent colours come from the editor settings.
struct HomeExportOptions {
    std::optional<QString> noteTitle;
    std::optional<QString> paperColorHex;
    std::optional<QString> inkColorHex;
    std::optional<QString> editorFontFamily;
    std::optional<double> editorFontSize;
    std::optional<double> editorLineHeight;
    std::optional<QString> pagePaperPreset;
    std::optional<QString> pageOrientation;
    std::optional<double> pageMarginTopMm;
    std::optional<double> pageMarginRightMm;
    std::optional<double> pageMarginBottomMm;
    std::optional<double> pageMarginLeftMm;
    std::optional<double> decorationFontScale;
};

// The six loaders of an export over the open vault: the stored document (with a cached note
// password), the Markdown text, a resource, the index record, the attachment names and a
// decoration image. A note that cannot be read answers none and is logged.
struct HomeExportLoaders {
    ExportCallbacks::LoadDraftJson loadDraftJson;
    ExportCallbacks::LoadMarkdown loadMarkdown;
    ExportCallbacks::ResolveResource resolveResource;
    ExportCallbacks::GetMetadata getMetadata;
    ExportCallbacks::ListAttachments listAttachments;
    ExportCallbacks::ResolveDecorationBlob resolveDecorationBlob;
};
HomeExportLoaders homeExportLoaders();

// The home page's export: opens the export panel for the notes once the vault is unlocked
// and answers its result (none when no vault is open, no ids are given, the unlock fails or
// the panel is closed); an export with artifacts ends with a snack counting them.
QCoro::Task<std::optional<ExportResult>> showExportPanel(HomePageState &state, QWidget *context, QStringList noteIds,
                                                         HomeExportOptions options);

// The snack after an export: "1 note exported successfully", "n notes exported successfully".
QString exportedNotesSnack(qsizetype count);

} // namespace zd
