/*
 * Turns a list of tag recommendations into a floating panel and reports what the user does with it
 * through the callbacks in the config. The constructor builds the fixed frame, then fills badges
 * and chips from the stored list; setRecommendations later refills both parts without touching the
 * frame. A click on a chip's button starts an exit animation, and the decision goes out when that
 * animation finishes, so a list arriving in between must not destroy the chip. Position is the sum
 * of a corner anchor, the drag offset and the entrance slide, and place() puts them together, so
 * code that changes one of them calls it afterwards.
 */
#include "views/tags/smart_tag_assistant_bubble.h"

#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zd {

namespace {

// Code points of the icon font. A new one also needs a case in stabStandIn, or it falls back to
// the cross there.
constexpr char32_t kStabSparkle = 0xE65F; // auto_awesome
constexpr char32_t kStabRule = 0xE8B8;    // settings (a rule)
constexpr char32_t kStabInfo = 0xE88E;    // info
constexpr char32_t kStabCheck = 0xE5CA;   // check
constexpr char32_t kStabClose = 0xE5CD;   // close
const QColor kStabTeal(0x26, 0xA6, 0x9A);

// A glyph of the icon font, or a plain stand-in in the text font while the font is missing.
void stabSetGlyph(QWidget *w, char32_t glyph, int size, const char *standIn) {
    QString text;
    // The font is set on the widget itself, so callers must not name a font or font size in the
    // widget's style sheet: that would override the icon font and the glyph would not show.
    if (MaterialIcons::available()) {
        w->setFont(MaterialIcons::font(size));
        text = MaterialIcons::text(glyph);
    } else {
        QFont f = w->font();
        f.setPixelSize(size);
        w->setFont(f);
        text = QString::fromUtf8(standIn);
    }
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QToolButton *>(w))
        button->setText(text);
}

// The default branch serves kStabClose as well as glyphs without a case of their own, so the
// result is never null.
const char *stabStandIn(char32_t glyph) {
    switch (glyph) {
    case kStabSparkle:
        return "✦";
    case kStabRule:
        return "⚙";
    case kStabInfo:
        return "ⓘ";
    case kStabCheck:
        return "✓";
    default:
        return "✕";
    }
}

QLabel *stabGlyph(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(parent);
    stabSetGlyph(l, glyph, size, stabStandIn(glyph));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}

QToolButton *stabRoundButton(char32_t glyph, const QColor &ink, const QColor &fill, const QColor &hoverFill, const QString &name,
                             const QString &tip, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    stabSetGlyph(b, glyph, 12, stabStandIn(glyph));
    // The 12-pixel glyph plus 2 pixels of padding on both sides makes 16, and the radius of 8 is
    // half of that, which draws the button as a circle. Changing one of these sizes means changing
    // the others.
    b->setFixedSize(16, 16);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 8px; padding: 2px; }"
                                    " QToolButton:hover { background: %3; }")
                         .arg(cssColor(ink), cssColor(fill), cssColor(hoverFill)));
    return b;
}

QToolButton *stabTextButton(const QString &label, const QColor &colour, bool selected, const QString &name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(label);
    b->setCursor(Qt::PointingHandCursor);
    // A selected button has a tinted background at rest (0.10) that deepens on hover (0.18); a
    // plain one is transparent and gets a faint tint (0.06) on hover alone.
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 6px; padding: 4px 10px;"
                                    " font-size: 11px; font-weight: %3; } QToolButton:hover { background: %4; }")
                         .arg(cssColor(colour), selected ? cssColor(colorWithOpacity(colour, 0.10)) : QStringLiteral("transparent"),
                              selected ? QStringLiteral("600") : QStringLiteral("400"),
                              cssColor(colorWithOpacity(colour, selected ? 0.18 : 0.06))));
    return b;
}

} // namespace

