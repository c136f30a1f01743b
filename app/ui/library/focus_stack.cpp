/*
 * Shows counts of notes as filter pills, with quick filters and note previews below, or folds them
 * into one slim bar. The whole display derives from one set of inputs: each new set tears down the
 * child widgets and builds them again. Clicks change nothing here; they call back to the owner,
 * which is expected to answer with new inputs. Since such a call can trigger a rebuild while it is
 * still running, callbacks are copied before use and old widgets are deleted later.
 */
#include "ui/library/focus_stack.h"

#include "l10n/localization_scope.h"
#include "theme/tokens.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "views/commands/commands_ui_support.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kStackCalendarDay = 0xE8DF; // today
constexpr char32_t kStackHistory = 0xE889;     // history
constexpr char32_t kStackPin = 0xF10D;         // push_pin
constexpr char32_t kStackFilterList = 0xE152;  // filter_list
constexpr char32_t kStackFold = 0xE5CE;        // expand_less
constexpr char32_t kStackUnfold = 0xE5CF;      // expand_more
constexpr char32_t kStackClose = 0xE5CD;
constexpr char32_t kStackChevronRight = 0xE5CC;

// Writes the colour as #AARRGGBB so that its transparency survives in a style sheet: black at
// alpha 128 becomes #80000000.
QString stackCss(const QColor &c) {
    return c.name(QColor::HexArgb);
}

// Without the icon font the text is empty, which leaves a blank instead of a wrong character.
QString stackGlyph(char32_t code) {
    return MaterialIcons::available() ? MaterialIcons::text(code) : QString();
}

// What both forms of the stack need to show one count. The name points to a string literal, so it
// needs no owner.
struct StackPillEntry {
    char32_t icon;
    QString label;
    int count;
    FocusFilter filter;
    const char *name;
};

// The one place that decides which counts appear and in what order; those of zero or less are left
// out. The pills, the folded bar and the width test all use it, so they agree with each other.
QList<StackPillEntry> stackPresentPills(const FocusStackInputs &in) {
    QList<StackPillEntry> out;
    if (in.todayCount > 0)
        out.append({kStackCalendarDay, S::current().focus_today(), in.todayCount, FocusFilter::today, "focusPill_today"});
    if (in.recentCount > 0)
        out.append({kStackHistory, S::current().focus_last_7_days(), in.recentCount, FocusFilter::recent7, "focusPill_recent7"});
    if (in.pinnedCount > 0)
        out.append({kStackPin, S::current().focus_pinned(), in.pinnedCount, FocusFilter::pinned, "focusPill_pinned"});
    return out;
}

QToolButton *stackIconButton(char32_t icon, int size, const QString &tip, const char *name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(MaterialIcons::font(size));
    b->setText(stackGlyph(icon));
    b->setToolTip(tip);
    return b;
}

} // namespace

// Choosing the active filter again turns it off: pinned on pinned gives none, while today on
// pinned gives today.
FocusFilter FocusStack::toggled(FocusFilter current, FocusFilter pill) {
    return current == pill ? FocusFilter::none : pill;
}

// Takes 8 off the available width and keeps the result between 120 and 260: 200 gives 192, 100
// gives 120 and 400 gives 260. A negative or unbounded width means the room isn't known and gives
// 220.
int FocusStack::previewMaxWidth(int available) {
    if (available < 0 || available >= QWIDGETSIZE_MAX)
        return 220;
    return std::clamp(available - 8, 120, 260);
}

// Adds up the width the folded bar needs with labels: the gaps between pills, and for each pill 22
// plus its count and label. Two pills with counts 8 wide and labels 30 and 50 wide need 60 + 80 =
// 140 plus one gap.
bool FocusStack::collapsedShowsLabels(const FocusStackInputs &in, int available, const QFont &font) {
    const QList<StackPillEntry> pills = stackPresentPills(in);
    if (pills.isEmpty())
        return false;
    QFont countFont = font;
    // These pixel sizes have to match the 13px and 11px in the bar's style sheets in rebuild, or
    // the estimate drifts from what is drawn.
    countFont.setPixelSize(13);
    QFont labelFont = font;
    labelFont.setPixelSize(11);
    const QFontMetricsF countMetrics(countFont);
    const QFontMetricsF labelMetrics(labelFont);
    double needed = kPillGap * (pills.size() - 1);
    for (const StackPillEntry &p : pills)
        needed += 22 + countMetrics.horizontalAdvance(QString::number(p.count)) + labelMetrics.horizontalAdvance(p.label);
    return needed <= available;
}

