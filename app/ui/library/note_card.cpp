/*
 * Paints one note as a card and turns mouse input into the callbacks held in m_inputs. setInputs
 * brings the note and its state, then askPreview requests a preview and waits for it. m_preview is
 * the preview last asked for and m_shown the one being painted; they differ while a new one loads
 * or decodes, so the old look can stay until then. paintEvent lets face() choose between a cover
 * and a text body. Three animations write m_scale, m_shadowLevel and m_markLevel and ask for a
 * repaint at each step, so painting just reads the current levels.
 */
#include "ui/library/note_card.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/colors.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/tile_glyphs.h"

#include <QDebug>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextLayout>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kCardGlyphPin = 0xF10D;
constexpr char32_t kCardGlyphLock = 0xE899;
constexpr char32_t kCardGlyphCheck = 0xE668;
constexpr QRgb kCardDarkBackground = 0xFF1A1A1A;
constexpr QRgb kCardLightBackground = 0xFFFAFAFA;

// Sizes are rounded to whole pixels, so 11.5 becomes 12, and kept at 1 or more because Qt rejects
// a pixel size of zero. Without a family the widget's own is kept.
QFont cardFont(const QWidget &w, double pixelSize, int weight, const std::optional<QString> &family) {
    QFont f = w.font();
    if (family)
        f.setFamily(*family);
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Lays `text` out in `width`, at most `maxLines` lines, the last cut with an ellipsis.
// Answers the height used; paints when `p` is given.
double cardText(QPainter *p, const QPointF &topLeft, double width, const QString &text, const QFont &font,
                const QColor &color, int maxLines, double lineHeight) {
    if (text.isEmpty() || width <= 0)
        return 0;
    const QFontMetricsF fm(font);
    // The pitch from one line to the next: a font height of 20 with a factor of 1.25 gives 25, so
    // two lines report a height of 50.
    const double line = fm.height() * lineHeight;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<std::pair<int, int>> lines;
    // With `maxLines` at 0 no line is kept, nothing is drawn and the height comes out as 0.
    while (lines.size() < maxLines) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        // The width has to be set before the line's length is read, since it decides where the
        // line breaks.
        l.setLineWidth(width);
        lines.append({l.textStart(), l.textLength()});
    }
    // One line beyond those kept tells whether text was left over. It must be asked for before
    // endLayout closes the layout.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (p) {
        p->setFont(font);
        p->setPen(color);
    }
    double y = topLeft.y();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString piece = text.mid(lines[i].first, lines[i].second);
        // The ellipsis is appended first because elidedText leaves a text that fits unchanged,
        // which would hide that more follows.
        if (i + 1 == lines.size() && more)
            piece = fm.elidedText(piece.trimmed() + QChar(0x2026), Qt::ElideRight, width);
        else if (i + 1 == lines.size())
            piece = fm.elidedText(piece, Qt::ElideRight, width);
        if (p)
            p->drawText(QRectF(topLeft.x(), y, width, line), Qt::AlignLeft | Qt::AlignVCenter, piece.trimmed());
        y += line;
    }
    return y - topLeft.y();
}

// A kind without an icon of its own falls back to the plain note glyph.
char32_t cardKindGlyph(const NoteMeta &meta) {
    return NoteTiles::kindIcons().value(meta.kind, TileGlyph::kindNote);
}

} // namespace

QString formatNoteDate(const QDateTime &time, const QDateTime &now) {
    // Counts full spans of 24 hours, not calendar days: a note from 23:00 seen at 09:00 the next
    // morning still shows its time, and one 30 hours old is one day old. A time later than `now`
    // also lands in the first case.
    const qint64 days = time.msecsTo(now) / 86'400'000;
    if (days < 1)
        return time.toLocalTime().toString(QStringLiteral("HH:mm"));
    if (days <= 6)
        return S::current().cards_days_ago(int(days));
    const QLocale locale;
    const QDate date = time.toLocalTime().date();
    // From seven days on, the year is left out when it is the current one in local time. A note
    // from late December seen in January therefore gets the full short date.
    if (date.year() == now.toLocalTime().date().year())
        return locale.toString(date, QStringLiteral("MMM d"));
    return locale.toString(date, QLocale::ShortFormat);
}

