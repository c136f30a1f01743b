/*
 * Builds the visual pieces of the user guide, such as paragraphs, notices, lists, cards, tables
 * and a window diagram, as ready widgets in the colours of a given scheme. The public builders are
 * put together from a few local helpers for labels, icons and framed boxes, and most return a
 * widget without a parent that the caller has to place in a layout. Body text may carry bold
 * marks, which are split into runs and turned into escaped rich text. The pieces that react to
 * their size or to the mouse are small widget classes: the info grid, the diagram and the card
 * that lifts on hover. Object names and dynamic properties are set throughout, partly because the
 * style sheets select by name.
 */
#include "ui/user_guide/guide_blocks.h"

#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "ui/user_guide/guide_content.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace guide_colors {

QColor primaryFixed(const ColorScheme &scheme) { return scheme.primary; }

// A tone the scheme does not define falls back to the plain surface colour, so callers can pass
// optional tones without testing them.
QColor surfaceTone(const ColorScheme &scheme, const std::optional<QColor> &tone) { return tone ? *tone : scheme.surface; }

// Falls back in two steps, first to the background's ink and then to the surface's ink. Both are
// strong colours, and the callers here soften the result with a low opacity.
QColor outlineVariant(const ColorScheme &scheme) {
    if (scheme.outlineVariant)
        return *scheme.outlineVariant;
    return scheme.onBackground ? *scheme.onBackground : scheme.onSurface;
}

QColor muted(const ColorScheme &scheme) { return colorWithOpacity(scheme.onSurface, 0.72); }

// Maps a colour name from the content to the scheme. Tertiary and the surface variant ink may be
// unset and then borrow the secondary and the normal surface ink. An unknown name gives the normal
// surface ink, so a misspelt role still yields readable text.
QColor role(const ColorScheme &scheme, const QString &name) {
    if (name == QLatin1String("primary"))
        return scheme.primary;
    if (name == QLatin1String("secondary"))
        return scheme.secondary;
    if (name == QLatin1String("tertiary"))
        return scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
    if (name == QLatin1String("error"))
        return scheme.error;
    if (name == QLatin1String("on_surface_variant"))
        return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    if (name == QLatin1String("outline"))
        return scheme.outline;
    return scheme.onSurface;
}

// In light mode the raised colour is plain white and does not depend on the scheme.
QColor raised(const ColorScheme &scheme, bool dark) {
    return dark ? surfaceTone(scheme, scheme.surfaceContainerHigh) : QColor(Qt::white);
}

} // namespace guide_colors

namespace {

using namespace guide_colors;

// Icon glyphs the fixed blocks draw.
constexpr char32_t kGuideIconLightbulb = 0xE0F0;
constexpr char32_t kGuideIconWarning = 0xE002;

QString css(const QColor &c) { return cssColor(c); }

// With rich set, the text is read as markup, so the caller must have escaped it; otherwise it is
// shown literally, including any angle brackets. The size is cut to whole pixels, so 13.5 becomes
// 13. Colour comes from the style sheet and the font from the font object, which lets callers
// adjust one without redoing the other.
QLabel *guideLabel(const QString &text, double px, int weight, const QColor &color, QWidget *parent = nullptr,
                   bool rich = false) {
    auto *label = new QLabel(parent);
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPixelSize(int(px));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return label;
}

// Rich text with a line height given as a factor of the font size.
QString guideSpaced(const QString &html, double lineHeight) {
    // The factor becomes a whole percentage, 1.5 giving 150%. The text is filled in last, so a
    // sequence such as %1 inside it is not taken for a placeholder by a later step. It must
    // already be escaped.
    return QStringLiteral("<p style=\"line-height:%1%; margin:0\">%2</p>").arg(int(lineHeight * 100)).arg(html);
}

QLabel *guideIcon(char32_t icon, int px, const QColor &color, QWidget *parent = nullptr) {
    auto *label = new QLabel(MaterialIcons::text(icon), parent);
    label->setFont(MaterialIcons::font(px));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The style selects by object name because QLabel is itself a QFrame: a rule for plain QFrame
// would also draw the border and fill around every label in the box. The name must therefore be a
// plain identifier and must not be changed after the call.
QFrame *guideBox(const QString &name, const QColor &fill, const std::optional<QColor> &border, int radius,
                 QWidget *parent = nullptr) {
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: %4px; }")
                           .arg(name, css(fill),
                                border ? QStringLiteral("1px solid ") + css(*border) : QStringLiteral("none"))
                           .arg(radius));
    return box;
}

QString monospaceFamily() { return QStringLiteral("monospace"); }

// Starts from the normal label and swaps the font family, with a style hint so that Qt can pick
// another fixed-width font if the named one is missing. Wrapping is turned off to keep key names
// on one line; callers with longer text turn it on again.
QLabel *guideMono(const QString &text, double px, const QColor &color, QWidget *parent = nullptr) {
    QLabel *label = guideLabel(text, px, 500, color, parent);
    QFont font = label->font();
    font.setFamily(monospaceFamily());
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    label->setWordWrap(false);
    return label;
}

