/*
 * Supplies the cards, field rows, chips and text lines that settings pages are put together from.
 * settingsSchemeFor derives a light or dark scheme from a widget's palette; the card and the hint
 * line ask it themselves, while the header, subgroup and feedback builders take the scheme from
 * their caller. FieldPair and FieldWithActions choose between row and column from their own width,
 * once when built and again on each resize.
 */
#include "views/settings/settings_views.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace zd {

namespace {
// Seed colour, as 0xAARRGGBB, for both the light and the dark settings scheme.
constexpr QRgb kSettingsBrand = 0xFF4C7A34;

// Replaces the alpha of a copy; an alpha the colour already had is dropped, not multiplied in.
QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace

// Judges darkness by the lightness of the palette's window colour: below 0.5 is dark. A null
// widget gets the light scheme.
ColorScheme settingsSchemeFor(const QWidget *widget) {
    const bool dark = widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    if (dark) {
        // Each branch has its own static, so a scheme is generated on the first request for it and
        // copied from there afterwards. This works because the seed is a constant.
        static const ColorScheme scheme = Theme::getDarkTheme(QColor::fromRgba(kSettingsBrand)).colorScheme;
        return scheme;
    }
    static const ColorScheme scheme = Theme::getLightTheme(QColor::fromRgba(kSettingsBrand)).colorScheme;
    return scheme;
}

SettingsSectionCard::SettingsSectionCard(const QString &title, bool showTitle, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("settingsSection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(0);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("settingsSectionTitle"));
    QFont f = m_title->font();
    f.setPointSizeF(14);
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    m_title->setVisible(showTitle);
    outer->addWidget(m_title);
    // The gap is a layout item of its own and would stay if only the label were hidden, so it is
    // added just for a visible title. Showing titleLabel() later brings no gap with it.
    if (showTitle)
        outer->addSpacing(8);
    // The outer spacing is 0, so this inner layout alone sets the 12 between children, and the
    // title gap stays at exactly 8.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    outer->addLayout(m_body);
}

void SettingsSectionCard::addChild(QWidget *child) { m_body->addWidget(child); }

// Replaces the QFrame painting altogether. The scheme is looked up on each paint, so the card
// follows a palette change at its next repaint.
void SettingsSectionCard::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = settingsSchemeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, alpha(scheme.surfaceContainerHigh.value_or(scheme.surface), 0.35));
}

FieldPair::FieldPair(const QList<QWidget *> &children, QWidget *parent) : QWidget(parent) {
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *child : children)
        m_layout->addWidget(child, 1);
    // Sets direction and spacing before any resize event has arrived.
    arrange(width());
}

// Read back from the layout, so there is no separate flag to keep in step with arrange.
bool FieldPair::stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }

void FieldPair::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

// The limit itself counts as a row: 440 gives a row with gaps of 12, 439 a column with gaps of 8.
void FieldPair::arrange(int width) {
    const bool row = width >= kRowWidth;
    m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(row ? 12 : 8);
}