NoteCard::NoteCard(const ColorScheme &scheme, bool dark, QWidget *parent)
    : QWidget(parent), m_scheme(scheme), m_dark(dark), m_lift(new QVariantAnimation(this)),
      m_shadow(new QVariantAnimation(this)), m_mark(new QVariantAnimation(this)) {
    // Border and shadow ease between their looks over 200 ms.
    for (auto [animation, level] : {std::pair(m_shadow, &m_shadowLevel), std::pair(m_mark, &m_markLevel)}) {
        animation->setDuration(200);
        // `level` points at a member of this card, so the same handler can drive the shadow for
        // one animation and the border for the other.
        connect(animation, &QVariantAnimation::valueChanged, this, [this, level](const QVariant &v) {
            *level = v.toDouble();
            update();
        });
    }
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    m_lift->setDuration(180);
    m_lift->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_lift, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        update();
    });
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // The press may have ended by the time the timer fires.
        if (!m_pressed)
            return;
        // Set before the callback runs, so the release that follows is not taken for a tap as
        // well. The callback is copied below because it may hand the card new inputs while it
        // runs.
        m_longPressFired = true;
        if (const auto longPress = m_inputs.onLongPress)
            longPress(m_pressGlobal);
    });
}

NoteCard::~NoteCard() = default;

void NoteCard::setColorScheme(const ColorScheme &scheme, bool dark) {
    m_scheme = scheme;
    m_dark = dark;
    update();
}

void NoteCard::setInputs(NoteCardInputs inputs) {
    // Compared before the move below overwrites the old note.
    const bool sameNote = m_inputs.note == inputs.note;
    m_inputs = std::move(inputs);
    const double marked = m_inputs.isCurrent || m_inputs.isSelected ? 1.0 : 0.0;
    // A different note or a hidden card takes its border look at once; easing would carry the mark
    // of the previous note over to the new one.
    if (!sameNote || !isVisible()) {
        m_mark->stop();
        m_markLevel = marked;
    } else if (marked != m_markLevel && m_mark->endValue().toDouble() != marked) {
        m_mark->stop();
        m_mark->setStartValue(m_markLevel);
        m_mark->setEndValue(marked);
        m_mark->start();
    }
    if (!sameNote) {
        // Another note in this cell: nothing of the previous one shows while its preview loads.
        m_shown.reset();
        m_preview.reset();
        // The pointer may no longer be over a cell that now holds another note, so a hovered card
        // checks again and drops its lift if need be.
        if (m_hovered)
            setHovered(underMouse());
    }
    if (m_inputs.note)
        setObjectName(QStringLiteral("card_") + m_inputs.note->id());
    // Asked for the same note too, so that a loader answering with a different preview object has
    // its result picked up.
    askPreview();
    update();
}

void NoteCard::askPreview() {
    if (!m_inputs.note || !m_inputs.loadPreview)
        return;
    std::shared_ptr<CardPreview> preview = m_inputs.loadPreview(m_inputs.note);
    // The same preview is already being waited for, so no second callback is registered.
    if (preview == m_preview)
        return;
    // Must be set before whenFinished, because the callback compares its preview with m_preview
    // and gives up when they differ.
    m_preview = preview;
    // The card may be gone when the preview finishes, hence the guarded pointer. The preview is
    // held weakly so that a callback stored inside it does not keep it alive in a cycle.
    QPointer<NoteCard> self(this);
    std::weak_ptr<CardPreview> weak = preview;
    preview->whenFinished([self, weak] {
        const std::shared_ptr<CardPreview> p = weak.lock();
        // Drops a result that comes late: if the card asked for preview A and then for B, the end
        // of A changes nothing.
        if (!self || !p || self->m_preview != p)
            return;
        const auto show = [self, weak] {
            // Checked a second time because decoding takes its own time, during which the card may
            // have moved on to another preview or been destroyed.
            const std::shared_ptr<CardPreview> done = weak.lock();
            if (!self || !done || self->m_preview != done)
                return;
            self->m_shown = done;
            self->update();
        };
        // A picture is shown once decoded; until then the previous preview stays.
        if (p->hasPicture())
            p->decode(show);
        else
            show();
    });
}

// The order of the tests matters. A note with hasNp gets the lock whatever preview is there, so
// neither its picture nor its excerpt is painted. With nothing to show yet, Loading is chosen just
// when the preview has finished and its picture is still to be decoded; before that the card uses
// Body, which draws placeholder bars.
NoteCard::Face NoteCard::face() const {
    if (m_inputs.note && m_inputs.note->meta().hasNp)
        return Face::Lock;
    if (m_shown && m_shown->hasPicture())
        return Face::Cover;
    if (!m_shown)
        return m_preview && m_preview->finished() && m_preview->hasPicture() ? Face::Loading : Face::Body;
    return Face::Body;
}