// An icon on a tinted box, then the texts.
QWidget *guideNoticeBox(const QString &name, const QString &text, const QColor &fill, const std::optional<QColor> &border,
                        char32_t icon, const QColor &iconColor, const ColorScheme &scheme,
                        const std::optional<QString> &title = std::nullopt) {
    // The box has no parent yet, so it belongs to the caller until it is placed in a layout.
    QFrame *box = guideBox(name, fill, border, 12);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    QLabel *glyph = guideIcon(icon, 20, iconColor, box);
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    if (title) {
        QLabel *t = guideLabel(*title, 14, 600, scheme.onSurface, box);
        t->setObjectName(QStringLiteral("guideBoxTitle"));
        column->addWidget(t);
    }
    // The text is shown as plain text, so bold marks in a notice would appear as asterisks.
    QLabel *body = guideLabel(text, 13, 400, muted(scheme), box);
    body->setObjectName(QStringLiteral("guideBoxText"));
    column->addWidget(body);
    row->addLayout(column, 1);
    return box;
}

// A column of rows, each a marker and a text.
QWidget *guideMarkedList(const QString &name, const QStringList &items, const ColorScheme &scheme, bool numbered) {
    // Serves both list kinds. Only the bullet form understands bold marks; a numbered step is
    // escaped as it stands and keeps its asterisks. In both forms line breaks in an item are kept.
    auto *list = new QWidget();
    list->setObjectName(name);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (int i = 0; i < items.size(); ++i) {
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        QLabel *marker = nullptr;
        if (numbered) {
            marker = new QLabel(QString::number(i + 1), list);
            marker->setObjectName(QStringLiteral("guideStepNumber"));
            // The corner radius in the style below is half of this size, 11 of 22, which makes the
            // marker a circle. The bullet follows the same rule with 3 of 6, so size and radius
            // have to change together.
            marker->setFixedSize(22, 22);
            marker->setAlignment(Qt::AlignCenter);
            QFont f = marker->font();
            f.setPixelSize(12);
            f.setWeight(QFont::DemiBold);
            marker->setFont(f);
            marker->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 11px;")
                                      .arg(css(scheme.primary), css(scheme.onPrimary)));
        } else {
            marker = new QLabel(list);
            marker->setObjectName(QStringLiteral("guideBulletDot"));
            marker->setFixedSize(6, 6);
            marker->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(css(scheme.primary)));
        }
        auto *markerBox = new QVBoxLayout();
        // The dot is pushed down to sit beside the first text line. That line is 14 × 1.5 = 21
        // pixels high, and a 6 pixel dot starting at 9 has its centre at 12. The number badge is
        // about as tall as the line and needs no offset.
        markerBox->setContentsMargins(0, numbered ? 0 : 9, 0, 0);
        markerBox->addWidget(marker);
        // The stretch keeps the marker at the first line when the item wraps over several.
        markerBox->addStretch(1);
        row->addLayout(markerBox);
        // Escaping comes before the line breaks are replaced; the other way round the inserted
        // break tags would be escaped too and show as text.
        QLabel *text = numbered ? guideLabel(guideSpaced(items[i].toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")), 1.5),
                                             14, 400, muted(scheme), list, true)
                                : guideLabel(guideSpaced(GuideBlocks::boldSpansHtml(items[i]), 1.5), 14, 400,
                                             muted(scheme), list, true);
        text->setObjectName(QStringLiteral("guideListItem"));
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return list;
}

// Tiles in a wrapping row whose width follows the space the grid has.
class GuideInfoGrid : public QWidget {
public:
    explicit GuideInfoGrid(QWidget *parent = nullptr) : QWidget(parent) {
        FlowLayout::Style style;
        style.itemGap = 12;
        style.lineGap = 12;
        // The same option is set for every flow layout in these blocks, since the number of lines,
        // and with it the height, depends on the width.
        style.holdHostHeight = true;
        m_flow = new FlowLayout(style, this);
        m_flow->setContentsMargins(0, 0, 0, 0);
    }
    // The grid has no useful width yet, so a tile starts at the default width and gets its real
    // one with the next resize. The tile is kept both in the layout and in the list, so it must
    // not be deleted while the grid lives.
    void addTile(QWidget *tile) {
        m_tiles.append(tile);
        tile->setFixedWidth(GuideBlocks::infoGridTileWidth(std::nullopt));
        m_flow->addWidget(tile);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        const int w = GuideBlocks::infoGridTileWidth(event->size().width());
        // Tiles that already have the right width are left alone, which avoids needless layout
        // passes while the window is dragged.
        for (QWidget *tile : std::as_const(m_tiles))
            if (tile->width() != w)
                tile->setFixedWidth(w);
        QWidget::resizeEvent(event);
    }

private:
    FlowLayout *m_flow;
    QList<QWidget *> m_tiles;
};

