/*
 * Paints and sizes three sidebar views and passes clicks to the owner's callbacks. The banner and
 * the tab draw themselves completely, so each sizeHint must use the same font size, gaps and
 * insets as its paintEvent, and the two have to change together. Hovering the banner drives an
 * animation whose value is the arrow's opacity. A click on the tab runs the callback without
 * keeping the selection; the owner answers through setSelected. The time label leaves painting to
 * QLabel and sets its own font, colour and width.
 */
#include "ui/library/small_library_views.h"

#include "theme/tokens.h"
#include "ui/common/material_icons.h"
#include "views/commands/commands_ui_support.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zd {

namespace {

constexpr char32_t kForwardArrow = 0xE5C8; // arrow_forward
constexpr int kArrowSize = 12;
constexpr int kArrowGap = 4;

QFont bannerFont(const QFont &base) {
    QFont f = base;
    f.setPixelSize(12);
    return f;
}

} // namespace

// ---- JumpToLibraryBanner

JumpToLibraryBanner::JumpToLibraryBanner(QString label, std::function<void()> onJump, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_onJump(std::move(onJump)), m_fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("jumpToLibraryBanner"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_label);
    m_fade->setDuration(kArrowFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_arrowOpacity = v.toDouble();
        update();
    });
}

QSize JumpToLibraryBanner::sizeHint() const {
    const QFontMetrics fm(bannerFont(font()));
    // A label 100 wide asks for 100 + 4 + 12 + 2 = 118. paintEvent takes the same 18 off again, so
    // at this width the label is not elided. The arrow's room is kept while it is hidden, so
    // hovering moves nothing.
    return {fm.horizontalAdvance(m_label) + kArrowGap + kArrowSize + 2, std::max(fm.height(), kArrowSize) + 4};
}

void JumpToLibraryBanner::fadeArrowTo(double target) {
    // Starts from the opacity reached so far, so a pointer leaving halfway through the fade-in
    // fades the arrow from about 0.5 instead of jumping to 1.
    m_fade->stop();
    m_fade->setStartValue(m_arrowOpacity);
    m_fade->setEndValue(target);
    m_fade->start();
}

void JumpToLibraryBanner::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    fadeArrowTo(1.0);
    QWidget::enterEvent(event);
}

void JumpToLibraryBanner::leaveEvent(QEvent *event) {
    m_hovered = false;
    fadeArrowTo(0.0);
    QWidget::leaveEvent(event);
}

void JumpToLibraryBanner::mouseReleaseEvent(QMouseEvent *event) {
    // The whole row answers, gaps included.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onJump) {
        // The copy keeps the callable alive if the callback replaces or destroys m_onJump while it
        // runs.
        const auto jump = m_onJump;
        jump();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void JumpToLibraryBanner::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = commands_ui::schemeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = bannerFont(font());
    p.setFont(f);
    p.setPen(commands_ui::withAlpha(scheme.onSurface, 0.5));
    const int textWidth = std::max(0, width() - kArrowGap - kArrowSize - 2);
    const QString shown = QFontMetrics(f).elidedText(m_label, Qt::ElideRight, textWidth);
    const QRect textBox(0, 0, textWidth, height());
    p.drawText(textBox, Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft), shown);
    if (m_arrowOpacity <= 0 || !MaterialIcons::available())
        return;
    p.setOpacity(m_arrowOpacity);
    p.setFont(MaterialIcons::font(kArrowSize));
    p.setPen(commands_ui::withAlpha(scheme.onSurface, 0.6));
    // Measured on the shown text, not on m_label, so an elided label does not push the arrow out
    // of the banner.
    const int x = QFontMetrics(f).horizontalAdvance(shown) + kArrowGap;
    QRectF arrowBox(x, (height() - kArrowSize) / 2.0, kArrowSize, kArrowSize);
    if (layoutDirection() == Qt::RightToLeft) {
        // Mirrored: the arrow points the reading way.
        p.translate(arrowBox.center());
        // Flips about the centre of the box, which therefore stays in place: with the centre at
        // 110, x = 104 lands on 116.
        p.scale(-1, 1);
        p.translate(-arrowBox.center());
    }
    p.drawText(arrowBox, Qt::AlignCenter, MaterialIcons::text(kForwardArrow));
}

// ---- ListTimeLabel

