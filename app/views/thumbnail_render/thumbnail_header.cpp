// The note header of a page thumbnail: title, subtitle, author line, tags, abstract and the
// divider, in the values of the note's header preset; and the locked page's scaled header.
#include "views/thumbnail_render/thumbnail_renderer_impl.h"

#include "core/header/header_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"

#include <QCryptographicHash>
#include <QPainter>

#include <cmath>

namespace zd {

namespace {

// Resolves a preset id to its registry entry and always has one to return: a missing id is looked
// up as "defaultStyle", and an id that fromId does not recognise falls back to
// HeaderStyle::defaultStyle.
const HeaderStyleMeta &thumbPresetMeta(const std::optional<QString> &id) {
    const std::optional<HeaderStyle> style = HeaderStyleExtension::fromId(id.value_or(QStringLiteral("defaultStyle")));
    return HeaderPresetRegistry::getMeta(style.value_or(HeaderStyle::defaultStyle));
}

// Exact, case-sensitive comparison; a missing id matches no name.
bool thumbPresetIs(const std::optional<QString> &id, const char *name) { return id && *id == QLatin1String(name); }

// A stable hash of a tag text: the first four bytes of its SHA-1.
int thumbStableHash(const QString &text) {
    // The digest depends only on the UTF-8 bytes of the tag, so a tag keeps its fallback hue from
    // one run to the next.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    // Each byte goes through quint8 first because char may be signed: 0xF0 widened directly would
    // become 0xFFFFFFF0 and overwrite the higher bytes in the OR.
    const quint32 v = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                      (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    // Values from 0x80000000 upward come out negative, so callers must handle the sign before
    // taking a remainder.
    return int(v);
}

} // namespace

// At most one of these three tests holds for a note. When none does, the sizes, weight, spacing
// and alignment below take their final default values.
bool ThumbnailDocumentRenderer::isNewspaper() const { return thumbPresetIs(m_in.headerPresetId, "newspaper"); }
bool ThumbnailDocumentRenderer::isMagazine() const { return thumbPresetIs(m_in.headerPresetId, "magazine"); }
bool ThumbnailDocumentRenderer::isAcademic() const { return thumbPresetIs(m_in.headerPresetId, "academic"); }

// Header sizes are pixels beside an 11 px body. A locked page uses the same numbers and enlarges
// the finished header in lockedHeader().
double ThumbnailDocumentRenderer::titleFontSize() const {
    if (isNewspaper())
        return 26;
    if (isMagazine())
        return 24;
    if (isAcademic())
        return 21;
    return 22;
}

int ThumbnailDocumentRenderer::titleFontWeight() const {
    if (isNewspaper())
        return 800;
    if (isAcademic())
        return 600;
    return 700;
}

double ThumbnailDocumentRenderer::titleLetterSpacing() const { return isNewspaper() ? -0.5 : -0.3; }

double ThumbnailDocumentRenderer::subtitleFontSize() const {
    if (isNewspaper())
        return 12.5;
    if (isAcademic())
        return 11.5;
    return 12;
}

double ThumbnailDocumentRenderer::coverAspect() const { return isNewspaper() ? 4.5 : 3.6; }

// What a preset shows comes from its registry entry, not from the name tests above, so an unknown
// id shows what the default style shows.
bool ThumbnailDocumentRenderer::presetShowsSubtitle() const { return thumbPresetMeta(m_in.headerPresetId).supportsSubtitle; }
bool ThumbnailDocumentRenderer::presetShowsAuthorLine() const {
    return thumbPresetMeta(m_in.headerPresetId).supportsAuthorLine;
}
bool ThumbnailDocumentRenderer::presetShowsAbstract() const { return thumbPresetMeta(m_in.headerPresetId).supportsAbstract; }
bool ThumbnailDocumentRenderer::presetShowsCover() const { return thumbPresetMeta(m_in.headerPresetId).supportsCover; }

// The optional is tested before it is dereferenced, and an image that failed to decode (null)
// counts as no cover.
bool ThumbnailDocumentRenderer::coverBandShown() const {
    return m_in.coverImage && !m_in.coverImage->isNull() && presetShowsCover() && m_in.width > 0;
}

// An explicit titleAlign wins over the preset. A missing or unrecognised value gives the preset's
// own alignment: centred for academic, left for the others.
Qt::Alignment ThumbnailDocumentRenderer::headerTextAlign() const {
    const QString align = m_in.titleAlign.value_or(QString());
    if (align == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (align == QLatin1String("right"))
        return Qt::AlignRight;
    if (align == QLatin1String("left"))
        return Qt::AlignLeft;
    return isAcademic() ? Qt::AlignHCenter : Qt::AlignLeft;
}

ThumbnailCrossAxis ThumbnailDocumentRenderer::headerCrossAxis() const {
    const Qt::Alignment align = headerTextAlign();
    if (align == Qt::AlignHCenter)
        return ThumbnailCrossAxis::center;
    if (align == Qt::AlignRight)
        return ThumbnailCrossAxis::end;
    // Academic gets here only with an explicit "left", since its default is centred and has
    // already returned. Its rows then stay centred as boxes while the text inside them is
    // left-aligned.
    return isAcademic() ? ThumbnailCrossAxis::center : ThumbnailCrossAxis::stretch;
}

QColor ThumbnailDocumentRenderer::resolveTagDotColor(const QString &tag, bool lightPaper) const {
    if (m_in.tagColors) {
        if (const std::optional<QColor> c = m_in.tagColors->primaryColor(tag, lightPaper); c && c->isValid()) {
            // A nearly grey tag colour is passed over for the hashed hue, which always has a
            // saturation of 0.55.
            if (c->hslSaturationF() >= 0.15)
                return *c;
        }
    }
    // Widening to 64 bits before abs matters, because the absolute value of the smallest int does
    // not fit in an int. A hash of -2147483648 becomes 2147483648, and modulo 360 that gives hue
    // 128.
    const int hue = int(std::abs(qint64(thumbStableHash(tag))) % 360);
    // The dot is darker on light paper and lighter on dark paper, so it stands out on both.
    return QColor::fromHslF(float(hue / 360.0), 0.55f, lightPaper ? 0.45f : 0.65f);
}

// Builds the header rows from top to bottom. Only the title and the closing space are
// unconditional; the subtitle, author line and abstract each need non-blank text and a preset that
// supports them.
std::vector<ThumbColumn::Item> ThumbnailDocumentRenderer::Impl::headerChildren() const {
    std::vector<ThumbColumn::Item> rows;
    const Qt::Alignment align = r.headerTextAlign();
    auto line = [&](const QString &text, const folivane::TextStyle &style, int maxLines, Qt::Alignment a) {
        ThumbTextOptions options;
        options.maxLines = maxLines;
        options.align = a;
        // The text is cut to a budget derived from the line count and font size before layout, so
        // a very long abstract is not laid out whole just to show three lines.
        const int budget = textBudget(maxLines, style.fontSize.value_or(11));
        return std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{text.left(budget), {}, std::nullopt, {}}}, style,
                                           options);
    };

