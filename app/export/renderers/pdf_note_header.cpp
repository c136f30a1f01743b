// The note header at the start of each note of a vector PDF: title and, by the note's header
// preset, cover image, subtitle, author line, abstract, tags and date.
#include "export/renderers/pdf_semantic_renderer.h"

#include "export/renderers/pdf_text_elements.h"
#include "export/typography/pdf_qt_fonts.h"
#include "utils/date_display.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zd {

namespace {

bool present(const std::optional<QString> &text) { return text && !text->isEmpty(); }

PdfTextStyle styleOf(const PdfFontRef &face, const PdfFontSet &fonts, double size, QColor color = QColor(0, 0, 0),
                     Qt::Alignment align = Qt::AlignLeft, FontVariant variant = kRegularUpright) {
    PdfTextStyle style;
    style.font = pdfQtFont(face, fonts.fallbacks, size, variant);
    style.color = color;
    style.align = align;
    return style;
}

PdfElementRef textOf(const QString &text, const PdfTextStyle &style, double width, const PdfPageSpaceRef &space) {
    return pdfTextLines(text, style, width, space);
}

// A filled bar (rules, the magazine's accent bar), centred in the line.
PdfElementRef bar(double width, double height, QColor color, double radius = 0) {
    // A negative width means the full width of the line. Otherwise the bar is centred: 60 points
    // in a 500 point line start 220 from the left.
    return std::make_shared<PdfFixedBox>(height, [width, height, color, radius](PdfFlowContext &ctx, const QRectF &rect) {
        if (!ctx.painter) return;
        const double w = width < 0 ? rect.width() : width;
        const QRectF r(rect.x() + (rect.width() - w) / 2, rect.y(), w, height);
        ctx.painter->save();
        ctx.painter->setPen(Qt::NoPen);
        ctx.painter->setBrush(color);
        if (radius > 0) ctx.painter->drawRoundedRect(r, radius, radius);
        else ctx.painter->fillRect(r, color);
        ctx.painter->restore();
    });
}

// Measures one laid-out line; the width of 10000 keeps the sample from wrapping.
double lineHeightOf(const QFont &font) {
    PdfTextStyle style;
    style.font = font;
    return pdfTextHeight(QStringLiteral("X"), style, 10000);
}

// Draws one unwrapped line, vertically centred in the rectangle. Saving and restoring keeps the
// font and pen from leaking into whatever is painted next.
void drawLine(QPainter &painter, const QRectF &rect, const QFont &font, QColor color, const QString &text,
              Qt::Alignment align) {
    painter.save();
    painter.setFont(pdfPointFont(font));
    painter.setPen(color);
    painter.drawText(rect, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    painter.restore();
}

QColor kDateColor() { return QColor::fromRgba(0xFF757575); }

struct Chips {
    QFont font;
    QColor fill;
    std::vector<std::vector<std::pair<QString, double>>> runs;  // tag, chip width
    double chipHeight = 0;
    // Rows are 4 points apart: three rows of 18 points take 54 + 8 = 62. The empty case is handled
    // first because size() - 1 is unsigned and would wrap around.
    double height() const { return runs.empty() ? 0 : runs.size() * chipHeight + (runs.size() - 1) * 4.0; }
};

// Fills rows greedily in tag order. The chip sizes include the padding, 8 points on each side and
// 2 above and below, which paintChips takes off again when it places the text, so the two must
// change together.
Chips layOutChips(const QStringList &tags, const ExportTheme &theme, const PdfFontSet &fonts, const BlockStyleMap &styles,
                  double width) {
    Chips chips;
    chips.font = pdfQtFont(fonts.bodyRegular, fonts.fallbacks, 0.8 * styles.paragraph.fontSize);
    chips.fill = PdfSemanticRenderer::toPdfColor(theme.colors.codeBackground);
    chips.chipHeight = lineHeightOf(chips.font) + 4;
    double used = 0;
    for (const QString &tag : tags) {
        const double w = pdfTextWidth(chips.font, tag) + 16;
        // In a width of 100, chips of 40 and 50 share a row (40 + 4 + 50 = 94) and a third of 30
        // would reach 128, so it opens the next. A chip wider than the whole width gets a row to
        // itself and is not shortened.
        if (chips.runs.empty() || (used > 0 && used + 4 + w > width)) {
            chips.runs.emplace_back();
            used = 0;
        }
        used += (used > 0 ? 4 : 0) + w;
        chips.runs.back().emplace_back(tag, w);
    }
    return chips;
}

// Paints the rows exactly as layOutChips broke them; the rectangle only positions them. The 4
// point gaps must match those used there and in Chips::height.
void paintChips(QPainter &painter, const Chips &chips, const QRectF &rect, bool centred) {
    double y = rect.y();
    for (const auto &run : chips.runs) {
        double runWidth = 0;
        for (const auto &chip : run) runWidth += chip.second;
        // Each row is centred by its own width: chips of 40 and 50 make 94 points and start 53 in
        // from the left of a 200 point rectangle.
        runWidth += 4.0 * double(run.size() - 1);
        double x = rect.x() + (centred ? (rect.width() - runWidth) / 2 : 0);
        for (const auto &[tag, w] : run) {
            const QRectF chipRect(x, y, w, chips.chipHeight);
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(chips.fill);
            painter.drawRoundedRect(chipRect, 4, 4);
            painter.restore();
            drawLine(painter, chipRect.adjusted(8, 2, -8, -2), chips.font, QColor(0, 0, 0), tag, Qt::AlignLeft);
            x += w + 4;
        }
        y += chips.chipHeight + 4;
    }
}

// The header as a column that continues child by child, or a stack placed whole without a
// page space.
PdfElementRef column(std::vector<PdfElementRef> children, const PdfPageSpaceRef &space, bool centred) {
    // Only the stack takes the centring flag. Centred titles and subtitles carry the alignment in
    // their text style, so they are centred in either container.
    if (space) return std::make_shared<PdfSpanColumn>(std::move(children), space);
    return std::make_shared<PdfStack>(std::move(children), centred);
}

} // namespace

PdfElementRef PdfSemanticRenderer::buildTags(const QStringList &tags, const ExportTheme &theme, const PdfFontSet &fonts,
                                             const BlockStyleMap &styles, double width, bool centred) {
    // The rows are broken once, here, because the box needs its height before anything is painted.
    // The paint function shares ownership of the result and uses it after this method has
    // returned.
    auto chips = std::make_shared<Chips>(layOutChips(tags, theme, fonts, styles, width));
    return std::make_shared<PdfFixedBox>(chips->height(), [chips, centred](PdfFlowContext &ctx, const QRectF &rect) {
        if (ctx.painter) paintChips(*ctx.painter, *chips, rect, centred);
    });
}

// Puts the chips on the left and the date on the right of one row. The date's width is measured
// first, since the chips may only use what it leaves.
PdfElementRef PdfSemanticRenderer::buildTagsAndDate(const ExportMetadata &metadata, const ExportTheme &theme,
                                                    const PdfFontSet &fonts, const BlockStyleMap &styles, double width) {
    const QFont dateFont = pdfQtFont(fonts.bodyRegular, fonts.fallbacks, 0.8 * styles.paragraph.fontSize);
    const QString date = dateText(metadata.updated);
    const double dateWidth = pdfTextWidth(dateFont, date);
    const double dateHeight = lineHeightOf(dateFont);
    // Without tags the date stands alone and needs no more than its own line height.
    if (metadata.tags.isEmpty()) {
        return std::make_shared<PdfFixedBox>(dateHeight, [dateFont, date](PdfFlowContext &ctx, const QRectF &rect) {
            if (ctx.painter) drawLine(*ctx.painter, rect, dateFont, kDateColor(), date, Qt::AlignRight);
        });
    }
    auto chips = std::make_shared<Chips>(
        layOutChips(metadata.tags, theme, fonts, styles, std::max(1.0, width - 12 - dateWidth)));
    // The taller of the two sets the height, and the other is centred against it: with chips of 40
    // and a date of 14, the date starts 13 points down.
    const double height = std::max(chips->height(), dateHeight);
    return std::make_shared<PdfFixedBox>(height, [=](PdfFlowContext &ctx, const QRectF &rect) {
        if (!ctx.painter) return;
        const double chipsTop = rect.y() + (height - chips->height()) / 2;
        paintChips(*ctx.painter, *chips,
                   QRectF(rect.x(), chipsTop, rect.width() - 12 - dateWidth, chips->height()), false);
        drawLine(*ctx.painter, QRectF(rect.right() - dateWidth, rect.y() + (height - dateHeight) / 2, dateWidth, dateHeight),
                 dateFont, kDateColor(), date, Qt::AlignRight);
    });
}

// The centred variant stacks the date below the chips. The gap is added along with the chips, so a
// note without tags starts directly with the date.
PdfElementRef PdfSemanticRenderer::buildTagsAndDateCentered(const ExportMetadata &metadata, const ExportTheme &theme,
                                                            const PdfFontSet &fonts, const BlockStyleMap &styles,
                                                            double width) {
    std::vector<PdfElementRef> children;
    if (!metadata.tags.isEmpty()) {
        children.push_back(buildTags(metadata.tags, theme, fonts, styles, width, true));
        children.push_back(pdfSpacer(4));
    }
    PdfTextStyle date = styleOf(fonts.bodyRegular, fonts, 0.8 * styles.paragraph.fontSize, kDateColor(), Qt::AlignHCenter);
    children.push_back(pdfTextLines(dateText(metadata.updated), date, width, nullptr));
    return std::make_shared<PdfStack>(std::move(children), true);
}

PdfElementRef PdfSemanticRenderer::buildCoverImage(const std::optional<QString> &coverImageId,
                                                   const OrderedMap<ResolvedResource> &resources, double width,
                                                   double height) {
    // No cover id, an unknown id or a resource that is not an image gives an empty spacer, so the
    // caller can add the result without a check.
    const ResolvedResource *resource = coverImageId ? resources.find(*coverImageId) : nullptr;
    if (!resource || !resource->isImage()) return pdfSpacer(0);
    QImage image;
    if (!image.loadFromData(resource->bytes)) {
        qWarning() << "[PdfSemanticRenderer] The cover image" << *coverImageId << "could not be decoded";
        return pdfSpacer(0);
    }
    // The image is decoded before the box is built, so a broken one is found while an empty spacer
    // can still replace it. The paint function keeps its own QImage, which shares the pixel data.
    return std::make_shared<PdfFixedBox>(height, [image, width, height](PdfFlowContext &ctx, const QRectF &rect) {
        if (!ctx.painter) return;
        const QRectF area(rect.x(), rect.y(), width, height);
        // Scaled to cover the box, centred, cut at its edges.
        const double scale = std::max(width / image.width(), height / image.height());
        // The larger of the two ratios is used, so no part of the box stays bare. An image of 1000
        // by 600 in a box of 500 by 150 is scaled by 0.5 to 500 by 300, and 75 points are cut off
        // at the top and at the bottom.
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QRectF target(area.center().x() - drawn.width() / 2, area.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        // The clip must end with this image, otherwise everything painted afterwards would be cut
        // to the cover's area.
        ctx.painter->save();
        ctx.painter->setClipRect(area);
        ctx.painter->drawImage(target, image);
        ctx.painter->restore();
    }, width);
}

// Each preset's branch adds its elements from top to bottom and returns the finished column.
// showMetadata governs only the tags and date; cover, subtitle, author line and abstract depend on
// the preset and on whether the note has them.
PdfElementRef PdfSemanticRenderer::buildHeader(const ExportMetadata &metadata,
                                               const OrderedMap<ResolvedResource> &resources, const ExportTheme &theme,
                                               const PdfFontSet &fonts, const BlockStyleMap &styles,
                                               double contentWidth, bool showMetadata, PdfPageSpaceRef space) {
    // A note without a preset gets a name that matches none of the branches and so reaches the
    // default header at the end.
    const QString preset = metadata.headerPresetId.value_or(QStringLiteral("defaultStyle"));
    const double W = contentWidth;
    const QColor black(0, 0, 0);
    std::vector<PdfElementRef> c;
    const auto add = [&c](PdfElementRef element) { c.push_back(std::move(element)); };
    // A line height of 0 is the text style's setting for the presets; only the default header
    // passes one, taken from the first heading level.
    const auto title = [&](double size, Qt::Alignment align, double lineHeight = 0) {
        PdfTextStyle style = styleOf(fonts.headingBold, fonts, size, black, align, kBoldUpright);
        style.lineHeight = lineHeight;
        add(textOf(metadata.title, style, W, space));
    };

    if (preset == QLatin1String("minimal")) {
        title(22, Qt::AlignLeft);
        add(pdfSpacer(16));
        return column(std::move(c), space, false);
    }
    if (preset == QLatin1String("classic")) {
        title(22, Qt::AlignHCenter);
        if (showMetadata) {
            add(pdfSpacer(8));
            add(buildTagsAndDateCentered(metadata, theme, fonts, styles, W));
        }
        add(pdfSpacer(16));
        return column(std::move(c), space, true);
    }
    if (preset == QLatin1String("magazine")) {
        if (metadata.coverImageId) {
            add(buildCoverImage(metadata.coverImageId, resources, W, 150));
            add(pdfSpacer(12));
        }
        title(28, Qt::AlignLeft);
        add(pdfSpacer(4));
        if (present(metadata.subtitle)) {
            add(textOf(*metadata.subtitle, styleOf(fonts.bodyRegular, fonts, 14, QColor(0x55, 0x55, 0x55)), W, space));
            add(pdfSpacer(8));
        }
        if (showMetadata) {
            add(buildTagsAndDate(metadata, theme, fonts, styles, W));
            add(pdfSpacer(8));
        }
        // The radius is half the bar's height, which rounds its ends fully.
        add(bar(60, 3, toPdfColor(theme.colors.divider), 1.5));
        add(pdfSpacer(16));
        return column(std::move(c), space, false);
    }
    if (preset == QLatin1String("newspaper")) {
        const QColor rule(0x33, 0x33, 0x33);
        if (metadata.coverImageId) {
            add(buildCoverImage(metadata.coverImageId, resources, W, 120));
            add(pdfSpacer(8));
        }
        add(bar(-1, 1, rule));
        add(pdfSpacer(8));
        title(26, Qt::AlignHCenter);
        add(pdfSpacer(4));
        if (present(metadata.subtitle)) {
            add(textOf(*metadata.subtitle,
                       styleOf(fonts.bodyItalic, fonts, 12, QColor(0x55, 0x55, 0x55), Qt::AlignHCenter, kRegularItalic),
                       W, space));
            add(pdfSpacer(8));
        }
        // Below the title stands a double rule, 1 and 2 points thick with 2 points between them;
        // the single rule above the title is 1 point thick.
        add(bar(-1, 1, rule));
        add(pdfSpacer(2));
        add(bar(-1, 2, rule));
        if (showMetadata) {
            add(pdfSpacer(8));
            add(buildTagsAndDate(metadata, theme, fonts, styles, W));
        }
        add(pdfSpacer(16));
        return column(std::move(c), space, true);
    }
    if (preset == QLatin1String("academic")) {
        title(18, Qt::AlignHCenter);
        add(pdfSpacer(8));
        if (present(metadata.subtitle)) {
            add(textOf(*metadata.subtitle, styleOf(fonts.bodyRegular, fonts, 13, QColor(0x44, 0x44, 0x44), Qt::AlignHCenter),
                       W, space));
            add(pdfSpacer(4));
        }
        if (present(metadata.authorLine)) {
            add(textOf(*metadata.authorLine,
                       styleOf(fonts.bodyRegular, fonts, 11, QColor(0x33, 0x33, 0x33), Qt::AlignHCenter), W, space));
            add(pdfSpacer(4));
        }
        if (showMetadata) add(buildTagsAndDate(metadata, theme, fonts, styles, W));
        // Without an abstract these 12 points are the distance to the note's text. With one they
        // separate it from the lines above, and the 16 points after the box take over that role.
        add(pdfSpacer(12));
        if (present(metadata.abstractText)) {
            const QFont heading = pdfQtFont(fonts.bodyBold, fonts.fallbacks, 10, kBoldUpright);
            PdfTextStyle body = styleOf(fonts.bodyRegular, fonts, 10, black, Qt::AlignJustify);
            body.extraLineSpacing = 1.5;
            // The text is 16 points narrower than the column, an inset of 8 on each side. It gets
            // no page space of its own, because it is painted inside a box of fixed height.
            auto lines = pdfTextLines(*metadata.abstractText, body, W - 16, nullptr);
            const double headingHeight = lineHeightOf(heading);
            PdfFlowContext measure;
            // This measuring pass supplies the height that the box needs when it is created.
            lines->layout(measure, PdfConstraints{W - 16, W - 16, 0, kPdfUnbounded});
            // Padding, heading, gap, text and padding: a heading of 14 and a text of 60 make 8 +
            // 14 + 4 + 60 + 8 = 94. The offsets in the paint function repeat these numbers and
            // must change with them.
            const double height = 8 + headingHeight + 4 + lines->box.height + 8;
            add(std::make_shared<PdfFixedBox>(height, [=](PdfFlowContext &ctx, const QRectF &rect) {
                if (!ctx.painter) return;
                const QColor line = QColor::fromRgba(0xFFBDBDBD);
                ctx.painter->fillRect(QRectF(rect.x(), rect.y(), rect.width(), 1), line);
                // The lower rule is drawn one point above the bottom edge, so that it stays inside
                // the box.
                ctx.painter->fillRect(QRectF(rect.x(), rect.y() + height - 1, rect.width(), 1), line);
                drawLine(*ctx.painter, QRectF(rect.x() + 8, rect.y() + 8, rect.width() - 16, headingHeight), heading, black,
                         QStringLiteral("Abstract"), Qt::AlignLeft);
                // The lines are laid out again with the painting context and the same width as in
                // the measuring pass; another width could change the line count and no longer fit
                // the fixed height. Only then is the position set, 8 points in and below the
                // heading and its gap.
                lines->layout(ctx, PdfConstraints{W - 16, W - 16, 0, kPdfUnbounded});
                lines->box.x = rect.x() + 8;
                lines->box.y = rect.y() + 8 + headingHeight + 4;
                lines->paint(ctx);
            }));
            add(pdfSpacer(16));
        }
        return column(std::move(c), space, true);
    }
    // The default header, also for presets no builder knows.
    title(22, Qt::AlignLeft, styles.headings.h1.lineHeight);
    if (showMetadata) {
        add(pdfSpacer(8));
        add(buildTagsAndDate(metadata, theme, fonts, styles, W));
    }
    add(pdfSpacer(16));
    return column(std::move(c), space, false);
}

} // namespace zd