// One block of the layout diagram: a tinted box with its label, turned to read from
// bottom to top in a narrow block.
class GuideLayoutBlock : public QWidget {
public:
    // Without a width the block stretches sideways and its label stays level. With one it is
    // fixed, and below 60 the label is turned: the 50 pixel navigation block is turned, the 80
    // pixel panel is not. The label and this choice are also published as properties, since the
    // block paints its text itself and has no child label to read.
    GuideLayoutBlock(const QColor &color, const ColorScheme &scheme, const QString &label, std::optional<int> width)
        : m_color(color), m_ink(colorWithOpacity(scheme.onSurface, 0.7)), m_label(label),
          m_turned(width && *width < 60) {
        setObjectName(QStringLiteral("guideLayoutBlock"));
        setProperty("guideLabel", label);
        setProperty("guideTurned", m_turned);
        setFixedHeight(180);
        if (width)
            setFixedWidth(*width);
        else
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_color, 1));
        p.setBrush(colorWithOpacity(m_color, 0.5));
        // Half a pixel is taken off on each side because the pen is centred on the outline;
        // without it the outer half of the one pixel border would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(m_ink);
        if (m_turned) {
            // The origin moves to the middle before the turn, so the text stays centred. Width and
            // height swap roles in the rectangle: for a block of 50 by 180 it runs from (-90, -25)
            // and measures 180 by 50, which gives the label the long side.
            p.translate(width() / 2.0, height() / 2.0);
            p.rotate(-90);
            p.drawText(QRectF(-height() / 2.0, -width() / 2.0, height(), width()), Qt::AlignCenter, m_label);
        } else {
            p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_label);
        }
    }

private:
    QColor m_color;
    QColor m_ink;
    QString m_label;
    bool m_turned;
};

// The window's regions side by side, scrolled sideways when the column is narrow, with
// the two area tags under them.
class GuideLayoutDiagram : public QFrame {
public:
    // The content is kept by reference and read again at each rebuild, so it must outlive the
    // diagram. The scheme is copied. The wide form is built first, as the widget has no real size
    // yet; the first resize changes it if needed.
    GuideLayoutDiagram(const ColorScheme &scheme, bool chinese, const GuideContent &content)
        : m_scheme(scheme), m_chinese(chinese), m_content(content) {
        setObjectName(QStringLiteral("guideLayoutDiagram"));
        setStyleSheet(QStringLiteral("QFrame#guideLayoutDiagram { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(css(colorWithOpacity(surfaceTone(scheme, scheme.surfaceContainerHigh), 0.3)),
                               css(colorWithOpacity(outlineVariant(scheme), 0.3))));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        m_strip = new QScrollArea(this);
        m_strip->setObjectName(QStringLiteral("guideLayoutStrip"));
        m_strip->setFrameShape(QFrame::NoFrame);
        m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_strip->setWidgetResizable(true);
        m_strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
        // The blocks are 180 high; the extra 14 leaves room beneath them for the horizontal scroll
        // bar of the narrow form.
        m_strip->setFixedHeight(180 + 14);
        column->addWidget(m_strip);
        column->addWidget(buildLabelRow());
        rebuild(false);
    }
    bool narrow() const { return m_narrow; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QFrame::resizeEvent(event);
        // The blocks are rebuilt only when the width crosses the limit, not on every resize.
        // Rebuilding each time would replace the row and lose the sideways scroll position.
        const bool n = GuideBlocks::layoutDiagramNarrow(event->size().width());
        if (n != m_narrow)
            rebuild(n);
    }

private:
    QString text(const char *key) const { return m_content.pageText(m_chinese, key); }

