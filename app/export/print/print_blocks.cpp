// Tables, pictures and the embedded blocks of the print layout: each shows what the caller
// decoded or drew beforehand, or a placeholder of fixed look when that is missing.
#include "export/print/print_document_renderer.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_node.h"
#include "export/converters/deck_outline.h"
#include "l10n/localization_scope.h"
#include "theme/cjk_fallback.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

using folivane::ParagraphNode;
using folivane::TextStyle;

namespace {

// Pictures larger than this many pixels are not decoded: a header may claim any size.
constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024;

// The image and canvas kinds have drawings of their own; the rest share a page outline that
// paintIcon marks by kind.
enum class Icon { image, canvas, pdf, archive, audio, video, file };

// Small line drawings standing for the kinds of embedded content, `size` pixels square.
void paintIcon(QPainter &p, const QRectF &r, Icon icon, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The icon is drawn in the largest square centred in the rectangle, and its shapes are
    // fractions of that side, so it scales without distortion.
    const double s = std::min(r.width(), r.height());
    const QRectF b(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    // The line width follows the size, 1.5 for an 18 pixel icon, but stays at 1 or more so that
    // icons under 12 pixels keep visible lines.
    const double w = std::max(1.0, s / 12);
    p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The 12 % inset on each side leaves room for half the pen width, which would otherwise fall
    // outside the square.
    const QRectF in = b.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
    switch (icon) {
    case Icon::image: {
        p.drawRoundedRect(in, s * 0.08, s * 0.08);
        QPainterPath m;
        m.moveTo(in.left() + in.width() * 0.1, in.bottom() - in.height() * 0.15);
        m.lineTo(in.left() + in.width() * 0.4, in.top() + in.height() * 0.45);
        m.lineTo(in.left() + in.width() * 0.6, in.top() + in.height() * 0.65);
        m.lineTo(in.left() + in.width() * 0.75, in.top() + in.height() * 0.5);
        m.lineTo(in.right() - in.width() * 0.1, in.bottom() - in.height() * 0.15);
        p.drawPath(m);
        break;
    }
    case Icon::canvas: {
        // Each column is half the inner width less one line width, which leaves a gap of two line
        // widths in the middle. At size 20 the inner width is 15.2, a column about 5.9 and the gap
        // about 3.3.
        const double h = in.width() / 2 - w;
        p.drawRect(QRectF(in.left(), in.top(), h, in.height() * 0.6));
        p.drawRect(QRectF(in.right() - h, in.top(), h, in.height() * 0.35));
        p.drawRect(QRectF(in.left(), in.bottom() - in.height() * 0.3, h, in.height() * 0.3));
        p.drawRect(QRectF(in.right() - h, in.bottom() - in.height() * 0.55, h, in.height() * 0.55));
        break;
    }
    // Icon::file matches none of the marks below and stays a blank page; so would a kind newly
    // added to the enum without a case.
    default: {
        // A page with a folded corner, and a mark for the kind.
        const QRectF page(in.left() + in.width() * 0.15, in.top(), in.width() * 0.7, in.height());
        QPainterPath d;
        const double fold = page.width() * 0.35;
        d.moveTo(page.topLeft());
        d.lineTo(page.right() - fold, page.top());
        d.lineTo(page.right(), page.top() + fold);
        d.lineTo(page.bottomRight());
        d.lineTo(page.bottomLeft());
        d.closeSubpath();
        p.drawPath(d);
        // The mark's centre sits a little below the page's centre, clear of the folded corner.
        const QPointF c = page.center() + QPointF(0, fold * 0.3);
        const double k = page.width() * 0.22;
        if (icon == Icon::pdf) {
            p.drawLine(c + QPointF(-k, -k / 2), c + QPointF(k, -k / 2));
            p.drawLine(c + QPointF(-k, k / 2), c + QPointF(k * 0.5, k / 2));
        } else if (icon == Icon::archive) {
            for (int i = -1; i <= 1; ++i)
                p.drawLine(c + QPointF(-k / 3, i * k * 0.6), c + QPointF(k / 3, i * k * 0.6));
        } else if (icon == Icon::audio) {
            p.drawEllipse(c + QPointF(-k / 2, k / 2), k / 3, k / 3);
            p.drawLine(c + QPointF(-k / 6, k / 2), c + QPointF(-k / 6, -k));
        } else if (icon == Icon::video) {
            QPainterPath t;
            t.moveTo(c + QPointF(-k / 2, -k / 1.5));
            t.lineTo(c + QPointF(k / 1.5, 0));
            t.lineTo(c + QPointF(-k / 2, k / 1.5));
            t.closeSubpath();
            p.drawPath(t);
        }
        break;
    }
    }
    p.restore();
}

// Icon and colour are captured by value, so the box can be painted long after this call has
// returned.
PrintBoxPtr iconBox(Icon icon, double size, const QColor &color) {
    return std::make_unique<PrintPicture>(QString(), QSizeF(size, size),
                                          [icon, color](QPainter &p, const QRectF &r) { paintIcon(p, r, icon, color); });
}

// A picture drawn to fit its box without cropping, with high filter quality and rounded
// corners when `radius` is above 0.
PrintPaint fittedImage(const QImage &image, double radius, Qt::Alignment align = Qt::AlignCenter) {
    // The image is captured by value; QImage shares its pixels between copies, so this keeps them
    // alive without duplicating them.
    return [image, radius, align](QPainter &p, const QRectF &box) {
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return;
        // The scaling goes both ways, so small images are enlarged to the box. A 200 × 100 image
        // in a 96 × 96 box becomes 96 × 48 and starts 24 below the box's top.
        const QSizeF fit = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        double x = box.left() + (box.width() - fit.width()) / 2;
        // Left is the one alignment that changes anything; other values centre the image, and
        // vertically it is centred in either case.
        if (align & Qt::AlignLeft)
            x = box.left();
        const QRectF target(x, box.top() + (box.height() - fit.height()) / 2, fit.width(), fit.height());
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The rounded clip follows the fitted image rather than the box, so the corners are cut
        // from the picture itself. Intersecting keeps a clip that the caller has already set.
        if (radius > 0) {
            QPainterPath clip;
            clip.addRoundedRect(target, radius, radius);
            p.setClipPath(clip, Qt::IntersectClip);
        }
        p.drawImage(target, image);
        p.restore();
    };
}

// Reads the claimed size before decoding, so that an oversized picture is refused without its
// pixels being allocated. Failures are logged and give none, which callers turn into a
// placeholder.
std::optional<QImage> decodeImage(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize claimed = reader.size();
    // The product is taken in 64 bits because two large int sides could overflow. 8192 × 8192 is
    // exactly the limit and still passes; 8193 × 8192 does not.
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > kMaxDecodedPixels) {
        qWarning() << "[Print] an image claims" << claimed << "pixels; shown as a placeholder";
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        qWarning() << "[Print] an image could not be decoded:" << reader.errorString();
        return std::nullopt;
    }
    return image;
}

// Passes the style's families through a QFont, the form CjkFallback works on, and writes the
// extended list back. Size, weight and colour of the style stay untouched.
TextStyle withCjkFallback(TextStyle style) {
    QFont probe;
    QStringList families;
    if (style.fontFamily)
        families << *style.fontFamily;
    if (style.fontFamilyFallback)
        families << *style.fontFamilyFallback;
    // With no family in the style, the default font is named explicitly, so that the CJK fallbacks
    // are added to a list that already has a leading family.
    if (families.isEmpty())
        families << QFont().family();
    probe.setFamilies(families);
    const QStringList all = CjkFallback::withQxCjkFallback(probe).families();
    if (!all.isEmpty()) {
        // The first family stays the main one and the rest become the fallbacks, in the order
        // given.
        style.fontFamily = all.front();
        style.fontFamilyFallback = all.mid(1);
    }
    return style;
}

// A box that shows its placeholder until the late image arrives, then what the bytes make.
class PrintLateBox final : public PrintBox {
public:
    // Shared by the box, which owns it, and the loading coroutine, which holds it weakly: a box
    // destroyed during the load takes the state with it and the late bytes are discarded.
    struct State {
        PrintBoxPtr replacement;
        std::shared_ptr<PrintLayoutNotifier> notifier;
    };
    PrintLateBox(PrintBoxPtr placeholder, std::shared_ptr<State> state)
        : PrintBox(QString()), m_placeholder(std::move(placeholder)), m_state(std::move(state)) {}
    // Asks for the current box on each call, so a replacement takes effect at the next layout. A
    // box that has just been swapped in has no layout yet; painting should wait for one.
    QSizeF layout(double maxWidth) override {
        m_size = current()->layout(maxWidth);
        return m_size;
    }
    void paint(QPainter &painter, const QPointF &topLeft) const override { current()->paint(painter, topLeft); }

private:
    // The replacement wins once it is set. The placeholder is kept as long as the box itself, so
    // there is always something to lay out.
    PrintBox *current() const { return m_state->replacement ? m_state->replacement.get() : m_placeholder.get(); }
    PrintBoxPtr m_placeholder;
    std::shared_ptr<State> m_state;
};

// Parameters are taken by value because the coroutine runs on after lateImage has returned;
// references would dangle after the first suspension.
QCoro::Task<void> awaitLateImage(QCoro::Task<std::optional<QByteArray>> load, std::weak_ptr<PrintLateBox::State> weak,
                                 std::function<PrintBoxPtr(const QByteArray &)> fromBytes, QString reference) {
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await std::move(load);
    } catch (const std::exception &e) {
        // The exception ends here: lateImage discards this task, so nobody would receive it. The
        // placeholder stays.
        qWarning().noquote() << "[Print] loading the image" << reference << "failed:" << e.what();
        co_return;
    }
    // The lock is taken after the wait, since the box may have been destroyed meanwhile. From here
    // on the state is held until the function ends.
    const auto state = weak.lock();
    if (!state || !bytes)
        co_return; // the page is gone, or nothing came: the placeholder stays
    PrintBoxPtr box = fromBytes(*bytes);
    if (!box)
        co_return;
    // The replacement is stored before the notifier fires, so that a layout started by the
    // notification already finds the new box.
    state->replacement = std::move(box);
    if (state->notifier)
        state->notifier->changed();
}

} // namespace

