#pragma once
// The welcome panel at the top of the library: a greeting by the time of day, a one-line
// moment (written by the AI once per period of a day when a provider is configured, else
// one of twenty built-in sentences), today's and this week's writing counts and up to five
// notes to continue editing. The home page decides when it shows and computes its inputs.
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace zd {

class AiService;
class FlowLayout;
class NoteEntry;
class SettingsService;

// The greeting for the local hour of `now`.
QString getTimeBasedGreeting(const QDateTime &now);
// "late_night", "morning", "noon", "afternoon" or "evening", by the greeting's hour bands.
QString welcomePeriodKey(int hour);

struct MomentData {
    char32_t icon = 0;
    std::function<QString()> text;
};
// The AI's text when given (with the icon of the hour), else the built-in message of the
// hour's family for the day of the year.
MomentData getTimeBasedMoment(const std::optional<QString> &aiMoment, const QDateTime &now);

using WelcomeMessages = QList<std::function<QString()>>;
WelcomeMessages lateNightMessages();
WelcomeMessages morningMessages();
WelcomeMessages noonMessages();
WelcomeMessages afternoonMessages();
WelcomeMessages eveningMessages();

// The AI moments of the run, by "YYYY-MM-DD_period", shared by every panel and kept in the
// settings' "ui_editor" section under "welcomePanelAiCache" for seven days.
class WelcomeMomentCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeepSeconds = 604800;
    static constexpr const char *kSettingsKey = "welcomePanelAiCache";

    explicit WelcomeMomentCache(SettingsService &settings, Clock &clock = Clock::system(), QObject *parent = nullptr);
    static WelcomeMomentCache &instance();

    static QString keyFor(const QDateTime &now);
    // The members of a stored cache that are kept: string to string, dated after the cut-off
    // (now minus seven days). Anything else in `stored`, or a `stored` that is no object, is
    // left out.
    static QHash<QString, QString> keptEntries(const Json &stored, const QDateTime &now);

    // The one load of the run, shared by all callers.
    QCoro::Task<void> ensureLoaded();
    bool loaded() const { return m_loaded; }
    std::optional<QString> lookup(const QString &key) const;
    // Stores a moment and writes the pruned cache without waiting.
    void store(const QString &key, const QString &text);
    const QHash<QString, QString> &entries() const { return m_entries; }
    QCoro::Task<void> saveToDisk();

signals:
    void loadFinished();

private:
    SettingsService &m_settings;
    Clock &m_clock;
    QHash<QString, QString> m_entries;
    bool m_loaded = false;
    bool m_loading = false;
};

class WelcomePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRecentNotes = 5;
    static constexpr int kAiTimeoutMs = 8000;

    struct Inputs {
        int todayCount = 0;
        int weekCount = 0;
        QList<std::shared_ptr<NoteEntry>> recentNotes;
        std::function<void(const std::shared_ptr<NoteEntry> &)> onOpenNote;
        std::function<void()> onCollapse;
    };
    // `ai` none, or without a provider: the built-in moments only.
    WelcomePanel(Inputs inputs, AiService *ai, WelcomeMomentCache &cache, Clock &clock = Clock::system(),
                 QWidget *parent = nullptr);
    ~WelcomePanel() override;
    // New counts and notes; the greeting and moment follow the clock.
    void setInputs(Inputs inputs);

    static QString periodNameLocalized(const QString &key);
    // The prompts of the AI request, by the interface language.
    static QString aiSystemPrompt(bool chinese);
    static QString aiUserPrompt(bool chinese, const QString &periodName);

    const std::optional<QString> &aiMoment() const { return m_aiMoment; }
    QLabel *greetingLabel() const { return m_greeting; }
    QLabel *momentLabel() const { return m_moment; }
    QToolButton *collapseButton() const { return m_collapse; }
    // The counts of the "Today" and "This Week" badges.
    QLabel *todayCountLabel() const { return m_todayBadge; }
    QLabel *weekCountLabel() const { return m_weekBadge; }
    // The "Continue Editing" cards, in list order.
    QList<QWidget *> noteCards() const;

private:
    void refresh();
    void rebuildCards();
    QCoro::Task<void> tryLoadAiMoment();

    Inputs m_inputs;
    AiService *m_ai;
    WelcomeMomentCache &m_cache;
    Clock &m_clock;
    std::optional<QString> m_aiMoment;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QLabel *m_greeting;
    QToolButton *m_collapse;
    QWidget *m_momentCard;
    QLabel *m_momentIcon;
    QLabel *m_moment;
    QLabel *m_momentBackdrop;
    QLabel *m_todayLabel = nullptr;
    QLabel *m_todayBadge;
    QLabel *m_weekLabel = nullptr;
    QLabel *m_weekBadge;
    QLabel *m_caption;
    QWidget *m_cardsHost;
    FlowLayout *m_cards;
    QString m_shownMoment;
};

} // namespace zd