QRectF NoteCard::cardRect() const {
    // A widget cannot paint outside its own rectangle, so this margin is the room for the shadow
    // and for the growth on hover.
    return QRectF(rect()).adjusted(kOuter, kOuter, -kOuter, -kOuter);
}

void NoteCard::setHovered(bool on) {
    if (on == m_hovered)
        return;
    m_hovered = on;
    // Both animations start from the level reached so far, so a change of direction does not jump:
    // a pointer leaving at a shadow level of 0.6 eases it from 0.6 down to 0.
    m_lift->stop();
    m_lift->setStartValue(m_scale);
    m_lift->setEndValue(on ? kHoverScale : 1.0);
    m_lift->start();
    m_shadow->stop();
    m_shadow->setStartValue(m_shadowLevel);
    m_shadow->setEndValue(on ? 1.0 : 0.0);
    m_shadow->start();
    update();
}

void NoteCard::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void NoteCard::leaveEvent(QEvent *event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void NoteCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        // As soon as the button goes down.
        // A copy: what the action does may hand the card new inputs.
        if (const auto secondary = m_inputs.onSecondaryTap)
            secondary(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_longPressFired = false;
        // The global point is what the long-press callback receives; the local one below is the
        // origin for measuring how far the pointer drifts.
        m_pressGlobal = event->globalPosition().toPoint();
        m_pressPos = event->position().toPoint();
        m_longPress.start();
    }
    event->accept();
}

void NoteCard::mouseMoveEvent(QMouseEvent *event) {
    // Drifting further than the platform's drag distance cancels the long press, measured as
    // horizontal plus vertical travel: 6 across and 5 down make 11, which is over a distance of
    // 10. m_pressed stays set, so letting go inside the card is still a tap.
    if (m_longPress.isActive() &&
        (event->position().toPoint() - m_pressPos).manhattanLength() > QGuiApplication::styleHints()->startDragDistance())
        m_longPress.stop();
    QWidget::mouseMoveEvent(event);
}

void NoteCard::mouseReleaseEvent(QMouseEvent *event) {
    m_longPress.stop();
    // A tap needs a left press that began on this card, no long press since, and a release inside
    // the card. This is worked out before m_pressed is cleared.
    const bool tapped = m_pressed && !m_longPressFired && event->button() == Qt::LeftButton &&
                        rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Runs last and from a copy, since the action may replace the inputs; no member is read after
    // it.
    if (const auto tap = m_inputs.onTap; tapped && tap)
        tap();
}

