#pragma once
// Saving a text through the platform's save dialog, outside the export dialogs (a recovery
// key as .txt, a section or canvas as JSON Canvas, a plug-in script).
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

struct TextExportResult {
    QString path;
};

// Asks the user for a save path: dialog title, suggested file name, allowed extensions
// (without the dot); none or the empty text when cancelled.
using SavePathPicker = std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName,
                                                                          QStringList extensions)>;

struct SaveTextExportArgs {
    QStringList allowedExtensions;
    QString dialogTitle;
    QString fileName;
    QString text;
};

// Picks the path, collapses a doubled extension and writes the text as UTF-8, replacing an
// existing file in one step (a failed write leaves it as it was and throws IoError). None when
// the dialog is cancelled.
QCoro::Task<std::optional<TextExportResult>> saveTextExport(SaveTextExportArgs args, SavePathPicker pickSavePath);

// "x.md.md" with "md" allowed becomes "x.md"; only the first matching extension, once.
QString collapseDoubledExtension(const QString &path, const QStringList &extensions);

} // namespace zd
