/*
 * Builds the library's filter panel, its title bar and the dialogs that pick a day, a span of days
 * or further tags. The panel holds no filter values itself: each rebuild reads them from the
 * host's HomePageLibrary and makes the cards anew, a click writes to that library, and refresh()
 * queues the next rebuild. The dialogs are coroutines that wait in showMovableDialog(), receive
 * what DialogRoute::pop() hands over and write it to the library once they resume, provided the
 * panel still exists.
 */
#include "ui/library_filter/library_filter_panel.h"

#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/library_filter/library_filter.h"
#include "utils/date_display.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace zd {

namespace {

// Code points of Unicode's private use area, which have a picture only in an icon font;
// iconLabel() and iconButton() therefore set the text and the font together.
constexpr char32_t kFilterIcon = 0xE152;
constexpr char32_t kCloseIcon = 0xE5CD;
constexpr char32_t kMoreIcon = 0xE5D3;
constexpr char32_t kClearAllIcon = 0xE0B8;

QString css(const QColor &c, double alpha = 1.0) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF() * alpha);
}

QLabel *iconLabel(char32_t glyph, int size, const QColor &color, double alpha = 1.0) {
    auto *label = new QLabel(MaterialIcons::text(glyph));
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(css(color, alpha)));
    return label;
}

QToolButton *iconButton(const QString &objectName, char32_t glyph, const QString &tip, const QColor &color) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(MaterialIcons::text(glyph));
    button->setFont(MaterialIcons::font(18));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:transparent;border:none;padding:4px;}").arg(css(color)));
    return button;
}

// `bg` has two roles: the fill of a filled button, but the outline of an unfilled one. That is why
// callers pass scheme.outline for Cancel and Reset and scheme.primary for Apply.
QPushButton *textButton(const QString &objectName, const QString &text, const QColor &fg, const QColor &bg, bool filled) {
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filled ? QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:14px;padding:6px 16px;font-weight:600;}")
                                       .arg(css(fg), css(bg))
                                 : QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;border-radius:14px;padding:6px 14px;}")
                                       .arg(css(fg), css(bg)));
    return button;
}

// A dialog around `content` with a frosted frame, over the page.
DialogBuilder framed(std::function<QWidget *(QWidget *parent, const ColorScheme &)> make, ColorScheme scheme, int width,
                     int height) {
    // Everything is captured by value, so the builder can still run after framed() has returned
    // and its arguments are gone.
    return [make = std::move(make), scheme, width, height](QWidget *parent) -> QWidget * {
        QWidget *content = make(parent, scheme);
        FrostedPanelOptions options;
        options.borderRadius = 16;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, content, scheme.onSurface, scheme.surface, options, parent);
        const QSize room = parent ? parent->size() : QSize(width, height);
        // Keeps the panel 32 px smaller than the parent, but not below 200: a wanted width of 360
        // becomes 268 in a parent 300 wide, and 200 in one only 150 wide.
        panel->setFixedSize(std::min(width, std::max(200, room.width() - 32)), std::min(height, std::max(200, room.height() - 32)));
        return panel;
    };
}

} // namespace

// Makes the lasting frame once: the scroll area and m_column stay for the panel's life, while
// rebuildNow() swaps the one content widget inside. The first build runs directly and not through
// refresh(), so the cards and a size hint taken from them exist before the event loop turns.
LibraryFilterPanel::LibraryFilterPanel(LibraryFilterHost &host, QWidget *parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("libraryFilterPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("libraryFilterScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *holder = new QWidget;
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(8, 6, 8, 8);
    m_column->setSpacing(8);
    scroll->setWidget(holder);
    outer->addWidget(scroll);
    rebuildNow();
}

QSize LibraryFilterPanel::sizeHint() const {
    // The extra 16 px cover the 6 and 8 px margins of m_column above and below the content. Past
    // kMaxHeight the hint stops growing and the scroll area takes up the rest.
    const int content = m_content ? m_content->sizeHint().height() + 16 : kMinHeight;
    return {240, std::clamp(content, kMinHeight, kMaxHeight)};
}

// Merges the requests of one turn of the event loop into a single rebuild. The delay matters
// because the calls come from handlers of chips that the rebuild replaces: the handler returns
// first. The timer has `this` as its context, so nothing fires once the panel is destroyed.
void LibraryFilterPanel::refresh() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the rebuild, so that a refresh() made during it queues another one instead
        // of being dropped.
        m_refreshPending = false;
        rebuildNow();
    });
}

