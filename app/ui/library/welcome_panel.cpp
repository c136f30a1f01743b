/*
 * Shows a welcome panel with a greeting for the hour, a short "moment" text, counts for today and
 * this week, and cards for recent notes. The built-in greetings and moments depend only on the
 * clock and the current language. An AI-written moment may replace the built-in text: the panel
 * first asks a cache keyed by date and period, and only on a miss sends a request, whose answer it
 * stores and shows. The cache is shared through one instance, loads its entries from the settings
 * once per run and must be loaded before it is looked up. refresh() brings the widgets up to date,
 * so changed inputs and an arriving moment both end there. The AI work runs as a detached
 * coroutine that can outlive the panel, hence the alive checks after its waits.
 */
#include "ui/library/welcome_panel.h"

#include "core/ai/ai_service.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/tokens.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/lifetime.h"
#include "utils/errors.h"
#include "views/commands/commands_ui_support.h"

#include <QCoro/QCoroSignal>
#include <nlohmann/json.hpp>
#include <QDebug>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kWelcomeMoon = 0xE51C;
constexpr char32_t kWelcomeSun = 0xE430;
constexpr char32_t kWelcomeCup = 0xEB44;
constexpr char32_t kWelcomeNotePen = 0xE745;
constexpr char32_t kWelcomeBook = 0xE666;
constexpr char32_t kWelcomeChevronUp = 0xE5CE;  // expand_less
constexpr char32_t kWelcomeCalendarDay = 0xE8DF; // today
constexpr char32_t kWelcomeDateRange = 0xE916;  // date_range
constexpr int kWelcomeMomentFadeMs = 320;

// The alpha has to be part of the name, since the panel's tints are mostly transparent: black with
// alpha 128 becomes "#80000000", where the plain name would lose the 80.
QString welcomeCss(const QColor &c) {
    return c.name(QColor::HexArgb);
}

// Without the icon font the result is empty, so icon labels stay blank instead of showing a
// missing-glyph box for a private code point.
QString welcomeGlyph(char32_t code) {
    return MaterialIcons::available() ? MaterialIcons::text(code) : QString();
}

// The day of the year from 0: whole 24-hour spans since 1 January 00:00 local time.
qint64 welcomeDayIndex(const QDateTime &now) {
    // Both times lie in the same year, so the result is never negative and can serve as an index
    // after a modulo. 1 February at 10:00 is 31 full spans after the new year and gives 31.
    const QDateTime newYear(QDate(now.date().year(), 1, 1), QTime(0, 0));
    return newYear.msecsTo(now) / (24LL * 3600 * 1000);
}

} // namespace

// Each test relies on the ones before it, so the bands are half-open and their order matters:
// 11:59 is still morning, 12:00 is noon, and 18:00 to 23:59 falls through to evening.
QString getTimeBasedGreeting(const QDateTime &now) {
    const int h = now.time().hour();
    const auto &s = S::current();
    if (h < 6)
        return s.welcome_greeting_late_night();
    if (h < 12)
        return s.welcome_greeting_morning();
    if (h < 14)
        return s.welcome_greeting_noon();
    if (h < 18)
        return s.welcome_greeting_afternoon();
    return s.welcome_greeting_evening();
}

// Uses the same bands as the greeting. The words end up in the stored cache keys, so renaming one
// makes the entries saved under the old word unreachable, and periodNameLocalized() has to know
// the new one.
QString welcomePeriodKey(int hour) {
    if (hour < 6)
        return QStringLiteral("late_night");
    if (hour < 12)
        return QStringLiteral("morning");
    if (hour < 14)
        return QStringLiteral("noon");
    if (hour < 18)
        return QStringLiteral("afternoon");
    return QStringLiteral("evening");
}

