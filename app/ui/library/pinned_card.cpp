/*
 * Builds a framed block with a header, a column of rows and a footer, and refills it from one
 * `Parts` value on every `setParts` call. `partsFor` cuts the pinned list to what the page's flags
 * let show and wraps the page's toggles as callbacks. The buttons just call those, so the card
 * changes its look when its owner passes new parts. The rows' block slides between heights by
 * having its height fixed on every animation step, and goes back to following its layout once the
 * slide settles. The footer turns its arrow with an animation of its own over the same duration.
 */
#include "ui/library/pinned_card.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/tokens.h"
#include "ui/library/home_page_library.h"
#include "ui/library/tile_glyphs.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

namespace {

constexpr char32_t kPinnedCardPin = 0xF10D;
constexpr char32_t kPinnedCardUnfoldMore = 0xE5D7;
constexpr char32_t kPinnedCardUnfoldLess = 0xE5D6;
constexpr char32_t kPinnedCardArrow = 0xE313;

// A glyph drawn by the tiles' glyph painter (with its stand-ins when the icon font is missing).
class PinnedCardGlyph : public QWidget {
public:
    // The fixed size keeps the header layout from stretching the glyph, and `paintEvent` relies on
    // the same size for its square.
    PinnedCardGlyph(int size, QWidget *parent) : QWidget(parent), m_size(size) { setFixedSize(size, size); }
    void set(char32_t glyph, const QColor &color) {
        m_glyph = glyph;
        m_color = color;
        update();
    }
    char32_t glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintTileGlyph(p, QRectF(0, 0, m_size, m_size), m_glyph, m_color, false, layoutDirection() == Qt::RightToLeft);
    }

private:
    int m_size;
    char32_t m_glyph = 0;
    QColor m_color;
};

} // namespace

// The footer: its text, the arrow turning half a turn when expanded, and while folded a
// gradient that fades the surface in towards the card's lower edge.
class PinnedCard::Footer : public QPushButton {
public:
    explicit Footer(QWidget *parent) : QPushButton(parent), m_turn(new QVariantAnimation(this)) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        m_turn->setDuration(kAnimationMs);
        // Ease in-out back: cubic Bézier 0.68, −0.55, 0.265, 1.55.
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The control values below 0 and above 1 make the arrow swing slightly backwards first,
        // then past its target before it settles, so `m_angle` can leave the range 0 to 180 for a
        // moment.
        curve.addCubicBezierSegment(QPointF(0.68, -0.55), QPointF(0.265, 1.55), QPointF(1, 1));
        m_turn->setEasingCurve(curve);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toDouble();
            update();
        });
    }
    // The arrow is animated only while the footer is on screen; otherwise the angle jumps to its
    // target. A turn starts from the angle reached so far, so reversing halfway, say at 90
    // degrees, goes back from 90 without a jump.
    void set(bool expanded, const QString &text, const ColorScheme &scheme) {
        m_expanded = expanded;
        m_scheme = scheme;
        setText(text);
        const double target = expanded ? 180.0 : 0.0;
        if (target != m_angle && isVisible()) {
            m_turn->stop();
            m_turn->setStartValue(m_angle);
            m_turn->setEndValue(target);
            m_turn->start();
        } else {
            m_angle = target;
        }
        setMinimumHeight(fontMetrics().height() + 20);
        update();
    }
    double angle() const { return m_angle; }