void LibraryFilterPanel::rebuildNow() {
    // deleteLater() leaves the old content in m_column until the event loop gets to the deletion.
    // Hiding it at once frees its room, since layouts skip hidden widgets, and old and new cards
    // are never seen together.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const ColorScheme scheme = m_host.filterScheme();
    const AppLocalizations &s = S::current();
    if (const int active = m_host.activeFilterDimensionCount(); active > 0) {
        auto *header = new QWidget;
        header->setObjectName(QStringLiteral("filterActiveHeader"));
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(2, 0, 2, 0);
        row->addWidget(iconLabel(kFilterIcon, 16, scheme.primary));
        auto *badge = new QLabel(s.filter_active_count(active));
        badge->setObjectName(QStringLiteral("filterActiveBadge"));
        badge->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:1px 8px;font-weight:600;")
                                 .arg(css(scheme.primary), css(scheme.primary, 0.15)));
        row->addWidget(badge);
        row->addStretch(1);
        auto *clear = new QPushButton(MaterialIcons::text(kClearAllIcon) + QLatin1Char(' ') + s.filter_clear());
        clear->setObjectName(QStringLiteral("filterClear"));
        clear->setFlat(true);
        clear->setCursor(Qt::PointingHandCursor);
        clear->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;}").arg(css(scheme.error)));
        // The rebuild queued here removes this button as well, as the header is made only while at
        // least one filter dimension is active.
        connect(clear, &QPushButton::clicked, this, [this] {
            m_host.clearAllFilters();
            refresh();
        });
        row->addWidget(clear);
        column->addWidget(header);
    }
    column->addWidget(timeRangeCard());
    column->addWidget(noteTypeCard());
    // Beyond the Task kind, a status or priority filter that is still set also brings up the
    // status card. Otherwise, after a change to another kind, that filter would go on without a
    // chip to show or lift it.
    const HomePageLibrary &lib = m_host.filterLibrary();
    if (lib.kindFilter() == NoteKind::Task || lib.taskStatusFilter() || lib.taskPriorityFilter())
        column->addWidget(statusCard());
    column->addWidget(advancedCard());
    column->addWidget(tagsCard());
    column->addStretch(1);
    m_column->addWidget(content);
    // A child placed under an already visible parent starts out hidden, so it is shown here
    // without waiting for the layout to do it.
    content->show();
    // Must be set before updateGeometry(), which makes the parent's layout ask for sizeHint()
    // again, and that measures m_content.
    m_content = content;
    updateGeometry();
}

