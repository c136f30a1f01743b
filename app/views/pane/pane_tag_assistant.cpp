/*
 * Runs the life of a tag offer for the open note: a timer from noteOpened() or maybeRetrigger()
 * starts checkAndShow(), which waits for the tag service and fills m_shown, and the bubble's
 * callbacks lead back to accept, reject or dismiss. Opening a note raises m_generation, which
 * makes answers still on their way stale. m_visible, m_dismissed and the three timers decide
 * whether a check may start or a bubble may stay. Timer callbacks and the waiting coroutine test
 * m_alive before they touch any member.
 */
#include "views/pane/pane_tag_assistant.h"

#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "core/tags/tag_suggestion.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/colors.h"
#include "utils/detached_task.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/pane/pane_source_mode.h"
#include "views/source/markdown_source_editor.h"
#include "views/tags/smart_tag_assistant_bubble.h"
#include "views/tags/tag_recommendation_strip.h"
#include "views/tags/tag_view_support.h"

namespace zd {

namespace {

// Below both lengths a note says too little for a recommendation.
constexpr int kMinContent = 30;
constexpr int kMinTitle = 5;
constexpr int kBubbleBottomInset = 56;

// The ids in tagsV2 win when the note has that field; the plain tags list is read only without it.
QStringList tagIdsOf(const NoteEntry &note) {
    const NoteMeta &meta = note.meta();
    return meta.tagsV2 ? meta.tagsV2->staticTagIds() : meta.tags;
}

} // namespace

PaneTagAssistant::PaneTagAssistant(EditorPane &pane) : QObject(&pane), m_pane(pane) {}

PaneTagAssistant::~PaneTagAssistant() {
    *m_alive = false;
    cancel(m_firstCheck);
    cancel(m_retrigger);
    cancel(m_autoDismiss);
}

Clock &PaneTagAssistant::clock() const { return m_pane.inputs().clock ? *m_pane.inputs().clock : Clock::system(); }

// Clears the id even when no timer was set, so callers may cancel freely and repeatedly before
// planning a new one.
void PaneTagAssistant::cancel(std::optional<Clock::TimerId> &timer) {
    if (timer)
        clock().cancelTimer(*timer);
    timer.reset();
}

bool PaneTagAssistant::firstCheckPlanned() const { return m_firstCheck && clock().isActive(*m_firstCheck); }
bool PaneTagAssistant::retriggerPlanned() const { return m_retrigger && clock().isActive(*m_retrigger); }

bool PaneTagAssistant::enabled() const { return m_pane.settings().tagAssistantEnabled; }

TagService *PaneTagAssistant::tags() const { return m_pane.inputs().vault ? m_pane.inputs().vault->tags() : nullptr; }

bool PaneTagAssistant::noteHasTags() const {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    // No note counts as tagged, so every check that asks here stops without a test of its own.
    if (!note)
        return true;
    TagService *service = tags();
    return service ? !note->meta().displayTags(*service).isEmpty() : !tagIdsOf(*note).isEmpty();
}

QString PaneTagAssistant::noteContent() const {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    // A note behind its own password gives no text to the tag service; checkAndShow() then decides
    // by the title's length alone.
    if (!note || note->meta().hasNp)
        return QString();
    if (!m_pane.isWysiwyg() && m_pane.sourceMode())
        return m_pane.sourceMode()->editor()->text();
    if (m_pane.body())
        return m_pane.body()->exportMarkdown();
    return note->text();
}

void PaneTagAssistant::noteOpened() {
    cancel(m_firstCheck);
    cancel(m_retrigger);
    cancel(m_autoDismiss);
    // An answer still awaited for the last note carries the old number and is dropped in
    // checkAndShow(). All of this resetting comes before the early return below, so a tagged note
    // also clears the previous note's bubble.
    ++m_generation;
    m_dismissed = false;
    m_shown.clear();
    hide();
    if (noteHasTags() || !enabled())
        return;
    // The clock's callback is not tied to this object's lifetime, so the raw this may be used only
    // after the flag has been tested.
    const std::weak_ptr<bool> alive = m_alive;
    m_firstCheck = clock().startTimer(kFirstCheckMs, [this, alive] {
        if (alive.expired() || !*alive.lock())
            return;
        // The timer has fired, so its id is forgotten before the check starts and cancel() won't
        // be handed a spent one.
        m_firstCheck.reset();
        if (m_pane.shown())
            runDetachedTask(checkAndShow(), QStringLiteral("[TagAssistant] the first check"));
    });
}

void PaneTagAssistant::maybeRetrigger() {
    if (m_visible || m_dismissed || !enabled() || noteHasTags())
        return;
    // Each change restarts the wait: edits at 0, 1 and 2 seconds lead to one check at 5 seconds,
    // not three. A planned first check is left running.
    cancel(m_retrigger);
    const std::weak_ptr<bool> alive = m_alive;
    m_retrigger = clock().startTimer(kRetriggerMs, [this, alive] {
        if (alive.expired() || !*alive.lock())
            return;
        m_retrigger.reset();
        if (m_pane.shown())
            runDetachedTask(checkAndShow(), QStringLiteral("[TagAssistant] a check after typing"));
    });
}

QCoro::Task<void> PaneTagAssistant::checkAndShow() {
    // Asked again although the callers have checked, because the user may have added a tag, closed
    // the bubble or switched the assistant off while the timer ran.
    if (m_dismissed || !enabled() || noteHasTags())
        co_return;
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    TagService *service = tags();
    if (!note || !service)
        co_return;
    const QString content = noteContent();
    const QString title = note->title();
    // One sufficient length is enough: 10 characters of text with a 5-character title go on, while
    // 29 characters with a 4-character title stop here.
    if (content.size() < kMinContent && title.size() < kMinTitle)
        co_return;
    // Kept in the coroutine's frame to compare after the wait, when m_generation may already
    // belong to another note.
    const int generation = m_generation;
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<QList<TagRecommendation>> asking =
        service->getRecommendations(content, tagIdsOf(*note), note->id(), title);
    const QList<TagRecommendation> found = co_await std::move(asking);
    // The answer belongs to the note it was asked for, and only while the bubble may show.
    if (alive.expired() || !*alive.lock() || !m_pane.shown() || generation != m_generation || m_dismissed ||
        found.isEmpty() || noteHasTags())
        co_return;
    // Keeps the service's order: of five recommendations the first three are shown and the other
    // two are dropped.
    m_shown = found.mid(0, kShownAtMost);
    m_visible = true;
    showBubble();
    startAutoDismiss();
}

void PaneTagAssistant::showBubble() {
    TagService *service = tags();
    if (!m_visible || m_shown.isEmpty() || !service)
        return;
    // A bubble already open takes the shorter or newer list in place; its colours and callbacks
    // stay as they were when it was made.
    if (m_bubble) {
        m_bubble->setRecommendations(m_shown);
        return;
    }
    SmartTagAssistantBubbleConfig config;
    const QColor paper = m_pane.paperColor();
    config.paperColor = paper;
    config.textColor = getHighContrastInkColor(paper);
    config.recommendations = m_shown;
    // The bubble is given the pane, not this object, and goes by deleteLater(), so its callbacks
    // hold a guarded pointer instead of this.
    QPointer<PaneTagAssistant> self(this);
    config.onAccept = [self](const TagRecommendation &r) {
        if (self)
            self->accept(r);
    };
    config.onReject = [self](const TagRecommendation &r) {
        if (self)
            self->reject(r);
    };
    config.onAcceptAll = [self] {
        if (self)
            self->acceptAll();
    };
    config.onClose = [self] {
        if (self)
            self->dismiss();
    };
    config.onNeverAgain = [self] {
        if (self)
            self->disablePermanently();
    };
    config.onInteraction = [self] {
        if (self)
            self->resetAutoDismiss();
    };
    m_bubble = new SmartTagAssistantBubble(service, std::move(config), &m_pane);
    m_bubble->show();
    m_bubble->raise();
    m_bubble->place(kBubbleBottomInset);
}

void PaneTagAssistant::hide() {
    m_visible = false;
    if (m_bubble)
        m_bubble->deleteLater();
    m_bubble = nullptr;
}

void PaneTagAssistant::startAutoDismiss() {
    // Starts the full 15 seconds again: shown at 0 and touched at 10 seconds, the bubble hides at
    // 25.
    cancel(m_autoDismiss);
    const std::weak_ptr<bool> alive = m_alive;
    m_autoDismiss = clock().startTimer(kAutoDismissMs, [this, alive] {
        if (alive.expired() || !*alive.lock())
            return;
        m_autoDismiss.reset();
        // Hidden, not closed: a later edit may bring it back.
        if (m_pane.shown() && m_visible)
            hide();
    });
}

void PaneTagAssistant::resetAutoDismiss() {
    if (m_visible)
        startAutoDismiss();
}

void PaneTagAssistant::removeShown(const QString &tagId) {
    m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(), [&](const TagRecommendation &r) { return r.tagId == tagId; }),
                  m_shown.end());
    // The last recommendation takes the bubble with it. This is not a dismissal: m_dismissed stays
    // false.
    if (m_shown.isEmpty()) {
        hide();
        cancel(m_autoDismiss);
    } else {
        showBubble();
    }
}