protected:
    // The 16 is the arrow's height, so a small font cannot make the footer lower than the arrow
    // plus its padding: a text height of 14 gives 36.
    QSize sizeHint() const override { return {100, std::max(16, fontMetrics().height()) + 20}; }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        if (!m_expanded) {
            // The scheme has no surface-variant colour: the surface stands in.
            const QColor base = m_scheme.surface;
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, colorWithOpacity(base, 0));
            g.setColorAt(1, colorWithOpacity(base, 0.15));
            // The top corners are square because the footer joins the rows above; the bottom ones
            // are rounded by 12 so that the fade stays within a rounded lower edge.
            QPainterPath shape;
            const double radius = 12;
            shape.moveTo(r.topLeft());
            shape.lineTo(r.topRight());
            shape.lineTo(r.right(), r.bottom() - radius);
            shape.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
            shape.lineTo(r.left() + radius, r.bottom());
            shape.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
            shape.closeSubpath();
            p.fillPath(shape, g);
        }
        const QColor ink = colorWithOpacity(m_scheme.primary, 0.8);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QFontMetricsF fm(f);
        const double textWidth = fm.horizontalAdvance(text());
        // Text, a gap of 4 and the arrow of 16 are centred as one group. With a text 80 wide in a
        // footer 300 wide the group is 100 wide: the text starts at x = 100 and the arrow at 184.
        const double total = textWidth + 4 + 16;
        const double x = r.center().x() - total / 2;
        p.setPen(ink);
        // The extra pixel of width leaves room for rounding in the measured text.
        p.drawText(QRectF(x, r.top(), textWidth + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const QRectF arrow(x + textWidth + 4, r.center().y() - 8, 16, 16);
        // Moving the origin to the arrow's centre and back makes it turn in place. The transform
        // is not restored, so anything that should stay upright has to be painted before this
        // point.
        p.translate(arrow.center());
        p.rotate(m_angle);
        p.translate(-arrow.center());
        paintTileGlyph(p, arrow, kPinnedCardArrow, ink, false);
    }

private:
    QVariantAnimation *m_turn;
    bool m_expanded = false;
    double m_angle = 0;
    ColorScheme m_scheme;
};

// With five pinned notes, the folded card gets a total of 5 and one note, the expanded card gets
// all five, and the hidden one keeps the total but gets no notes. The total comes from the full
// list because the count label and the footer text need it even when the rows are cut.
PinnedCard::Parts PinnedCard::partsFor(HomePageLibrary &library, const NoteList &pinned, ItemBuilder itemBuilder) {
    Parts parts;
    parts.totalCount = int(pinned.size());
    parts.hidden = library.pinnedHidden();
    parts.expanded = library.pinnedExpanded();
    if (!parts.hidden)
        parts.notes = parts.expanded || pinned.size() <= 1 ? pinned : pinned.mid(0, 1);
    // Both callbacks hold the page by reference, so it must outlive the card that keeps these
    // parts.
    parts.onToggleHidden = [&library] { library.togglePinnedHidden(); };
    parts.onToggleExpanded = [&library] { library.togglePinnedExpanded(); };
    parts.itemBuilder = std::move(itemBuilder);
    return parts;
}

// The returned builder keeps its own copies of the context and inputs and copies them again into
// each row, so it can be called for any number of notes. Without `hooksFor` the rows get empty
// hooks: taps and menus do nothing, and drags run the built-in way.
PinnedCard::ItemBuilder PinnedCard::noteTileRows(
    std::function<const TileContext &()> context, NoteTileInputs inputs,
    std::function<NoteTileRow::Hooks(const std::shared_ptr<NoteEntry> &)> hooksFor) {
    return [context = std::move(context), inputs = std::move(inputs),
            hooksFor = std::move(hooksFor)](const std::shared_ptr<NoteEntry> &note, QWidget *parent) -> QWidget * {
        auto *row = new NoteTileRow(note, context, inputs, hooksFor ? hooksFor(note) : NoteTileRow::Hooks{}, parent);
        // The row has no inner layout to give it a minimum, so its hint is set as one; otherwise a
        // tight layout could squeeze the tile.
        row->setMinimumHeight(row->sizeHint().height());
        return row;
    };
}