// Returns at once with a box showing the placeholder and lets the load run on by itself. Callers
// check that m_in.resolveImage is set before they come here; calling an empty std::function
// throws.
PrintBoxPtr PrintDocumentRenderer::lateImage(const QString &reference, PrintBoxPtr placeholder,
                                             std::function<PrintBoxPtr(const QByteArray &bytes)> fromBytes) const {
    auto state = std::make_shared<PrintLateBox::State>();
    state->notifier = m_notifier;
    // The box takes its share of the state before the load starts, because a load that finishes
    // without suspending fills in the replacement before this function returns.
    auto box = std::make_unique<PrintLateBox>(std::move(placeholder), state);
    QCoro::Task<std::optional<QByteArray>> load = m_in.resolveImage(reference);
    (void)awaitLateImage(std::move(load), state, std::move(fromBytes), reference);
    return box;
}

// --- table ---

namespace {

// The grid of a printed table: columns of equal width, 1-pixel rules between rows and columns
// inside a rounded frame, the first row filled.
class PrintTable final : public PrintBox {
public:
    // The first row sets the number of columns, so the other rows must hold at least as many
    // cells; buildTable fills a full rectangle.
    PrintTable(std::vector<std::vector<PrintBoxPtr>> cells, QColor rule, QColor headerFill)
        : PrintBox(QString()), m_cells(std::move(cells)), m_rule(rule), m_headerFill(headerFill) {}