// The families hold callables, not strings: the text is fetched from the current language when it
// is shown, so a moment built earlier still follows a language change.
WelcomeMessages lateNightMessages() {
    return {[] { return S::current().welcome_late_night_0(); }, [] { return S::current().welcome_late_night_1(); },
            [] { return S::current().welcome_late_night_2(); }, [] { return S::current().welcome_late_night_3(); }};
}
WelcomeMessages morningMessages() {
    return {[] { return S::current().welcome_morning_0(); }, [] { return S::current().welcome_morning_1(); },
            [] { return S::current().welcome_morning_2(); }, [] { return S::current().welcome_morning_3(); }};
}
WelcomeMessages noonMessages() {
    return {[] { return S::current().welcome_noon_0(); }, [] { return S::current().welcome_noon_1(); },
            [] { return S::current().welcome_noon_2(); }, [] { return S::current().welcome_noon_3(); }};
}
WelcomeMessages afternoonMessages() {
    return {[] { return S::current().welcome_afternoon_0(); }, [] { return S::current().welcome_afternoon_1(); },
            [] { return S::current().welcome_afternoon_2(); }, [] { return S::current().welcome_afternoon_3(); }};
}
WelcomeMessages eveningMessages() {
    return {[] { return S::current().welcome_evening_0(); }, [] { return S::current().welcome_evening_1(); },
            [] { return S::current().welcome_evening_2(); }, [] { return S::current().welcome_evening_3(); }};
}

// The hour picks the icon and a family of messages. An AI text replaces only the message, so the
// icon keeps following the hour.
MomentData getTimeBasedMoment(const std::optional<QString> &aiMoment, const QDateTime &now) {
    // The families' bands differ from the greeting's: 11 o'clock already belongs to noon.
    const int h = now.time().hour();
    WelcomeMessages family;
    char32_t icon = 0;
    // At 11:30 this picks the noon family and the cup, while the greeting and the cache key still
    // say morning.
    if (h < 6) {
        family = lateNightMessages();
        icon = kWelcomeMoon;
    } else if (h < 11) {
        family = morningMessages();
        icon = kWelcomeSun;
    } else if (h < 14) {
        family = noonMessages();
        icon = kWelcomeCup;
    } else if (h < 18) {
        family = afternoonMessages();
        icon = kWelcomeNotePen;
    } else {
        family = eveningMessages();
        icon = kWelcomeBook;
    }
    // The lambda owns a copy of the text, so the returned moment does not depend on the optional
    // passed in.
    if (aiMoment)
        return {icon, [text = *aiMoment] { return text; }};
    // One message per day, in turn: day index 31 with four messages gives 31 % 4 = 3, the last
    // one. Refreshing again on the same day within the same band therefore shows the same text. A
    // family must not be empty, or the modulo would divide by zero.
    return {icon, family.at(int(welcomeDayIndex(now) % family.size()))};
}

// ---- the cache

WelcomeMomentCache::WelcomeMomentCache(SettingsService &settings, Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock) {}

// Created on first use and never deleted, so detached loads and saves that are still running at
// shutdown keep a valid object.
WelcomeMomentCache &WelcomeMomentCache::instance() {
    static auto *cache = new WelcomeMomentCache(SettingsService::instance());
    return *cache;
}

// 7 March 2025 at 09:05 gives "2025-03-07_morning". The zero padding matters: keptEntries() reads
// the part before the underscore back as yyyy-MM-dd and drops a name that does not parse.
QString WelcomeMomentCache::keyFor(const QDateTime &now) {
    const QDate d = now.date();
    return QStringLiteral("%1-%2-%3_%4")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(welcomePeriodKey(now.time().hour()));
}

// Filters the stored object down to the entries that are still recent. Used both on loading and
// before saving, so old moments go away in memory and on disk alike. Anything but an object gives
// an empty result.
QHash<QString, QString> WelcomeMomentCache::keptEntries(const Json &stored, const QDateTime &now) {
    QHash<QString, QString> kept;
    if (!stored.is_object())
        return kept;
    const QDateTime cutOff = now.addSecs(-kKeepSeconds);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // A value of another type is passed over by itself, so one bad entry does not cost the
        // others; get<std::string>() below would throw on it.
        if (!it.value().is_string())
            continue;
        const QString name = QString::fromStdString(it.key());
        // Only the part before the first underscore is the date; "late_night" holds an underscore
        // of its own, which does no harm here.
        const QDate date = QDate::fromString(name.section(QLatin1Char('_'), 0, 0), QStringLiteral("yyyy-MM-dd"));
        // An entry's age counts from midnight at the start of its day, not from when it was made,
        // so all periods of one day expire together. An entry exactly at the cut-off is dropped.
        if (!date.isValid() || !(QDateTime(date, QTime(0, 0)) > cutOff))
            continue;
        kept.insert(name, QString::fromStdString(it.value().get<std::string>()));
    }
    return kept;
}