// Frames `body` under a title row and takes it over through the layout. `active` means that this
// card's filter is set; it strengthens the outline and the icon and adds a dot after the title.
// The caller works it out, as the card knows nothing of the filters.
QWidget *LibraryFilterPanel::buildCard(const QString &objectName, const QString &icon, bool active, const QString &title,
                                       QWidget *body) const {
    const ColorScheme scheme = m_host.filterScheme();
    auto *card = new QFrame;
    card->setObjectName(objectName);
    card->setProperty("active", active);
    const QColor fill = scheme.surfaceContainer.value_or(scheme.surface);
    const QColor outline = active ? scheme.primary : scheme.outlineVariant.value_or(scheme.outline);
    // The selector names the object because QLabel derives from QFrame: a plain QFrame rule would
    // draw the border around the labels inside the card too. Each card therefore needs an object
    // name that is valid in a style sheet selector.
    card->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;border-radius:10px;}")
                            .arg(objectName, css(fill), css(outline, active ? 0.4 : 0.25)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *glyph = new QLabel(icon);
    glyph->setFont(MaterialIcons::font(16));
    glyph->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(css(scheme.primary, active ? 1.0 : 0.7)));
    titleRow->addWidget(glyph);
    auto *label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;font-weight:600;").arg(css(scheme.onSurface)));
    titleRow->addWidget(label);
    if (active) {
        auto *dot = new QLabel;
        dot->setObjectName(QStringLiteral("filterCardDot"));
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;border:none;").arg(css(scheme.primary)));
        titleRow->addWidget(dot, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addWidget(body);
    return card;
}

// Places the chips in list order with the same gap between neighbours and between lines, and makes
// them children of the returned row, so they are deleted along with it.
QWidget *LibraryFilterPanel::chipRow(const QList<QWidget *> &chips, int gap) const {
    auto *row = new QWidget;
    auto *flow = new FlowLayout(gap, gap, row);
    for (QWidget *c : chips)
        flow->addWidget(c);
    return row;
}

// Makes a button whose colours are fixed at creation by `selected`. Qt flips the checked state on
// a click, but the library's value is what counts: `onTap` changes it and the rebuild puts a
// matching button in place. A chip that only opens a dialog is built with `selected` false and is
// thus unchecked again after the rebuild, whatever comes of the dialog.
QWidget *LibraryFilterPanel::chip(const QString &objectName, const QString &text, bool selected,
                                  std::function<void()> onTap, std::optional<QColor> activeColor) const {
    const ColorScheme scheme = m_host.filterScheme();
    const QColor on = activeColor.value_or(scheme.primary);
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    const QColor idle = scheme.surfaceContainerHigh.value_or(scheme.surface);
    button->setStyleSheet(
        selected ? QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:8px;padding:3px 10px;font-weight:600;}")
                       .arg(css(on), css(on, 0.24), css(on, 0.3))
                 : QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:8px;padding:3px 10px;font-weight:500;}")
                       .arg(css(scheme.onSurface, 0.7), css(idle, 0.5), css(scheme.outlineVariant.value_or(scheme.outline), 0.2)));
    // `onTap` goes first so that the rebuild reads the changed filter. It is moved into the
    // handler, which lives as long as the button.
    connect(button, &QPushButton::clicked, button, [this, onTap = std::move(onTap)] {
        onTap();
        // In this const method `this` points to a const panel, while refresh() has to set
        // m_refreshPending; hence the cast.
        const_cast<LibraryFilterPanel *>(this)->refresh();
    });
    return button;
}

QWidget *LibraryFilterPanel::timeRangeCard() {
    const AppLocalizations &s = S::current();
    // The chip handlers keep this reference after the method has returned, so the host's library
    // has to live at least as long as the chips.
    HomePageLibrary &lib = m_host.filterLibrary();
    // The two picker chips start a coroutine and drop its task. A QCoro task begins at once and
    // runs to its end without being awaited, so the dialog stays open after the click handler has
    // returned.
    QList<QWidget *> chips{
        chip(QStringLiteral("filterAllDates"), s.filter_all_dates(), !lib.timeRange(), [&lib] { lib.setTimeRange(std::nullopt); }),
        chip(QStringLiteral("filterSelectDay"), s.filter_select_day(), false, [this] { (void)pickDay(); }),
        chip(QStringLiteral("filterRange"), s.filter_range(), false, [this] { (void)pickSpan(); }),
        chip(QStringLiteral("filterThisMonth"), s.filter_this_month(), false,
             [this, &lib] { lib.setTimeRange(libraryfilter::monthRange(m_host.filterNow().date())); }),
    };
    // Whatever set the range, it gets a selected chip of its own with its two dates, and a click
    // on that lifts it. This is also where a range from This Month shows, since that chip is
    // always built unselected.
    if (const auto &range = lib.timeRange()) {
        chips << chip(QStringLiteral("filterCurrentRange"), dateText(range->start) + QStringLiteral(" — ") + dateText(range->end),
                      true, [&lib] { lib.setTimeRange(std::nullopt); });
    }
    return buildCard(QStringLiteral("filterTimeRangeCard"), MaterialIcons::text(0xE878), lib.timeRange().has_value(),
                     s.filter_time_range(), chipRow(chips, 6));
}