// ---- FocusPill

FocusPill::FocusPill(char32_t icon, QString label, int count, bool selected, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(std::move(label)), m_count(count), m_selected(selected), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The tooltip holds the full label, since painting may shorten it.
    setToolTip(m_label);
}

QString FocusPill::text() const {
    return QString::number(m_count) + QStringLiteral("  ") + m_label;
}

// Adds the left margin 10, the icon 15, a gap of 6, the text and the right margin 12, so a text 60
// wide gives 103. These numbers follow the positions in paintEvent and must change with them. The
// text is measured at 14 px although the label is painted at 11, which leaves some slack.
QSize FocusPill::sizeHint() const {
    QFont f = font();
    f.setPixelSize(14);
    const int w = 10 + 15 + 6 + QFontMetrics(f).horizontalAdvance(text()) + 12;
    return {w, 28};
}

// Draws background, icon, count and label from left to right, with x as the running position. The
// selected look wins over the hovered one.
void FocusPill::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = commands_ui::schemeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel centres the 1 px border on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = box.height() / 2;
    if (m_selected) {
        p.setBrush(SidebarTokens::selectedFill(scheme));
        p.setPen(QPen(SidebarTokens::selectedBorder(scheme), 1));
        p.drawRoundedRect(box, r, r);
    } else if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(commands_ui::withAlpha(scheme.onSurface, 0.04));
        p.drawRoundedRect(box, r, r);
    }
    const QColor countInk = m_selected ? scheme.primary : commands_ui::withAlpha(scheme.onSurface, 0.92);
    const QColor quiet = m_selected ? commands_ui::withAlpha(scheme.primary, 0.78) : commands_ui::withAlpha(scheme.onSurface, 0.55);
    double x = 10;
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(15));
        p.setPen(m_selected ? scheme.primary : quiet);
        p.drawText(QRectF(x, 0, 15, height()), Qt::AlignCenter, MaterialIcons::text(m_icon));
    }
    // Moves on by the icon's 15 plus a gap of 6 even when no icon was drawn, so the text starts at
    // 31 either way.
    x += 21;
    QFont countFont = font();
    countFont.setPixelSize(14);
    countFont.setWeight(QFont::DemiBold);
    p.setFont(countFont);
    p.setPen(countInk);
    const QString count = QString::number(m_count) + QStringLiteral("  ");
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    x += QFontMetricsF(countFont).horizontalAdvance(count);
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    p.setFont(labelFont);
    p.setPen(quiet);
    // The label gets what is left after the count, less 8 on the right, and is cut with an
    // ellipsis. The lower bound of 0 covers a pill too narrow for its count.
    p.drawText(QRectF(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(labelFont).elidedText(m_label, Qt::ElideRight, std::max(0.0, width() - x - 8)));
}

void FocusPill::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void FocusPill::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Acts on release, and only inside the pill, so a press can be called off by dragging out before
// letting go.
void FocusPill::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        // The local copy keeps the callable alive even if the call leads to this pill being
        // replaced. No member is touched after it for the same reason.
        const auto tap = m_onTap;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- FocusStack

FocusStack::FocusStack(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("focusStack"));
    // The layout must exist before rebuild, because clear fetches it through layout().
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);
    rebuild();
}

QList<FocusPill *> FocusStack::pills() const {
    return findChildren<FocusPill *>();
}

// Replaces all inputs at once; there is no partial update, so the caller has to pass the complete
// state each time.
void FocusStack::setInputs(FocusStackInputs inputs) {
    m_inputs = std::move(inputs);
    rebuild();
}

// Empties the column so that rebuild can fill it again.
void FocusStack::clear() {
    // Forgets the bar first, so that neither resizeEvent nor eventFilter takes a discarded bar for
    // the current one.
    m_collapsedBar = nullptr;
    QLayout *column = layout();
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once so old and new widgets don't show together, but deleted later because
            // the click being handled may come from one of them.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting it doesn't delete the widget it held.
        delete item;
    }
}

