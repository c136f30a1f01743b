/*
 * Arranges a one-line status strip: two glyph widgets passed in, an optional third one, a reminder
 * bell, and the note count with its pill. The strip's row sits inside a frosted panel, or directly
 * in the bar when the inputs say it is embedded, and `setInputs` moves it between the two.
 * `refresh` derives visibility, sizes, colours and texts from the stored inputs and the current
 * width. New inputs, a new optional dot and a width that crosses a threshold lead to it, and
 * presses go to the callbacks held in the inputs.
 */
#include "ui/library/signals_bar.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/tokens.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/library/status_dots.h"
#include "views/commands/commands_ui_support.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kBarBellRinging = 0xE7F7; // notifications_active
constexpr char32_t kBarBellEmpty = 0xE7F5;   // notifications_none
// An unbounded width counts as this wide.
constexpr int kBarUnboundedWidth = 320;

// Gives the colour as #AARRGGBB, because the plain name would lose the alpha.
QString barCss(const QColor &c) {
    return c.name(QColor::HexArgb);
}

} // namespace

SignalsBar::SignalsBar(SmartSignalHub *hub, SyncStatusDot *syncDot, QWidget *parent)
    : QWidget(parent), m_hub(hub), m_syncDot(syncDot) {
    setObjectName(QStringLiteral("signalsBar"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("signalsBarRow"));
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(8, 4, 8, 4);
    m_rowLayout->setSpacing(0);
    // The row becomes the parent of both widgets and so owns them from here on; neither pointer
    // may be null.
    m_hub->setParent(m_row);
    m_syncDot->setParent(m_row);
    m_rowLayout->addWidget(m_hub);
    m_rowLayout->addSpacing(8);
    m_rowLayout->addWidget(m_syncDot);
    m_rowLayout->addSpacing(8);
    m_bell = new QToolButton(m_row);
    m_bell->setObjectName(QStringLiteral("signalsReminderBell"));
    m_bell->setAutoRaise(true);
    m_bell->setCursor(Qt::PointingHandCursor);
    m_bell->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_bell, &QToolButton::clicked, this, [this] {
        // The callback is copied before the call, since it may lead to `setInputs`, which replaces
        // the stored one while it is still running.
        if (const auto tap = m_inputs.onReminderTap)
            tap();
    });
    m_rowLayout->addWidget(m_bell);
    m_rowLayout->addSpacing(4);
    m_countBlock = new QWidget(m_row);
    m_countBlock->setObjectName(QStringLiteral("signalsCountBlock"));
    // A plain widget has no click signal, so releases are caught by the filter. The labels inside
    // pass their mouse events up to this block, so a press on the text counts too.
    m_countBlock->installEventFilter(this);
    auto *countLayout = new QHBoxLayout(m_countBlock);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(6);
    countLayout->addStretch(1);
    m_count = new QLabel(m_countBlock);
    m_count->setObjectName(QStringLiteral("signalsNoteCount"));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_count->setMinimumWidth(0);
    // With its size hint ignored and no minimum, the count gives up its width first when space is
    // short, while the pill keeps its own.
    m_count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    countLayout->addWidget(m_count, 1);
    m_pill = new QLabel(m_countBlock);
    m_pill->setObjectName(QStringLiteral("signalsImprovePill"));
    countLayout->addWidget(m_pill);
    m_rowLayout->addWidget(m_countBlock, 1);

    const ColorScheme scheme = commands_ui::schemeFor(this);
    FrostedPanelOptions options;
    options.borderRadius = 8;
    options.borderColor = commands_ui::withAlpha(scheme.onSurface, 0.08);
    m_panel = FrostedPanel::level(FrostStyle::ambient, m_row, scheme.onSurface, scheme.surface, options, this);
    outer->addWidget(m_panel);
    refresh();
}

// Takes ownership of the dot and deletes the one it replaces; null just removes the current one.
// Passing the same dot again changes nothing.
void SignalsBar::setLanHubDot(LanHubServeDot *dot) {
    if (m_lanHubDot == dot)
        return;
    if (m_lanHubDot) {
        // The dot and the gap after it leave together.
        const int at = m_rowLayout->indexOf(m_lanHubDot);
        // The gap must go while the dot is still in the layout, because deleting the dot removes
        // its entry and shifts the positions after it.
        if (QLayoutItem *gap = m_rowLayout->takeAt(at + 1))
            delete gap;
        delete m_lanHubDot;
        m_lanHubDot = nullptr;
    }
    if (dot) {
        m_lanHubDot = dot;
        dot->setParent(m_row);
        // The dot goes right before the bell with its own gap behind it. The gap already in front
        // of the bell then separates it from the sync dot, so the spacing stays even with or
        // without it.
        const int at = m_rowLayout->indexOf(m_bell);
        m_rowLayout->insertWidget(at, dot);
        m_rowLayout->insertSpacing(at + 1, 8);
        // Changing a widget's parent hides it, so it has to be shown again.
        dot->show();
    }
    refresh();
}

void SignalsBar::setInputs(SignalsBarInputs inputs) {
    // The comparison must come before the new inputs overwrite the old ones.
    const bool embeddedChanged = inputs.embedded != m_inputs.embedded;
    m_inputs = std::move(inputs);
    if (embeddedChanged) {
        auto *outer = static_cast<QVBoxLayout *>(layout());
        if (m_inputs.embedded) {
            // The row itself is moved, not rebuilt, so its children, connections and event filter
            // stay in place.
            m_row->setParent(this);
            outer->addWidget(m_row);
            m_panel->hide();
        } else {
            outer->removeWidget(m_row);
            m_row->setParent(m_panel);
            if (m_panel->layout())
                m_panel->layout()->addWidget(m_row);
            m_panel->show();
        }
        // The change of parent above has hidden the row in either case.
        m_row->show();
    }
    refresh();
}