QWidget *LibraryFilterPanel::noteTypeCard() {
    const AppLocalizations &s = S::current();
    HomePageLibrary &lib = m_host.filterLibrary();
    QList<QWidget *> chips{chip(QStringLiteral("filterAllTypes"), s.filter_all_types(), !lib.kindFilter(),
                                [&lib] { lib.setKindFilter(std::nullopt); })};
    for (NoteKind kind : {NoteKind::Note, NoteKind::Task, NoteKind::Project, NoteKind::Meeting, NoteKind::Reference,
                          NoteKind::Journal}) {
        // An empty optional equals no kind, so without a filter none of these chips is lit and All
        // Types is. The handler uses `selected` as it was when built: a click on the lit kind
        // clears the filter, a click on another kind replaces it.
        const bool selected = lib.kindFilter() == kind;
        chips << chip(QStringLiteral("filterKind_") + noteKindName(kind), m_host.filterKindLabel(kind), selected,
                      [&lib, kind, selected] { lib.setKindFilter(selected ? std::nullopt : std::optional<NoteKind>(kind)); });
    }
    return buildCard(QStringLiteral("filterNoteTypeCard"), MaterialIcons::text(0xE574), lib.kindFilter().has_value(),
                     s.filter_note_type(), chipRow(chips, 6));
}

QWidget *LibraryFilterPanel::statusCard() {
    const AppLocalizations &s = S::current();
    HomePageLibrary &lib = m_host.filterLibrary();
    const ColorScheme scheme = m_host.filterScheme();
    // `value` none stands for the All chip, which is selected just when the library has no status
    // filter, since two empty optionals are equal. For the others toggled() decides at the click:
    // with "pending" set, Pending gives none and Completed gives "completed".
    auto statusChip = [&](const QString &name, const QString &label, const std::optional<QString> &value,
                          std::optional<QColor> color = std::nullopt) {
        const bool selected = lib.taskStatusFilter() == value;
        return chip(name, label, selected, [&lib, value] {
            lib.setTaskStatusFilter(value ? libraryfilter::toggled(lib.taskStatusFilter(), *value) : std::nullopt);
        }, color);
    };
    // Follows the same rules on a filter of its own, so a status and a priority can be set
    // together, such as "in_progress" with "high", and each All chip lifts only its own row.
    auto priorityChip = [&](const QString &name, const QString &label, const std::optional<QString> &value,
                            std::optional<QColor> color = std::nullopt) {
        const bool selected = lib.taskPriorityFilter() == value;
        return chip(name, label, selected, [&lib, value] {
            lib.setTaskPriorityFilter(value ? libraryfilter::toggled(lib.taskPriorityFilter(), *value) : std::nullopt);
        }, color);
    };
    // A scheme may leave the tertiary colour invalid; the secondary one then marks the completed
    // chip.
    const QColor completed = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The value strings are what goes into the library's filter, apart from the localized labels,
    // so a changed translation does not affect filtering. They must match the spelling the library
    // uses for a task's status.
    column->addWidget(chipRow({statusChip(QStringLiteral("filterStatusAll"), s.filter_all(), std::nullopt),
                               statusChip(QStringLiteral("filterStatusPending"), s.filter_pending(), QStringLiteral("pending")),
                               statusChip(QStringLiteral("filterStatusInProgress"), s.filter_in_progress(), QStringLiteral("in_progress")),
                               statusChip(QStringLiteral("filterStatusCompleted"), s.filter_completed(), QStringLiteral("completed"), completed)},
                              6));
    auto *caption = new QLabel(s.filter_priority());
    caption->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;font-size:11px;").arg(css(scheme.onSurface, 0.6)));
    column->addWidget(caption);
    column->addWidget(chipRow({priorityChip(QStringLiteral("filterPriorityAll"), s.filter_all(), std::nullopt),
                               priorityChip(QStringLiteral("filterPriorityLow"), s.filter_low(), QStringLiteral("low")),
                               priorityChip(QStringLiteral("filterPriorityMedium"), s.filter_medium(), QStringLiteral("medium")),
                               priorityChip(QStringLiteral("filterPriorityHigh"), s.filter_high(), QStringLiteral("high"),
                                            StatusColor::warning(scheme, scheme.surface, 3.0)),
                               priorityChip(QStringLiteral("filterPriorityUrgent"), s.filter_urgent(), QStringLiteral("urgent"), scheme.error)},
                              6));
    return buildCard(QStringLiteral("filterStatusCard"), MaterialIcons::text(0xE6B1),
                     lib.taskStatusFilter().has_value() || lib.taskPriorityFilter().has_value(), s.filter_status(), body);
}

