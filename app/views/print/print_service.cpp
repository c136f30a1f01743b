/*
 * Puts pages on paper through the system print dialog, working in three stages: check and decode
 * the input, let the user answer the dialog, then paint. Page images are wrapped in a painter
 * callback and go down the same path as pages that paint themselves, so both share one dialog and
 * one layout. The work runs as a coroutine that is suspended while the dialog is open. Cancelling
 * ends it with false, while bad input or a failing printer raises StateError. The only state kept
 * between prints is the replacement answer for the dialog.
 */
#include "views/print/print_service.h"

#include "utils/first_call/require_library.h"
#include "l10n/localization_scope.h"

#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>

ZD_DECLARE_FIRST_CALL_LIBRARY(print_support);

namespace zd {

namespace {

std::function<bool(QPrinter &)> &systemDialogAnswer() {
    static std::function<bool(QPrinter &)> answer;
    return answer;
}

// `index` counts from 0 and the message from 1, so index 0 is reported as page 1.
QImage decodePng(const QByteArray &bytes, const char *what, size_t index) {
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        throw StateError(QStringLiteral("the %1 image of page %2 does not decode").arg(QLatin1String(what)).arg(index + 1));
    return image;
}

} // namespace

// The answer stays in force for later prints until another call replaces it.
void PrintService::setSystemDialogForTesting(std::function<bool(QPrinter &printer)> answer) {
    systemDialogAnswer() = std::move(answer);
}

void PrintService::paintPages(QPainter &painter, QPrinter &printer, size_t pageCount, const QSizeF &contentArea,
                              const PagePainter &paintPage, const std::vector<QImage> &ink,
                              const std::optional<QColor> &paperColor, const PrintSettings &settings) {
    // Points to device dots; the printer's page is the whole sheet (full page).
    const double scale = printer.resolution() / 72.0;
    const QSizeF page = settings.pageSize();
    const PageMargins m = settings.effectiveMargins();
    // Margins are in millimetres and the sheet in points: a 20 mm margin becomes about 56.7
    // points.
    const double k = 72.0 / 25.4;
    const QRectF printable(m.left * k, m.top * k, page.width() - (m.left + m.right) * k,
                           page.height() - (m.top + m.bottom) * k);
    // The content fitted whole into the printable area and centred there.
    const double fit = contentArea.width() > 0 && contentArea.height() > 0
                           ? std::max(0.0, std::min(printable.width() / contentArea.width(), printable.height() / contentArea.height()))
                           : 0.0;
    // For a printable area of 480 x 720 and content of 640 x 800, fit is min(0.75, 0.9) = 0.75.
    // The content becomes 480 x 600 and starts 60 points below the top margin.
    const QSizeF fitted = contentArea * fit;
    const QPointF origin(printable.left() + (printable.width() - fitted.width()) / 2,
                         printable.top() + (printable.height() - fitted.height()) / 2);
    for (size_t i = 0; i < pageCount; ++i) {
        // Beginning the painter already opened the first page, so a new one is requested only
        // between pages.
        if (i > 0 && !printer.newPage()) throw StateError(QStringLiteral("the printer refused page %1").arg(i + 1));
        // scale() multiplies into the current transform; without this save and its restore the
        // second page would be scaled twice.
        painter.save();
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (paperColor) painter.fillRect(QRectF(QPointF(0, 0), page), *paperColor);
        // An empty content area, or margins that use up the sheet, give a fit of 0: the content is
        // skipped, but paper colour and handwriting are still painted.
        if (fit > 0 && paintPage) {
            // The inner save confines offset, fit and clip to the content, because the handwriting
            // below is placed in sheet coordinates.
            painter.save();
            painter.translate(origin);
            painter.scale(fit, fit);
            painter.setClipRect(QRectF(QPointF(0, 0), contentArea), Qt::IntersectClip);
            paintPage(painter, i);
            painter.restore();
        }
        if (i < ink.size() && !ink[i].isNull()) painter.drawImage(QRectF(QPointF(0, 0), page), ink[i]);
        painter.restore();
    }
}

// The parameters are taken by value so that they live in the coroutine while the dialog is open.
QCoro::Task<bool> PrintService::printPages(QWidget *parent, size_t pageCount, QSizeF contentArea, PagePainter paintPage,
                                           std::vector<std::optional<QByteArray>> inkImages,
                                           std::optional<QColor> paperColor, PrintSettings settings, QString title) {
    if (pageCount == 0) throw StateError(S::current().print_no_pages_to_print());
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(print_support), QStringLiteral("Printing"));
    if (!inkImages.empty() && inkImages.size() != pageCount)
        throw StateError(QStringLiteral("the handwriting images do not match the pages"));
    // Every handwriting image decodes before the dialog opens.
    std::vector<QImage> ink;
    // Pages without handwriting get a null image, which keeps list positions equal to page
    // numbers.
    for (size_t i = 0; i < inkImages.size(); ++i)
        ink.push_back(inkImages[i] ? decodePng(*inkImages[i], "handwriting", i) : QImage());

    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(title);
    // Puts the origin at the corner of the sheet, which paintPages relies on when it adds the
    // margins itself.
    printer->setFullPage(true);
    // The paper and its orientation as the dialog and the printer know them.
    if (!printer->setPageLayout(settings.pageLayout()))
        throw StateError(QStringLiteral("the printer does not take the page size"));
    bool accepted = false;
    if (systemDialogAnswer()) {
        accepted = systemDialogAnswer()(*printer);
    } else {
        QPointer<QPrintDialog> dialog(new QPrintDialog(printer.get(), parent));
        dialog->setObjectName(QStringLiteral("printDialog"));
        dialog->setWindowTitle(title);
        // open() returns at once; the answer arrives through the finished signal.
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        // If the dialog was deleted meanwhile, the QPointer is null and this counts as a cancel.
        if (!dialog) co_return false;
        dialog->deleteLater();
        accepted = result == QDialog::Accepted;
    }
    if (!accepted) co_return false;
    // The sheet is printed as the preview showed it, whatever page the dialog left.
    printer->setFullPage(true);
    if (!printer->setPageLayout(settings.pageLayout()))
        throw StateError(QStringLiteral("the printer does not take the page size"));
    // Declared after the printer so that it is destroyed first if painting raises.
    QPainter painter;
    if (!painter.begin(printer.get())) throw StateError(S::current().print_printer_could_not_start());
    paintPages(painter, *printer, pageCount, contentArea, paintPage, ink, paperColor, settings);
    if (!painter.end()) throw StateError(S::current().print_printer_did_not_finish());
    co_return true;
}