ListTimeLabel::Style ListTimeLabel::style(const ColorScheme &scheme, const QFont &base) {
    Style s;
    s.colour = SidebarTokens::secondaryInk(scheme);
    s.font = base;
    s.font.setPixelSize(11);
    return s;
}

ListTimeLabel::ListTimeLabel(const QString &text, bool aligned, QWidget *parent) : QLabel(text, parent), m_aligned(aligned) {
    setObjectName(QStringLiteral("listTimeLabel"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setWordWrap(false);
    const Style s = style(commands_ui::schemeFor(this), font());
    setFont(s.font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, s.colour);
    setPalette(pal);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize ListTimeLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text());
    // When aligned, a time 31 wide asks for 56 and one 70 wide for 70. The Fixed horizontal policy
    // makes a layout keep to this width.
    return {m_aligned ? std::max(w, kAlignedWidth) : w, fm.height()};
}

// ---- SidebarViewTab

SidebarViewTab::SidebarViewTab(char32_t icon, const QString &label, int iconSize, std::function<void()> onTap, QWidget *parent)
    : QToolButton(parent), m_icon(icon), m_iconSize(iconSize), m_onTap(std::move(onTap)) {
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setCheckable(true);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click on the selected tab changes nothing; the checked state follows the owner.
    connect(this, &QToolButton::clicked, this, [this] {
        // Qt has already toggled the checkable button when clicked arrives, so the state before
        // the click is the opposite of isChecked(). On an unselected tab isChecked() is true here,
        // wasSelected becomes false, the tab is unchecked again and the callback runs.
        const bool wasSelected = !isChecked();
        setChecked(wasSelected);
        if (!wasSelected && m_onTap) {
            const auto tap = m_onTap;
            tap();
        }
    });
}

void SidebarViewTab::setSelected(bool selected) {
    if (isChecked() == selected)
        return;
    // setChecked does not emit clicked, so a selection made by the owner does not run m_onTap.
    setChecked(selected);
    update();
}

void SidebarViewTab::setShowLabel(bool show) {
    if (m_showLabel == show)
        return;
    m_showLabel = show;
    setToolButtonStyle(show ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    updateGeometry();
    update();
}

QSize SidebarViewTab::sizeHint() const {
    QFont f = font();
    f.setPixelSize(12);
    // Measured in the heavier weight even when unselected, so the tab keeps its width when the
    // selection changes.
    f.setWeight(QFont::DemiBold);
    const int inset = m_showLabel ? 8 : 6;
    // A 16 icon with a label 40 wide gives 16 + 2 * 8 + 4 + 40 = 76; without the label it is 16 +
    // 2 * 6 = 28.
    int w = m_iconSize + 2 * inset;
    if (m_showLabel)
        w += 4 + QFontMetrics(f).horizontalAdvance(text());
    const int h = std::max(m_iconSize, QFontMetrics(f).height()) + 2 + 2 + 1 + 2;
    return {w, h};
}

void SidebarViewTab::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = commands_ui::schemeFor(this);
    const bool on = isChecked();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(commands_ui::withAlpha(scheme.onSurface, isDown() ? 0.08 : 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor iconInk = on ? SidebarTokens::selectedInk(scheme) : SidebarTokens::iconInk(scheme);
    const QColor labelInk = on ? SidebarTokens::selectedInk(scheme) : SidebarTokens::secondaryInk(scheme);
    const int inset = m_showLabel ? 8 : 6;
    // At height 23 the content runs from 2 to 18, the underline from 19 to 21, and 2 stay free
    // below. The 7 taken off here is the 7 that sizeHint adds.
    const int contentHeight = height() - 2 - 2 - 1 - 2; // insets, gap and underline
    double x = inset;
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(m_iconSize, on));
        p.setPen(iconInk);
        p.drawText(QRectF(x, 2, m_iconSize, contentHeight), Qt::AlignCenter, MaterialIcons::text(m_icon));
    }
    // The icon's slot is skipped even without the icon font, so the label stays where sizeHint
    // made room for it.
    x += m_iconSize;
    if (m_showLabel) {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(on ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(labelInk);
        p.drawText(QRectF(x + 4, 2, width() - x - 4 - inset, contentHeight), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarTokens::selectedInk(scheme));
        p.drawRect(QRectF(inset, height() - 2 - 2, width() - 2 * inset, 2));
    }
}

} // namespace zd