QWidget *LibraryFilterPanel::advancedCard() {
    const AppLocalizations &s = S::current();
    HomePageLibrary &lib = m_host.filterLibrary();
    // The filter is an optional bool, and this comparison holds only for a set true; none and
    // false both leave the chip unlit. The chip itself moves between true and none and never sets
    // false.
    const bool locked = lib.lockedFilter() == true;
    QList<QWidget *> chips{
        chip(QStringLiteral("filterPinnedOnly"), s.filter_pinned_only(), lib.pinnedOnly(), [&lib] { lib.setPinnedOnly(!lib.pinnedOnly()); }),
        chip(QStringLiteral("filterShowHidden"), s.filter_show_hidden(), lib.showHidden(), [&lib] { lib.setShowHidden(!lib.showHidden()); }),
        chip(QStringLiteral("filterLocked"), s.filter_locked(), locked,
             [&lib, locked] { lib.setLockedFilter(locked ? std::nullopt : std::optional<bool>(true)); }),
    };
    const bool active = lib.pinnedOnly() || lib.showHidden() || lib.lockedFilter().has_value();
    return buildCard(QStringLiteral("filterAdvancedCard"), MaterialIcons::text(0xE429), active, s.filter_advanced(),
                     chipRow(chips, 6));
}

QWidget *LibraryFilterPanel::tagsCard() {
    const AppLocalizations &s = S::current();
    HomePageLibrary &lib = m_host.filterLibrary();
    const ColorScheme scheme = m_host.filterScheme();
    const QStringList all = m_host.filterAllTags();
    QWidget *body = nullptr;
    if (all.isEmpty()) {
        auto *none = new QLabel(s.filter_no_tags());
        none->setObjectName(QStringLiteral("filterNoTags"));
        none->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(css(scheme.onSurface, 0.5)));
        body = none;
    } else {
        // Usage is fetched at each rebuild, so the ranking, and with it the choice of tags that
        // get a chip, can change from one rebuild to the next.
        const QHash<QString, int> usage = m_host.filterTagUsage();
        QList<QWidget *> chips;
        // A selected tag that ranks below the chips is found only in the sheet, yet it still marks
        // the card as active, because the card looks at the whole tag filter.
        for (const QString &tag : libraryfilter::chipTags(all, usage)) {
            TagChipOptions options = m_host.filterTagChip(tag);
            options.selectable = true;
            options.selected = lib.tagFilters().contains(tag);
            // Copies the current set, changes one tag and writes the set back, so the other
            // selected tags stay, including those without a chip here. TagChip is not made by
            // chip(), so the handler has to call refresh() itself.
            options.onSelected = [this, &lib, tag](bool select) {
                QSet<QString> tags = lib.tagFilters();
                if (select)
                    tags.insert(tag);
                else
                    tags.remove(tag);
                lib.setTagFilters(tags);
                refresh();
            };
            auto *c = new TagChip(options);
            c->setObjectName(QStringLiteral("filterTag_") + tag);
            chips << c;
        }
        if (all.size() > libraryfilter::kTagChips) {
            // As long as no tag is listed twice, this is the number of tags sheetTags() leaves for
            // the sheet: with 9 tags, 6 have chips and the button reads (3).
            const int more = int(all.size()) - libraryfilter::kTagChips;
            auto *button = new QPushButton(MaterialIcons::text(kMoreIcon) + QStringLiteral(" (%1)").arg(more));
            button->setObjectName(QStringLiteral("filterMoreTags"));
            button->setToolTip(s.filter_more_tags_tip(more));
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;border-radius:8px;padding:2px 8px;}")
                                      .arg(css(scheme.onSurface, 0.7), css(scheme.onSurface, 0.2)));
            connect(button, &QPushButton::clicked, this, [this] { (void)openAllTagsSheet(); });
            chips << button;
        }
        body = chipRow(chips, 5);
    }
    return buildCard(QStringLiteral("filterTagsCard"), MaterialIcons::text(0xE892), !lib.tagFilters().isEmpty(), s.filter_tags(), body);
}