    // Replaces the whole row of blocks. In the wide form the editor block takes the spare width
    // and nothing scrolls; in the narrow form every block has a fixed width and the strip scrolls
    // instead.
    void rebuild(bool narrow) {
        m_narrow = narrow;
        setProperty("guideNarrow", narrow);
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("guideDiagramRow"));
        row->setStyleSheet(QStringLiteral("background: transparent;"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->setAlignment(Qt::AlignTop);
        const ColorScheme &s = m_scheme;
        layout->addWidget(GuideBlocks::buildLayoutBlock(s.primaryContainer.isValid() ? s.primaryContainer : s.primary, s,
                                                        text("layout_nav"), 50));
        layout->addWidget(GuideBlocks::buildLayoutBlock(
            s.secondaryContainer.isValid() ? s.secondaryContainer : s.secondary, s, text("layout_sidebar"), 100));
        const QColor editor = s.tertiaryContainer.isValid() ? s.tertiaryContainer : s.secondary;
        layout->addWidget(GuideBlocks::buildLayoutBlock(editor, s, text("layout_editor"),
                                                        narrow ? std::optional<int>(80) : std::nullopt),
                          narrow ? 0 : 1);
        layout->addWidget(GuideBlocks::buildLayoutBlock(surfaceTone(s, s.surfaceContainerHigh), s, text("layout_panel"), 80));
        if (narrow) {
            // The sum of the parts: blocks of 50, 100, 80 and 80 make 310, and three gaps of 8 add
            // 24. A change to any block width or to the spacing has to be carried over here and to
            // the resize below.
            row->setFixedWidth(334);
            m_strip->setWidgetResizable(false);
            m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        } else {
            m_strip->setWidgetResizable(true);
            m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        row->setFixedHeight(180);
        // Taking the widget out hands its ownership back, so the old row is deleted here. On the
        // first call there is none, and deleting a null pointer does nothing.
        delete m_strip->takeWidget();
        m_strip->setWidget(row);
        // With automatic resizing off the scroll area leaves the widget's size alone, so the row
        // has to be given its size by hand.
        if (narrow)
            row->resize(334, 180);
    }

    QWidget *buildLabelRow() {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("guideDiagramLabels"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        const auto tag = [&](const QString &label, const QColor &color) {
            QLabel *t = guideLabel(label, 12, 500, color, row);
            t->setAlignment(Qt::AlignCenter);
            // This replaces the style sheet set by the label helper instead of adding to it, so
            // the ink colour is given again along with the line on top.
            t->setStyleSheet(QStringLiteral("color: %1; border-top: 2px solid %1; padding-top: 8px; padding-bottom: 8px;"
                                            " background: transparent;")
                                 .arg(css(color)));
            return t;
        };
        QLabel *system = tag(text("layout_system_area"), m_scheme.primary);
        // The width covers the first two blocks and the gap between them, 50 + 8 + 100. With the
        // same spacing of 8 here, the second tag starts where the editor block starts in the wide
        // form.
        system->setFixedWidth(158);
        layout->addWidget(system);
        layout->addWidget(tag(text("layout_editor_area"),
                              m_scheme.tertiary.isValid() ? m_scheme.tertiary : m_scheme.secondary),
                          1);
        return row;
    }

    ColorScheme m_scheme;
    bool m_chinese;
    const GuideContent &m_content;
    QScrollArea *m_strip = nullptr;
    bool m_narrow = false;
};

} // namespace

// The pattern is compiled once, on first use, and then shared. The marked text must be at least
// one character long and hold no asterisk or line break, so "**a*b**" or a pair that spans two
// lines stays as plain text.
const QRegularExpression &GuideBlocks::inlineBold() {
    static const QRegularExpression pattern(QStringLiteral("\\*\\*([^*\\n]+)\\*\\*"));
    return pattern;
}

// Splits the text into plain and bold runs in reading order. "Press **Ctrl** now" gives "Press "
// plain, "Ctrl" bold and " now" plain. Empty plain runs are left out, so a text that starts with
// bold has no blank run before it, and an empty text gives an empty list.
QList<GuideBlocks::Run> GuideBlocks::boldSpans(const QString &text) {
    QList<Run> runs;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = inlineBold().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at)
            runs.append({text.mid(at, m.capturedStart() - at), false});
        runs.append({m.captured(1), true});
        at = m.capturedEnd();
    }
    if (at < text.size())
        runs.append({text.mid(at), false});
    return runs;
}

// The marks are found in the raw text and each run is escaped on its own, so markup in the content
// shows literally while the spans added here still work. Line breaks are replaced after escaping
// for the same reason.
QString GuideBlocks::boldSpansHtml(const QString &text) {
    QString html;
    for (const Run &run : boldSpans(text)) {
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += run.bold ? QStringLiteral("<span style=\"font-weight:600\">") + escaped + QStringLiteral("</span>")
                         : escaped;
    }
    return html;
}

QWidget *GuideBlocks::buildParagraph(const QString &text, const ColorScheme &scheme) {
    QLabel *label = guideLabel(guideSpaced(boldSpansHtml(text), 1.7), 14, 400, muted(scheme), nullptr, true);
    label->setObjectName(QStringLiteral("guideParagraph"));
    return label;
}

// The container's 0.3 opacity is passed both to the fill and to the helpers that pick the border
// and icon ink for it, so these values must stay equal. The last 0.3 on the border is separate: it
// only makes the border itself fainter.
QWidget *GuideBlocks::buildTip(const QString &text, const ColorScheme &scheme) {
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    const QColor border = colorWithOpacity(onTranslucentContainer(container, scheme.surface, 0.3), 0.3);
    return guideNoticeBox(QStringLiteral("guideTip"), text, colorWithOpacity(container, 0.3), border, kGuideIconLightbulb,
                          accentInkOnTranslucent(scheme.primary, container, scheme.surface, 0.3), scheme);
}

// Unlike the tip and the warning, this box has a title and no border, and the caller chooses the
// icon. Its 0.3 for fill and icon ink has to match here too.
QWidget *GuideBlocks::buildInfoBox(const QString &text, const ColorScheme &scheme, char32_t icon, const QString &title) {
    const QColor container = scheme.secondaryContainer.isValid() ? scheme.secondaryContainer : scheme.secondary;
    return guideNoticeBox(QStringLiteral("guideInfoBox"), text, colorWithOpacity(container, 0.3), std::nullopt, icon,
                          accentInkOnTranslucent(scheme.secondary, container, scheme.surface, 0.3), scheme, title);
}

