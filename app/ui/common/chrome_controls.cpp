/*
 * Builds the controls' widgets and paints their icon-font glyphs. Painted glyphs go through one
 * helper that does nothing when the font is missing, so the buttons keep their shape, click
 * handling and tooltip without a symbol. Callers pass callbacks, which the constructors move into
 * click handlers. Texts come from the current localization when a control is built or updated, so
 * a language change reaches a control only through another setter call. The full-screen toggle
 * also watches its parent's resizes to hold its corner.
 */
#include "ui/common/chrome_controls.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kSearchOffGlyph = 60022;
constexpr char32_t kCloseGlyph = 58829;
constexpr char32_t kFullscreenGlyph = 58832;
constexpr char32_t kFullscreenExitGlyph = 58833;

QColor controlAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// Leaves its font and pen set on the painter, so a caller that draws more afterwards must set its
// own.
void drawControlGlyph(QPainter &p, const QRectF &box, char32_t glyph, int pixelSize, const QColor &colour) {
    if (!MaterialIcons::available())
        return;
    p.setFont(MaterialIcons::font(pixelSize));
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, MaterialIcons::text(glyph));
}

} // namespace

QIcon glyphIcon(char32_t glyph, int pixelSize, const QColor &colour) {
    if (!MaterialIcons::available())
        return {};
    // The pixmap has twice the pixels per side, and the ratio of 2 lets the painter keep using
    // logical units. An 18 pixel glyph is drawn in an 18 by 18 box but stored as 36 by 36, which
    // stays sharp on high-density screens.
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's contents are undefined, so it is cleared before the glyph is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawControlGlyph(p, QRectF(0, 0, pixelSize, pixelSize), glyph, pixelSize, colour);
    return QIcon(pixmap);
}

// ---- no search results

SearchNoResults::SearchNoResults(std::function<void()> onClear, double topInset, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchNoResults"));
    const QColor placeholder = palette().color(QPalette::PlaceholderText);
    // The muted placeholder colour is preferred, with the normal text colour as the fallback when
    // it is invalid.
    const QColor colour = placeholder.isValid() ? placeholder : palette().color(QPalette::WindowText);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto *glyph = new QLabel(this);
    glyph->setObjectName(QStringLiteral("searchNoResultsGlyph"));
    // Without the icon font the label stays empty but keeps its place in the column.
    if (MaterialIcons::available()) {
        glyph->setFont(MaterialIcons::font(32));
        glyph->setText(MaterialIcons::text(kSearchOffGlyph));
    }
    // HexArgb keeps the alpha in the style sheet, which a plain RGB name would drop.
    glyph->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("searchNoResultsMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(colour.name(QColor::HexArgb)));
    column->addWidget(m_message);
    column->addSpacing(12);
    m_clear = new QPushButton(glyphIcon(kCloseGlyph, 18, palette().color(QPalette::ButtonText)),
                              S::current().ui_chrome_clear_search(), this);
    m_clear->setObjectName(QStringLiteral("searchNoResultsClear"));
    m_clear->setIconSize(QSize(18, 18));
    // The minimum height of 44 goes with the 22 pixel corner radius below: half the height, so the
    // ends are fully round.
    m_clear->setMinimumHeight(44);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QPushButton { padding: 0 18px; border: 1px solid %1; border-radius: 22px;"
                                          " background: transparent; }")
                               .arg(controlAlpha(palette().color(QPalette::WindowText), 0.3).name(QColor::HexArgb)));
    // The callback may be empty, and calling an empty std::function throws, hence the check.
    connect(m_clear, &QPushButton::clicked, this, [onClear = std::move(onClear)] {
        if (onClear)
            onClear();
    });
    column->addWidget(m_clear, 0, Qt::AlignHCenter);
    setTopInset(topInset);
    // Fills the message with an empty query until the caller supplies one. It has to come after
    // both the label and the button are created, since setQuery writes to both.
    setQuery(QString());
}

void SearchNoResults::setQuery(const QString &query) { setQuery(query, S::current()); }

// Sets the button's text along with the message, so both stay in the same language when `texts`
// differs from the current one.
void SearchNoResults::setQuery(const QString &query, const AppLocalizations &texts) {
    m_message->setText(texts.ui_chrome_search_no_notes_match(query));
    m_clear->setText(texts.ui_chrome_clear_search());
}

void SearchNoResults::setTopInset(double topInset) {
    // The inset is rounded and added to the fixed 32 pixel top margin: 10.4 gives 10 + 32 = 42.
    // The other margins do not change.
    layout()->setContentsMargins(24, int(std::lround(topInset)) + 32, 24, 24);
}

// ---- full-screen toggle

FullscreenToggleButton::FullscreenToggleButton(bool enter, std::function<void()> onPressed, const QColor &background,
                                               const QColor &foreground, QWidget *parent)
    : QAbstractButton(parent), m_enter(enter), m_background(background), m_foreground(foreground) {
    setObjectName(QStringLiteral("fullscreenToggle"));
    setCursor(Qt::PointingHandCursor);
    // The size must be fixed before place() runs below, because place() uses the button's width to
    // find its left edge.
    setFixedSize(sizeHint());
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
    connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
    setEnter(enter);
    if (parent) {
        // The filter catches later resizes of the parent, while the direct place() call covers the
        // size it has now. Only the parent given here is watched; a later reparenting does not
        // install the filter on the new one.
        parent->installEventFilter(this);
        place();
    }
}

void FullscreenToggleButton::setEnter(bool enter) {
    m_enter = enter;
    const AppLocalizations &t = S::current();
    setToolTip(enter ? t.ui_chrome_enter_fullscreen() : t.ui_chrome_exit_fullscreen());
    // Reads back the tooltip just set, so assistive technology announces the same action.
    setAccessibleName(toolTip());
    update();
}

void FullscreenToggleButton::place() {
    if (QWidget *host = parentWidget()) {
        // In a parent 800 wide the 40 wide button goes to x = 800 - 40 - 12 = 748. Raising it
        // keeps it above siblings added since the last placement.
        move(host->width() - width() - 12, 12);
        raise();
    }
}

bool FullscreenToggleButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is only observed and passed to the base class, so the parent still handles its own
    // resize.
    return QAbstractButton::eventFilter(watched, event);
}

void FullscreenToggleButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(controlAlpha(m_background, 0.95));
    // The half-pixel inset keeps the antialiased rim inside the widget, where it would otherwise
    // be clipped flat at the four sides.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    drawControlGlyph(p, rect(), m_enter ? kFullscreenGlyph : kFullscreenExitGlyph, 24, m_foreground);
}

// ---- focus-mode exit

FocusModeExitButton::FocusModeExitButton(const QColor &inkColor, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_ink(inkColor) {
    setObjectName(QStringLiteral("focusModeExit"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setToolTip(S::current().ui_chrome_exit_focus_mode());
    setAccessibleName(toolTip());
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void FocusModeExitButton::setInkColor(const QColor &inkColor) {
    m_ink = inkColor;
    update();
}

void FocusModeExitButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 28 pixel square centred in the 32 pixel widget, so the clickable area reaches 2 pixels
    // past the visible one on each side.
    const QRectF square(2, 2, 28, 28);
    QPainterPath path;
    path.addRoundedRect(square, 8, 8);
    // Fill and glyph are both derived from the one ink colour, at 5% and 45% of its alpha, so
    // setInkColor restyles the whole button.
    p.fillPath(path, controlAlpha(m_ink, 0.05));
    drawControlGlyph(p, square, kFullscreenExitGlyph, 16, controlAlpha(m_ink, 0.45));
}

} // namespace zd
