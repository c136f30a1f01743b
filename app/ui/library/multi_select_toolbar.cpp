/*
 * Shows a selection count and three buttons in a bar, with a hint label beneath that leaves after
 * a while. A click runs the matching callback in m_actions and does not touch the count itself;
 * the owner reports a new count through setSelectedCount, which starts the sliding text. Colours
 * come from m_scheme by way of applyColors, run at the end of the construction and again when
 * setColorScheme replaces the scheme. Two timers on m_clock take the hint through fadeHint and
 * then removeHint, and the destructor cancels whichever is still pending.
 */
#include "ui/library/multi_select_toolbar.h"

#include "theme/colors.h"
#include "l10n/app_localizations.h"
#include "theme/theme.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/tile_glyphs.h"
#include "utils/date_display.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace zd {

namespace {

constexpr char32_t kSelectedGlyph = TileGlyph::taskCompleted; // check circle, filled
constexpr char32_t kInvertGlyph = 0xe8d5;   // two opposed arrows
constexpr char32_t kSelectAllGlyph = 0xe162;
constexpr char32_t kCloseGlyph = 0xe5cd;
constexpr int kIconSize = 18;

QPixmap glyphPixmap(char32_t glyph, const QColor &color, bool filled, qreal dpr) {
    // The pixmap is sized in device pixels, while the ratio set below lets the painter work in
    // logical ones: at a ratio of 2 it holds 36 x 36 pixels and the glyph is still drawn into 18 x
    // 18.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it has to be cleared before a glyph is drawn with
    // nothing behind it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTileGlyph(painter, QRectF(0, 0, kIconSize, kIconSize), glyph, color, filled);
    return pixmap;
}

} // namespace

// The count text; a new count slides up into place from 30 % of its height below while it
// fades in.
class MultiSelectToolbar::CountText : public QWidget {
public:
    explicit CountText(QWidget *parent) : QWidget(parent), m_switch(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("multiSelectCount"));
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        setFont(f);
        m_switch->setDuration(kCountSwitchMs);
        m_switch->setStartValue(0.0);
        m_switch->setEndValue(1.0);
        m_switch->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_switch, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toDouble();
            update();
        });
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setText(const QString &text, bool animate) {
        m_text = text;
        // The size hint follows the text, so the row must lay itself out again; otherwise going
        // from 9 to 10 could cut off the longer text.
        updateGeometry();
        if (animate) {
            // A count that arrives during a slide restarts it from the bottom with the newest
            // text. Without `animate` the progress is left alone, and since it begins at 1 the
            // first text stands in place at once.
            m_switch->stop();
            m_progress = 0;
            m_switch->start();
        }
        update();
    }
    const QString &text() const { return m_text; }
    void setColor(const QColor &color) {
        m_color = color;
        update();
    }
    bool running() const { return m_switch->state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(m_text) + 2, fm.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setOpacity(m_progress);
        p.setPen(m_color);
        // The offset shrinks as the progress grows: with a height of 20 and a progress of 0.5 the
        // text sits 0.5 * 0.3 * 20 = 3 pixels low, at half opacity.
        const QRectF box = QRectF(rect()).translated(0, (1.0 - m_progress) * 0.3 * height());
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QVariantAnimation *m_switch;
    QString m_text;
    QColor m_color;
    double m_progress = 1.0;
};