// The icon uses the error colour directly, without adjusting it to the tinted background as the
// other two notices do.
QWidget *GuideBlocks::buildWarningBox(const QString &text, const ColorScheme &scheme) {
    const QColor container = scheme.errorContainer.isValid() ? scheme.errorContainer : scheme.error;
    return guideNoticeBox(QStringLiteral("guideWarning"), text, colorWithOpacity(container, 0.3),
                          colorWithOpacity(scheme.error, 0.3), kGuideIconWarning, scheme.error, scheme);
}

QWidget *GuideBlocks::buildBulletList(const QStringList &items, const ColorScheme &scheme) {
    return guideMarkedList(QStringLiteral("guideBulletList"), items, scheme, false);
}

QWidget *GuideBlocks::buildStepList(const QStringList &items, const ColorScheme &scheme) {
    return guideMarkedList(QStringLiteral("guideStepList"), items, scheme, true);
}

// The description may hold bold marks, while the title and example are shown as plain text.
// Without an example the small box beneath the description is left out altogether.
QWidget *GuideBlocks::buildFeatureCard(const ColorScheme &scheme, const QString &description, char32_t icon,
                                       const QString &title, const std::optional<QString> &example) {
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    QFrame *card = guideBox(QStringLiteral("guideFeatureCard"), colorWithOpacity(container, 0.12),
                            colorWithOpacity(outlineVariant(scheme), 0.4), 14);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    // The 0.5 given to the ink helper is the opacity of the icon's own tile below, not the card's
    // 0.12, because the icon stands on the tile.
    QLabel *tile = guideIcon(icon, 22, accentInkOnTranslucent(scheme.primary, container, scheme.surface, 0.5), card);
    tile->setFixedSize(40, 40);
    // The style is appended, so the icon keeps its ink colour; the later background takes
    // precedence over the transparent one set by the icon helper.
    tile->setStyleSheet(tile->styleSheet() +
                        QStringLiteral("background: %1; border-radius: 10px;").arg(css(colorWithOpacity(container, 0.5))));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout();
    column->setSpacing(6);
    QLabel *t = guideLabel(title, 15, 600, scheme.onSurface, card);
    t->setObjectName(QStringLiteral("guideFeatureTitle"));
    column->addWidget(t);
    QLabel *d = guideLabel(guideSpaced(boldSpansHtml(description), 1.5), 13, 400, muted(scheme), card, true);
    d->setObjectName(QStringLiteral("guideFeatureText"));
    column->addWidget(d);
    if (example) {
        QFrame *box = guideBox(QStringLiteral("guideFeatureExample"), colorWithOpacity(container, 0.2), std::nullopt, 8, card);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(10, 8, 10, 8);
        QLabel *e = guideMono(*example, 12, scheme.primary, box);
        // An example can be long, so it may wrap, unlike other fixed-width text in these blocks.
        e->setWordWrap(true);
        l->addWidget(e);
        column->addWidget(box);
    }
    row->addLayout(column, 1);
    return card;
}