void NoteCard::paintEvent(QPaintEvent *) {
    ++m_paints;
    if (!m_inputs.note)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF base = cardRect();
    // Scales about the centre of the card. The code after this can keep using unscaled
    // coordinates.
    p.translate(base.center());
    p.scale(m_scale, m_scale);
    p.translate(-base.center());
    const double radius = 14;
    // Shadow: a few widening rounded rectangles of falling alpha below the card.
    const double shadowAlpha = 0.04 + (0.10 - 0.04) * m_shadowLevel;
    const double shadowY = 1 + 2 * m_shadowLevel;
    // Two rings at rest and four at full hover. They share the total alpha, so a ring has 0.04 / 2
    // = 0.02 at rest and 0.10 / 4 = 0.025 when hovered.
    const int blur = 2 + int(std::lround(2 * m_shadowLevel));
    // The rings overlap, so their alpha adds up towards the card and the shadow fades outwards.
    for (int i = blur; i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(float(shadowAlpha / blur));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(base.adjusted(-i, -i + shadowY, i, i + shadowY), radius + i, radius + i);
    }
    QPainterPath shape;
    shape.addRoundedRect(base, radius, radius);
    const QColor background = QColor::fromRgba(m_dark ? kCardDarkBackground : kCardLightBackground);
    p.fillPath(shape, background);
    // Saved after the scaling, so the restore below lifts the clip but keeps the scale for the
    // border and the badge.
    p.save();
    // The cover and its strip are painted as plain rectangles; this clip gives them the rounded
    // corners and cuts off a picture's overflow.
    p.setClipPath(shape);
    // Points into m_shown, so it is good just for this paint. It is null when nothing is shown yet
    // or the preview has no data, and the painters then use their defaults.
    const PreviewData *data = m_shown && m_shown->data() ? &*m_shown->data() : nullptr;
    switch (face()) {
    case Face::Lock:
    case Face::Cover:
    case Face::Loading:
        paintCover(p, base, data);
        break;
    case Face::Body:
        // A card that has no preview at all counts as pending too.
        paintBody(p, base, data, !(m_preview && m_preview->finished()));
        break;
    }
    p.restore();
    // Border over the content.
    const QColor plain =
        colorWithOpacity(m_scheme.outlineVariant.value_or(m_scheme.onBackground.value_or(m_scheme.onSurface)), 0.45);
    const QColor primary = m_scheme.primary;
    // 0 gives the plain outline and 1 the primary colour, with alpha blended along with the
    // channels. Halfway, the line is 0.5 + 0.5 * 0.5 = 0.75 wide.
    const double t = m_markLevel;
    const QColor border = QColor::fromRgbF(plain.redF() + (primary.redF() - plain.redF()) * t,
                                           plain.greenF() + (primary.greenF() - plain.greenF()) * t,
                                           plain.blueF() + (primary.blueF() - plain.blueF()) * t,
                                           plain.alphaF() + (primary.alphaF() - plain.alphaF()) * t);
    const double width = 0.5 + 0.5 * t;
    p.setPen(QPen(border, width));
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so the rectangle is inset by half the width to keep the line
    // within the card's edge.
    p.drawRoundedRect(base.adjusted(width / 2, width / 2, -width / 2, -width / 2), radius, radius);
    if (m_inputs.multiSelectMode && m_inputs.isSelected) {
        const QRectF badge(base.right() - 6 - 20, base.top() + 6, 20, 20);
        // A ring in the card's background colour sets the badge off from the content beneath it.
        p.setPen(QPen(background, 1.5));
        p.setBrush(m_scheme.primary);
        p.drawEllipse(badge);
        paintTileGlyph(p, badge.adjusted(3.5, 3.5, -3.5, -3.5), kCardGlyphCheck, m_scheme.onPrimary, false);
    }
}

void NoteCard::paintCover(QPainter &p, const QRectF &r, const PreviewData *data) {
    const QColor paper = data ? data->paperColor : QColor::fromRgba(PreviewLoader::kDefaultPaper);
    const QColor ink = data ? data->inkColor : QColor::fromRgba(PreviewLoader::kDefaultInk);
    const std::optional<QString> font = data ? data->fontFamily : std::nullopt;
    const NoteMeta &meta = m_inputs.note->meta();
    // Tested first, so a locked note gets a gradient and a lock even if m_shown holds a picture.
    if (meta.hasNp) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, m_scheme.surfaceContainerHigh.value_or(m_scheme.surface));
        g.setColorAt(1, m_scheme.surfaceContainer.value_or(m_scheme.surface));
        p.fillRect(r, g);
        const QRectF lock(r.center().x() - 18, r.center().y() - 18, 36, 36);
        paintTileGlyph(p, lock, kCardGlyphLock, colorWithOpacity(m_scheme.onSurface, 0.35), false);
    } else if (m_shown && m_shown->image()) {
        const QImage &image = *m_shown->image();
        // Cover the card, aligned to the top centre.
        const QSizeF size = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(r.center().x() - size.width() / 2, r.top(), size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
    } else if (m_shown && m_shown->decodeFailed()) {
        // Painting repeats many times, so the set keeps the failure of one preview from being
        // logged at each repaint.
        static QSet<const CardPreview *> logged;
        if (!logged.contains(m_shown.get())) {
            logged.insert(m_shown.get());
            qWarning().noquote() << QStringLiteral("[CardGrid] Image.memory error for ") + m_inputs.note->id() +
                                        QStringLiteral(": ") + *m_shown->decodeFailed();
        }
        p.fillRect(r, m_scheme.errorContainer.isValid() ? m_scheme.errorContainer : m_scheme.error);
    } else {
        // Reached while the picture is still decoding, or when the preview shown has neither an
        // image nor an error; the second case goes on to the strip.
        p.fillRect(r, paper);
        if (!m_shown) {
            // Still decoding: a small ring in the centre and no strip yet.
            p.setPen(QPen(colorWithOpacity(ink, 0.5), 1.6));
            // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this
            // starts at the top and runs 270 degrees, leaving the upper right quarter open.
            p.drawArc(QRectF(r.center().x() - 9, r.center().y() - 9, 18, 18), 90 * 16, 270 * 16);
            return;
        }
    }
    paintStrip(p, r, paper, ink, font);
}

