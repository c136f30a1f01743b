#include "views/print/print_service.h"

#include "utils/first_call/require_library.h"

#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

ZD_DECLARE_FIRST_CALL_LIBRARY(print_support);

namespace zd {

namespace {

std::function<bool(QPrinter &)> &systemDialogAnswer() {
    static std::function<bool(QPrinter &)> answer;
    return answer;
}

QImage decodePng(const QByteArray &bytes, const char *what, size_t index) {
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        throw StateError(QStringLiteral("the %1 image of page %2 does not decode").arg(QLatin1String(what)).arg(index + 1));
    return image;
}

} // namespace

void PrintService::setSystemDialogForTesting(std::function<bool(QPrinter &printer)> answer) {
    systemDialogAnswer() = std::move(answer);
}

void PrintService::paintPages(QPainter &painter, QPrinter &printer, const std::vector<QImage> &pages,
                              const std::vector<QImage> &ink, const std::optional<QColor> &paperColor,
                              const PrintSettings &settings) {
    // Points to device dots; the printer's page is the whole sheet (full page).
    const double scale = printer.resolution() / 72.0;
    const QSizeF page = settings.pageSize();
    const PageMargins m = settings.effectiveMargins();
    const double k = 72.0 / 25.4;
    const QRectF printable(m.left * k, m.top * k, page.width() - (m.left + m.right) * k,
                           page.height() - (m.top + m.bottom) * k);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && !printer.newPage()) throw StateError(QStringLiteral("the printer refused page %1").arg(i + 1));
        painter.save();
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (paperColor) painter.fillRect(QRectF(QPointF(0, 0), page), *paperColor);
        const QImage &image = pages[i];
        QSizeF fitted = QSizeF(image.size()).scaled(printable.size(), Qt::KeepAspectRatio);
        const QRectF target(printable.left() + (printable.width() - fitted.width()) / 2,
                            printable.top() + (printable.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(target, image);
        if (i < ink.size() && !ink[i].isNull()) painter.drawImage(QRectF(QPointF(0, 0), page), ink[i]);
        painter.restore();
    }
}

QCoro::Task<bool> PrintService::printFromImages(QWidget *parent, std::vector<QByteArray> pageImages,
                                                std::vector<std::optional<QByteArray>> inkImages,
                                                std::optional<QColor> paperColor, PrintSettings settings, QString title) {
    if (pageImages.empty()) throw StateError(QStringLiteral("No pages to print"));
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(print_support), QStringLiteral("Printing"));
    if (!inkImages.empty() && inkImages.size() != pageImages.size())
        throw StateError(QStringLiteral("the handwriting images do not match the pages"));
    // Every page decodes before the dialog opens: a page that cannot is no print at all.
    std::vector<QImage> pages, ink;
    for (size_t i = 0; i < pageImages.size(); ++i) pages.push_back(decodePng(pageImages[i], "page", i));
    for (size_t i = 0; i < inkImages.size(); ++i)
        ink.push_back(inkImages[i] ? decodePng(*inkImages[i], "handwriting", i) : QImage());

    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(title);
    printer->setFullPage(true);
    if (!printer->setPageLayout(settings.pageLayout()))
        throw StateError(QStringLiteral("the printer does not take the page size"));
    bool accepted = false;
    if (systemDialogAnswer()) {
        accepted = systemDialogAnswer()(*printer);
    } else {
        QPointer<QPrintDialog> dialog(new QPrintDialog(printer.get(), parent));
        dialog->setObjectName(QStringLiteral("printDialog"));
        dialog->setWindowTitle(title);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (!dialog) co_return false;
        dialog->deleteLater();
        accepted = result == QDialog::Accepted;
    }
    if (!accepted) co_return false;
    // The dialog may have changed the page; the sheet is painted as the settings give it.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer.get())) throw StateError(QStringLiteral("The printer could not be started"));
    paintPages(painter, *printer, pages, ink, paperColor, settings);
    if (!painter.end()) throw StateError(QStringLiteral("The printer did not finish the document"));
    co_return true;
}

} // namespace zd