// Reads the stored moments once per run. Callers that arrive during the read wait for the same
// one, and later callers return at once.
QCoro::Task<void> WelcomeMomentCache::ensureLoaded() {
    if (m_loaded)
        co_return;
    // Waiting on the signal instead of reading again keeps it to one read when several panels open
    // together.
    if (m_loading) {
        co_await qCoro(this, &WelcomeMomentCache::loadFinished);
        co_return;
    }
    m_loading = true;
    try {
        const Json section = co_await m_settings.loadUiAndEditor();
        const auto found = section.find(kSettingsKey);
        // A missing section entry is the normal first run and passes without a warning.
        if (found != section.end()) {
            if (!found->is_object())
                qWarning().noquote() << QStringLiteral("[WelcomePanel] the stored AI moments are no object; starting empty");
            const QHash<QString, QString> kept =
                keptEntries(*found, QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()));
            // Merged in rather than assigned, so entries already stored in memory under other keys
            // stay.
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                m_entries.insert(it.key(), it.value());
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[WelcomePanel] reading the AI moments failed: ") + errorMessage(e);
    }
    // Reached after a failed read too: the cache then counts as loaded and starts empty, with no
    // second try in this run. Both flags are set before the signal, so a caller woken by it finds
    // the final state.
    m_loading = false;
    m_loaded = true;
    emit loadFinished();
}

// Returns a copy, so the caller's text stays valid when a later save prunes the entry. Before
// ensureLoaded() has finished, a stored moment is reported as absent.
std::optional<QString> WelcomeMomentCache::lookup(const QString &key) const {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

// The memory entry is set first, so lookup() finds the text at once, whatever becomes of the
// write.
void WelcomeMomentCache::store(const QString &key, const QString &text) {
    m_entries.insert(key, text);
    runDetachedTask(saveToDisk(), QStringLiteral("[WelcomePanel] saving the AI moments"));
}

// Writes the whole set of kept entries, not just the newest, because they share one settings
// value.
QCoro::Task<void> WelcomeMomentCache::saveToDisk() {
    Json all = Json::object();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        all[it.key().toStdString()] = it.value().toStdString();
    // The entries go through Json so that the same filter as on loading can prune them. The map is
    // replaced before the first wait, so no other code sees it half done.
    m_entries = keptEntries(all, QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()));
    Json pruned = Json::object();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        pruned[it.key().toStdString()] = it.value().toStdString();
    Json values = Json::object();
    values[kSettingsKey] = std::move(pruned);
    try {
        co_await m_settings.saveUiAndEditor(std::move(values));
    } catch (const std::exception &e) {
        // The moments still serve this run.
        qWarning().noquote() << QStringLiteral("[WelcomePanel] writing the AI moments failed: ") + errorMessage(e);
    }
}

// ---- the panel

QString WelcomePanel::periodNameLocalized(const QString &key) {
    const auto &s = S::current();
    if (key == QLatin1String("late_night"))
        return s.welcome_period_late_night();
    if (key == QLatin1String("morning"))
        return s.welcome_period_morning();
    if (key == QLatin1String("noon"))
        return s.welcome_period_noon();
    if (key == QLatin1String("afternoon"))
        return s.welcome_period_afternoon();
    if (key == QLatin1String("evening"))
        return s.welcome_period_evening();
    // An unknown key comes back unchanged, so a new period without a name here would put its raw
    // key into the AI prompt.
    return key;
}

// The prompt asks for the bare sentence because the reply is shown as it comes, with only the
// surrounding whitespace trimmed.
QString WelcomePanel::aiSystemPrompt(bool chinese) {
    if (chinese)
        return QStringLiteral("你是一个温暖的笔记应用助手。用户打开了笔记应用，请生成一句简短的问候或寄语（15-30字），"
                              "语气温馨、有文采、适合当前时段。只输出一句话，不要加引号、不要解释。");
    return QStringLiteral("You are a warm note-taking app assistant. The user just opened their notes app. Generate a "
                          "short, warm greeting or inspirational message (10-20 words) suitable for the current time of "
                          "day. Output only the message, no quotes or explanation.");
}