    QSizeF layout(double maxWidth) override {
        // An unbounded width gives no columns to divide, so it is treated as 0.
        const double width = std::isfinite(maxWidth) ? maxWidth : 0;
        const int cols = m_cells.empty() ? 0 : int(m_cells.front().size());
        // Two pixels go to the frame's sides and one to each rule between columns. A width of 304
        // with 3 columns leaves (304 - 2 - 2) / 3 = 100 for each, of which the cell content gets
        // 80.
        m_colWidth = cols > 0 ? std::max(0.0, (width - 2 - (cols - 1)) / cols) : 0;
        m_rowTops.clear();
        m_rowHeights.clear();
        // Rows start below the frame's top line. With content heights 18 and 30, the rows lie at 1
        // and 40 with heights 38 and 50, and the table is 91 high; the last added pixel is the
        // frame's bottom line.
        double y = 1;
        for (auto &row : m_cells) {
            double h = 0;
            // The tallest cell sets the row height. Each cell must be laid out here even if it is
            // not the tallest, since paint relies on its layout.
            for (auto &cell : row)
                h = std::max(h, cell->layout(std::max(0.0, m_colWidth - 20)).height());
            m_rowTops.push_back(y);
            m_rowHeights.push_back(h + 20);
            y += h + 20 + 1;
        }
        m_size = QSizeF(width, m_cells.empty() ? 0 : y);
        return m_size;
    }

    // Reads the column width and row positions that layout stored, so layout has to come first.
    void paint(QPainter &p, const QPointF &topLeft) const override {
        if (m_cells.empty())
            return;
        const QRectF frame(topLeft, m_size);
        p.save();
        QPainterPath clip;
        // The clip lies one pixel inside the frame with a radius one smaller, which keeps the
        // header fill and the rules from showing outside the rounded corners.
        clip.addRoundedRect(frame.adjusted(1, 1, -1, -1), 5, 5);
        p.setClipPath(clip, Qt::IntersectClip);
        // The fill goes down before the cells, so that the header text lies on top of it.
        p.fillRect(QRectF(topLeft.x() + 1, topLeft.y() + m_rowTops[0], m_size.width() - 2, m_rowHeights[0]), m_headerFill);
        const int cols = int(m_cells.front().size());
        for (size_t r = 0; r < m_cells.size(); ++r) {
            // The rule fills the one pixel that layout left free above each row after the first.
            if (r > 0)
                p.fillRect(QRectF(topLeft.x(), topLeft.y() + m_rowTops[r] - 1, m_size.width(), 1), m_rule);
            for (int c = 0; c < cols; ++c) {
                // With columns 100 wide, cells start at 1, 102 and 203 from the table's left; the
                // pixel before each later column carries its rule.
                const double x = topLeft.x() + 1 + c * (m_colWidth + 1);
                if (c > 0)
                    p.fillRect(QRectF(x - 1, topLeft.y() + m_rowTops[r], 1, m_rowHeights[r]), m_rule);
                // The offset of 10 is half of the 20 that layout took off the width and added to
                // the height, so the padding is even on all sides.
                m_cells[r][size_t(c)]->paint(p, QPointF(x + 10, topLeft.y() + m_rowTops[r] + 10));
            }
        }
        p.restore();
        // The frame is drawn after restore because the clip would cut off its outermost pixel, and
        // last so that it covers the ends of the rules.
        printRoundedBox(p, frame, 6, Qt::transparent, m_rule);
    }

private:
    std::vector<std::vector<PrintBoxPtr>> m_cells;
    QColor m_rule;
    QColor m_headerFill;
    // This and the two lists below are results of layout, rewritten on each call.
    double m_colWidth = 0;
    std::vector<double> m_rowTops;
    std::vector<double> m_rowHeights;
};

} // namespace