// Builds the widgets for the current inputs from top to bottom. The folded form is a single bar
// and returns early; the open form has the pill row and then, each under its own condition, the
// filtering chip, the quick chips and the previews.
void FocusStack::rebuild() {
    clear();
    auto *column = static_cast<QVBoxLayout *>(layout());
    const QList<StackPillEntry> present = stackPresentPills(m_inputs);
    // Nothing to count: nothing shown, no height.
    setVisible(!present.isEmpty());
    if (present.isEmpty())
        return;
    const ColorScheme scheme = commands_ui::schemeFor(this);
    // Makes the click handler for one filter. It reads the inputs at the time of the click, so the
    // toggle starts from the filter active then, not from the one active at build time.
    const auto pillTap = [this](FocusFilter filter) {
        return [this, filter] {
            // The copy outlives a setInputs call made from inside the callback, which would
            // replace the stored one. The click handlers below copy theirs for the same reason.
            if (const auto change = m_inputs.onFocusFilterChanged)
                change(toggled(m_inputs.focusFilter, filter));
        };
    };

    if (m_inputs.collapsed) {
        auto *bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("focusCollapsedBar"));
        bar->setCursor(Qt::PointingHandCursor);
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(QStringLiteral("#focusCollapsedBar { border-radius: 12px; background: %1; }")
                               .arg(stackCss(commands_ui::withAlpha(scheme.onSurface, 0.03))));
        // The bar is a plain widget with no click signal, so its mouse release is picked up in
        // eventFilter.
        bar->installEventFilter(this);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(10, 4, 8, 4);
        row->setSpacing(kPillGap);
        row->addStretch(1);
        // Takes off 16 for the column's side margins and 40 for the rest of the bar, so a width of
        // 300 leaves 244 for the pills. The answer is kept for resizeEvent, which must use the
        // same sum to tell whether it has changed.
        m_collapsedLabels = collapsedShowsLabels(m_inputs, std::max(0, width() - 16 - 40), font());
        for (const StackPillEntry &entry : present) {
            // statPill: icon, count and (when there is room) the label.
            const bool active = m_inputs.focusFilter == entry.filter;
            auto *pill = new QWidget(bar);
            pill->setObjectName(QStringLiteral("focusStatPill"));
            // Not clickable by itself: a click goes on to the bar.
            auto *pillRow = new QHBoxLayout(pill);
            pillRow->setContentsMargins(0, 0, 0, 0);
            pillRow->setSpacing(3);
            const QColor iconInk = active ? scheme.primary : SidebarTokens::iconInk(scheme);
            const QColor countInk = active ? scheme.primary : commands_ui::withAlpha(scheme.onSurface, 0.78);
            const QColor labelInk = active ? scheme.primary : SidebarTokens::secondaryInk(scheme);
            auto *iconLabel = new QLabel(stackGlyph(entry.icon), pill);
            iconLabel->setFont(MaterialIcons::font(15));
            iconLabel->setStyleSheet(QStringLiteral("color: %1;").arg(stackCss(iconInk)));
            pillRow->addWidget(iconLabel);
            auto *countLabel = new QLabel(QString::number(entry.count), pill);
            countLabel->setObjectName(QStringLiteral("statCount"));
            countLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; font-weight: %2;")
                                          .arg(stackCss(countInk), active ? QStringLiteral("600") : QStringLiteral("500")));
            pillRow->addWidget(countLabel);
            if (m_collapsedLabels) {
                auto *label = new QLabel(entry.label, pill);
                label->setObjectName(QStringLiteral("statLabel"));
                label->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(stackCss(labelInk)));
                pillRow->addWidget(label);
            }
            // The tooltip and the accessible name carry the label even when the bar has no room to
            // show it.
            pill->setToolTip(S::current().focus_stat_tooltip(entry.label, entry.count));
            pill->setAccessibleName(entry.label + QLatin1Char(' ') + QString::number(entry.count));
            row->addWidget(pill);
        }
        row->addStretch(1);
        auto *unfold = new QLabel(stackGlyph(kStackUnfold), bar);
        unfold->setFont(MaterialIcons::font(14));
        // Lets a click on the arrow reach the bar below, which handles the unfolding.
        unfold->setAttribute(Qt::WA_TransparentForMouseEvents);
        unfold->setStyleSheet(QStringLiteral("color: %1;").arg(stackCss(commands_ui::withAlpha(scheme.onSurface, 0.5))));
        row->addWidget(unfold);
        m_collapsedBar = bar;
        column->addWidget(bar);
        return;
    }

    // The pills with the two buttons.
    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    auto *pillsHost = new QWidget(top);
    FlowLayout::Style pillFlow;
    pillFlow.itemGap = 10;
    pillFlow.lineGap = 4;
    pillFlow.lineAlignment = Qt::AlignHCenter;
    pillFlow.centreInLine = true;
    pillFlow.holdHostHeight = true;
    auto *pillsLayout = new FlowLayout(pillFlow, pillsHost);
    pillsLayout->setContentsMargins(0, 0, 0, 0);
    for (const StackPillEntry &entry : present) {
        // The pill gets its selected state at construction; a change of filter shows once new
        // inputs cause a rebuild.
        auto *pill = new FocusPill(entry.icon, entry.label, entry.count, m_inputs.focusFilter == entry.filter, pillTap(entry.filter), pillsHost);
        pill->setObjectName(QString::fromLatin1(entry.name));
        pillsLayout->addWidget(pill);
    }
    topRow->addWidget(pillsHost, 1);
    auto *quick = stackIconButton(kStackFilterList, 16,
                             m_inputs.quickFiltersExpanded ? S::current().focus_collapse_filter() : S::current().focus_expand_filter(),
                             "focusToggleQuickFilters", top);
    quick->setStyleSheet(QStringLiteral("color: %1;").arg(stackCss(commands_ui::withAlpha(scheme.onSurface, 0.65))));
    connect(quick, &QToolButton::clicked, this, [this] {
        if (const auto toggle = m_inputs.onToggleQuickFilters)
            toggle();
    });
    topRow->addWidget(quick);
    auto *fold = stackIconButton(kStackFold, 16, S::current().focus_collapse(), "focusFold", top);
    connect(fold, &QToolButton::clicked, this, [this] {
        if (const auto toggle = m_inputs.onToggleCollapsed)
            toggle();
    });
    topRow->addWidget(fold);
    column->addWidget(top);

    // Appears only while at least one filter is active, and offers clearing them or opening the
    // filters as two separate buttons.
    if (m_inputs.activeFilterCount >= 1) {
        auto *chip = new QWidget(this);
        chip->setObjectName(QStringLiteral("focusFilteringChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("#focusFilteringChip { border-radius: 14px; background: %1; border: 1px solid %2; }")
                                .arg(stackCss(commands_ui::withAlpha(scheme.onSurface, 0.04)),
                                     stackCss(commands_ui::withAlpha(scheme.onSurface, 0.10))));
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 2, 4, 2);
        auto *icon = new QLabel(stackGlyph(kStackFilterList), chip);
        icon->setFont(MaterialIcons::font(14));
        chipRow->addWidget(icon);
        auto *label = new QLabel(S::current().focus_filtering(m_inputs.activeFilterCount), chip);
        label->setObjectName(QStringLiteral("focusFilteringText"));
        QFont f = label->font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        chipRow->addWidget(label, 1);
        auto *clearButton = stackIconButton(kStackClose, 14, S::current().focus_clear_filters(), "focusClearFilters", chip);
        connect(clearButton, &QToolButton::clicked, this, [this] {
            if (const auto clear = m_inputs.onClearFilters)
                clear();
        });
        chipRow->addWidget(clearButton);
        auto *open = stackIconButton(kStackChevronRight, 16, S::current().focus_expand_filters(), "focusOpenFilters", chip);
        // In right-to-left layouts the row is mirrored, so the arrow has to point the other way
        // too.
        if (layoutDirection() == Qt::RightToLeft)
            open->setText(stackGlyph(0xE5CB)); // chevron_left
        connect(open, &QToolButton::clicked, this, [this] {
            if (const auto openFilters = m_inputs.onOpenFilters)
                openFilters();
        });
        chipRow->addWidget(open);
        column->addWidget(chip);
    }

    if (m_inputs.quickFiltersExpanded) {
        auto *chips = new QWidget(this);
        chips->setObjectName(QStringLiteral("focusQuickChips"));
        FlowLayout::Style flow;
        flow.itemGap = 10;
        flow.lineGap = 4;
        flow.holdHostHeight = true;
        auto *chipsLayout = new FlowLayout(flow, chips);
        chipsLayout->setContentsMargins(0, 0, 0, 0);
        // Adds one quick chip. The reference captures are fine because it is called only within
        // this block; the click handler that outlives it owns its callback. An empty callback
        // makes a chip that does nothing when clicked.
        const auto chip = [&](const QString &text, const char *name, bool selected, std::function<void()> onTap) {
            auto *b = new QPushButton(text, chips);
            b->setObjectName(QString::fromLatin1(name));
            b->setCursor(Qt::PointingHandCursor);
            b->setProperty("selected", selected);
            b->setStyleSheet(selected ? QStringLiteral("QPushButton { font-size: 13px; font-weight: 600; color: %1; background: %2; "
                                                       "border: 1px solid %3; border-radius: 12px; padding: 3px 10px; }")
                                            .arg(stackCss(scheme.primary), stackCss(SidebarTokens::selectedFill(scheme)),
                                                 stackCss(SidebarTokens::selectedBorder(scheme)))
                                      : QStringLiteral("QPushButton { font-size: 13px; font-weight: 500; color: %1; background: %2; "
                                                       "border: none; border-radius: 12px; padding: 3px 10px; }")
                                            .arg(stackCss(commands_ui::withAlpha(scheme.onSurface, 0.75)),
                                                 stackCss(commands_ui::withAlpha(scheme.onSurface, 0.05))));
            connect(b, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
                if (onTap)
                    onTap();
            });
            chipsLayout->addWidget(b);
        };
        // The chips for today, this month and more are passed as unselected, so they never show as
        // active.
        chip(S::current().focus_today(), "quickChipToday", false, m_inputs.onQuickToday);
        chip(S::current().focus_this_month(), "quickChipThisMonth", false, m_inputs.onQuickThisMonth);
        // Uses the same handler as the pinned pill, so both toggle one filter and light up
        // together.
        chip(S::current().focus_pinned(), "quickChipPinned", m_inputs.focusFilter == FocusFilter::pinned, pillTap(FocusFilter::pinned));
        chip(S::current().focus_more_filters(), "quickChipMore", false, m_inputs.onQuickMore);
        column->addWidget(chips);
    }

    if (!m_inputs.previewNotes.isEmpty() && m_inputs.previewBuilder) {
        auto *previews = new QWidget(this);
        previews->setObjectName(QStringLiteral("focusPreviews"));
        FlowLayout::Style flow;
        flow.itemGap = 10;
        flow.lineGap = 4;
        flow.holdHostHeight = true;
        auto *previewLayout = new FlowLayout(flow, previews);
        previewLayout->setContentsMargins(0, 0, 0, 0);
        // The 16 are the column's side margins. A width of 216 leaves 200 and gives previews of up
        // to 192; before the stack has a width, -1 asks for the default of 220.
        const int maxWidth = previewMaxWidth(width() > 0 ? width() - 16 : -1);
        for (const auto &note : m_inputs.previewNotes) {
            // The builder receives the host as parent and may return null for a note, which is
            // then skipped.
            if (QWidget *chipView = m_inputs.previewBuilder(note, previews)) {
                chipView->setMaximumWidth(maxWidth);
                previewLayout->addWidget(chipView);
            }
        }
        column->addWidget(previews);
    }
}

// Rebuilds only when the labels begin or cease to fit, not at every change of width. In the open
// form m_collapsedBar is null, so nothing is measured.
void FocusStack::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The folded bar's labels follow the room it has.
    if (m_collapsedBar && collapsedShowsLabels(m_inputs, std::max(0, width() - 16 - 40), font()) != m_collapsedLabels)
        rebuild();
}

// Unfolds on a left release over the bar, including one passed up from its pills. Other buttons
// and events go on to the base class.
bool FocusStack::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_collapsedBar && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (const auto toggle = m_inputs.onToggleCollapsed)
                toggle();
            // Reports the release as handled. The callback may already have replaced the bar, so
            // nothing after it may rely on the watched widget still being current.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