void NoteCard::paintStrip(QPainter &p, const QRectF &r, const QColor &paper, const QColor &ink,
                          const std::optional<QString> &font) {
    const NoteMeta &meta = m_inputs.note->meta();
    const QFont dateFont = cardFont(*this, 10, 400, font);
    // At least 6 + 12 + 6 = 24 high, so the 12-pixel glyph fits even with a small date font.
    const double h = 6 + std::max(12.0, QFontMetricsF(dateFont).height()) + 6;
    const QRectF strip(r.left(), r.bottom() - h, r.width(), h);
    p.fillRect(strip, paper);
    p.fillRect(QRectF(strip.left(), strip.top(), strip.width(), 0.5), colorWithOpacity(ink, 0.12));
    // `x` moves right past whatever is drawn. The kind glyph ends 22 from the edge and the pin and
    // the lock add 17 each, so with both the date's area starts at 56 + 6 = 62.
    double x = strip.left() + 10;
    const double cy = strip.center().y();
    const QColor glyphInk = colorWithOpacity(ink, 0.6);
    paintTileGlyph(p, QRectF(x, cy - 6, 12, 12), cardKindGlyph(meta), glyphInk, false, layoutDirection() == Qt::RightToLeft);
    x += 12;
    if (meta.pinned) {
        x += 6;
        paintTileGlyph(p, QRectF(x, cy - 5.5, 11, 11), kCardGlyphPin, glyphInk, false);
        x += 11;
    }
    if (meta.hasNp) {
        x += 6;
        paintTileGlyph(p, QRectF(x, cy - 5.5, 11, 11), kCardGlyphLock, glyphInk, false);
        x += 11;
    }
    const QString date = formatNoteDate(m_inputs.note->updated(), m_inputs.now);
    p.setFont(dateFont);
    p.setPen(colorWithOpacity(ink, 0.7));
    const double right = strip.right() - 10;
    // On a narrow card the marks can use up the width, so the room for the date is held at zero or
    // more.
    const QString shown = QFontMetricsF(dateFont).elidedText(date, Qt::ElideRight, std::max(0.0, right - x - 6));
    p.drawText(QRectF(x + 6, strip.top(), right - x - 6, strip.height()), Qt::AlignRight | Qt::AlignVCenter, shown);
}