QCoro::Task<bool> PrintService::printFromImages(QWidget *parent, std::vector<QByteArray> pageImages,
                                                std::vector<std::optional<QByteArray>> inkImages,
                                                std::optional<QColor> paperColor, PrintSettings settings, QString title) {
    if (pageImages.empty()) throw StateError(S::current().print_no_pages_to_print());
    if (!inkImages.empty() && inkImages.size() != pageImages.size())
        throw StateError(QStringLiteral("the handwriting images do not match the pages"));
    // Every page decodes before the dialog opens: a page that cannot is no print at all.
    auto pages = std::make_shared<std::vector<QImage>>();
    for (size_t i = 0; i < pageImages.size(); ++i) pages->push_back(decodePng(pageImages[i], "page", i));
    // Each image fitted whole into the printable area, centred.
    const QSizeF area = settings.contentSize();
    const PagePainter paint = [pages, area](QPainter &painter, size_t i) {
        const QImage &image = (*pages)[i];
        // An 800 x 600 image in a 480 x 720 area becomes 480 x 360, with 180 left free above and
        // below.
        const QSizeF fitted = QSizeF(image.size()).scaled(area, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted),
                          image);
    };
    co_return co_await printPages(parent, pages->size(), area, paint, std::move(inkImages), paperColor, std::move(settings),
                                  std::move(title));
}

} // namespace zd