// Copies the cell texts into a grid, replaces formulas there by their results, and then builds a
// box for each cell. The node itself is not changed.
PrintBoxPtr PrintDocumentRenderer::buildTable(const TableNode &node) const {
    const int rows = node.rowCount();
    // A table without cells becomes a space of no height, so the code below can rely on a first
    // row with at least one column.
    if (rows == 0 || node.colCount() == 0 || node.row(0).empty())
        return std::make_unique<PrintSpace>(QString(), 0);
    const int cols = int(node.row(0).size());
    std::vector<std::vector<QString>> grid(static_cast<size_t>(rows), std::vector<QString>(static_cast<size_t>(cols)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid[size_t(r)][size_t(c)] = node.cellAt(r, c).text();
    // Remembers which texts a formula has changed; such a cell must be shown from the grid, not
    // from its attributed text.
    std::vector<std::vector<bool>> replaced(static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(cols), false));
    // Cells outside the table read as empty text. The grid is captured by reference, so the reader
    // sees results already written to it.
    const TableFormulaEvaluator::CellReader reader = [&grid, rows, cols](int r, int c) {
        return r >= 0 && c >= 0 && r < rows && c < cols ? grid[size_t(r)][size_t(c)] : QString();
    };
    // Goes row by row from the left and writes each result back at once: a formula that reads a
    // cell above it gets that cell's result, while one that reads a cell further on gets its text
    // as typed.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QString text = grid[size_t(r)][size_t(c)];
            // Blanks before the "=" are allowed, so "  =A1" is tried as a formula. A cell that is
            // inline code from end to end is shown literally, which lets a note quote a formula.
            int lead = 0;
            while (lead < text.size() && text.at(lead).isSpace())
                ++lead;
            if (!text.mid(lead).startsWith(QLatin1Char('=')) || textIsWhollyInlineCode(node.cellAt(r, c)))
                continue;
            // Without a result the typed text stays in the grid and is printed as it is.
            if (const auto result = TableFormulaEvaluator::evaluate(text, reader, cols, c, r, rows)) {
                grid[size_t(r)][size_t(c)] = *result;
                replaced[size_t(r)][size_t(c)] = *result != text;
            }
        }
    }
    TextStyle body = paragraphStyle();
    body.height = 1.35;
    TextStyle header = body;
    header.fontWeight = 600;
    std::vector<std::vector<PrintBoxPtr>> cells(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const TextStyle &style = r == 0 ? header : body;
        for (int c = 0; c < cols; ++c) {
            const QString &text = grid[size_t(r)][size_t(c)];
            const auto &own = node.cellAt(r, c);
            PrintBoxPtr textBox;
            // Inline math needs the attributed text, which still holds what was typed. It is used
            // just while the cell shows its own text; otherwise a formula's result would be lost.
            if (hasInlineMath(own) && !replaced[size_t(r)][size_t(c)] && text == own.text())
                textBox = buildAttributedText(own, style);
            else
                textBox = plainText(text, style);
            const QString image = node.cellImage(r, c);
            if (!image.isEmpty()) {
                // The picture goes above the text, and a cell without text holds the picture
                // alone.
                std::vector<PrintColumn::Item> stack;
                stack.push_back({buildCellImage(image), 0, 0});
                if (!text.isEmpty())
                    stack.push_back({std::move(textBox), 4, 0});
                cells[size_t(r)].push_back(std::make_unique<PrintColumn>(QString(), std::move(stack)));
            } else {
                cells[size_t(r)].push_back(std::move(textBox));
            }
        }
    }
    return std::make_unique<PrintTable>(std::move(cells), inkAt(35), inkAt(8));
}