void NoteCard::paintBody(QPainter &p, const QRectF &r, const PreviewData *data, bool pending) {
    const NoteMeta &meta = m_inputs.note->meta();
    const std::optional<QString> font = data ? data->fontFamily : std::nullopt;
    const QRectF inner = r.adjusted(12, 10, -12, -10);
    double y = inner.top();
    // Title row, with the pin at its end.
    const QString title = meta.title.trimmed().isEmpty() ? S::current().cards_untitled() : meta.title.trimmed();
    // The title is laid out narrower by the pin's 11 pixels and a gap of 4, so the two do not
    // overlap.
    const double pinRoom = meta.pinned ? 4 + 11 : 0;
    const QFont titleFont = cardFont(*this, 15, QFont::Bold, font);
    // The height comes back from the layout, so a title of one line leaves more room for the
    // excerpt than one of two.
    const double titleHeight =
        cardText(&p, QPointF(inner.left(), y), inner.width() - pinRoom, title, titleFont, m_scheme.onSurface, 2, 1.25);
    if (meta.pinned)
        paintTileGlyph(p, QRectF(inner.right() - 11, y + 3, 11, 11), kCardGlyphPin, colorWithOpacity(m_scheme.primary, 0.7),
                       false);
    y += titleHeight + 6;

    // Footer and tags from the bottom up; the excerpt takes what is left.
    const QFont dateFont = cardFont(*this, 10, 400, font);
    const double footerHeight = std::max(12.0, QFontMetricsF(dateFont).height());
    const double footerTop = inner.bottom() - footerHeight;
    paintTileGlyph(p, QRectF(inner.left(), footerTop + (footerHeight - 12) / 2, 12, 12), cardKindGlyph(meta),
                   colorWithOpacity(m_scheme.onSurface, 0.5), false, layoutDirection() == Qt::RightToLeft);
    p.setFont(dateFont);
    p.setPen(colorWithOpacity(m_scheme.onSurface, 0.55));
    const QString date = formatNoteDate(m_inputs.note->updated(), m_inputs.now);
    // The date starts 18 in, past the 12-pixel kind glyph and a gap of 6.
    p.drawText(QRectF(inner.left() + 18, footerTop, inner.width() - 18, footerHeight), Qt::AlignRight | Qt::AlignVCenter,
               QFontMetricsF(dateFont).elidedText(date, Qt::ElideRight, inner.width() - 18));
    double bottom = footerTop - 6;
    if (!m_inputs.tags.isEmpty() && !meta.hasNp) {
        const QFont chipFont = cardFont(*this, 10, QFont::Medium, std::nullopt);
        const QFontMetricsF fm(chipFont);
        const double chipHeight = fm.height() + 4;
        const double top = bottom - chipHeight;
        // At most two tags are drawn as chips and the rest become a number: five tags give two
        // chips and "+3".
        const int more = int(m_inputs.tags.size()) - 2;
        const QString rest = more > 0 ? QStringLiteral("+%1").arg(more) : QString();
        const double restWidth = more > 0 ? fm.horizontalAdvance(rest) + 2 : 0;
        const int chips = int(std::min<qsizetype>(2, m_inputs.tags.size()));
        // What the number and the gaps leave is split evenly: a width of 200 with 20 for the
        // number and two chips gives (200 - 20 - 8) / 2 = 86 for each.
        const double share = (inner.width() - restWidth - 4 * chips) / std::max(1, chips);
        double x = inner.left();
        p.setFont(chipFont);
        for (int i = 0; i < chips; ++i) {
            const QString name = m_inputs.tags[i];
            const double natural = fm.horizontalAdvance(name) + 16;
            // A short name keeps its natural width and a long one is cut to its share: with a
            // share of 86, a chip of 60 stays 60 and one of 120 becomes 86. The floor of 24 leaves
            // 8 pixels for text after the padding.
            const double w = std::min(natural, std::max(24.0, share));
            const QRectF chip(x, top, w, chipHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(colorWithOpacity(m_scheme.primary, 0.08));
            p.drawRoundedRect(chip, 10, 10);
            p.setPen(m_scheme.primary);
            p.drawText(chip.adjusted(8, 0, -8, 0), Qt::AlignCenter, fm.elidedText(name, Qt::ElideRight, w - 16));
            x += w + 4;
        }
        if (more > 0) {
            p.setPen(colorWithOpacity(m_scheme.onSurface, 0.45));
            p.drawText(QRectF(x, top, restWidth + 4, chipHeight), Qt::AlignLeft | Qt::AlignVCenter, rest);
        }
        // The excerpt gives up this room just when tags were drawn.
        bottom = top - 6;
    }
    // Title, tags and footer can meet on a low card; the height then stops at zero.
    const QRectF excerptArea(inner.left(), y, inner.width(), std::max(0.0, bottom - y));
    if (pending) {
        const QColor bar = colorWithOpacity(m_scheme.onSurface, 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        const double widths[] = {excerptArea.width(), excerptArea.width(), std::min(120.0, excerptArea.width())};
        double by = excerptArea.top();
        for (double w : widths) {
            // A bar is drawn just if it fits, with half a pixel of tolerance: in an area 25 high
            // the bars at 0 and 10 appear, but the third would end at 26 and is dropped.
            if (by + 6 > excerptArea.bottom() + 0.5)
                break;
            p.drawRoundedRect(QRectF(excerptArea.left(), by, w, 6), 3, 3);
            by += 10;
        }
    } else if (data && !data->excerpt.isEmpty()) {
        const QFont excerptFont = cardFont(*this, 11.5, 400, font);
        // The factor must match the one passed to cardText below, or the lines counted here would
        // not fit the area.
        const double line = QFontMetricsF(excerptFont).height() * 1.45;
        // Whole lines that fit, four at most: an area of 60 with a line of 20.3 gives 2. When none
        // fits the count is 0 and cardText draws nothing.
        const int lines = std::clamp(int(excerptArea.height() / std::max(1.0, line)), 0, 4);
        cardText(&p, excerptArea.topLeft(), excerptArea.width(), data->excerpt, excerptFont,
                 colorWithOpacity(m_scheme.onSurface, 0.7), lines, 1.45);
    }
}

} // namespace zd