    // A title of nothing but spaces counts as empty and gets the localized untitled text.
    QString title = in.title.trimmed();
    if (title.isEmpty())
        title = S::current().thumbnail_render_untitled();
    folivane::TextStyle titleStyle = plainStyle(r.titleFontSize(), in.textColor, r.titleFontWeight(), 1.2);
    titleStyle.letterSpacing = r.titleLetterSpacing();
    rows.push_back({line(title, titleStyle, 2, align), 0, 0});

    if (in.subtitle && !in.subtitle->trimmed().isEmpty() && r.presetShowsSubtitle())
        rows.push_back({line(*in.subtitle, plainStyle(r.subtitleFontSize(), ink(0.72), 400, 1.3, r.isMagazine()), 2, align), 4, 0});
    if (in.authorLine && !in.authorLine->trimmed().isEmpty() && r.presetShowsAuthorLine())
        rows.push_back({line(*in.authorLine, plainStyle(11, ink(0.65), 500, 1.3), 1, align), 4, 0});
    // Tags depend on no preset flag; any note that has them shows this row.
    if (!in.tags.isEmpty())
        rows.push_back({buildTagsRow(), 6, 0});
    if (in.abstractText && !in.abstractText->trimmed().isEmpty() && r.presetShowsAbstract()) {
        ThumbFrame::Look look;
        look.left = look.top = look.right = look.bottom = 6;
        const QColor border = ink(0.18);
        // The colour is captured by value because the lambda runs at paint time, after this
        // function has returned.
        look.foreground = [border](QPainter &p, const QRectF &rect) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(border, 0.5));
            p.setBrush(Qt::NoBrush);
            // Insetting by half the 0.5 px pen keeps the stroke inside the frame: on a 100 px wide
            // box the path runs from 0.25 to 99.75 and the ink from 0 to 100.
            p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 2, 2);
        };
        // The abstract is always left-aligned, whatever the alignment of the title.
        rows.push_back({std::make_unique<ThumbFrame>(line(*in.abstractText, plainStyle(10, ink(0.7), 400, 1.35, true), 3,
                                                          Qt::AlignLeft),
                                                     look),
                        8, 0});
    }
    // The plain presets end in blank space alone; any other id also gets a divider.
    const bool plain = !in.headerPresetId || *in.headerPresetId == QLatin1String("defaultStyle") ||
                       *in.headerPresetId == QLatin1String("minimal");
    if (plain) {
        rows.push_back({std::make_unique<ThumbSpace>(8), 0, 0});
    } else {
        rows.push_back({buildHeaderDivider(), 8, 0});
        rows.push_back({std::make_unique<ThumbSpace>(8), 0, 0});
    }
    return rows;
}