// Tries the images resolved beforehand, then the loader, and keeps a small icon when neither
// yields a picture.
PrintBoxPtr PrintDocumentRenderer::buildCellImage(const QString &reference) const {
    const auto cellPicture = [](const QImage &image) -> PrintBoxPtr {
        // Cell pictures have a fixed height of 96 and a width by proportion: 400 × 200 pixels are
        // shown as 192 × 96. The width is not limited here; fittedImage shrinks the picture if its
        // box is narrower.
        const double w = image.height() > 0 ? 96.0 * image.width() / image.height() : 96;
        return std::make_unique<PrintPicture>(QString(), QSizeF(w, 96), fittedImage(image, 0, Qt::AlignLeft));
    };
    if (const auto found = findInPreResolved(reference))
        return cellPicture(*found);
    auto placeholder = iconBox(Icon::image, 20, inkAt(40));
    if (!m_in.resolveImage)
        return placeholder;
    const QString ref = reference.contains(QLatin1String("://")) ? reference : QStringLiteral("att://") + reference;
    return lateImage(ref, std::move(placeholder), [cellPicture](const QByteArray &bytes) -> PrintBoxPtr {
        const auto image = decodeImage(bytes);
        return image ? cellPicture(*image) : nullptr;
    });
}

std::optional<QImage> PrintDocumentRenderer::findInPreResolved(const QString &reference) const {
    if (m_in.preResolvedImages.isEmpty())
        return std::nullopt;
    // The full reference is tried first, so an entry stored under the complete address wins over
    // one stored under the bare id.
    if (const auto it = m_in.preResolvedImages.constFind(reference); it != m_in.preResolvedImages.cend())
        return it.value();
    QString rest;
    if (reference.startsWith(QLatin1String("qx://asset/")))
        rest = reference.mid(11);
    else if (reference.startsWith(QLatin1String("att://")))
        rest = QUrl::fromPercentEncoding(reference.mid(6).toUtf8());
    else if (reference.startsWith(QLatin1String("attachment://")))
        rest = QUrl::fromPercentEncoding(reference.mid(13).toUtf8());
    else
        return std::nullopt;
    if (const auto it = m_in.preResolvedImages.constFind(rest); it != m_in.preResolvedImages.cend())
        return it.value();
    return std::nullopt;
}

// --- image blocks ---

QSizeF PrintDocumentRenderer::shownImageSize(const QSize &pixels, std::optional<int> width, double W) {
    const double w = pixels.width(), h = pixels.height();
    // A picture without extent gets size 0, which also keeps the divisions below from dividing by
    // zero.
    if (w <= 0 || h <= 0)
        return {0, 0};
    // Without a usable stored width the picture keeps its pixel size, up to 90 % of the content
    // width. With W 600, 1200 × 800 becomes 540 × 360 and 300 × 200 stays as it is.
    if (!width || *width < 1) {
        if (w > 0.9 * W)
            return {0.9 * W, 0.9 * W * h / w};
        return {w, h};
    }
    // A stored width may use the full content width: with W 600, 900 gives 600 and 20 gives 50.
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined.
    const double shown = std::clamp(double(*width), 50.0, std::max(50.0, W));
    return {shown, shown * h / w};
}

PrintBoxPtr PrintDocumentRenderer::buildImage(const folivane::ImageNode &node) const {
    const QString url = node.imageUrl();
    const QString alt = node.altText();
    std::optional<int> width;
    const QVariant w = node.getMetadataValue(QStringLiteral("width"));
    bool ok = false;
    const double wv = w.toDouble(&ok);
    if (w.isValid() && ok && w.typeId() != QMetaType::QString && std::isfinite(wv))
        width = int(std::trunc(wv));
    const QString align = node.getMetadataValue(QStringLiteral("align")).toString();
    // Images resolved beforehand are built directly, so the page has its final layout without
    // waiting for a load.
    if (!m_in.preResolvedImages.isEmpty() && !url.isEmpty())
        if (const auto found = findInPreResolved(url))
            return buildImageWithCaptionFromUiImage(*found, alt, width, align);
    if (!m_in.resolveImage || url.isEmpty())
        return buildImagePlaceholder(alt);
    // Width and alignment are captured with the callback, so a late picture is sized just like one
    // that was ready from the start.
    return lateImage(url, buildImagePlaceholder(alt), [this, alt, width, align](const QByteArray &bytes) -> PrintBoxPtr {
        // Bytes that do not decode leave the placeholder where it is.
        const auto image = decodeImage(bytes);
        return image ? buildImageWithCaptionFromUiImage(*image, alt, width, align) : nullptr;
    });
}