// The click handler gets control back at the co_await, and the rest runs when the dialog closes.
// The panel may be destroyed in between; `self` is then null and has to be tested before any
// member is used.
QCoro::Task<void> LibraryFilterPanel::pickDay() {
    QPointer<LibraryFilterPanel> self(this);
    const QDate today = m_host.filterNow().date();
    const ColorScheme scheme = m_host.filterScheme();
    // Captures only the date and takes the colours as an argument, so building the dialog's
    // content does not depend on the panel.
    auto make = [today](QWidget *, const ColorScheme &sc) -> QWidget * {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("filterDayPicker"));
        auto *column = new QVBoxLayout(box);
        auto *calendar = new QCalendarWidget;
        calendar->setObjectName(QStringLiteral("filterDayCalendar"));
        // Bounds the calendar: a day before 1970 or after 1 January 2100 cannot be chosen.
        calendar->setDateRange(QDate(1970, 1, 1), QDate(2100, 1, 1));
        calendar->setSelectedDate(today);
        column->addWidget(calendar);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = textButton(QStringLiteral("filterPickCancel"), S::current().filter_cancel(), sc.primary, sc.outline, false);
        auto *ok = textButton(QStringLiteral("filterPickApply"), S::current().filter_apply(), sc.onPrimary, sc.primary, true);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        QObject::connect(ok, &QPushButton::clicked, box, [box, calendar] { DialogRoute::pop(box, calendar->selectedDate()); });
        // Qt emits activated() on a double click or on Enter, so a day can be taken without the
        // Apply button; both ways hand over a QDate.
        QObject::connect(calendar, &QCalendarWidget::activated, box, [box](QDate d) { DialogRoute::pop(box, d); });
        return box;
    };
    const std::optional<QVariant> picked = co_await showMovableDialog(this, framed(make, scheme, 360, 380));
    // The order counts: `self` guards the use of m_host below, and `picked` must hold a value
    // before it is asked for its type. If a test fails, the time range stays as it was.
    if (!self || !picked || !picked->canConvert<QDate>())
        co_return;
    m_host.filterLibrary().setTimeRange(libraryfilter::dayRange(picked->toDate()));
    refresh();
}

// Works like pickDay(), with two calendars side by side and a list of two dates as the result. The
// starting range is read before the dialog opens, and later changes to the library do not move the
// calendars.
QCoro::Task<void> LibraryFilterPanel::pickSpan() {
    QPointer<LibraryFilterPanel> self(this);
    const TimeRange initial = libraryfilter::initialSpan(m_host.filterLibrary().timeRange(), m_host.filterNow());
    const ColorScheme scheme = m_host.filterScheme();
    auto make = [initial](QWidget *, const ColorScheme &sc) -> QWidget * {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("filterRangePicker"));
        auto *column = new QVBoxLayout(box);
        auto *calendars = new QHBoxLayout;
        QCalendarWidget *ends[2];
        // Only the dates are used and the times of day drop out; spanRange() later makes whole
        // days of the choice. With no range set and today 10 March, the calendars open on 4 and 10
        // March.
        const QDate dates[2] = {initial.start.date(), initial.end.date()};
        const QString names[2] = {QStringLiteral("filterRangeStart"), QStringLiteral("filterRangeEnd")};
        const QString captions[2] = {S::current().filter_pick_start(), S::current().filter_pick_end()};
        for (int i = 0; i < 2; ++i) {
            auto *side = new QVBoxLayout;
            side->addWidget(new QLabel(captions[i]));
            ends[i] = new QCalendarWidget;
            ends[i]->setObjectName(names[i]);
            ends[i]->setDateRange(QDate(1970, 1, 1), QDate(2100, 1, 1));
            ends[i]->setSelectedDate(dates[i]);
            side->addWidget(ends[i]);
            calendars->addLayout(side);
        }
        column->addLayout(calendars);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = textButton(QStringLiteral("filterPickCancel"), S::current().filter_cancel(), sc.primary, sc.outline, false);
        auto *ok = textButton(QStringLiteral("filterPickApply"), S::current().filter_apply(), sc.onPrimary, sc.primary, true);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        // The handler runs long after this builder has returned, so it takes copies of the two
        // pointers and does not refer to the local array.
        QCalendarWidget *start = ends[0], *end = ends[1];
        QObject::connect(ok, &QPushButton::clicked, box, [box, start, end] {
            QDate a = start->selectedDate(), b = end->selectedDate();
            // The calendars do not limit each other, so the end may lie before the start. The two
            // are then exchanged: a start of 9 May and an end of 3 May become 3 to 9 May. Equal
            // dates give a span of one day.
            if (b < a)
                std::swap(a, b);
            // The code after the co_await relies on this form: exactly two dates, the earlier one
            // first.
            DialogRoute::pop(box, QVariantList{a, b});
        });
        return box;
    };
    const std::optional<QVariant> picked = co_await showMovableDialog(this, framed(make, scheme, 640, 400));
    if (!self || !picked)
        co_return;
    // A result that is no list turns into an empty one here, and the size test then leaves the
    // filter alone.
    const QVariantList span = picked->toList();
    if (span.size() != 2)
        co_return;
    m_host.filterLibrary().setTimeRange(libraryfilter::spanRange(span[0].toDate(), span[1].toDate()));
    refresh();
}