// Creates the parts that stay for the card's whole life. Texts, colours, icons and rows come later
// from `setParts`, which can therefore run any number of times without connecting anything again.
PinnedCard::PinnedCard(QWidget *parent)
    : QFrame(parent), m_title(new QLabel(this)), m_count(new QLabel(this)),
      m_hide(new QToolButton(this)), m_rowsBlock(new QWidget(this)), m_rowsLayout(new QVBoxLayout(m_rowsBlock)),
      m_footer(nullptr), m_bottomGap(new QWidget(this)), m_slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("pinnedCard"));
    // A fixed vertical policy ties the card to the height of its content, so it takes no spare
    // room from the list and follows the rows' block as it slides.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 8);
    header->setSpacing(0);
    auto *pin = new PinnedCardGlyph(14, this);
    pin->setObjectName(QStringLiteral("pinnedCardPin"));
    header->addWidget(pin);
    header->addSpacing(6);
    m_title->setObjectName(QStringLiteral("pinnedCardTitle"));
    header->addWidget(m_title);
    header->addStretch(1);
    m_count->setObjectName(QStringLiteral("pinnedCardCount"));
    header->addWidget(m_count);
    header->addSpacing(6);
    m_hide->setObjectName(QStringLiteral("pinnedCardHide"));
    m_hide->setAutoRaise(true);
    m_hide->setMinimumSize(32, 32);
    m_hide->setCursor(Qt::PointingHandCursor);
    // The callback is looked up at the time of the press, so the one from the latest `setParts`
    // call is used.
    connect(m_hide, &QToolButton::clicked, this, [this] {
        if (m_parts.onToggleHidden)
            m_parts.onToggleHidden();
    });
    header->addWidget(m_hide);
    column->addLayout(header);

    m_rowsBlock->setObjectName(QStringLiteral("pinnedCardRows"));
    m_rowsBlock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->setAlignment(Qt::AlignTop);
    column->addWidget(m_rowsBlock);
    // Cubic Bézier 0.4, 0, 0.2, 1, anchored at the top.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
    m_slide->setEasingCurve(curve);
    m_slide->setDuration(kAnimationMs);
    // Fixing the height sets the minimum and maximum together, which makes the outer layout follow
    // the slide at every step.
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_rowsBlock->setFixedHeight(v.toInt()); });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        // Settled: the block follows its rows' own heights again.
        m_rowsBlock->setMinimumHeight(0);
        m_rowsBlock->setMaximumHeight(QWIDGETSIZE_MAX);
    });

    auto *footer = new Footer(this);
    footer->setObjectName(QStringLiteral("pinnedCardFooter"));
    connect(footer, &QPushButton::clicked, this, [this] {
        if (m_parts.onToggleExpanded)
            m_parts.onToggleExpanded();
    });
    // Both pointers name the same widget: this one keeps the type needed to call `set`, the other
    // serves the accessor in the header, where `Footer` is only declared.
    m_footerPainter = footer;
    m_footer = footer;
    column->addWidget(m_footer);
    m_bottomGap->setFixedHeight(6);
    column->addWidget(m_bottomGap);
}

PinnedCard::~PinnedCard() = default;