// Stands in for a picture that is missing or not loaded yet: an icon beside the alt text, or
// "[Image]" when there is none.
PrintBoxPtr PrintDocumentRenderer::buildImagePlaceholder(const QString &altText) const {
    TextStyle s = paragraphStyle();
    s.color = inkAt(60);
    PrintSpanTree tree;
    tree.style = s;
    tree.children.push_back(PrintSpan{altText.isEmpty() ? QStringLiteral("[Image]") : altText, s, nullptr});
    std::vector<PrintRow::Cell> cells;
    cells.push_back({iconBox(Icon::image, 20, inkAt(40)), 20, 8});
    cells.push_back({std::make_unique<PrintRichText>(QString(), std::move(tree), Qt::AlignLeft, true), 0, 0});
    PrintFrame::Look look;
    look.insets = {16, 16, 16, 16};
    look.shrinkWrap = true;
    // Colours are worked out now and captured by value, so painting does not need the renderer.
    const QColor fill = inkAt(5), border = inkAt(15);
    look.background = [fill, border](QPainter &p, const QRectF &r) { printRoundedBox(p, r, 8, fill, border); };
    return std::make_unique<PrintFrame>(QString(), std::make_unique<PrintRow>(QString(), std::move(cells), 1), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildImageWithCaptionFromUiImage(const QImage &image, const QString &altText,
                                                                    std::optional<int> width, const QString &align) const {
    // Keeps very narrow pages at a working width of 50, the same minimum that shownImageSize
    // applies to stored widths.
    const double W = std::max(50.0, m_in.contentWidth);
    const QSizeF shown = shownImageSize(image.size(), width, W);
    // Values other than "left" and "right", including a missing one, centre the picture.
    const Qt::Alignment a = align == QLatin1String("left")    ? Qt::AlignLeft
                            : align == QLatin1String("right") ? Qt::AlignRight
                                                              : Qt::AlignHCenter;
    std::vector<PrintColumn::Item> items;
    items.push_back({std::make_unique<PrintPicture>(QString(), shown, fittedImage(image, 8), a), 0, 0});
    // The alt text doubles as the caption, centred under the picture whatever the picture's own
    // alignment; without it no caption box is added.
    if (!altText.isEmpty()) {
        TextStyle caption = paragraphStyle();
        caption.fontSize = 0.9 * baseSize();
        caption.color = inkAt(80);
        items.push_back({plainText(altText, caption, Qt::AlignHCenter), 6, 0});
    }
    return std::make_unique<PrintColumn>(QString(), std::move(items));
}

// The direct counterpart of the late path in buildImage: here the bytes are at hand, so a failed
// decode has to produce the placeholder itself.
PrintBoxPtr PrintDocumentRenderer::buildImageWithCaptionFromBytes(const QByteArray &bytes, const QString &altText,
                                                                  std::optional<int> width, const QString &align) const {
    const auto image = decodeImage(bytes);
    if (!image)
        return buildImagePlaceholder(altText);
    return buildImageWithCaptionFromUiImage(*image, altText, width, align);
}

// --- diagrams ---

QString PrintDocumentRenderer::diagramSource(const QString &text) {
    QString s = text;
    // Zero-width spaces are not whitespace to trimmed(), so they are removed first; otherwise a
    // block holding just one would not count as empty.
    s.remove(QChar(0x200B));
    return s.trimmed();
}

// An empty source gives a labelled box, a source with a drawn image gives the picture, and the
// rest fall back to the source text.
PrintBoxPtr PrintDocumentRenderer::buildDiagramBlock(const QString &text) const {
    const QString source = diagramSource(text);
    if (source.isEmpty()) {
        (void)S::current(); // no label without translations: raises their error
        const QString label = S::current().export_empty_diagram();
        TextStyle s = paragraphStyle();
        s.fontSize = 10;
        s.color = inkAt(40);
        PrintFrame::Look look;
        look.minHeight = 60;
        look.childAlign = Qt::AlignHCenter;
        look.insets = {0, 30 - 8, 0, 0};
        look.background = [](QPainter &p, const QRectF &r) { printRoundedBox(p, r, 4, QColor(0xFFF5F5F5), QColor(0xFFE0E0E0)); };
        return std::make_unique<PrintFrame>(QString(), plainText(label, s, Qt::AlignHCenter), std::move(look));
    }
    // The key is the cleaned source, so the images must be stored under the text that
    // diagramSource returns. A null image counts as missing.
    if (const auto it = m_in.diagramImages.constFind(source); it != m_in.diagramImages.cend() && !it->image.isNull())
        return buildDiagramFromUiImage(it->image, it->renderScale);
    return buildDiagramCodeFallback(source);
}

PrintBoxPtr PrintDocumentRenderer::buildDiagramFromUiImage(const QImage &image, double renderScale) const {
    // Dividing by the render scale turns pixels back into layout units; a scale of 0 or less
    // counts as 1.
    const double scale = renderScale > 0 ? renderScale : 1;
    const double lw = image.width() / scale, lh = image.height() / scale;
    // Large diagrams shrink to 90 % of the content width and small ones are not enlarged. 1600 ×
    // 800 pixels at scale 2 are 800 × 400; with a content width of 600 they are shown as 540 ×
    // 270.
    const double shownW = std::min(0.9 * m_in.contentWidth, lw);
    const double shownH = lw > 0 ? lh * shownW / lw : 0;
    return std::make_unique<PrintPicture>(QString(), QSizeF(shownW, shownH), fittedImage(image, 0), Qt::AlignHCenter);
}

PrintBoxPtr PrintDocumentRenderer::buildDiagramCodeFallback(const QString &source) const {
    TextStyle label = paragraphStyle();
    label.fontSize = 8;
    label.color = inkAt(50);
    TextStyle code;
    code.fontFamily = QStringLiteral("Consolas");
    code.fontFamilyFallback = QStringList{QStringLiteral("Courier New"), QStringLiteral("monospace")};
    // The code style starts empty instead of from paragraphStyle, so its families, including the
    // CJK ones for labels in the diagram text, have to be set here.
    code = withCjkFallback(code);
    code.fontSize = 10;
    code.height = 1.4;
    code.color = ink();
    std::vector<PrintColumn::Item> items;
    items.push_back({plainText(QStringLiteral("[mermaid diagram]"), label), 0, 0});
    items.push_back({plainText(source, code), 4, 0});
    PrintFrame::Look look;
    look.insets = {10, 10, 10, 10};
    look.background = [](QPainter &p, const QRectF &r) { printRoundedBox(p, r, 4, QColor(0xFFF5F5F5), QColor(0xFFE0E0E0)); };
    return std::make_unique<PrintFrame>(QString(), std::make_unique<PrintColumn>(QString(), std::move(items)), std::move(look));
}

// --- canvases ---

PrintBoxPtr PrintDocumentRenderer::buildCanvasBlock(const ParagraphNode &node) const {
    const double W = m_in.contentWidth;
    // Pictures are found by node id and stretched to the content width: 1000 × 500 at a width of
    // 600 gives 600 × 300. The check on the width avoids a division by zero.
    if (const auto it = m_in.canvasImages.constFind(node.id()); it != m_in.canvasImages.cend() && it->width() > 0)
        return std::make_unique<PrintPicture>(QString(), QSizeF(W, it->height() * W / it->width()), fittedImage(*it, 0));
    // Without a picture a framed icon marks the place of the canvas.
    PrintFrame::Look look;
    look.insets = {16, 16, 16, 16};
    const QColor border = inkAt(15);
    look.background = [border](QPainter &p, const QRectF &r) { printRoundedBox(p, r, 8, Qt::transparent, border); };
    return std::make_unique<PrintFrame>(QString(), iconBox(Icon::canvas, 20, inkAt(40)), std::move(look));
}

QSizeF PrintDocumentRenderer::inkCanvasSize(const QVariant &attrs) {
    // A block without attributes gets the same 2000 × 1500 that the lookups below use for single
    // missing values.
    if (!attrs.isValid() || attrs.isNull())
        return {2000, 1500};
    // The attributes may come as a variant map or as JSON; both end up as one map. Another type
    // leaves it empty, so both defaults apply.
    QVariantMap map;
    if (attrs.canConvert<QVariantMap>())
        map = attrs.toMap();
    else if (const Json *json = variantJson(attrs); json && json->is_object())
        map = jsonToVariant(*json).toMap();
    // Each value falls back on its own: a width of 1000 with the height stored as the text "800"
    // gives 1000 × 1500.
    const auto number = [&map](const char *key, double fallback) {
        const QVariant v = map.value(QString::fromLatin1(key));
        bool ok = false;
        const double d = v.toDouble(&ok);
        return v.isValid() && ok && v.typeId() != QMetaType::QString && std::isfinite(d) ? d : fallback;
    };
    return {number("width", 2000), number("height", 1500)};
}

PrintBoxPtr PrintDocumentRenderer::buildInkCanvasBlock(const ParagraphNode &node) const {
    const QSizeF canvas = inkCanvasSize(node.getMetadataValue(QStringLiteral("qxInkCanvasAttrs")));
    // Just the proportion of the stored size matters, as the block always takes the content width.
    // 2000 × 1500 gives 0.75, so a width of 600 is 450 high; a width of 0 or less also gives 0.75.
    const double aspect = canvas.width() > 0 ? canvas.height() / canvas.width() : 0.75;
    const double W = m_in.contentWidth;
    const QSizeF shown(W, aspect * W);
    if (const auto it = m_in.inkCanvasImages.constFind(node.id()); it != m_in.inkCanvasImages.cend() && !it->isNull())
        return std::make_unique<PrintPicture>(QString(), shown, fittedImage(*it, 0));
    const QColor border = inkAt(16);
    // The blank sheet has the size of the missing picture, so the layout around it is the same in
    // both cases.
    return std::make_unique<PrintPicture>(QString(), shown, [border](QPainter &p, const QRectF &r) {
        printRoundedBox(p, r, 8, Qt::white, border);
    });
}

// --- attachments and decks ---

std::optional<QString> PrintDocumentRenderer::assetSizeLabel(const QVariant &sizeBytes) {
    if (!sizeBytes.isValid() || sizeBytes.typeId() == QMetaType::QString || sizeBytes.typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const double d = sizeBytes.toDouble(&ok);
    // A byte count has to be whole and not negative; anything else shows no label instead of a
    // wrong one.
    if (!ok || !std::isfinite(d) || d < 0 || d != std::floor(d))
        return std::nullopt;
    const double b = d;
    // Units step by 1024 and are tested from the largest down: 5242880 gives "5.00 MB", 1536 gives
    // "1.5 KB" and 1023 gives "1023 B".
    if (b >= 1073741824.0)
        return QString::number(b / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    if (b >= 1048576.0)
        return QString::number(b / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    if (b >= 1024.0)
        return QString::number(b / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(qint64(b)) + QStringLiteral(" B");
}

// Judges by the ending of the name alone, in any letter case: "Report.PDF" is a pdf, while
// "a.tar.gz" matches no list and is a plain file.
QString PrintDocumentRenderer::assetIconKind(const QString &name) {
    const QString n = name.toLower();
    if (n.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("pdf");
    for (const char *e : {".zip", ".7z", ".rar"})
        if (n.endsWith(QLatin1String(e)))
            return QStringLiteral("archive");
    for (const char *e : {".mp3", ".wav", ".m4a"})
        if (n.endsWith(QLatin1String(e)))
            return QStringLiteral("audio");
    for (const char *e : {".mp4", ".mov", ".mkv"})
        if (n.endsWith(QLatin1String(e)))
            return QStringLiteral("video");
    return QStringLiteral("file");
}

PrintBoxPtr PrintDocumentRenderer::buildAssetBlock(const ParagraphNode &node) const {
    const QVariant display = node.getMetadataValue(QStringLiteral("display_name"));
    // The display name goes before the block's own text. The icon is chosen from the same name, so
    // a display name without an ending gets the plain page.
    const QString name = display.isValid() && !display.isNull() ? display.toString() : node.text().text();
    const auto size = assetSizeLabel(node.getMetadataValue(QStringLiteral("size_bytes")));
    const QString kind = assetIconKind(name);
    const Icon icon = kind == QLatin1String("pdf")       ? Icon::pdf
                      : kind == QLatin1String("archive") ? Icon::archive
                      : kind == QLatin1String("audio")   ? Icon::audio
                      : kind == QLatin1String("video")   ? Icon::video
                                                         : Icon::file;
    PrintSpanTree tree;
    tree.style = paragraphStyle();
    tree.children.push_back(PrintSpan{name, paragraphStyle(), nullptr});
    std::vector<PrintRow::Cell> cells;
    cells.push_back({iconBox(icon, 18, inkAt(72)), 18, 8});
    cells.push_back({std::make_unique<PrintRichText>(QString(), std::move(tree), Qt::AlignLeft, true), 0, size ? 8.0 : 0.0});
    int flex = 1;
    if (size) {
        TextStyle s = paragraphStyle();
        s.fontSize = 12;
        s.color = inkAt(72);
        auto label = plainText(*size, s);
        // Laying the label out without a width limit gives its natural width, which becomes the
        // width of its cell. It must be measured before the box is moved into the row.
        const double w = label->layout(std::numeric_limits<double>::infinity()).width();
        cells.push_back({std::move(label), w, 0});
    }
    PrintFrame::Look look;
    look.insets = {10, 6, 10, 6};
    look.shrinkWrap = true;
    const QColor fill = inkAt(6), border = inkAt(16);
    look.background = [fill, border](QPainter &p, const QRectF &r) { printRoundedBox(p, r, 12, fill, border); };
    return std::make_unique<PrintFrame>(QString(), std::make_unique<PrintRow>(QString(), std::move(cells), flex), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildDeckBlock(const ParagraphNode &node) const {
    const QVariant deck = node.getMetadataValue(QStringLiteral("deckData"));
    Json json;
    // The deck may be a variant map or a JSON object; for anything else json stays null and the
    // check below catches it.
    if (deck.canConvert<QVariantMap>() && deck.typeId() == QMetaType::QVariantMap)
        json = variantToJson(deck);
    else if (const Json *j = variantJson(deck); j && j->is_object())
        json = *j;
    // Unreadable deck data leaves a blank space of row() height, so the block keeps a place on the
    // page.
    if (!json.is_object())
        return std::make_unique<PrintSpace>(QString(), row());
    // Decks are printed as the plain text of their outline in the paragraph style, not as drawn
    // slides.
    return plainText(deckOutlinePlainText(buildDeckOutline(json)), paragraphStyle());
}

} // namespace zd