bool PaneTagAssistant::addToNote(const QString &tagId) {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    TagService *service = tags();
    if (!note || !service)
        return false;
    QStringList ids = tagIdsOf(*note);
    // False tells the callers that nothing changed, so they record no acceptance and don't mark
    // the note as changed.
    if (ids.contains(tagId))
        return false;
    ids << tagId;
    note->setTags(ids, *service);
    return true;
}

void PaneTagAssistant::recordSuggestion(const TagRecommendation &recommendation, bool accepted) {
    TagService *service = tags();
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!service || !note)
        return;
    TagSuggestion suggestion;
    suggestion.tagId = recommendation.tagId;
    suggestion.suggestedName = recommendation.suggestedName;
    suggestion.confidence = recommendation.confidence;
    suggestion.source = recommendation.source;
    suggestion.state = accepted ? TagSuggestionState::accepted : TagSuggestionState::rejected;
    // One reading of the clock serves both times, since the user's decision is the first moment
    // recorded here.
    suggestion.proposedAt = clock().nowMs();
    suggestion.decidedAt = suggestion.proposedAt;
    // Not awaited: the bubble and the note move on while the service stores the decision.
    runTagTaskDetached(service->processSuggestion(note->id(), std::move(suggestion)),
                       QStringLiteral("recording a tag suggestion"));
}