// Shows a caption above a framed value. The value does not wrap, so a long one makes the row ask
// for more width.
QWidget *GuideBlocks::buildKeyRow(const QString &label, const QString &value, const ColorScheme &scheme, bool dark) {
    auto *block = new QWidget();
    block->setObjectName(QStringLiteral("guideKeyRow"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(guideLabel(label, 12, 600, muted(scheme), block));
    QFrame *box = guideBox(QStringLiteral("guideKeyBox"), raised(scheme, dark), colorWithOpacity(outlineVariant(scheme), 0.4),
                           8, block);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(12, 10, 12, 10);
    QLabel *v = guideMono(value, 13, scheme.primary, box);
    v->setObjectName(QStringLiteral("guideKeyValue"));
    // Replaces the mouse-only selection set by the label helper, so the value can also be selected
    // and copied from the keyboard.
    v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->addWidget(v);
    column->addWidget(box);
    return block;
}

QWidget *GuideBlocks::buildShortcutRow(const QString &keys, const QString &action, const ColorScheme &scheme, bool dark) {
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("guideShortcutRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    QLabel *chip = guideMono(keys, 13, scheme.primary, row);
    chip->setObjectName(QStringLiteral("guideShortcutKeys"));
    // A common minimum width lets the actions of neighbouring rows start at the same place; keys
    // that need more than 120 pixels push their own action further right.
    chip->setMinimumWidth(120);
    chip->setStyleSheet(chip->styleSheet() + QStringLiteral("background: %1; border-radius: 6px; padding: 4px 8px;")
                                                 .arg(css(raised(scheme, dark))));
    layout->addWidget(chip);
    QLabel *a = guideLabel(action, 14, 400, muted(scheme), row);
    a->setObjectName(QStringLiteral("guideShortcutAction"));
    layout->addWidget(a, 1);
    return row;
}

// The rows look much like the single shortcut row but are built here with tighter sizes. They
// share its object names, so anything that finds rows or keys by name meets both kinds.
QWidget *GuideBlocks::buildShortcutTable(const QList<QPair<QString, QString>> &rows, const ColorScheme &scheme, bool dark) {
    const QColor container = surfaceTone(scheme, scheme.surfaceContainer);
    QFrame *table = guideBox(QStringLiteral("guideShortcutTable"), colorWithOpacity(container, 0.5), std::nullopt, 12);
    auto *column = new QVBoxLayout(table);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = new QWidget(table);
        row->setObjectName(QStringLiteral("guideShortcutRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(12);
        QLabel *chip = guideMono(rows[i].first, 12, scheme.primary, row);
        chip->setObjectName(QStringLiteral("guideShortcutKeys"));
        chip->setMinimumWidth(100);
        chip->setStyleSheet(chip->styleSheet() + QStringLiteral("background: %1; border-radius: 6px; padding: 3px 8px;")
                                                     .arg(css(raised(scheme, dark))));
        layout->addWidget(chip);
        QLabel *a = guideLabel(rows[i].second, 13, 400, muted(scheme), row);
        a->setObjectName(QStringLiteral("guideShortcutAction"));
        layout->addWidget(a, 1);
        column->addWidget(row);
        // Lines go between rows and not after the last: three rows get two lines, and an empty
        // table gets none.
        if (i + 1 < rows.size()) {
            auto *line = new QFrame(table);
            line->setObjectName(QStringLiteral("guideShortcutDivider"));
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(css(colorWithOpacity(outlineVariant(scheme), 0.35))));
            column->addWidget(line);
        }
    }
    return table;
}

// Aims at two tiles per line, with 12 for the gap between them, which must equal the grid's item
// gap. A width of 300 gives (300 - 12) / 2 = 144; 600 gives 294, cut to 160, so more than two
// tiles fit; 200 gives 94, raised to 100, so the tiles no longer fit side by side and wrap.
int GuideBlocks::infoGridTileWidth(std::optional<int> available) {
    if (!available)
        return 160;
    return std::clamp((*available - 12) / 2, 100, 160);
}

QWidget *GuideBlocks::buildInfoGrid(const QList<InfoItem> &items, const ColorScheme &scheme) {
    auto *grid = new GuideInfoGrid();
    grid->setObjectName(QStringLiteral("guideInfoGrid"));
    const QColor container = surfaceTone(scheme, scheme.surfaceContainerHigh);
    for (const InfoItem &item : items) {
        QFrame *tile = guideBox(QStringLiteral("guideInfoTile"), colorWithOpacity(container, 0.45), std::nullopt, 12, grid);
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        QLabel *icon = guideIcon(item.icon, 20, item.color, tile);
        // Overrides the centring of the icon helper, so the glyph lines up with the left edge of
        // the texts.
        icon->setAlignment(Qt::AlignLeft);
        column->addWidget(icon);
        QLabel *t = guideLabel(item.title, 13, 600, scheme.onSurface, tile);
        t->setObjectName(QStringLiteral("guideInfoTileTitle"));
        column->addWidget(t);
        column->addWidget(guideLabel(item.description, 11, 400, muted(scheme), tile));
        // Keeps icon and texts at the top if a tile is made taller than its content.
        column->addStretch(1);
        grid->addTile(tile);
    }
    return grid;
}

QWidget *GuideBlocks::buildToolbarItem(char32_t icon, const QString &label, const QString &keys, const ColorScheme &scheme,
                                       bool dark) {
    QFrame *chip = guideBox(QStringLiteral("guideToolbarItem"), raised(scheme, dark),
                            colorWithOpacity(outlineVariant(scheme), 0.35), 8);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(guideIcon(icon, 16, muted(scheme), chip));
    QLabel *l = guideLabel(label, 13, 400, scheme.onSurface, chip);
    l->setObjectName(QStringLiteral("guideToolbarLabel"));
    l->setWordWrap(false);
    row->addWidget(l);
    QLabel *badge = guideMono(keys, 10, muted(scheme), chip);
    badge->setObjectName(QStringLiteral("guideToolbarKeys"));
    // The badge is derived from the high surface tone and made slightly darker, a factor of 108
    // dividing the brightness by 1.08, so that it stands out from the chip around it.
    badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background: %1; border-radius: 4px; padding: 1px 5px;")
                                                   .arg(css(surfaceTone(scheme, scheme.surfaceContainerHigh).darker(108))));
    row->addWidget(badge);
    return chip;
}

QWidget *GuideBlocks::buildToolbarDemo(const ColorScheme &scheme, bool dark, bool chinese, const GuideContent &content) {
    struct Chip {
        char32_t icon;
        const char *label;
        const char *keys;
    };
    // The labels are content keys, looked up per language below, while the key names are shown as
    // they stand. A dash marks a button for which no shortcut is given. The strings are decoded as
    // UTF-8 when the chip is built.
    static constexpr Chip chips[] = {
        {0xE238, "toolbar_bold", "Ctrl+B"},    {0xE23F, "toolbar_italic", "Ctrl+I"}, {0xE249, "toolbar_underline", "Ctrl+U"},
        {0xE264, "toolbar_heading", "\u2014"}, {0xE241, "toolbar_list", "\u2014"},   {0xE86F, "toolbar_code", "\u2014"},
    };
    const QColor container = surfaceTone(scheme, scheme.surfaceContainer);
    QFrame *box = guideBox(QStringLiteral("guideToolbarDemo"), colorWithOpacity(container, 0.5), std::nullopt, 12);
    FlowLayout::Style style;
    style.itemGap = 8;
    style.lineGap = 8;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, box);
    flow->setContentsMargins(12, 12, 12, 12);
    for (const Chip &c : chips)
        flow->addWidget(buildToolbarItem(c.icon, content.pageText(chinese, c.label), QString::fromUtf8(c.keys), scheme, dark));
    return box;
}

QWidget *GuideBlocks::buildExportFormatGrid(const ColorScheme &scheme, bool chinese, const GuideContent &content) {
    struct Format {
        char32_t icon;
        const char *name;
        const char *caption;
    };
    // The format names are the same in both languages, so only the captions are keys into the
    // content.
    static constexpr Format formats[] = {
        {0xE415, "PDF", "export_pdf"},           {0xE894, "HTML", "export_html"},
        {0xE873, "Word (.docx)", "export_word"}, {0xE26C, "Markdown", "export_markdown"},
        {0xE24A, "LaTeX (.tex)", "export_latex"},
    };
    auto *grid = new QWidget();
    grid->setObjectName(QStringLiteral("guideExportFormats"));
    FlowLayout::Style style;
    style.itemGap = 12;
    style.lineGap = 12;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, grid);
    flow->setContentsMargins(0, 0, 0, 0);
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    for (const Format &f : formats) {
        QFrame *tile = guideBox(QStringLiteral("guideExportTile"), colorWithOpacity(container, 0.2), std::nullopt, 12, grid);
        // Tiles have one fixed width here, so only their number per line changes with the space,
        // unlike the info grid, whose tiles also resize.
        tile->setFixedWidth(140);
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(10, 14, 10, 14);
        column->setSpacing(4);
        column->addWidget(guideIcon(f.icon, 26, scheme.primary, tile));
        QLabel *name = guideLabel(QString::fromUtf8(f.name), 14, 600, scheme.onSurface, tile);
        name->setObjectName(QStringLiteral("guideExportName"));
        name->setAlignment(Qt::AlignCenter);
        column->addWidget(name);
        QLabel *caption = guideLabel(content.pageText(chinese, f.caption), 11, 400, muted(scheme), tile);
        caption->setObjectName(QStringLiteral("guideExportCaption"));
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(caption);
        flow->addWidget(tile);
    }
    return grid;
}