FieldWithActions::FieldWithActions(QWidget *field, const QList<QWidget *> &actions, QWidget *parent)
    : QWidget(parent) {
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(field, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    // The leading stretch takes up spare width, which keeps the buttons at the right end of their
    // row.
    m_actions->addStretch(1);
    for (QWidget *a : actions)
        m_actions->addWidget(a, 0, Qt::AlignBottom);
    // Has to come before arrange, because setAlignment only affects a layout that m_layout already
    // holds.
    m_layout->addLayout(m_actions);
    arrange(width());
}

void FieldWithActions::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void FieldWithActions::arrange(int width) {
    m_stacked = width < FieldPair::kRowWidth;
    m_layout->setDirection(m_stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // In a row the buttons sit at the bottom, level with the edit when the field has its label
    // above it; stacked, they go to the right.
    m_layout->setAlignment(m_actions, m_stacked ? Qt::AlignRight : Qt::AlignBottom);
}

StatusChip::StatusChip(const QString &label, int count, const QColor &color, std::optional<QColor> background,
                       QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("statusChip"));
    const QColor fill = background.value_or(alpha(color, 0.10));
    // QLabel is itself a QFrame, so the rule names the object; otherwise the two labels inside
    // would get the border and fill too.
    setStyleSheet(QStringLiteral("QFrame#statusChip { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(cssColor(fill), cssColor(alpha(color, 0.30))));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    auto *n = new QLabel(QString::number(count), this);
    QFont bold = n->font();
    bold.setBold(true);
    n->setFont(bold);
    auto *l = new QLabel(label, this);
    QFont small = l->font();
    small.setPointSize(12);
    l->setFont(small);
    for (QLabel *x : {n, l})
        x->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    row->addWidget(n);
    row->addWidget(l);
}

QColor successTint(const ColorScheme &scheme) { return alpha(StatusColor::successBase(scheme), 0.10); }

// Mixes the tint over the surface into one opaque colour, channel by channel: tint * a + surface *
// (1 - a). With a = 0.10, a tint channel of 0.2 on a surface channel of 1.0 gives 0.02 + 0.90 =
// 0.92.
QColor successTintBg(const ColorScheme &scheme) {
    const QColor t = successTint(scheme);
    const QColor s = scheme.surface;
    const double a = t.alphaF();
    return QColor::fromRgbF(float(t.redF() * a + s.redF() * (1 - a)), float(t.greenF() * a + s.greenF() * (1 - a)),
                            float(t.blueF() * a + s.blueF() * (1 - a)));
}

QLabel *buildGroupHeader(const QString &text, const ColorScheme &scheme, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSize(12);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; margin-bottom: 4px;").arg(cssColor(alpha(scheme.onSurface, 0.8))));
    return l;
}

QWidget *buildSubgroup(const QList<QWidget *> &children, const QString &description, const QString &emoji,
                       const ColorScheme &scheme, const QString &title, QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("settingsSubgroup"));
    box->setStyleSheet(QStringLiteral("QFrame#settingsSubgroup { background: %1; border-radius: 8px; }")
                           .arg(cssColor(alpha(scheme.surfaceContainer.value_or(scheme.surface), 0.6))));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 12, 12, 12);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new QLabel(emoji, box));
    auto *t = new QLabel(title, box);
    QFont f = t->font();
    f.setWeight(QFont::DemiBold);
    t->setFont(f);
    head->addWidget(t, 1);
    col->addLayout(head);
    if (!description.isEmpty()) {
        // The hint takes its colour from the palette of the box, not from the scheme passed in
        // here.
        auto *d = settingsHint(description, box);
        d->setContentsMargins(26, 0, 0, 0);
        col->addWidget(d);
    }
    for (QWidget *c : children)
        col->addWidget(c);
    return box;
}

// Callers must expect null and leave the slot empty in that case.
QWidget *buildInlineFeedback(const std::optional<InlineFeedback> &feedback, const ColorScheme &scheme,
                             QWidget *parent) {
    if (!feedback)
        return nullptr;
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("settingsFeedback"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 0);
    h->setSpacing(6);
    const QColor ink = feedback->isError ? scheme.error : StatusColor::success(scheme, scheme.surface);
    auto *icon = new QLabel(MaterialIcons::text(feedback->isError ? 0xE000 : 0xE86C), row);
    icon->setFont(MaterialIcons::font(18));
    auto *msg = new QLabel(feedback->message, row);
    msg->setObjectName(QStringLiteral("settingsFeedbackText"));
    msg->setWordWrap(true);
    QFont f = msg->font();
    f.setPointSize(12);
    msg->setFont(f);
    for (QLabel *l : {icon, msg})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    // Top alignment keeps the icon beside the first line when the message wraps.
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addWidget(msg, 1);
    // Lets code that holds only the widget tell an error from a success.
    row->setProperty("isError", feedback->isError);
    return row;
}

// The text colour is read from the parent's palette once, here, and then stays fixed in the
// label's own palette. A null parent gives the light scheme's colour.
QLabel *settingsHint(const QString &text, QWidget *parent, int pointSize) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSize(pointSize);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, settingsSchemeFor(parent).onSurfaceVariant);
    l->setPalette(pal);
    return l;
}

// `edit` is written without a check, so it must point to a variable. The returned box is the
// parent of the edit, which therefore lives only as long as the box.
QWidget *labelledField(const QString &label, QLineEdit **edit, QWidget *parent, const QString &hint) {
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *l = new QLabel(label, box);
    l->setObjectName(QStringLiteral("fieldLabel"));
    col->addWidget(l);
    *edit = new QLineEdit(box);
    (*edit)->setPlaceholderText(hint);
    l->setBuddy(*edit);
    col->addWidget(*edit);
    return box;
}

} // namespace zd
