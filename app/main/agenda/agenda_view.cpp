/*
 * Shows the agenda page: upcoming reminders in groups by due time, or the completed and dismissed
 * ones, under a header with tabs, search and an add button. Clicks change m_state and then call
 * rebuild, which collects the items again, updates the lasting header widgets and replaces the
 * scrolled content as a whole. Restoring and clearing run as coroutines that write to the store or
 * the note first and rebuild afterwards. Because the view can be destroyed while one waits, they
 * keep a shared flag or a guarded pointer to it. The host steers the page through optional hooks.
 */
#include "main/agenda/agenda_view.h"

#include "main/agenda/agenda_time.h"
#include "l10n/app_localizations.h"
#include "main/library/library_chrome.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "theme/color_scheme.h"
#include "ui/common/movable_dialog.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace zd {

namespace {

constexpr char32_t kUpcomingIcon = 0xe8b5;  // schedule
constexpr char32_t kCompletedIcon = 0xe86c; // check_circle
constexpr char32_t kSearchIcon = 0xe8b6;
constexpr char32_t kSearchOffIcon = 0xea76;
constexpr char32_t kCloseIcon = 0xe5cd;
constexpr char32_t kClearAllIcon = 0xe16c; // delete_sweep
constexpr char32_t kRestoreIcon = 0xe929;
constexpr char32_t kCheckIcon = 0xe5ca;
constexpr char32_t kRemoveIcon = 0xe15b;
constexpr char32_t kEmptyIcon = 0xe7f4; // notifications
constexpr char32_t kDoneAllIcon = 0xe877;
constexpr char32_t kAddIcon = 0xe145;

// The translations of the display locale's language (English for one the app has none for).
std::unique_ptr<AppLocalizations> agendaTexts() {
    const QLocale locale(displayLocale());
    return localizationsOrEnglish(locale);
}

QString cancelText() { return agendaTexts()->agenda_cancel(); }

QString clearAllText() { return agendaTexts()->agenda_clear_all(); }

// Plain text format keeps markup typed into a title visible as typed; by default QLabel would
// guess rich text from the content.
QLabel *label(const QString &text, QWidget *parent, const char *name) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

AgendaView::AgendaView(AgendaViewHooks hooks, Clock *clock, QWidget *parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_clock(clock) {
    setObjectName(QStringLiteral("agendaView"));
    AgendaActionHooks actionHooks;
    actionHooks.session = m_hooks.session;
    actionHooks.notes = m_hooks.notes;
    actionHooks.rebuildSchedule = m_hooks.rebuildSchedule;
    actionHooks.rescanLibrary = m_hooks.rescanLibrary;
    actionHooks.shown = m_hooks.shown;
    actionHooks.openNote = m_hooks.openNote;
    actionHooks.editStandaloneReminder = m_hooks.editStandaloneReminder;
    actionHooks.noteReminderDialog = m_hooks.noteReminderDialog;
    // The callbacks below may be called after the view is gone; the guarded pointer is null by
    // then, and they leave the view alone.
    QPointer<AgendaView> self(this);
    // With a rebuildPage hook the host redraws the page and this view's own rebuild is not called
    // from here; without one the view redraws itself.
    actionHooks.rebuildPage = [self, page = m_hooks.rebuildPage] {
        if (page)
            page();
        else if (self)
            self->rebuild();
    };
    // The add menu and the batch bar both take m_actions, so it has to exist first.
    m_actions = std::make_shared<AgendaItemActions>(std::move(actionHooks), clock, this);
    m_add = std::make_shared<AgendaAddReminder>(m_actions, m_hooks.add);
    m_batch = std::make_shared<AgendaBatch>(
        m_actions, [self]() -> AgendaCardState * { return self ? &self->m_state.cards : nullptr; },
        [self] {
            if (self)
                self->rebuild();
        },
        this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 0);
    column->setSpacing(6);
    buildHeader(column);
    buildSearchBar(column);
    m_batchHolder = new QWidget(this);
    m_batchHolder->setObjectName(QStringLiteral("agendaBatchHolder"));
    auto *holder = new QVBoxLayout(m_batchHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_batchHolder);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("agendaScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    // Runs last because rebuild touches the header, search bar, batch holder and scroll area made
    // above.
    rebuild();
}

// Coroutines hold their own reference to this flag and read it after an await to learn that the
// view is gone.
AgendaView::~AgendaView() { *m_alive = false; }

qint64 AgendaView::nowMs() const { return (m_clock ? m_clock : &Clock::system())->nowMs(); }

bool AgendaView::pageShown() const { return !m_hooks.shown || m_hooks.shown(); }

bool AgendaView::isNarrow() const {
    if (m_hooks.narrow)
        return m_hooks.narrow();
    return window()->width() < kNarrowWidth;
}

void AgendaView::buildHeader(QVBoxLayout *column) {
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("agendaHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const auto makeTab = [&](const char *name, const QString &tip, char32_t glyph, bool value) {
        auto *tab = new QToolButton(header);
        tab->setObjectName(QString::fromLatin1(name));
        tab->setToolTip(tip);
        tab->setCheckable(true);
        tab->setAutoRaise(true);
        tab->setFixedSize(32, 28);
        // Kept on the button so refreshChrome can draw the icon again in the colour for its
        // checked state.
        tab->setProperty("glyph", QVariant::fromValue(uint(glyph)));
        connect(tab, &QToolButton::clicked, this, [this, value] { setTab(value); });
        row->addWidget(tab);
        return tab;
    };
    m_upcomingTab = makeTab("agendaTabUpcoming", agendaTexts()->agenda_upcoming(), kUpcomingIcon, false);
    m_completedTab = makeTab("agendaTabCompleted", agendaTexts()->agenda_completed(), kCompletedIcon, true);
    row->addStretch(1);
    m_searchButton = new QToolButton(header);
    m_searchButton->setObjectName(QStringLiteral("agendaSearchButton"));
    m_searchButton->setToolTip(agendaTexts()->agenda_search_reminders());
    m_searchButton->setAutoRaise(true);
    m_searchButton->setFixedSize(28, 28);
    connect(m_searchButton, &QToolButton::clicked, this, &AgendaView::toggleSearch);
    row->addWidget(m_searchButton);
    m_newReminder = new QToolButton(header);
    m_newReminder->setObjectName(QStringLiteral("agendaNewReminder"));
    m_newReminder->setAutoRaise(true);
    m_newReminder->setToolTip(agendaTexts()->agenda_new_reminder());
    m_newReminder->setText(agendaTexts()->agenda_new_reminder());
    connect(m_newReminder, &QToolButton::clicked, this, [this] { openAddMenu(m_newReminder); });
    row->addWidget(m_newReminder);
    m_clearAll = new QPushButton(clearAllText(), header);
    m_clearAll->setObjectName(QStringLiteral("agendaClearAll"));
    m_clearAll->setFlat(true);
    connect(m_clearAll, &QPushButton::clicked, this, &AgendaView::confirmClearAll);
    row->addWidget(m_clearAll);
    column->addWidget(header);
}

void AgendaView::buildSearchBar(QVBoxLayout *column) {
    m_searchBar = new QWidget(this);
    m_searchBar->setObjectName(QStringLiteral("agendaSearchBar"));
    auto *bar = new QVBoxLayout(m_searchBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    auto *fieldRow = new QHBoxLayout;
    m_searchField = new QLineEdit(m_searchBar);
    m_searchField->setObjectName(QStringLiteral("agendaSearchField"));
    m_searchField->setPlaceholderText(agendaTexts()->agenda_search_reminders());
    // Fires for changes made by code as well as by typing, which is why toggleSearch and
    // refreshChrome block the field's signals.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state.searchQuery = text;
        rebuild();
    });
    fieldRow->addWidget(m_searchField, 1);
    m_searchClear = new QToolButton(m_searchBar);
    m_searchClear->setObjectName(QStringLiteral("agendaSearchClear"));
    m_searchClear->setAutoRaise(true);
    connect(m_searchClear, &QToolButton::clicked, this, [this] {
        m_state.searchQuery.clear();
        m_searchField->clear();
        rebuild();
    });
    fieldRow->addWidget(m_searchClear);
    bar->addLayout(fieldRow);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(4);
    const struct {
        const char *key;
        QString text;
    } chipDefs[] = {
        {"all", agendaTexts()->agenda_all()},
        {"note", agendaTexts()->agenda_note()},
        {"standalone", agendaTexts()->agenda_standalone()},
        {"due", agendaTexts()->agenda_due_date()},
    };
    for (const auto &def : chipDefs) {
        auto *chip = new QToolButton(m_searchBar);
        const QString key = QString::fromLatin1(def.key);
        chip->setObjectName(QStringLiteral("agendaChip_") + key);
        chip->setText(def.text);
        chip->setCheckable(true);
        chip->setProperty("key", key);
        // A click toggles the chip by itself, even off when it was the active one; the rebuild
        // sets the checked marks again from m_state.filter, so one chip stays lit.
        connect(chip, &QToolButton::clicked, this, [this, key] {
            m_state.filter = key;
            rebuild();
        });
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    bar->addLayout(chips);
    column->addWidget(m_searchBar);
}

void AgendaView::setTab(bool completed) {
    m_state.showCompleted = completed;
    // A list grown with the button at its end starts short again on each tab click; search text,
    // filter and group limit are kept.
    m_state.completedLimit = kCompletedFirst;
    rebuild();
}

void AgendaView::toggleSearch() {
    m_state.searchOpen = !m_state.searchOpen;
    // Closing drops the query and the chip filter, since otherwise entries would stay hidden with
    // no visible control to explain it.
    if (!m_state.searchOpen) {
        m_state.searchQuery.clear();
        m_state.filter = QStringLiteral("all");
        // Without the blocker, clear would emit textChanged and rebuild once here and again below.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    rebuild();
}

// Brings the lasting widgets in line with m_state and the current theme. It creates no widgets, so
// it can run on each resize as well as on each rebuild.
void AgendaView::refreshChrome() {
    const ColorScheme s = library_chrome::schemeFor(this);
    for (QToolButton *tab : {m_upcomingTab, m_completedTab}) {
        // True for the completed tab when showCompleted is set and for the upcoming tab when it is
        // not: false == false gives true for the latter.
        const bool on = (tab == m_completedTab) == m_state.showCompleted;
        tab->setChecked(on);
        library_chrome::setIconIfOther(*tab, library_chrome::glyphIcon(char32_t(tab->property("glyph").toUInt()), on ? s.primary : library_chrome::withAlpha(s.onSurface, 0.6), 18));
    }
    m_searchButton->setVisible(!m_state.showCompleted);
    library_chrome::setIconIfOther(*m_searchButton, library_chrome::glyphIcon(m_state.searchOpen ? kSearchOffIcon : kSearchIcon, library_chrome::withAlpha(s.onSurface, 0.7), 18));
    const ReminderStore &store = ReminderStore::instance();
    // Looks at the store only, not at the history: clearing deletes store reminders, so rows that
    // come from history alone do not bring up the button.
    bool anythingToClear = false;
    if (store.isOpen()) {
        const QList<StandaloneReminder> all = store.listAll();
        anythingToClear = std::any_of(all.begin(), all.end(), isCompletedOrDismissed);
    }
    m_clearAll->setVisible(m_state.showCompleted && anythingToClear);
    library_chrome::setIconIfOther(*m_clearAll, library_chrome::glyphIcon(kClearAllIcon, s.error, 16));
    m_clearAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(s.error.name()));
    m_newReminder->setVisible(!m_state.showCompleted && m_hooks.add.quickReminder);
    // Measured on the view itself, so resizeEvent switches between icon only and icon with text.
    const bool compact = width() < kCompactWidth;
    m_newReminder->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    library_chrome::setIconIfOther(*m_newReminder, library_chrome::glyphIcon(kAddIcon, s.primary, 18));
    m_searchBar->setVisible(m_state.searchOpen && !m_state.showCompleted);
    m_searchClear->setVisible(!m_state.searchQuery.isEmpty());
    library_chrome::setIconIfOther(*m_searchClear, library_chrome::glyphIcon(kCloseIcon, library_chrome::withAlpha(s.onSurface, 0.6), 16));
    // While the user types the two are equal and the field is left alone; setText would move the
    // cursor to the end. The blocker keeps a real change from starting another rebuild inside this
    // one.
    if (m_searchField->text() != m_state.searchQuery) {
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(m_state.searchQuery);
    }
    for (QToolButton *chip : std::as_const(m_chips))
        chip->setChecked(chip->property("key").toString() == m_state.filter);
}

void AgendaView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refreshChrome();
}

void AgendaView::openAddMenu(QWidget *anchor) {
    const std::shared_ptr<AgendaAddReminder> add = m_add;
    // The anchor may be the button of the empty page, which the next rebuild deletes, so it is
    // checked again when the task runs.
    QPointer<QWidget> at(anchor);
    m_actions->launch([add, at]() -> QCoro::Task<void> {
        if (!at)
            co_return;
        auto menu = add->showMenu(at);
        co_await std::move(menu);
    });
}

// Draws the page anew from the store, the notes and m_state. Content built here is thrown away
// next time, so whatever must outlast a rebuild, such as limits, filter and multi-select mode,
// belongs in m_state.
void AgendaView::rebuild() {
    const qint64 now = nowMs();
    const ReminderStore &store = ReminderStore::instance();
    // A store that is not open counts as empty; reminders of notes are still collected.
    const QList<StandaloneReminder> pending = store.isOpen() ? store.listPending() : QList<StandaloneReminder>{};
    m_all = collectAgendaItems(m_hooks.notes ? m_hooks.notes() : QList<std::shared_ptr<NoteEntry>>{}, pending, now);
    m_shown = filterAgendaItems(m_all, m_state.filter, m_state.searchQuery);
    refreshChrome();
    // The bar may hold the button whose click led here, so it is only hidden now and deleted once
    // control returns to the event loop. Its own children go with it, hence direct children only.
    for (QWidget *old : m_batchHolder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    // Multi-select stays set while the completed tab is open, but its bar shows only over the
    // upcoming list.
    const bool batchOn = m_state.cards.multiSelect && !m_state.showCompleted;
    if (batchOn) {
        QWidget *bar = m_batch->buildBar(m_shown, m_batchHolder);
        m_batchHolder->layout()->addWidget(bar);
        bar->show();
    }
    m_batchHolder->setVisible(batchOn);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("agendaContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (m_state.showCompleted)
        buildCompleted(column);
    else
        buildUpcoming(column);
    column->addStretch(1);
    column->addSpacing(40);
    // The former content goes after the event that asked for this (its own button may be
    // emitting a click).
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Takes ownership of content. QScrollArea deletes a widget it still holds at this call, which
    // is why the former one was taken out first.
    m_scroll->setWidget(content);
    m_content = content;
    emit rebuilt();
}

void AgendaView::buildUpcoming(QVBoxLayout *into) {
    const ColorScheme s = library_chrome::schemeFor(this);
    // Covers both an agenda without reminders and a search or filter that matches none.
    if (m_shown.isEmpty()) {
        auto *icon = label(QString(), nullptr, "agendaEmptyIcon");
        icon->setPixmap(library_chrome::glyphIcon(kEmptyIcon, library_chrome::withAlpha(s.onSurface, 0.3), 48).pixmap(48, 48));
        icon->setAlignment(Qt::AlignHCenter);
        into->addWidget(icon);
        auto *line = label(agendaTexts()->agenda_no_pending_reminders(), nullptr,
                           "agendaEmpty");
        line->setAlignment(Qt::AlignHCenter);
        into->addWidget(line);
        auto *hint = label(agendaTexts()->agenda_reminders_will_appear_here_once(),
                           nullptr, "agendaEmptyHint");
        hint->setAlignment(Qt::AlignHCenter);
        hint->setWordWrap(true);
        into->addWidget(hint);
        if (m_hooks.add.quickReminder) {
            auto *add = new QPushButton(library_chrome::glyphIcon(kAddIcon, s.primary, 18), agendaTexts()->agenda_new_reminder());
            add->setObjectName(QStringLiteral("agendaEmptyNewReminder"));
            connect(add, &QPushButton::clicked, this, [this, add] { openAddMenu(add); });
            into->addWidget(add, 0, Qt::AlignHCenter);
        }
        return;
    }
    // One reading of the clock serves heading, grouping and cards, so they agree about what today
    // is.
    const qint64 now = nowMs();
    auto *heading = label(formatAgendaTodayHeader(now), nullptr, "agendaTodayHeader");
    QPalette hp = heading->palette();
    hp.setColor(QPalette::WindowText, library_chrome::withAlpha(s.onSurface, 0.55));
    heading->setPalette(hp);
    into->addWidget(heading);
    const AgendaGroups groups = groupAgendaItems(m_shown, now);
    const auto texts = agendaTexts();
    // Empty groups add nothing, and only this one has its own colour; nullopt falls back to the
    // normal text colour in buildGroup.
    buildGroup(into, "needsAction", texts->agenda_needs_action(), groups.needsAction, s.error, now);
    buildGroup(into, "today", texts->agenda_today(), groups.today, std::nullopt, now);
    buildGroup(into, "tomorrow", texts->agenda_tomorrow(), groups.tomorrow, std::nullopt, now);
    buildGroup(into, "thisWeek", texts->agenda_this_week(), groups.thisWeek, std::nullopt, now);
    buildGroup(into, "later", texts->agenda_later(), groups.later, std::nullopt, now);
}

void AgendaView::buildGroup(QVBoxLayout *into, const char *key, const QString &title,
                            const QList<CalReminderItem> &items, std::optional<QColor> titleColor, qint64 now) {
    if (items.isEmpty())
        return;
    const ColorScheme s = library_chrome::schemeFor(this);
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("agendaGroup"));
    group->setProperty("groupKey", QString::fromLatin1(key));
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *name = label(title, group, "agendaGroupTitle");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    QPalette p = name->palette();
    p.setColor(QPalette::WindowText, titleColor.value_or(s.onSurface));
    name->setPalette(p);
    header->addWidget(name);
    auto *badge = label(QString::number(items.size()), group, "agendaGroupCount");
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(20);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 0 6px; }")
                             .arg(library_chrome::withAlpha(titleColor.value_or(s.onSurface), 0.12).name(QColor::HexArgb)));
    header->addWidget(badge);
    header->addStretch(1);
    column->addLayout(header);
    // One limit serves all groups. With 12 items and a limit of 5, five cards are built and the
    // button below shows 7.
    const int limit = m_state.groupLimit;
    const int shown = std::min<int>(int(items.size()), limit);
    const bool narrow = isNarrow();
    QPointer<AgendaView> self(this);
    QHash<QString, QString> titles;
    // Maps note ids to titles so a card's note can be found without another pass over the notes.
    if (m_hooks.notes)
        for (const auto &note : m_hooks.notes())
            titles.insert(note->id(), note->meta().title);
    for (int i = 0; i < shown; ++i) {
        const CalReminderItem &item = items[i];
        AgendaItemCard::Context context;
        context.state = &m_state.cards;
        context.actions = m_actions;
        context.rebuild = [self] {
            if (self)
                self->rebuild();
        };
        context.narrow = narrow;
        context.nowMs = now;
        // Stays unset for an item without a note or with a note that is not in the host's list.
        if (item.noteId && titles.contains(*item.noteId))
            context.linkedTitle = titles.value(*item.noteId);
        column->addWidget(new AgendaItemCard(item, std::move(context), group));
    }
    if (items.size() > shown) {
        auto *more = new QPushButton(agendaTexts()->agenda_show_all() + QString::number(items.size() - shown) + u')', group);
        more->setObjectName(QStringLiteral("agendaGroupShowAll"));
        more->setFlat(true);
        connect(more, &QPushButton::clicked, this, [this] {
            // Raises the shared limit by one step, so other long groups grow too, and the button
            // stays as long as items are left over.
            m_state.groupLimit += kGroupStep;
            rebuild();
        });
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    into->addWidget(group);
}

// Builds its rows from two sources, the store's reminders and recent history entries; the search
// query and the chip filter play no part here.
void AgendaView::buildCompleted(QVBoxLayout *into) {
    const ColorScheme s = library_chrome::schemeFor(this);
    const qint64 now = nowMs();
    const ReminderStore &store = ReminderStore::instance();
    const bool open = store.isOpen();
    const QList<StandaloneReminder> reminders = open ? store.listAll() : QList<StandaloneReminder>{};
    const ReminderHistoryService &history = ReminderHistoryService::instance();
    const QList<ReminderHistoryEntry> recent =
        history.isLoaded() ? history.getRecent(kCompletedHistoryLimit) : QList<ReminderHistoryEntry>{};
    const QList<AgendaCompletedRow> rows = collectCompletedRows(reminders, recent, now);
    if (rows.isEmpty()) {
        auto *icon = label(QString(), nullptr, "agendaCompletedEmptyIcon");
        icon->setPixmap(library_chrome::glyphIcon(kDoneAllIcon, library_chrome::withAlpha(s.onSurface, 0.3), 48).pixmap(48, 48));
        icon->setAlignment(Qt::AlignHCenter);
        into->addWidget(icon);
        auto *line = label(agendaTexts()->agenda_no_completed_reminders_yet(),
                           nullptr, "agendaCompletedEmpty");
        line->setAlignment(Qt::AlignHCenter);
        into->addWidget(line);
        return;
    }
    into->addWidget(label(QString::number(rows.size()) + u' ' +
                              agendaTexts()->agenda_completed_dismissed().toLower(),
                          nullptr, "agendaCompletedCount"));
    // The count above names the full number of rows, while only completedLimit of them are built:
    // 30 rows with a limit of 20 leave 10 for the button below.
    const int shown = std::min<int>(int(rows.size()), m_state.completedLimit);
    const QColor muted = library_chrome::withAlpha(s.onSurface, 0.55);
    for (int i = 0; i < shown; ++i) {
        const AgendaCompletedRow &r = rows[i];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("agendaCompletedRow"));
        // Empty for a row without a reminder id; such a row gets no restore button either.
        row->setProperty("reminderId", r.reminderId.value_or(QString()));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(6, 4, 6, 4);
        auto *mark = label(QString(), row, "agendaCompletedMark");
        mark->setProperty("completed", r.isCompleted);
        mark->setPixmap(library_chrome::glyphIcon(r.isCompleted ? kCheckIcon : kRemoveIcon, r.isCompleted ? s.primary : muted, 16).pixmap(16, 16));
        mark->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }")
                                .arg((r.isCompleted ? library_chrome::withAlpha(s.primary, 0.15) : library_chrome::withAlpha(s.onSurface, 0.12)).name(QColor::HexArgb)));
        mark->setFixedSize(20, 20);
        mark->setAlignment(Qt::AlignCenter);
        h->addWidget(mark);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        auto *title = label(QString(), row, "agendaCompletedTitle");
        title->setText(r.title);
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, muted);
        title->setPalette(p);
        lines->addWidget(title);
        lines->addWidget(label(formatHumanTime(r.remindAtMs, now, r.isAllDay), row, "agendaCompletedTime"));
        h->addLayout(lines, 1);
        if (r.reminderId) {
            auto *restoreButton = new QToolButton(row);
            restoreButton->setObjectName(QStringLiteral("agendaRestore"));
            restoreButton->setToolTip(agendaTexts()->agenda_restore());
            restoreButton->setAutoRaise(true);
            restoreButton->setIcon(library_chrome::glyphIcon(kRestoreIcon, s.primary, 18));
            // The id is copied because rows is local to this method and gone by the time of a
            // click.
            connect(restoreButton, &QToolButton::clicked, this, [this, id = *r.reminderId] {
                // The id and the guarded pointer are parameters, not captures: a coroutine copies
                // its parameters into its own frame, while the lambda object with its captures
                // would be gone after the first suspension.
                [](QPointer<AgendaView> view, QString reminderId) -> QCoro::Task<void> {
                    try {
                        co_await view->restore(reminderId);
                    } catch (const std::exception &e) {
                        // Nobody awaits this task, so an exception is logged here or it would
                        // reach no one.
                        qWarning("[Agenda] restoring a reminder failed: %s", e.what());
                    }
                }(this, id);
            });
            h->addWidget(restoreButton);
        }
        into->addWidget(row);
    }
    if (rows.size() > shown) {
        auto *more = new QPushButton(agendaTexts()->agenda_show_all() +
                                     QString::number(rows.size() - shown) + u')');
        more->setObjectName(QStringLiteral("agendaShowAll"));
        more->setFlat(true);
        connect(more, &QPushButton::clicked, this, [this] {
            m_state.completedLimit += kCompletedStep;
            rebuild();
        });
        into->addWidget(more, 0, Qt::AlignHCenter);
    }
}