// The description is centred plain text; bold marks in it would show as asterisks, in contrast to
// the feature card.
QWidget *GuideBlocks::buildSecurityCard(const ColorScheme &scheme, const QString &description, char32_t icon,
                                        const QString &title) {
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    QFrame *card = guideBox(QStringLiteral("guideSecurityCard"), colorWithOpacity(container, 0.2), std::nullopt, 14);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 18, 16, 18);
    column->setSpacing(6);
    column->addWidget(guideIcon(icon, 32, scheme.primary, card));
    QLabel *t = guideLabel(title, 14, 600, scheme.onSurface, card);
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    QLabel *d = guideLabel(description, 12, 400, muted(scheme), card);
    d->setAlignment(Qt::AlignCenter);
    column->addWidget(d);
    return card;
}

QWidget *GuideBlocks::buildFeaturePill(char32_t icon, const QString &label, const ColorScheme &scheme, bool dark) {
    QFrame *pill = guideBox(QStringLiteral("guideFeaturePill"), raised(scheme, dark), std::nullopt, 18);
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(14, 8, 16, 8);
    row->setSpacing(6);
    row->addWidget(guideIcon(icon, 18, scheme.primary, pill));
    QLabel *l = guideLabel(label, 13, 500, scheme.onSurface, pill);
    l->setObjectName(QStringLiteral("guidePillLabel"));
    l->setWordWrap(false);
    row->addWidget(l);
    // The shadow is drawn around the pill's painted shape. The effect is owned by the pill, and a
    // widget can hold only one, so setting another on it would remove this shadow. Dark mode needs
    // a much higher opacity, as black barely shows on a dark background.
    auto *shadow = new QGraphicsDropShadowEffect(pill);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    shadow->setColor(colorWithOpacity(Qt::black, dark ? 0.3 : 0.08));
    pill->setGraphicsEffect(shadow);
    return pill;
}