SmartTagAssistantBubble::SmartTagAssistantBubble(const TagService *tags, SmartTagAssistantBubbleConfig config, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_config(std::move(config)) {
    setObjectName(QStringLiteral("smartTagAssistant"));
    const QColor text = m_config.textColor;
    const QColor accent = m_config.accentColor;
    const auto &t = S::current();

    m_content = new QWidget;
    // 28 is the panel's left and right padding (14 + 14, set in the options below), so the content
    // may be 272 wide inside a bubble of 300.
    m_content->setMaximumWidth(kMaxWidth - 28);
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    m_header = new QWidget(m_content);
    m_header->setObjectName(QStringLiteral("smartTagAssistantHeader"));
    m_header->setCursor(Qt::OpenHandCursor);
    // Dragging is handled in eventFilter, which sees the header's mouse events before the header
    // does.
    m_header->installEventFilter(this);
    auto *hh = new QHBoxLayout(m_header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(0);
    auto *sparkle = new QLabel(QStringLiteral("✨"), m_header);
    sparkle->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(accent)));
    hh->addWidget(sparkle);
    hh->addSpacing(6);
    auto *title = new QLabel(t.tag_assistant_title(), m_header);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(cssColor(colorWithOpacity(text, 0.7))));
    hh->addWidget(title, 1);
    m_badges = new QWidget(m_header);
    new QHBoxLayout(m_badges);
    m_badges->layout()->setContentsMargins(0, 0, 0, 0);
    m_badges->layout()->setSpacing(4);
    hh->addWidget(m_badges);
    hh->addSpacing(6);
    auto *close = new QToolButton(m_header);
    close->setObjectName(QStringLiteral("smartTagAssistantClose"));
    close->setToolTip(t.tag_assistant_close());
    close->setCursor(Qt::PointingHandCursor);
    stabSetGlyph(close, kStabClose, 14, stabStandIn(kStabClose));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(cssColor(colorWithOpacity(text, 0.35))));
    connect(close, &QToolButton::clicked, this, [this] {
        // The callback is copied before the call, so the running function object stays alive even
        // if the callback replaces the config or destroys the bubble.
        if (const auto f = m_config.onClose)
            f();
    });
    hh->addWidget(close);
    v->addWidget(m_header);
    v->addSpacing(10);

    m_chips = new QWidget(m_content);
    m_chips->setObjectName(QStringLiteral("smartTagAssistantChips"));
    FlowLayout::Style flow;
    flow.itemGap = 6;
    flow.lineGap = 6;
    flow.hintPlacedLines = true;
    flow.holdHostHeight = true;
    // The layout installs itself on m_chips. rebuildChips and chips() cast that layout to
    // FlowLayout without a check, so it must stay of this type.
    new FlowLayout(flow, m_chips);
    v->addWidget(m_chips);
    v->addSpacing(10);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch(1);
    auto *never = stabTextButton(t.tag_assistant_never(), colorWithOpacity(text, 0.4), false, QStringLiteral("smartTagAssistantNever"), m_content);
    connect(never, &QToolButton::clicked, this, [this] {
        if (const auto f = m_config.onNeverAgain)
            f();
    });
    footer->addWidget(never);
    auto *all = stabTextButton(t.tag_assistant_accept_all(), accent, true, QStringLiteral("smartTagAssistantAcceptAll"), m_content);
    connect(all, &QToolButton::clicked, this, [this] {
        // The interaction is reported before the action itself, in the same order as for a
        // decision on a single chip.
        if (const auto f = m_config.onInteraction)
            f();
        if (const auto f = m_config.onAcceptAll)
            f();
    });
    footer->addWidget(all);
    v->addLayout(footer);

    FrostedPanelOptions options;
    options.borderRadius = 14;
    options.padding = QMarginsF(14, 12, 14, 10);
    options.borderColor = colorWithOpacity(accent, 0.18);
    options.shadowAlpha = 0.1;
    options.shadowBlur = 22;
    options.shadowOffset = QPointF(0, 6);
    m_panel = FrostedPanel::level(FrostStyle::floating, m_content, text, m_config.paperColor, options, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panel);
    setMaximumWidth(kMaxWidth);

    // Both need the layouts of m_badges and m_chips created above, and the chips must exist before
    // the entrance reads the bubble's height.
    rebuildBadges();
    rebuildChips();

    // Enters once: rising from 30 % of its height below, with a slight overshoot, fading in.
    auto *fade = new QGraphicsOpacityEffect(this);
    // Starts fully transparent, so the bubble does not flash at full strength before the first
    // animation step.
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    m_entrance = new QVariantAnimation(this);
    m_entrance->setDuration(kEntranceMs);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant &value) {
        const double t = value.toDouble();
        fade->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        // At progress 0 the curve is 0, so a bubble 140 high starts 42 pixels below its place.
        // OutBack climbs past 1 before it settles, which makes the slide briefly negative and
        // lifts the bubble slightly above its place.
        m_slide = 0.3 * height() * (1 - QEasingCurve(QEasingCurve::OutBack).valueForProgress(t));
        place(m_bottomInset);
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        m_slide = 0;
        // Removing the effect deletes it, and the bubble is painted directly again instead of
        // through an offscreen picture. The step handler above holds a plain pointer to the
        // effect, so this has to wait until the last step has run.
        setGraphicsEffect(nullptr);
        place(m_bottomInset);
    });
    m_entrance->start();
}

