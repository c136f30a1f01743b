#pragma once
// Printing page images through the system print dialog: one page of the settings' paper and
// margins per image, the paper colour behind, the page image centred in the printable area
// and fitted whole, the handwriting image stretched over the whole sheet in front. Painted
// from memory; nothing is written to a temporary file.
#include "export/print/print_settings.h"

#include <QByteArray>
#include <QColor>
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
    // True once every page is printed; false when the user cancelled the system dialog.
    // Raises (StateError) when an image does not decode, the lists differ in length, there is
    // no page or the printer fails: a print never goes out with a page missing.
    static QCoro::Task<bool> printFromImages(QWidget *parent, std::vector<QByteArray> pageImages,
                                             std::vector<std::optional<QByteArray>> inkImages,
                                             std::optional<QColor> paperColor, PrintSettings settings, QString title);

    // The pages painted onto any paged device already begun by `painter` (the printer after
    // its dialog, or a PDF writer), the device's resolution given in dots per inch.
    static void paintPages(QPainter &painter, QPrinter &printer, const std::vector<QImage> &pages,
                           const std::vector<QImage> &ink, const std::optional<QColor> &paperColor,
                           const PrintSettings &settings);

    // Tests answer the system dialog: set up the printer (an output file, say) and accept
    // (true) or cancel (false). Empty restores the dialog.
    static void setSystemDialogForTesting(std::function<bool(QPrinter &printer)> answer);
};

} // namespace zd