QString WelcomePanel::aiUserPrompt(bool chinese, const QString &periodName) {
    if (chinese)
        return QStringLiteral("当前时段：") + periodName + QStringLiteral("。请生成一句问候。");
    return QStringLiteral("Current time: ") + periodName + QStringLiteral(". Generate a greeting.");
}

WelcomePanel::WelcomePanel(Inputs inputs, AiService *ai, WelcomeMomentCache &cache, Clock &clock, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_ai(ai), m_cache(cache), m_clock(clock) {
    setObjectName(QStringLiteral("welcomePanel"));
    const ColorScheme scheme = commands_ui::schemeFor(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    m_greeting = new QLabel(this);
    m_greeting->setObjectName(QStringLiteral("welcomeGreeting"));
    m_greeting->setWordWrap(true);
    QFont title = m_greeting->font();
    title.setPixelSize(20);
    title.setWeight(QFont::Medium);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_greeting->setFont(title);
    header->addWidget(m_greeting, 1);
    m_collapse = new QToolButton(this);
    m_collapse->setObjectName(QStringLiteral("welcomeCollapse"));
    m_collapse->setAutoRaise(true);
    m_collapse->setCursor(Qt::PointingHandCursor);
    m_collapse->setText(welcomeGlyph(kWelcomeChevronUp));
    m_collapse->setFont(MaterialIcons::font(18));
    m_collapse->setToolTip(S::current().welcome_collapse());
    connect(m_collapse, &QToolButton::clicked, this, [this] {
        // The callback is copied before the call, so it stays alive even if the call replaces
        // m_inputs.
        if (const auto collapse = m_inputs.onCollapse)
            collapse();
    });
    header->addWidget(m_collapse, 0, Qt::AlignTop);
    column->addLayout(header);

    // The moment card: icon and text at the left, a large faint copy of the icon bleeding
    // past the right edge (clipped by the card).
    m_momentCard = new QWidget(this);
    m_momentCard->setObjectName(QStringLiteral("welcomeMomentCard"));
    m_momentCard->setFixedHeight(60);
    m_momentCard->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background to the card itself; a bare rule would also reach the
    // labels inside it.
    m_momentCard->setStyleSheet(QStringLiteral("#welcomeMomentCard { background: %1; border-radius: 12px; }")
                                    .arg(welcomeCss(commands_ui::withAlpha(scheme.primary, scheme.isDark() ? 0.12 : 0.07))));
    // Created before the icon and the text, so it lies below them in the stacking order. It is in
    // no layout; refresh() sizes and places it.
    m_momentBackdrop = new QLabel(m_momentCard);
    m_momentBackdrop->setFont(MaterialIcons::font(68));
    m_momentBackdrop->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                        .arg(welcomeCss(commands_ui::withAlpha(scheme.primary, scheme.isDark() ? 0.10 : 0.06))));
    m_momentBackdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *cardRow = new QHBoxLayout(m_momentCard);
    // The wide right margin keeps the text clear of the large icon: a glyph 68 wide that hangs 14
    // over the edge covers 54 of these 56.
    cardRow->setContentsMargins(12, 6, 56, 6);
    cardRow->setSpacing(8);
    m_momentIcon = new QLabel(m_momentCard);
    m_momentIcon->setFont(MaterialIcons::font(18));
    cardRow->addWidget(m_momentIcon, 0, Qt::AlignVCenter);
    m_moment = new QLabel(m_momentCard);
    m_moment->setObjectName(QStringLiteral("welcomeMoment"));
    m_moment->setWordWrap(true);
    QFont italic = m_moment->font();
    italic.setItalic(true);
    m_moment->setFont(italic);
    cardRow->addWidget(m_moment, 1);
    column->addWidget(m_momentCard);

    auto *badges = new QHBoxLayout;
    badges->setSpacing(16);
    const QColor muted = commands_ui::withAlpha(scheme.onSurface, 0.6);
    // A badge: the icon and label in muted ink, the count in semibold; it may shrink, the
    // label then ends in an ellipsis.
    const auto badge = [&](const char *name, char32_t icon, QLabel **labelOut) {
        auto *box = new QWidget(this);
        box->setObjectName(QString::fromLatin1(name));
        // Ignoring the width hint, together with the equal stretch below, gives both badges the
        // same width however long their labels are.
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto *iconLabel = new QLabel(welcomeGlyph(icon), box);
        iconLabel->setFont(MaterialIcons::font(14));
        iconLabel->setStyleSheet(QStringLiteral("color: %1;").arg(welcomeCss(muted)));
        row->addWidget(iconLabel);
        auto *label = new QLabel(box);
        label->setObjectName(QStringLiteral("badgeLabel"));
        label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(welcomeCss(muted)));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(label, 1);
        auto *count = new QLabel(box);
        count->setObjectName(QStringLiteral("badgeCount"));
        count->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
        row->addWidget(count);
        badges->addWidget(box, 1);
        *labelOut = label;
        // The count label is returned and the text label handed out through labelOut; refresh()
        // fills both.
        return count;
    };
    m_todayBadge = badge("welcomeTodayBadge", kWelcomeCalendarDay, &m_todayLabel);
    m_weekBadge = badge("welcomeWeekBadge", kWelcomeDateRange, &m_weekLabel);
    column->addLayout(badges);

    m_caption = new QLabel(S::current().welcome_continue_editing(), this);
    m_caption->setObjectName(QStringLiteral("welcomeContinueCaption"));
    column->addWidget(m_caption);
    m_cardsHost = new QWidget(this);
    FlowLayout::Style flow;
    flow.itemGap = 8;
    flow.lineGap = 8;
    flow.holdHostHeight = true;
    m_cards = new FlowLayout(flow, m_cardsHost);
    m_cards->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_cardsHost);
    column->addSpacing(12);
    // Needs every widget above to exist. The built-in moment is thus in place before the AI task
    // starts, which may finish right here when the cache is loaded and has the text.
    refresh();
    runDetachedTask(tryLoadAiMoment(), QStringLiteral("[WelcomePanel] the AI moment"));
}