// Starts from the height the block has now, so a slide interrupted by a new one continues from
// where it was. When the card is off screen or the height already fits, there is nothing to
// animate. Stopping an animation midway does not emit `finished`, so the limits on the height have
// to be lifted here as well.
void PinnedCard::slideRowsTo(int height) {
    const int from = m_rowsBlock->height();
    if (!isVisible() || from == height) {
        m_slide->stop();
        m_rowsBlock->setMinimumHeight(0);
        m_rowsBlock->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    m_slide->stop();
    m_slide->setStartValue(from);
    m_slide->setEndValue(height);
    m_slide->start();
}

// The new parts are stored first because `more()` and everything after it read them. The old
// height of the rows' block must be taken before the rows are replaced, and the slide can start
// only when the new rows can be measured.
void PinnedCard::setParts(Parts parts, const ColorScheme &scheme) {
    m_parts = std::move(parts);
    m_scheme = scheme;
    const auto &texts = S::current();
    const bool hasMore = more();

    if (auto *pin = findChild<PinnedCardGlyph *>(QStringLiteral("pinnedCardPin")))
        pin->set(kPinnedCardPin, scheme.primary);
    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_title->setFont(titleFont);
    m_title->setText(texts.cards_pinned_notes());
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, colorWithOpacity(scheme.onSurface, 0.7));
    m_title->setPalette(titlePalette);

    QFont countFont = font();
    countFont.setPixelSize(10);
    countFont.setWeight(QFont::DemiBold);
    m_count->setFont(countFont);
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, colorWithOpacity(scheme.primary, 0.6));
    m_count->setPalette(countPalette);
    m_count->setText(QString::number(m_parts.totalCount));
    m_count->setVisible(hasMore);

    m_hide->setToolTip(m_parts.hidden ? texts.cards_show_pinned() : texts.cards_hide_pinned());
    // The icon is just pixels, so the glyph's code is also kept as a property, where other code
    // can read which one is shown.
    m_hide->setProperty("glyph", uint(m_parts.hidden ? kPinnedCardUnfoldMore : kPinnedCardUnfoldLess));
    {
        const qreal dpr = devicePixelRatioF();
        // The pixmap is sized in real pixels, 32 by 32 at a ratio of 2, while the painting below
        // works in 16 logical ones.
        QPixmap icon(QSize(16, 16) * dpr);
        icon.setDevicePixelRatio(dpr);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        paintTileGlyph(p, QRectF(0, 0, 16, 16), m_parts.hidden ? kPinnedCardUnfoldMore : kPinnedCardUnfoldLess,
                       colorWithOpacity(scheme.primary, 0.75), false);
        // The painter has to release the pixmap before the icon takes it.
        p.end();
        m_hide->setIcon(QIcon(icon));
        m_hide->setIconSize(QSize(16, 16));
    }

    // The rows, built anew from the row builder.
    const int before = m_rowsBlock->height();
    // Deletion is deferred because this call may come from a handler of one of these rows, which
    // must stay alive until that handler returns.
    for (QWidget *row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    // Taking an item hands it to the caller; deleting it frees the layout's entry, not the row
    // widget.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0))
        delete item;
    for (const auto &note : std::as_const(m_parts.notes)) {
        // A note is skipped when there is no builder or it returns null, so `m_rows` can be
        // shorter than the list of notes.
        QWidget *row = m_parts.itemBuilder ? m_parts.itemBuilder(note, m_rowsBlock) : nullptr;
        if (!row)
            continue;
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    // This decides for a card that is off screen; one on screen shows the block anyway a few lines
    // below, so that it can also slide shut without rows.
    m_rowsBlock->setVisible(!m_rows.isEmpty() || m_slide->state() == QAbstractAnimation::Running);
    // The rows are not laid out yet, so their hints are summed. Margins and spacing are zero, so
    // three rows of 60 give exactly 180, and no rows give 0.
    int target = 0;
    for (QWidget *row : std::as_const(m_rows))
        target += row->sizeHint().height();
    if (isVisible()) {
        // Holding the old height keeps the new rows from making the card jump before the first
        // step of the slide.
        m_rowsBlock->setFixedHeight(before);
        m_rowsBlock->setVisible(true);
        slideRowsTo(target);
    }

    m_footer->setVisible(hasMore);
    // The first note is already visible when folded, so five pinned notes announce four more.
    m_footerPainter->set(m_parts.expanded,
                         m_parts.expanded ? texts.cards_fold_up() : texts.cards_expand_more(m_parts.totalCount - 1), scheme);
    // The gap stands in for the footer at the bottom, so exactly one of the two is shown.
    m_bottomGap->setVisible(!hasMore);
    update();
}

void PinnedCard::paintEvent(QPaintEvent *) {
    // The card's decoration inside its outer margin.
    const CardDecoration d = SidebarTokens::cardDecoration(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen draws half its width on either side of the path, so the box is pulled in by half the
    // border. The 8 and 4 match the column's margins: with a border of 1 the left edge runs at 8.5
    // and covers 8 to 9.
    const QRectF box = QRectF(rect()).adjusted(8 + d.borderWidth / 2, 4 + d.borderWidth / 2, -8 - d.borderWidth / 2,
                                               -4 - d.borderWidth / 2);
    p.setPen(QPen(d.borderColor, d.borderWidth));
    p.setBrush(d.fill);
    p.drawRoundedRect(box, d.cornerRadius, d.cornerRadius);
}

} // namespace zd
