/*
 * Saves a text to a file the user picks, prints pages through a painter callback, and puts a
 * secret on the clipboard for a limited time. The two dialogs are opened without blocking and
 * awaited, so their parent can disappear in the meantime; a QPointer checked after each wait
 * covers that. The clipboard part keeps one timer and one clock for the whole process, so the
 * emptying does not depend on the window that asked for the copy.
 */
#include "views/dialogs/document_output.h"

#include "utils/first_call/require_library.h"
#include "l10n/localization_scope.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <memory>

ZD_DECLARE_FIRST_CALL_LIBRARY(print_support);

namespace zd {

namespace {

std::function<bool(QPrinter &)> &printAnswerForTesting() {
    static std::function<bool(QPrinter &)> answer;
    return answer;
}

} // namespace

QCoro::Task<std::optional<QString>> saveTextExport(QWidget *parent, TextExportRequest request) {
    const QString ext = request.allowedExtensions.isEmpty() ? QString() : request.allowedExtensions.first();
    QStringList patterns;
    // The extensions txt and md become "*.txt *.md", the form QFileDialog expects within one
    // filter. Without extensions the filter stays empty and no suffix is added later.
    for (const QString &e : request.allowedExtensions)
        patterns << QStringLiteral("*.") + e;
    const QString filter =
        patterns.isEmpty() ? QString() : S::current().dialog_text_files_filter().arg(patterns.join(QLatin1Char(' ')));
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (start.isEmpty())
        start = QDir::homePath();
    QPointer<QFileDialog> dialog(new QFileDialog(parent, request.dialogTitle, QDir(start).filePath(request.fileName),
                                                 filter));
    dialog->setObjectName(QStringLiteral("saveTextExportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (request.qtDialog)
        dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!ext.isEmpty())
        dialog->setDefaultSuffix(ext);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    QString path = chosen.first();
    // With txt and md allowed, "notes" becomes "notes.txt" and "notes.v2" becomes "notes.v2.txt",
    // while "notes.MD" stays as it is because case is ignored.
    if (!ext.isEmpty() && !request.allowedExtensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive))
        path += QStringLiteral(".") + ext;
    writeFileAtomic(path, request.text.toUtf8());
    co_return path;
}

void setPrintDialogAnswerForTesting(std::function<bool(QPrinter &)> answer) {
    printAnswerForTesting() = std::move(answer);
}

QCoro::Task<bool> runPrinting(QWidget *parent, QString jobName, PrintPainter paint) {
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(print_support), S::current().dialog_printing());
    // The printer exists before the dialog, which writes the user's choices into it; the settings
    // made here are only what the dialog starts from.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setPageSize(QPageSize(QPageSize::A4));
    // The painter's origin is now the corner of the paper instead of the printable area, so
    // margins are left to the paint callback.
    printer->setFullPage(true);
    bool accepted = false;
    if (printAnswerForTesting()) {
        accepted = printAnswerForTesting()(*printer);
    } else {
        QPointer<QPrintDialog> dialog(new QPrintDialog(printer.get(), parent));
        dialog->setObjectName(QStringLiteral("printDialog"));
        dialog->setWindowTitle(jobName);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (!dialog)
            co_return false;
        dialog->deleteLater();
        accepted = result == QDialog::Accepted;
    }
    if (!accepted)
        co_return false;
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw StateError(S::current().dialog_the_printer_could_not_be());
    paint(painter, *printer);
    // Ended by hand because the destructor of QPainter would finish the job without reporting a
    // failure.
    if (!painter.end())
        throw StateError(S::current().dialog_the_printer_did_not_finish());
    co_return true;
}

namespace SecretClipboard {

namespace {

struct State {
    Clock *clock = nullptr;
    Clock::TimerId timer = 0;
};

State &state() {
    static State s;
    return s;
}

Clock &clock() {
    return state().clock ? *state().clock : Clock::system();
}

} // namespace

void copy(const QString &text) {
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(mime);
    State &s = state();
    // Each copy gets the full 30 seconds: after copies at 0 s and 20 s the clipboard is emptied at
    // 50 s, not at 30 s.
    if (s.timer)
        clock().cancelTimer(s.timer);
    s.timer = clock().startTimer(kClearAfterMs, [] {
        // Zeroed first, so that clearPending answers false and a later copy does not cancel a
        // timer that has already fired.
        state().timer = 0;
        QGuiApplication::clipboard()->setText(QString());
    });
}

bool clearPending() {
    return state().timer != 0 && clock().isActive(state().timer);
}

void setClockForTesting(Clock *c) {
    State &s = state();
    // The timer is cancelled on the clock that started it, so this has to come before the clock is
    // exchanged. A pending emptying is dropped, not carried over.
    if (s.timer)
        clock().cancelTimer(s.timer);
    s.timer = 0;
    s.clock = c;
}

} // namespace SecretClipboard

} // namespace zd