// Empty names count as missing at both steps, and a null service or an unknown tag falls through
// to the id.
QString SmartTagAssistantBubble::displayName(const TagRecommendation &r, const TagService *tags) {
    if (r.suggestedName && !r.suggestedName->isEmpty())
        return *r.suggestedName;
    if (tags)
        if (const auto tag = tags->getTag(r.tagId); tag && !tag->name.isEmpty())
            return tag->name;
    return r.tagId;
}

QStringList SmartTagAssistantBubble::sourceBadges() const {
    bool ai = false, rule = false;
    // Whatever is not exactly "ai" counts as a rule. Sources "ai", "ai" and "x" give "ai", "rule":
    // one entry per kind, however many recommendations share it.
    for (const TagRecommendation &r : m_config.recommendations)
        (r.source == QLatin1String("ai") ? ai : rule) = true;
    QStringList out;
    if (ai)
        out << QStringLiteral("ai");
    if (rule)
        out << QStringLiteral("rule");
    return out;
}

void SmartTagAssistantBubble::rebuildBadges() {
    QLayout *l = m_badges->layout();
    // takeAt hands over the layout item but leaves its widget a child of m_badges, so both are
    // deleted here; otherwise old pills would stay beside the new ones.
    while (QLayoutItem *item = l->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &source : sourceBadges()) {
        const bool ai = source == QLatin1String("ai");
        // Both colours are fixed and do not follow the configured accent, so the two kinds of
        // source stay distinguishable with any accent.
        const QColor colour = ai ? QColor(0x5C, 0x6B, 0xC0) : kStabTeal;
        auto *pill = new QWidget(m_badges);
        pill->setObjectName(ai ? QStringLiteral("smartTagAssistantAiBadge") : QStringLiteral("smartTagAssistantRuleBadge"));
        pill->setAttribute(Qt::WA_StyledBackground);
        // The selector names the pill's own object name, which keeps the background off the glyph
        // and the label inside it.
        pill->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 4px; }").arg(pill->objectName(), cssColor(colorWithOpacity(colour, 0.10))));
        auto *h = new QHBoxLayout(pill);
        h->setContentsMargins(5, 1, 5, 1);
        h->setSpacing(2);
        h->addWidget(stabGlyph(ai ? kStabSparkle : kStabRule, 10, colorWithOpacity(colour, 0.85), pill));
        auto *label = new QLabel(ai ? S::current().tag_assistant_ai() : S::current().tag_assistant_rule(), pill);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 9px; font-weight: 600; background: transparent;").arg(cssColor(colorWithOpacity(colour, 0.85))));
        h->addWidget(label);
        l->addWidget(pill);
    }
}