// The property keeps the size as given, while the label's font uses it cut to whole pixels.
// Without a colour the normal surface ink is used.
QWidget *GuideBlocks::buildHeading(const QString &text, const ColorScheme &scheme, double size,
                                   const std::optional<QColor> &color) {
    QLabel *label = guideLabel(text, size, 600, color ? *color : scheme.onSurface);
    label->setObjectName(QStringLiteral("guideHeading"));
    label->setProperty("guideSize", size);
    return label;
}

// Adding the children to the layout makes the panel their parent, so they are deleted with it and
// must not be owned or placed elsewhere afterwards.
QWidget *GuideBlocks::buildTintedPanel(const QList<QWidget *> &children, const ColorScheme &scheme) {
    QFrame *panel = guideBox(QStringLiteral("guideTintedPanel"),
                             colorWithOpacity(surfaceTone(scheme, scheme.surfaceContainerHigh), 0.2),
                             colorWithOpacity(outlineVariant(scheme), 0.3), 10);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (QWidget *child : children)
        column->addWidget(child);
    return panel;
}

// The diagram keeps a reference to the content, so the content must live at least as long as the
// returned widget.
QWidget *GuideBlocks::buildLayoutDiagram(const ColorScheme &scheme, bool chinese, const GuideContent &content) {
    return new GuideLayoutDiagram(scheme, chinese, content);
}

QWidget *GuideBlocks::buildLayoutBlock(const QColor &color, const ColorScheme &scheme, const QString &label,
                                       std::optional<int> width) {
    return new GuideLayoutBlock(color, scheme, label, width);
}

// ---- the card frame

HoverLiftCard::Shadow HoverLiftCard::shadowFor(bool dark, bool hovered) {
    // Hovering moves the shadow lower, spreads it wider and makes it stronger, which reads as the
    // card rising. Offset and blur are the same in both modes; only the opacity differs, since a
    // black shadow needs more strength on a dark background.
    if (dark)
        return hovered ? Shadow{0.24, 8, 22} : Shadow{0.18, 6, 18};
    return hovered ? Shadow{0.08, 8, 22} : Shadow{0.05, 6, 18};
}

// The layout takes over the child. The animation always runs from 0 to 1 and stands for progress
// only; the actual shadow values are worked out on each step, so the animation need not be set up
// again for every change.
HoverLiftCard::HoverLiftCard(QWidget *child, bool isDark, const ColorScheme &scheme, QWidget *parent)
    : QFrame(parent), m_isDark(isDark), m_effect(new QGraphicsDropShadowEffect(this)),
      m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("guideHoverLiftCard"));
    setAttribute(Qt::WA_Hover);
    const QColor fill = isDark ? surfaceTone(scheme, scheme.surfaceContainer) : QColor(Qt::white);
    setStyleSheet(QStringLiteral("QFrame#guideHoverLiftCard { background: %1; border-radius: 16px; }").arg(css(fill)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // The effect draws the card into a layer of its own.
    setGraphicsEffect(m_effect);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // Sets the resting shadow at once, without animation. It also fills in the current shadow,
    // which the first hover uses as its starting point.
    applyShadow(shadowFor(isDark, false));
}

// Remembers what is on screen as well as setting the effect, so a new transition can start from
// any point of an unfinished one. Shadow changes should go through here to keep the two in step.
void HoverLiftCard::applyShadow(const Shadow &shadow) {
    m_current = shadow;
    m_effect->setColor(colorWithOpacity(Qt::black, shadow.opacity));
    m_effect->setOffset(0, shadow.offsetY);
    m_effect->setBlurRadius(shadow.blur);
}

// A repeated call with the same state does nothing and leaves a running animation alone. If the
// pointer leaves halfway through the rise, the way back starts from the shadow shown at that
// moment, so there is no jump.
void HoverLiftCard::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    const Shadow from = m_current;
    const Shadow to = shadowFor(m_isDark, hovered);
    m_animation->stop();
    // The previous handler holds the old start and end values; left connected, it would set its
    // own shadow on every step alongside the new one. This cuts every connection of this signal to
    // the card, so no other one should be added.
    disconnect(m_animation, &QVariantAnimation::valueChanged, this, nullptr);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant &v) {
        const double t = v.toDouble();
        // All three values move together in a straight line, while the easing curve shapes the
        // progress itself. For a light card rising from rest, a progress of 0.5 gives opacity
        // 0.065, offset 7 and blur 20.
        applyShadow({from.opacity + (to.opacity - from.opacity) * t, from.offsetY + (to.offsetY - from.offsetY) * t,
                     from.blur + (to.blur - from.blur) * t});
    });
    m_animation->start();
}

void HoverLiftCard::enterEvent(QEnterEvent *event) {
    QFrame::enterEvent(event);
    setHovered(true);
}

// Qt does not send this to the card when the pointer moves onto one of its children, so the card
// stays raised while the pointer is over its content.
void HoverLiftCard::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    setHovered(false);
}

} // namespace zd