// Members are initialised in the order the class declares them, so m_bar has to stay declared
// ahead of the icon, count and buttons that take it as their parent. A given clock must outlive
// the toolbar's pending timers, as the destructor cancels them on it.
MultiSelectToolbar::MultiSelectToolbar(int selectedCount, Actions actions, Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()), m_actions(std::move(actions)),
      m_count(selectedCount), m_bar(new QWidget(this)), m_icon(new QLabel(m_bar)), m_countText(new CountText(m_bar)),
      m_invert(new QToolButton(m_bar)), m_selectAll(new QToolButton(m_bar)), m_exit(new QToolButton(m_bar)),
      m_hint(new QLabel(this)), m_hintFade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("multiSelectToolbar"));
    // A window colour with a lightness under one half counts as dark. The scheme picked here holds
    // until setColorScheme brings another.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor seed = QColor::fromRgba(kThemeSeedPalette[0].color);
    m_scheme = dark ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar->setObjectName(QStringLiteral("multiSelectBar"));
    m_bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(8);
    m_icon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_icon);
    m_countText->setText(countText(m_count), false);
    row->addWidget(m_countText);
    row->addStretch(1);
    // The rows are in the order the buttons take in the bar. Each names its callback by a pointer
    // to a member of Actions, so one click handler serves the three.
    const struct {
        QToolButton *button;
        const char *name;
        QString tip;
        std::function<void()> Actions::*action;
    } buttons[] = {
        {m_invert, "multiSelectInvert", NoteTiles::tileTexts()->ui_library_invert_selection(),
         &Actions::onInvertSelection},
        {m_selectAll, "multiSelectAll", NoteTiles::tileTexts()->ui_library_select_all(), &Actions::onSelectAll},
        {m_exit, "multiSelectExit", NoteTiles::tileTexts()->ui_library_exit_multi_select(),
         &Actions::onExit},
    };
    for (const auto &b : buttons) {
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setToolTip(b.tip);
        b.button->setAccessibleName(b.tip);
        b.button->setAutoRaise(true);
        b.button->setIconSize(QSize(kIconSize, kIconSize));
        b.button->setFixedSize(28, 28);
        // The callback is looked up at the click, so one handed over later through setActions is
        // used without connecting again. An empty callback makes the click do nothing.
        connect(b.button, &QToolButton::clicked, this, [this, action = b.action] {
            // Copied: the action may end multi-selection and so this toolbar.
            const std::function<void()> run = m_actions.*action;
            if (run)
                run();
        });
        row->addWidget(b.button);
    }
    column->addWidget(m_bar);

    m_hint->setObjectName(QStringLiteral("multiSelectHint"));
    m_hint->setText(hintText());
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setAutoFillBackground(true);
    m_hint->setContentsMargins(6, 3, 6, 3);
    QFont hintFont = m_hint->font();
    hintFont.setPixelSize(11);
    m_hint->setFont(hintFont);
    auto *hintEffect = new QGraphicsOpacityEffect(m_hint);
    hintEffect->setOpacity(1.0);
    m_hint->setGraphicsEffect(hintEffect);
    m_hintFade->setDuration(kHintFadeMs);
    // The effect is also the connection's context object, so the connection ends with it and the
    // lambda is not left with a dangling pointer.
    connect(m_hintFade, &QVariantAnimation::valueChanged, hintEffect,
            [hintEffect](const QVariant &v) { hintEffect->setOpacity(v.toDouble()); });
    column->addWidget(m_hint);
    applyColors();

    // The hint's time counts from the toolbar's first showing, which is its creation: a
    // toolbar is made when multi-selection starts and dropped when it ends.
    m_fadeTimer = m_clock->startTimer(kHintFadeAfterMs, [this] {
        // Zero stands for "no timer pending"; it is set as soon as the timer fires so that the
        // destructor does not cancel an id that is spent.
        m_fadeTimer = 0;
        fadeHint();
    });
    // The fade starts at 3000 ms and lasts 500, so it is due to end at 3500, and the removal
    // follows 100 ms later. Changing one of the three constants means checking this sum.
    m_removeTimer = m_clock->startTimer(kHintRemoveAfterMs, [this] {
        m_removeTimer = 0;
        removeHint();
    });
}

MultiSelectToolbar::~MultiSelectToolbar() {
    // The timer callbacks capture `this`, so one left pending would call into a destroyed toolbar.
    if (m_fadeTimer)
        m_clock->cancelTimer(m_fadeTimer);
    if (m_removeTimer)
        m_clock->cancelTimer(m_removeTimer);
}

QString MultiSelectToolbar::countText(int count) {
    return NoteTiles::tileTexts()->ui_library_selected_count(count);
}

QString MultiSelectToolbar::hintText() {
    return NoteTiles::tileTexts()->ui_library_shift_click_for_range_ctrl();
}

QString MultiSelectToolbar::shownCountText() const { return m_countText->text(); }

bool MultiSelectToolbar::countSwitchRunning() const { return m_countText->running(); }

void MultiSelectToolbar::setSelectedCount(int count) {
    if (count == m_count)
        return;
    m_count = count;
    m_countText->setText(countText(count), true);
}

void MultiSelectToolbar::setColorScheme(const ColorScheme &scheme) {
    m_scheme = scheme;
    applyColors();
}

void MultiSelectToolbar::applyColors() {
    const QColor barColor = m_scheme.surfaceContainerHigh.value_or(m_scheme.surface);
    QPalette barPalette = m_bar->palette();
    barPalette.setColor(QPalette::Window, barColor);
    m_bar->setPalette(barPalette);
    // The glyphs are baked into pixmaps with their colour and pixel ratio, so a new scheme means
    // rendering them again, and a changed ratio shows at the next call.
    const qreal dpr = devicePixelRatioF();
    const QColor accent = readableTint(m_scheme.primary, opaqueColor(barColor), 3.0, true);
    m_icon->setPixmap(glyphPixmap(kSelectedGlyph, accent, true, dpr));
    m_countText->setColor(m_scheme.onSurface);
    const QColor muted = getSubtleInkColor(barColor);
    m_invert->setIcon(glyphPixmap(kInvertGlyph, muted, false, dpr));
    m_selectAll->setIcon(glyphPixmap(kSelectAllGlyph, muted, false, dpr));
    m_exit->setIcon(glyphPixmap(kCloseGlyph, muted, false, dpr));
    // The strip is the bar's colour at half strength over the pane.
    const QColor strip = colorWithOpacity(barColor, 0.5);
    // The strip is translucent, so the hint's ink is worked out against the colour it makes over
    // the surface and not against the strip colour itself.
    const QColor stripOnPane = alphaBlend(strip, m_scheme.surface);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::Window, strip);
    hintPalette.setColor(QPalette::WindowText, readableTint(getMutedInkColor(stripOnPane), stripOnPane, 3.0));
    m_hint->setPalette(hintPalette);
}

void MultiSelectToolbar::fadeHint() {
    m_hintOpacity = 0.0;
    m_hintFade->stop();
    m_hintFade->setStartValue(1.0);
    m_hintFade->setEndValue(0.0);
    m_hintFade->start();
}

// The label is hidden and not deleted, so hintLabel() keeps returning a live object. A hidden
// widget takes no room in the column, and adjustSize lets the toolbar shrink to the bar.
void MultiSelectToolbar::removeHint() {
    m_showHint = false;
    m_hintFade->stop();
    m_hint->hide();
    adjustSize();
}

} // namespace zd
