#pragma once
// The pane's tag assistant: while the open note has no tags, a check some seconds after the
// note opened (and again after a pause in the typing) asks the tag service for
// recommendations and offers up to three of them in a bubble at the pane's lower right. The
// user accepts one or all, rejects one, closes the bubble for this note or switches the
// assistant off. Runs only while the settings' tag assistant is on.
#include "core/tags/recommendation/tag_recommendation.h"
#include "utils/clock.h"
#include "views/tags/smart_tag_assistant_bubble.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace zd {

class EditorPane;
class NoteEntry;
class TagService;

class PaneTagAssistant : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFirstCheckMs = 8000;
    static constexpr qint64 kRetriggerMs = 3000;
    static constexpr qint64 kAutoDismissMs = 15000;
    static constexpr int kShownAtMost = 3;

    explicit PaneTagAssistant(EditorPane &pane);
    ~PaneTagAssistant() override;

    // The note was opened (or the pane switched to another one): what was offered for the
    // last note goes, and the first check is planned.
    void noteOpened();
    // The note's content changed: one check follows a pause in the changes.
    void maybeRetrigger();
    // Asks for recommendations now and shows the bubble when there are any.
    QCoro::Task<void> checkAndShow();

    void accept(const TagRecommendation &recommendation);
    void reject(const TagRecommendation &recommendation);
    void acceptAll();
    // Closed for this note, until the pane opens another one.
    void dismiss();
    // Switched off in the settings.
    void disablePermanently();
    void resetAutoDismiss();

    bool visible() const { return m_visible; }
    bool dismissed() const { return m_dismissed; }
    const QList<TagRecommendation> &shown() const { return m_shown; }
    SmartTagAssistantBubble *bubble() const { return m_bubble; }
    bool firstCheckPlanned() const;
    bool retriggerPlanned() const;

private:
    bool enabled() const;
    bool noteHasTags() const;
    QString noteContent() const;
    TagService *tags() const;
    Clock &clock() const;
    void cancel(std::optional<Clock::TimerId> &timer);
    void startAutoDismiss();
    void removeShown(const QString &tagId);
    void hide();
    void showBubble();
    // Appends `tagId` to the note's tags when it lacks it; true when it did.
    bool addToNote(const QString &tagId);
    void recordSuggestion(const TagRecommendation &recommendation, bool accepted);
    void tagsChanged();

    EditorPane &m_pane;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The note the shown recommendations were asked for; a late answer for another is dropped.
    int m_generation = 0;
    bool m_visible = false;
    bool m_dismissed = false;
    QList<TagRecommendation> m_shown;
    std::optional<Clock::TimerId> m_firstCheck;
    std::optional<Clock::TimerId> m_retrigger;
    std::optional<Clock::TimerId> m_autoDismiss;
    QPointer<SmartTagAssistantBubble> m_bubble;
};

} // namespace zd