// Brings a finished reminder back. A standalone one is updated in the store; one linked to a note
// is written back into the note and its store entry deleted, because from then on the note carries
// the reminder. The id comes by value since a reference could dangle across an await.
QCoro::Task<void> AgendaView::restore(QString reminderId) {
    const std::shared_ptr<bool> alive = m_alive;
    ReminderStore &store = ReminderStore::instance();
    // An id that has vanished since the row was drawn is not an error; nothing is changed.
    const std::optional<StandaloneReminder> found = store.get(reminderId);
    if (!found)
        co_return;
    const qint64 now = nowMs();
    // A reminder marked as linked but without a note id has no note to go back to, so it is
    // treated as standalone.
    if (found->source != ReminderSource::linkedNote || !found->linkedNoteId) {
        StandaloneReminder::Changes changes;
        changes.status = ReminderStatus::active;
        changes.clearCompletedMs = true;
        changes.clearDismissedMs = true;
        changes.updatedMs = now;
        const StandaloneReminder back = found->copyWith(changes);
        co_await store.update(back);
    } else {
        const QString noteId = *found->linkedNoteId;
        const qint64 at = found->startAtMs;
        // The hook takes over the write to the note; without it the note's index record is edited
        // directly, which needs an unlocked vault.
        if (m_hooks.restoreNoteReminder) {
            co_await m_hooks.restoreNoteReminder(noteId, at);
        } else {
            EncryptedRepo *repo = storeOf(m_hooks.session ? m_hooks.session() : nullptr);
            // Throws before the store entry is deleted, so a locked vault leaves the reminder in
            // the completed list.
            if (!repo)
                throw StateError(QStringLiteral("Vault not unlocked: modifications prohibited"));
            QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
            edits.insert(noteId, [at](IndexRecord &record) {
                record.remindAt = at;
                record.remindFiredMs.reset();
            });
            co_await repo->batchUpdateMeta(std::move(edits));
        }
        if (at > now && m_hooks.scheduleNoteReminder)
            m_hooks.scheduleNoteReminder(noteId, QDateTime::fromMSecsSinceEpoch(at), found->title);
        // Comes after the write to the note: if that throws, the entry is still in the store and
        // the restore can be tried again.
        co_await store.deleteReminder(reminderId);
        if (m_hooks.rescanLibrary && *alive && pageShown()) {
            // A copy in the coroutine's frame keeps the function alive even if the view and its
            // hooks go away during the await.
            const std::function<QCoro::Task<void>()> rescan = m_hooks.rescanLibrary;
            co_await rescan();
        }
    }
    if (!*alive)
        co_return;
    // Runs even when the page is hidden, since the schedule does not depend on what is on screen;
    // only the redraw does.
    if (m_hooks.rebuildSchedule)
        m_hooks.rebuildSchedule(QStringLiteral("reminder_restored"));
    if (pageShown())
        rebuild();
}