namespace {

// The sheet of the tags without a chip of their own: a working copy of the tag filters that
// Apply writes back whole.
class AllTagsSheet : public QWidget {
public:
    // `working` is the whole tag filter, while `tags` lists only those without a chip on the card.
    // Selected tags that do have one are thus carried along unseen, and Apply keeps them. The tags
    // and the selection are copies from the moment of opening; the host is a reference, which
    // fill() asks for each chip's look.
    AllTagsSheet(LibraryFilterHost &host, QStringList tags, QSet<QString> working, const ColorScheme &scheme)
        : m_host(host), m_tags(std::move(tags)), m_working(std::move(working)), m_scheme(scheme) {
        setObjectName(QStringLiteral("filterAllTagsSheet"));
        const AppLocalizations &s = S::current();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);
        auto *titleRow = new QHBoxLayout;
        auto *title = new QLabel(s.filter_select_more_tags());
        title->setStyleSheet(QStringLiteral("color:%1;font-weight:700;background:transparent;").arg(css(scheme.onSurface)));
        titleRow->addWidget(title, 1);
        auto *clear = iconButton(QStringLiteral("filterSheetClearSelection"), kClearAllIcon, s.filter_clear_selection(), scheme.onSurface);
        auto *close = iconButton(QStringLiteral("filterSheetClose"), kCloseIcon, s.filter_close(), scheme.onSurface);
        titleRow->addWidget(clear);
        titleRow->addWidget(close);
        column->addLayout(titleRow);
        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("filterSheetSearch"));
        m_search->setPlaceholderText(s.filter_search_tags());
        m_search->setClearButtonEnabled(true);
        column->addWidget(m_search);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        m_chips = new QWidget;
        // The layout installs itself on m_chips through its parent argument, and fill() gets it
        // back through m_chips->layout().
        new FlowLayout(8, 8, m_chips);
        scroll->setWidget(m_chips);
        column->addWidget(scroll, 1);
        auto *footer = new QHBoxLayout;
        auto *reset = textButton(QStringLiteral("filterSheetReset"), s.filter_reset(), scheme.primary, scheme.outline, false);
        auto *apply = textButton(QStringLiteral("filterSheetApply"), s.filter_apply(), scheme.onPrimary, scheme.primary, true);
        footer->addWidget(reset);
        footer->addStretch(1);
        footer->addWidget(apply);
        column->addLayout(footer);
        connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
        // Empties the selection but leaves the search text, whereas Reset clears both. Either one
        // also drops the selected tags that have chips on the card, and the library learns of it
        // only through Apply.
        connect(clear, &QToolButton::clicked, this, [this] {
            m_working.clear();
            fill();
        });
        connect(close, &QToolButton::clicked, this, [this] { DialogRoute::pop(this); });
        connect(reset, &QPushButton::clicked, this, [this] {
            m_working.clear();
            m_search->clear();
            // clear() on the search field sends textChanged, and so refills the chips, only if
            // there was text. This call covers a search that was already empty.
            fill();
        });
        connect(apply, &QPushButton::clicked, this, [this] {
            // The set travels as a string list, which QVariant and toStringList() handle directly.
            // Its order is arbitrary, which does no harm because openAllTagsSheet() makes a set of
            // it again.
            DialogRoute::pop(this, QVariant(QStringList(m_working.begin(), m_working.end())));
        });
        fill();
    }