// The coroutine holds only a weak reference to this flag and checks it after waiting, so it stops
// before it touches a destroyed panel.
WelcomePanel::~WelcomePanel() {
    *m_alive = false;
}

// Replaces counts, notes and callbacks together. It does not ask the AI again, and a moment
// already received stays.
void WelcomePanel::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    refresh();
}

// In the order of the recent notes. The pointers hold only until the next refresh(), which deletes
// the cards and makes new ones.
QList<QWidget *> WelcomePanel::noteCards() const {
    QList<QWidget *> cards;
    for (int i = 0; i < m_cards->count(); ++i)
        if (QWidget *w = m_cards->itemAt(i)->widget())
            cards << w;
    return cards;
}

// Reads the clock anew each time, so a call after a period has changed also updates the greeting
// and the icon. The cards are rebuilt even when the notes are the same.
void WelcomePanel::refresh() {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    m_greeting->setText(getTimeBasedGreeting(now));
    const MomentData moment = getTimeBasedMoment(m_aiMoment, now);
    const QString text = moment.text();
    m_momentIcon->setText(welcomeGlyph(moment.icon));
    m_momentBackdrop->setText(welcomeGlyph(moment.icon));
    // No layout sizes this label, so it must take the size of its new glyph before its width is
    // used for the position.
    m_momentBackdrop->adjustSize();
    // The label's right edge ends 14 past the card's and its top 14 above: a card 300 wide and a
    // label 68 wide give x = 246, so the label ends at 314.
    m_momentBackdrop->move(m_momentCard->width() - m_momentBackdrop->width() + 14, -14);
    if (text != m_shownMoment) {
        // Keyed by the text: only a new text fades in.
        const bool first = m_shownMoment.isEmpty();
        m_shownMoment = text;
        m_moment->setText(text);
        // The first text appears at once; a later one, such as an AI moment replacing the built-in
        // text, fades in.
        if (!first) {
            auto *effect = new QGraphicsOpacityEffect(m_moment);
            // Installing an effect deletes the previous one, and with it a fade still running,
            // since the animation is its child. An interrupted fade therefore cannot finish later
            // and take off the new effect.
            m_moment->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(kWelcomeMomentFadeMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            connect(fade, &QPropertyAnimation::finished, m_moment, [label = QPointer<QLabel>(m_moment)] {
                if (label)
                    label->setGraphicsEffect(nullptr);
            });
            fade->start();
        }
    }
    m_todayLabel->setText(S::current().welcome_today());
    m_todayBadge->setText(QString::number(m_inputs.todayCount));
    m_weekLabel->setText(S::current().welcome_this_week());
    m_weekBadge->setText(QString::number(m_inputs.weekCount));
    rebuildCards();
}

void WelcomePanel::rebuildCards() {
    // takeAt() hands over the layout item but not its widget's fate, so both are deleted. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qsizetype shown = std::min<qsizetype>(m_inputs.recentNotes.size(), kMaxRecentNotes);
    // The caption and the card area come and go together, so no heading stands over an empty
    // space.
    m_caption->setVisible(shown > 0);
    m_cardsHost->setVisible(shown > 0);
    for (qsizetype i = 0; i < shown; ++i) {
        const std::shared_ptr<NoteEntry> note = m_inputs.recentNotes.at(i);
        auto *card = new QPushButton(m_cardsHost);
        card->setObjectName(QStringLiteral("welcomeNoteCard"));
        card->setFixedWidth(140);
        card->setCursor(Qt::PointingHandCursor);
        // A title of nothing but spaces counts as untitled, as does a null note, which still gets
        // a card.
        const QString title = note && !note->title().trimmed().isEmpty() ? note->title().trimmed()
                                                                          : S::current().welcome_untitled();
        // 124 of the fixed 140 leaves 8 on each side. The tooltip keeps the full title.
        card->setText(card->fontMetrics().elidedText(title, Qt::ElideRight, 124));
        card->setToolTip(title);
        // The capture shares ownership of the note, so the card can still open it after m_inputs
        // has been replaced.
        connect(card, &QPushButton::clicked, this, [this, note] {
            if (const auto open = m_inputs.onOpenNote)
                open(note);
        });
        m_cards->addWidget(card);
    }
}

QCoro::Task<void> WelcomePanel::tryLoadAiMoment() {
    // Without a service or a provider the built-in moment simply stays.
    if (!m_ai || !m_ai->provider())
        co_return;
    // Both are taken before the first wait, because afterwards the panel may be gone and its
    // members must not be read to find out.
    const std::weak_ptr<bool> alive = m_alive;
    WelcomeMomentCache &cache = m_cache;
    co_await cache.ensureLoaded();
    if (!stillAlive(alive))
        co_return;
    // Read after the load, so the key matches the present period. It is fixed before the request:
    // an answer asked for at 11:59 and arriving after noon is still kept as morning.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    const QString key = WelcomeMomentCache::keyFor(now);
    if (const std::optional<QString> cached = cache.lookup(key)) {
        // A hit makes no request, so one stored text serves every panel opened in the same period
        // of the day.
        m_aiMoment = *cached;
        refresh();
        co_return;
    }
    // The prefix test takes in regional forms such as "zh_TW"; every other language gets the
    // English prompt with the period name in its own language.
    const bool chinese = S::current().localeName.startsWith(QLatin1String("zh"));
    AiRequest request;
    request.systemPrompt = aiSystemPrompt(chinese);
    request.prompt = aiUserPrompt(chinese, periodNameLocalized(welcomePeriodKey(now.time().hour())));
    request.temperature = 0.9;
    request.maxTokens = 60;
    request.jsonMode = false;
    request.disableThinking = true;
    // Only measures the wait and does not cut it short: a slow request runs to its end, and its
    // answer is then thrown away.
    QElapsedTimer waited;
    waited.start();
    AiResult result;
    try {
        result = co_await m_ai->complete(std::move(request));
    } catch (const std::exception &e) {
        // No moment then; the next panel asks again.
        qInfo().noquote() << QStringLiteral("[WelcomePanel] no AI moment: ") + errorMessage(e);
        co_return;
    }
    // Too late, or the panel is gone or hidden meanwhile: neither shown nor kept.
    if (waited.elapsed() > kAiTimeoutMs || !stillAlive(alive) || isHidden())
        co_return;
    const QString text = result.content.trimmed();
    // A blank answer is not cached, so a later panel in the same period can ask again.
    if (text.isEmpty())
        co_return;
    // Stored before it is shown; the write to disk goes on detached and does not hold up the
    // display.
    cache.store(key, text);
    m_aiMoment = text;
    refresh();
}

} // namespace zd
