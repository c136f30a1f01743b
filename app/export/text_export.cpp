/*
 * Asks for a save path through a callback, trims a doubled extension from the answer and writes
 * the text there.
 */
#include "export/text_export.h"

#include "utils/atomic_file.h"

#include <QDebug>
#include <QFileInfo>

namespace zd {

QString collapseDoubledExtension(const QString &path, const QStringList &extensions) {
    // Matching uses the lower-case copy but the cut is made on the original, so Note.MD.md becomes
    // Note.MD.
    const QString lower = path.toLower();
    for (const QString &ext : extensions) {
        const QString e = ext.toLower();
        const QString doubled = QLatin1Char('.') + e + QLatin1Char('.') + e;
        if (lower.endsWith(doubled))
            return path.left(path.size() - (e.size() + 1));
    }
    return path;
}

// Arguments are taken by value so the coroutine still owns them after waiting for the dialog.
QCoro::Task<std::optional<TextExportResult>> saveTextExport(SaveTextExportArgs args, SavePathPicker pickSavePath) {
    if (!pickSavePath) {
        qWarning() << "[TextExport] no save dialog to ask for a path; nothing saved";
        co_return std::nullopt;
    }
    // Drops any folder part, leaving a bare name to suggest.
    const QString suggested = QFileInfo(args.fileName).fileName();
    const std::optional<QString> chosen = co_await pickSavePath(args.dialogTitle, suggested, args.allowedExtensions);
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QString path = collapseDoubledExtension(*chosen, args.allowedExtensions);
    writeFileAtomic(path, args.text.toUtf8());
    co_return TextExportResult{path};
}

} // namespace zd