// The window's width decides here, not the bar's: narrow windows get the larger glyphs.
int SignalsBar::dotSize() const {
    return m_inputs.windowWidth >= kNarrowWindow ? 12 : 16;
}

int SignalsBar::availableWidth() const {
    const int w = width();
    return w > 0 && w < QWIDGETSIZE_MAX ? w : kBarUnboundedWidth;
}

// Each kind with a count above zero gets its own line, so two overdue note reminders and one
// overdue task give two lines and no mention of standalone reminders.
QString SignalsBar::reminderTooltip(const SignalsBarInputs &in) {
    if (in.overdueCount() <= 0)
        return S::current().signals_no_pending_reminders();
    QStringList lines;
    if (in.overdueNoteReminders > 0)
        lines << S::current().signals_note_reminders_overdue(in.overdueNoteReminders);
    if (in.overdueTasks > 0)
        lines << S::current().signals_tasks_overdue(in.overdueTasks);
    if (in.overdueStandaloneReminders > 0)
        lines << S::current().signals_standalone_reminders_overdue(in.overdueStandaloneReminders);
    return lines.join(QLatin1Char('\n'));
}

// Without an organizer to open the count block does nothing when pressed, so it gets no tooltip
// either.
QString SignalsBar::countTooltip(const SignalsBarInputs &in) {
    if (!in.onOpenOrganizer)
        return {};
    QString text = S::current().signals_note_count(in.noteCount);
    if (in.incompleteCount >= 1)
        text += QStringLiteral(" · ") + S::current().signals_to_improve(in.incompleteCount);
    return text + QLatin1Char('\n') + S::current().signals_knowledge_organizer();
}

// Can be called at any time, as it sets every value from the stored inputs and adds nothing to
// earlier results. It goes through the rest even when the bar is hidden.
void SignalsBar::refresh() {
    // Nothing to count, no bar.
    setVisible(m_inputs.noteCount > 0);
    const ColorScheme scheme = commands_ui::schemeFor(this);
    const QColor over = scheme.surfaceContainerHigh.value_or(scheme.surface);
    const int s = dotSize();
    m_hub->setGlyphSize(s);
    m_syncDot->setGlyphSize(s);
    if (m_lanHubDot)
        m_lanHubDot->setGlyphSize(s);

    const int overdue = m_inputs.overdueCount();
    // With something overdue the bell takes the tertiary colour, or the secondary one if the
    // scheme has no valid tertiary; otherwise it is a faint tint of the text colour.
    const QColor ink = overdue > 0
        ? readableTint(commands_ui::withAlpha(scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary, 0.7), over, 3.0, true)
        : readableTint(commands_ui::withAlpha(scheme.onSurface, 0.25), over, 3.0);
    if (MaterialIcons::available()) {
        // Drawn at twice the size for sharp edges: a glyph of 16 gets a pixmap of 32 by 32 that
        // still counts as 16 wide.
        QPixmap icon(s * 2, s * 2);
        icon.setDevicePixelRatio(2);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setFont(MaterialIcons::font(s));
        painter.setPen(ink);
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, MaterialIcons::text(overdue > 0 ? kBarBellRinging : kBarBellEmpty));
        painter.end();
        m_bell->setIcon(QIcon(icon));
        m_bell->setIconSize(QSize(s, s));
    }
    // With nothing overdue the text is empty and the bell stands alone, without a zero.
    m_bell->setText(overdue > 0 ? QString::number(overdue) : QString());
    QFont bellFont = m_bell->font();
    bellFont.setPixelSize(s > 12 ? 10 : 9);
    bellFont.setWeight(QFont::DemiBold);
    m_bell->setFont(bellFont);
    m_bell->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 2px; }").arg(barCss(ink)));
    m_bell->setToolTip(reminderTooltip(m_inputs));

    const int w = availableWidth();
    // The count shortens to a bare number below the first threshold, the pill below the second.
    const bool compact = w < kCompactWidth;
    const bool veryCompact = w < kVeryCompactWidth;
    // The pill needs at least one note to improve and a way to open the organizer.
    const bool pillShown = m_inputs.incompleteCount >= 1 && bool(m_inputs.onOpenOrganizer);
    m_count->setText(compact ? QString::number(m_inputs.noteCount) : S::current().signals_note_count(m_inputs.noteCount));
    const QColor small = SidebarTokens::secondaryInk(scheme, over);
    m_count->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 10px; }").arg(barCss(small)));
    m_pill->setVisible(pillShown);
    m_pill->setText(veryCompact ? QString::number(m_inputs.incompleteCount) : S::current().signals_to_improve(m_inputs.incompleteCount));
    m_pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; font-size: 10px; padding: 0 4px; }")
                              .arg(barCss(commands_ui::withAlpha(scheme.onSurface, 0.62)), barCss(commands_ui::withAlpha(scheme.onSurface, 0.07))));
    m_countBlock->setToolTip(countTooltip(m_inputs));
    m_countBlock->setCursor(m_inputs.onOpenOrganizer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SignalsBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The texts change only where the width crosses a threshold.
    const int w = availableWidth();
    // The classes are 0 for full texts, 1 for compact and 2 for very compact. They must use the
    // same thresholds as `refresh`, or a resize would leave outdated texts.
    const int widthClass = w < kVeryCompactWidth ? 2 : w < kCompactWidth ? 1 : 0;
    if (widthClass != m_widthClass) {
        m_widthClass = widthClass;
        refresh();
    }
}

bool SignalsBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_countBlock && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_inputs.onOpenOrganizer) {
            // Copied for the same reason as the bell's callback: opening the organizer may replace
            // the inputs.
            const auto open = m_inputs.onOpenOrganizer;
            open();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
