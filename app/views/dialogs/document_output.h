#pragma once
// Handing a document to the user outside the application: saving a text through the save
// file dialog, printing pages through the print dialog, and copying a secret to the
// clipboard so that it does not stay there.
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPainter;
class QPrinter;
class QWidget;

namespace zd {

struct TextExportRequest {
    QStringList allowedExtensions; // without the dot, the first is added when the name has none
    QString dialogTitle;
    QString fileName; // suggested in the dialog
    QString text;     // written as UTF-8
    // Qt's own file dialog instead of the desktop's (a dialog the application can see and drive).
    bool qtDialog = false;
};

// Asks where to save (starting in the documents folder) and writes the text there
// crash-safely. Answers the path written, or none when the user cancelled; a failed write
// raises.
QCoro::Task<std::optional<QString>> saveTextExport(QWidget *parent, TextExportRequest request);

// Shows the print dialog for a job and, when the user confirms, paints the pages onto the
// chosen printer. Answers false when the user cancelled; a painting failure raises.
using PrintPainter = std::function<void(QPainter &painter, QPrinter &printer)>;
QCoro::Task<bool> runPrinting(QWidget *parent, QString jobName, PrintPainter paint);
// Tests answer the print dialog: set up the printer (for example, an output file) and
// accept (true) or cancel (false). Empty restores the dialog.
void setPrintDialogAnswerForTesting(std::function<bool(QPrinter &printer)> answer);

// The clipboard for secrets: the copied text carries the hint that tells password-aware
// clipboard managers to keep no copy, and the clipboard is emptied a while after the last
// copy, whatever it holds then, even when the window that copied has closed.
namespace SecretClipboard {
inline constexpr qint64 kClearAfterMs = 30'000;
void copy(const QString &text);
// Whether an emptying is pending.
bool clearPending();
// The clock of the emptying (the system clock when null).
void setClockForTesting(Clock *clock);
} // namespace SecretClipboard

} // namespace zd
