#pragma once
// Printing through the system print dialog: one page of the settings' paper, orientation and
// margins per page, the paper colour behind, the page's content centred in the printable area
// and fitted whole, the handwriting image stretched over the whole sheet in front. Content
// painted onto the printer itself keeps its text as text; page images are printed as they
// are. Painted from memory; nothing is written to a temporary file.
#include "export/print/print_settings.h"

#include <QByteArray>
#include <QColor>
#include <QSizeF>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace zd {

class PrintService {
public:
    // Paints the content of page `index` onto the printer, in logical pixels with the content
    // area's top left at the origin.
    using PagePainter = std::function<void(QPainter &painter, size_t index)>;

    // True once every page is printed; false when the user cancelled the system dialog.
    // Raises (StateError) when there is no page, the handwriting list has another length or
    // an image of it does not decode, or the printer fails: a print never goes out with a
    // page missing.
    static QCoro::Task<bool> printPages(QWidget *parent, size_t pageCount, QSizeF contentArea, PagePainter paintPage,
                                        std::vector<std::optional<QByteArray>> inkImages, std::optional<QColor> paperColor,
                                        PrintSettings settings, QString title);

    // True once every page is printed; false when the user cancelled the system dialog.
    // Raises (StateError) when an image does not decode, the lists differ in length, there is
    // no page or the printer fails: a print never goes out with a page missing.
    static QCoro::Task<bool> printFromImages(QWidget *parent, std::vector<QByteArray> pageImages,
                                             std::vector<std::optional<QByteArray>> inkImages,
                                             std::optional<QColor> paperColor, PrintSettings settings, QString title);

    // The pages painted onto the printer already begun by `painter` (after its dialog), the
    // content of each of `contentArea` logical pixels.
    static void paintPages(QPainter &painter, QPrinter &printer, size_t pageCount, const QSizeF &contentArea,
                           const PagePainter &paintPage, const std::vector<QImage> &ink,
                           const std::optional<QColor> &paperColor, const PrintSettings &settings);

    // Tests answer the system dialog: set up the printer (an output file, say) and accept
    // (true) or cancel (false). Empty restores the dialog.
    static void setSystemDialogForTesting(std::function<bool(QPrinter &printer)> answer);
};

} // namespace zd