private:
    // Replaces all chips by those matching the search. The selection lives in m_working and not in
    // the chips, so a tag that was selected and then hidden by a new search stays selected and is
    // still applied.
    void fill() {
        // The cast holds because the constructor gives m_chips a FlowLayout and nothing here
        // replaces it.
        auto *flow = static_cast<FlowLayout *>(m_chips->layout());
        // takeAt() removes an item but does not delete its widget, so the two are disposed of
        // separately. The widget is hidden first, as it stays a child of m_chips until its
        // deferred deletion.
        while (QLayoutItem *item = flow->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        for (const QString &tag : libraryfilter::searchTags(m_tags, m_search->text())) {
            TagChipOptions options = m_host.filterTagChip(tag);
            options.selectable = true;
            options.selected = m_working.contains(tag);
            options.onSelected = [this, tag](bool select) {
                if (select)
                    m_working.insert(tag);
                else
                    m_working.remove(tag);
                // fill() replaces the very chip whose callback this is, so it waits until the
                // callback has returned. If the sheet is destroyed before that, the context `this`
                // cancels the call.
                QTimer::singleShot(0, this, [this] { fill(); });
            };
            auto *c = new TagChip(options);
            c->setObjectName(QStringLiteral("filterSheetTag_") + tag);
            flow->addWidget(c);
        }
    }

    LibraryFilterHost &m_host;
    QStringList m_tags;
    QSet<QString> m_working;
    ColorScheme m_scheme;
    QLineEdit *m_search = nullptr;
    QWidget *m_chips = nullptr;
};

} // namespace

// Opens the sheet from the "more" button. As in the pickers, the panel may be gone when the dialog
// closes, so `self` is tested before the result is written.
QCoro::Task<void> LibraryFilterPanel::openAllTagsSheet() {
    QPointer<LibraryFilterPanel> self(this);
    const QStringList tags = libraryfilter::sheetTags(m_host.filterAllTags(), m_host.filterTagUsage());
    // The button exists only with more than six tags, but the list is fetched anew at the click
    // and may have shrunk since the last rebuild; an empty sheet is not opened.
    if (tags.isEmpty())
        co_return;
    // The sheet keeps a reference to the host, so the host must outlive it. The builder captures
    // the host and not the panel.
    LibraryFilterHost *host = &m_host;
    const QSet<QString> working = m_host.filterLibrary().tagFilters();
    const ColorScheme scheme = m_host.filterScheme();
    // Despite its name this is the height of the window, of which the sheet takes 70 percent, held
    // between 360 and 640: a height of 1000 gives 640 and one of 500 gives 360. framed() may
    // reduce that further to fit the parent.
    const int screenHeight = window() ? window()->height() : 600;
    auto make = [host, tags, working](QWidget *, const ColorScheme &sc) -> QWidget * {
        return new AllTagsSheet(*host, tags, working, sc);
    };
    const std::optional<QVariant> result =
        co_await showMovableDialog(this, framed(make, scheme, 480, std::clamp(int(screenHeight * 0.7), 360, 640)));
    if (!self || !result)
        co_return;
    const QStringList chosen = result->toStringList();
    // Replaces the entire tag filter. Tags chosen through the card's chips survive because
    // `working` started out with them.
    m_host.filterLibrary().setTagFilters(QSet<QString>(chosen.begin(), chosen.end()));
    refresh();
}

// Takes its colours and texts once, at construction; refresh() rebuilds the panel's content but
// not this bar.
LibraryFilterTitleBar::LibraryFilterTitleBar(LibraryFilterHost &host, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("libraryFilterTitleBar"));
    setFixedHeight(40);
    const ColorScheme scheme = host.filterScheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->addWidget(iconLabel(kFilterIcon, 18, scheme.primary));
    auto *title = new QLabel(S::current().filter_title());
    title->setStyleSheet(QStringLiteral("color:%1;font-weight:700;background:transparent;").arg(css(scheme.onSurface)));
    row->addWidget(title, 1);
    auto *close = iconButton(QStringLiteral("libraryFilterClose"), kCloseIcon, S::current().filter_close(), scheme.onSurface);
    row->addWidget(close);
    // The capture refers to the host object and not to the parameter, so it stays valid after the
    // constructor as long as the host lives. Closing only switches the explorer back to its main
    // view; the filters that are set stay in force.
    connect(close, &QToolButton::clicked, this, [&host] { host.filterLibrary().setExplorerSubView(ExplorerSubView::main); });
}

} // namespace zd