// Makes one chip with its buttons and exit animation, but leaves adding it to the flow layout to
// rebuildChips.
QWidget *SmartTagAssistantBubble::buildChip(const TagRecommendation &r) {
    const QColor text = m_config.textColor;
    const QColor accent = m_config.accentColor;
    auto *chip = new QWidget(m_chips);
    chip->setObjectName(QStringLiteral("tagRecommendationChip"));
    // rebuildChips finds a chip again by this property, so it must hold the same id as the
    // recommendation.
    chip->setProperty("tagId", r.tagId);
    // A plain QWidget paints a style sheet background only with this attribute; WA_Hover makes it
    // repaint when the pointer enters or leaves, for the hover colours.
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setAttribute(Qt::WA_Hover);
    chip->setStyleSheet(QStringLiteral("#tagRecommendationChip { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                       " #tagRecommendationChip:hover { background: %3; border: 1px solid %4; }")
                            .arg(cssColor(colorWithOpacity(accent, 0.05)), cssColor(colorWithOpacity(accent, 0.15)),
                                 cssColor(colorWithOpacity(accent, 0.10)), cssColor(colorWithOpacity(accent, 0.30))));
    auto *h = new QHBoxLayout(chip);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(0);
    auto *name = new QLabel(displayName(r, m_tags), chip);
    name->setObjectName(QStringLiteral("tagRecommendationName"));
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;").arg(cssColor(colorWithOpacity(text, 0.75))));
    h->addWidget(name);
    if (!r.reasons.isEmpty()) {
        h->addSpacing(4);
        auto *info = stabGlyph(kStabInfo, 12, colorWithOpacity(text, 0.4), chip);
        info->setObjectName(QStringLiteral("tagRecommendationReasons"));
        info->setToolTip(r.reasons.join(QLatin1Char('\n')));
        h->addWidget(info);
    }
    h->addSpacing(6);
    auto *accept = stabRoundButton(kStabCheck, accent, colorWithOpacity(accent, 0.10), colorWithOpacity(accent, 0.20),
                                   QStringLiteral("tagRecommendationAccept"), S::current().tag_assistant_accept(), chip);
    h->addWidget(accept);
    h->addSpacing(4);
    auto *reject = stabRoundButton(kStabClose, colorWithOpacity(text, 0.45), colorWithOpacity(text, 0.05), colorWithOpacity(text, 0.10),
                                   QStringLiteral("tagRecommendationReject"), S::current().tag_assistant_reject(), chip);
    h->addWidget(reject);
    // A decision shrinks and fades the chip out first; then the pane hears of it.
    const auto animateOut = [this, chip, r](bool accepted) {
        // The first decision wins: further clicks on either button during the exit are ignored, so
        // a chip cannot report twice.
        if (chip->property("leaving").toBool())
            return;
        chip->setProperty("leaving", true);
        auto *fade = new QGraphicsOpacityEffect(chip);
        chip->setGraphicsEffect(fade);
        // The width is taken once at the start. Reading it in each step would scale an already
        // shrunken chip again.
        const int width = chip->width();
        auto *exit = new QVariantAnimation(chip);
        exit->setObjectName(QStringLiteral("tagRecommendationExit"));
        exit->setDuration(kChipExitMs);
        exit->setStartValue(0.0);
        exit->setEndValue(1.0);
        connect(exit, &QVariantAnimation::valueChanged, chip, [chip, fade, width](const QVariant &value) {
            const double t = value.toDouble();
            fade->setOpacity(1 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
            // InBack dips below 0 early on, which would give a factor above 1; the cap below holds
            // the chip at its full width until the curve turns positive. For a chip 120 wide,
            // progress 0.5 still gives 120, progress 0.8 gives about 0.706 and so 84, and the end
            // gives 0.
            const double factor = std::max(0.0, 1 - QEasingCurve(QEasingCurve::InBack).valueForProgress(t));
            chip->setMaximumWidth(int(width * std::min(1.0, factor)));
        });
        QPointer<SmartTagAssistantBubble> self(this);
        QPointer<QWidget> leaving(chip);
        connect(exit, &QVariantAnimation::finished, this, [self, leaving, r, accepted] {
            if (!self)
                return;
            // A chip the list dropped while it left was kept only to carry its decision here.
            if (leaving && leaving->property("dropped").toBool())
                leaving->deleteLater();
            const SmartTagAssistantBubbleConfig config = self->m_config; // the pane may rebuild the bubble
            if (config.onInteraction)
                config.onInteraction();
            if (accepted && config.onAccept)
                config.onAccept(r);
            else if (!accepted && config.onReject)
                config.onReject(r);
        });
        exit->start(QAbstractAnimation::DeleteWhenStopped);
    };
    // The chip is the context object, so the connection ends with it.
    connect(accept, &QToolButton::clicked, chip, [animateOut] { animateOut(true); });
    connect(reject, &QToolButton::clicked, chip, [animateOut] { animateOut(false); });
    return chip;
}

// Reuses chips by tag id and puts them back in the order of the new list. A reused chip is not
// refreshed: it keeps the name, the reasons and the captured recommendation it was built with.
void SmartTagAssistantBubble::rebuildChips() {
    auto *flow = static_cast<FlowLayout *>(m_chips->layout());
    // Chips of tags still recommended stay, with any animation they run.
    QHash<QString, QWidget *> kept;
    // Only the layout items are deleted here; the chip widgets stay children of m_chips and wait
    // in the hash for the new list to claim them.
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (QWidget *w = item->widget())
            kept.insert(w->property("tagId").toString(), w);
        delete item;
    }
    for (const TagRecommendation &r : m_config.recommendations) {
        QWidget *chip = kept.take(r.tagId);
        if (!chip)
            chip = buildChip(r);
        flow->addWidget(chip);
        // A widget created under a parent that is already visible starts hidden.
        chip->show();
    }
    // What is left in the hash has no recommendation in the new list.
    for (QWidget *gone : std::as_const(kept)) {
        // Deleting it now would also destroy the exit animation, which is its child, and the
        // finished signal that carries the decision would not come.
        if (gone->property("leaving").toBool()) {
            // The user decided on it: it finishes leaving out of sight and reports then.
            gone->setProperty("dropped", true);
            gone->hide();
            continue;
        }
        // Deleted from the event loop rather than at once, since this may run inside a call that
        // began in one of the chip's own widgets.
        gone->deleteLater();
    }
    adjustSize();
}

void SmartTagAssistantBubble::setRecommendations(QList<TagRecommendation> recommendations) {
    m_config.recommendations = std::move(recommendations);
    rebuildBadges();
    rebuildChips();
    // The new list can change the bubble's size. As it hangs from the lower right corner, it has
    // to be moved again so that it grows up and to the left.
    place(m_bottomInset);
}

// Lists the chips in layout order. A chip that is leaving is included while its tag is still
// recommended, but not once rebuildChips has dropped it.
QList<QWidget *> SmartTagAssistantBubble::chips() const {
    QList<QWidget *> out;
    auto *flow = static_cast<FlowLayout *>(m_chips->layout());
    for (int i = 0; i < flow->count(); ++i)
        if (QWidget *w = flow->itemAt(i)->widget())
            out.append(w);
    return out;
}

void SmartTagAssistantBubble::place(int bottomInset) {
    // Stored even without a parent, as the entrance, the drag and new lists place the bubble again
    // with the last inset.
    m_bottomInset = bottomInset;
    QWidget *host = parentWidget();
    if (!host)
        return;
    // The size must be current before the anchor is computed from it. In a parent of 800 by 600, a
    // bubble of 300 by 140 with an inset of 40 gets the base (476, 396).
    adjustSize();
    const QPoint base(host->width() - 24 - width(), host->height() - bottomInset - 24 - height());
    move(base + m_offset + QPoint(0, int(m_slide)));
    raise();
}

// Drags the bubble by its header. The drag runs from a left press to the next release, and the
// events it uses are consumed; the rest go on to the base class.
bool SmartTagAssistantBubble::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_header)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        // Global coordinates are used because the header moves along with the bubble, which would
        // shift local ones during the drag.
        m_dragStart = e->globalPosition().toPoint();
        m_offsetAtDragStart = m_offset;
        m_header->setCursor(Qt::ClosedHandCursor);
        if (const auto f = m_config.onInteraction)
            f();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        QWidget *host = parentWidget();
        // Moves without a preceding left press on the header are passed on, and a bubble without a
        // parent or a size has no limits to compute.
        if (!m_dragging || !host || width() <= 0 || height() <= 0)
            break;
        // Anywhere inside the parent, never past its edges; one larger than it keeps its
        // left or top edge.
        const QPoint untranslated = pos() - m_offset - QPoint(0, int(m_slide));
        // Measured from the start of the drag, not from the last move, so distance lost at an edge
        // does not add up and the bubble meets the pointer again on the way back.
        const QPoint wanted = m_offsetAtDragStart + (e->globalPosition().toPoint() - m_dragStart);
        const auto limit = [](int v, int low, int high) { return low > high ? low : std::clamp(v, low, high); };
        // With the untranslated position (476, 396), a parent of 800 by 600 and a bubble of 300 by
        // 140, x may run from -476 to 24 and y from -396 to 64. In a parent 250 wide the
        // untranslated x is -74, the low limit 74 exceeds the high one of 24, and 74 puts the left
        // edge at 0.
        m_offset = QPoint(limit(wanted.x(), -untranslated.x(), host->width() - width() - untranslated.x()),
                          limit(wanted.y(), -untranslated.y(), host->height() - height() - untranslated.y()));
        place(m_bottomInset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Without a running drag the release is left to the default handling.
        if (m_dragging) {
            m_dragging = false;
            m_header->setCursor(Qt::OpenHandCursor);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