// Deletes one reminder after another, each awaited before the next. The button that leads here
// shows only while the store is open and holds something to clear.
QCoro::Task<void> AgendaView::clearAllCompleted() {
    const std::shared_ptr<bool> alive = m_alive;
    ReminderStore &store = ReminderStore::instance();
    // Ids are gathered before the first delete, so the awaited loop does not walk a list that
    // changes under it.
    QStringList ids;
    for (const StandaloneReminder &r : store.listAll())
        if (isCompletedOrDismissed(r))
            ids << r.id;
    for (const QString &id : std::as_const(ids))
        co_await store.deleteReminder(id);
    if (*alive && pageShown())
        rebuild();
}

// Asks first and clears only on a yes. The lambda has no captures; the view comes in as a guarded
// pointer parameter because the dialog can stay open longer than the view lives.
void AgendaView::confirmClearAll() {
    [](QPointer<AgendaView> view) -> QCoro::Task<void> {
        // Both buttons close the dialog through DialogRoute::pop, and the bool given there arrives
        // below as the answer.
        const DialogBuilder builder = [](QWidget *parent) -> QWidget * {
            auto *box = new QFrame(parent);
            box->setObjectName(QStringLiteral("agendaClearAllDialog"));
            box->setFrameShape(QFrame::StyledPanel);
            box->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(box);
            column->addWidget(label(clearAllText(), box, "dialogTitle"));
            column->addWidget(label(agendaTexts()->agenda_clear_all_completed_reminders_this(),
                                    box, "dialogMessage"));
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            auto *cancel = new QPushButton(cancelText(), box);
            cancel->setObjectName(QStringLiteral("dialogCancel"));
            QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, false); });
            auto *confirm = new QPushButton(clearAllText(), box);
            confirm->setObjectName(QStringLiteral("dialogConfirm"));
            QObject::connect(confirm, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, true); });
            buttons->addWidget(cancel);
            buttons->addWidget(confirm);
            column->addLayout(buttons);
            return box;
        };
        const FixedDialogOptions options;
        const std::optional<QVariant> answer = co_await showFixedDialog(view, builder, options);
        // An empty answer counts as cancel, and a view destroyed while the dialog was open leaves
        // nothing to do.
        if (!view || !answer || !answer->toBool())
            co_return;
        try {
            co_await view->clearAllCompleted();
        } catch (const std::exception &e) {
            qWarning("[Agenda] clearing completed reminders failed: %s", e.what());
        }
    }(this);
}

} // namespace zd