ThumbBoxPtr ThumbnailDocumentRenderer::Impl::header() const {
    const ThumbnailCrossAxis cross = r.headerCrossAxis();
    const ThumbAlign align = cross == ThumbnailCrossAxis::center ? ThumbAlign::center
                             : cross == ThumbnailCrossAxis::end  ? ThumbAlign::end
                                                                 : ThumbAlign::stretch;
    return std::make_unique<ThumbColumn>(headerChildren(), align);
}

ThumbBoxPtr ThumbnailDocumentRenderer::Impl::lockedHeader() const {
    // With a locked font size of 16.5 the factor is 1.5, so a 22 px title is drawn at 33 px.
    const double f = lockedFontSize();
    // Laid out at C × 11 ÷ F and scaled to C: the header's sizes are those of an 11 px body.
    return std::make_unique<ThumbScaled>(header(), f / 11.0);
}

// The magazine bar has a fixed width of 36 px. The other dividers give no width and fill whatever
// rectangle they are handed.
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::buildHeaderDivider() const {
    if (r.isMagazine()) {
        const QColor bar = ink(0.55);
        return std::make_unique<ThumbPicture>(36.0, 2.0, [bar](QPainter &p, const QRectF &rect) { p.fillRect(rect, bar); });
    }
    if (r.isNewspaper()) {
        const QColor thin = ink(0.18), thick = ink(0.32);
        // The height is the sum of its parts: a 0.5 px rule, a 1.5 px gap and a 1.5 px rule
        // starting at 2.0.
        return std::make_unique<ThumbPicture>(std::nullopt, 3.5, [thin, thick](QPainter &p, const QRectF &rect) {
            p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 0.5), thin);
            p.fillRect(QRectF(rect.left(), rect.top() + 2.0, rect.width(), 1.5), thick);
        });
    }
    const QColor hair = ink(0.12);
    return std::make_unique<ThumbPicture>(std::nullopt, 1.0, [hair](QPainter &p, const QRectF &rect) { p.fillRect(rect, hair); });
}

ThumbBoxPtr ThumbnailDocumentRenderer::Impl::buildTagChip(const QString &tag, bool lightPaper) const {
    const QColor dot = r.resolveTagDotColor(tag, lightPaper);
    ThumbTextOptions options;
    options.maxLines = 1;
    options.noWrap = true;
    options.shrinkWrap = true;
    std::vector<ThumbRow::Cell> cells;
    cells.push_back({std::make_unique<ThumbPicture>(6.0, 6.0,
                                                    [dot](QPainter &p, const QRectF &rect) {
                                                        p.setRenderHint(QPainter::Antialiasing, true);
                                                        p.setPen(Qt::NoPen);
                                                        p.setBrush(dot);
                                                        p.drawEllipse(rect);
                                                    }),
                     6.0, 4.0});
    auto text = std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{tag.left(200), {}, std::nullopt, {}}},
                                            plainStyle(11, ink(0.7), 400, 1.2), options);
    // The chip is as narrow as its text: measure once to size the text cell.
    const double textWidth = std::min(120.0 - 18.0, text->layout(1e6).width());
    cells.push_back({std::move(text), textWidth, 0});
    ThumbFrame::Look look;
    look.left = look.right = 4;
    look.top = look.bottom = 3;
    look.shrinkWrap = true;
    look.maxWidth = 120;
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbRow>(std::move(cells), ThumbRow::VAlign::center), look);
}

ThumbBoxPtr ThumbnailDocumentRenderer::Impl::buildOverflowChip(int count) const {
    ThumbTextOptions options;
    options.maxLines = 1;
    options.noWrap = true;
    options.shrinkWrap = true;
    ThumbFrame::Look look;
    look.left = look.right = 6;
    look.top = look.bottom = 3;
    look.shrinkWrap = true;
    return std::make_unique<ThumbFrame>(
        std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{QStringLiteral("+%1").arg(count), {}, std::nullopt, {}}},
                                    plainStyle(11, ink(0.55), 500, 1.2), options),
        look);
}

// Shows the first two tags and counts the rest: five tags give two chips and "+3", while two tags
// give no overflow chip.
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::buildTagsRow() const {
    const bool light = isLightColor(in.paperColor);
    std::vector<ThumbBoxPtr> chips;
    for (int i = 0; i < in.tags.size() && i < 2; ++i)
        chips.push_back(buildTagChip(in.tags.at(i), light));
    if (in.tags.size() > 2)
        chips.push_back(buildOverflowChip(int(in.tags.size()) - 2));
    return std::make_unique<ThumbWrap>(std::move(chips), 4, 4, r.headerTextAlign() == Qt::AlignHCenter);
}

} // namespace zd