void PaneTagAssistant::tagsChanged() {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!note)
        return;
    // The note is marked and its listeners told before the owner's callback and the rebuild, so
    // both find the new tags in place.
    note->setDirty(true);
    note->notifyChanged();
    if (m_pane.inputs().onChanged)
        m_pane.inputs().onChanged();
    m_pane.rebuild();
}

void PaneTagAssistant::accept(const TagRecommendation &recommendation) {
    TagService *service = tags();
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (service && note && !tagIdsOf(*note).contains(recommendation.tagId)) {
        // The tag is made (with the style its name suggests) when the vault has none of it.
        if (const std::optional<QString> id = adoptRecommendedTag(*service, recommendation)) {
            if (addToNote(*id)) {
                recordSuggestion(recommendation, true);
                tagsChanged();
            }
        }
    }
    // Removed by the recommendation's own id, not the adopted one, and also when the note had the
    // tag already or none could be made. The others stay on offer although the note now has a tag.
    removeShown(recommendation.tagId);
    resetAutoDismiss();
}

void PaneTagAssistant::reject(const TagRecommendation &recommendation) {
    // Recorded before the entry leaves the list; the note itself is not changed.
    recordSuggestion(recommendation, false);
    removeShown(recommendation.tagId);
    resetAutoDismiss();
}

void PaneTagAssistant::acceptAll() {
    TagService *service = tags();
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    bool added = false;
    if (service && note)
        for (const TagRecommendation &r : std::as_const(m_shown)) {
            // The ids are read again each round, so a tag added earlier in this loop is not added
            // twice.
            if (tagIdsOf(*note).contains(r.tagId))
                continue;
            if (const std::optional<QString> id = adoptRecommendedTag(*service, r); id && addToNote(*id)) {
                recordSuggestion(r, true);
                added = true;
            }
        }
    m_shown.clear();
    hide();
    cancel(m_autoDismiss);
    // Told once after the loop, so three accepted tags cause one rebuild.
    if (added)
        tagsChanged();
}

void PaneTagAssistant::dismiss() {
    hide();
    // Also stops an answer still awaited, since checkAndShow() tests this flag after its wait.
    // Only noteOpened() clears it.
    m_dismissed = true;
    cancel(m_firstCheck);
    cancel(m_retrigger);
    cancel(m_autoDismiss);
}

void PaneTagAssistant::disablePermanently() {
    dismiss();
    if (m_pane.inputs().onSettingsChanged) {
        // Works on a copy: the owner receives the changed settings through the callback, and the
        // pane's own are not written here.
        AppSettings next = m_pane.settings();
        next.tagAssistantEnabled = false;
        m_pane.inputs().onSettingsChanged(next);
    }
    if (m_pane.shown()) {
        ToastOptions options;
        options.durationMs = 4000;
        AppToast::instance().show(S::current().tag_assistant_disabled(), options);
    }
}

} // namespace zd
