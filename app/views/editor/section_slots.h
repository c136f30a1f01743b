#pragma once
// A section slot: when a paste or an inserted block is to fill a new empty card of a free
// board, a short watch waits for the content to land next to the card and hands the card's
// box and style over to it (the empty card goes). The watch ends when the content landed, the
// card was typed into, the caret went elsewhere (the empty card is dropped), after two
// minutes, when the section is no longer a free board, or when a new slot is armed.
#include "core/editor/section_model.h"

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "utils/clock.h"

namespace zd {

class RichDocEditorState;

// How often the watch looks, and how long it waits at most.
inline constexpr qint64 kSectionSlotTickMs = 300;
inline constexpr qint64 kSectionSlotLifeMs = 120000;

class SectionSlots {
public:
    SectionSlots(RichDocEditorState &state, std::function<bool()> mounted) : m_state(state), m_mounted(std::move(mounted)) {}
    ~SectionSlots() { clear(); }
    SectionSlots(const SectionSlots &) = delete;
    SectionSlots &operator=(const SectionSlots &) = delete;

    void arm(const QString &sectionId, const QString &cardId);
    // One look at the document: hands over, drops the card or keeps waiting.
    void reconcile();
    void clear();
    bool armed() const { return m_slot.has_value(); }

private:
    struct Slot {
        std::optional<QString> nextId, previousId;
        qint64 armedAtMs = 0;
        QSet<QString> knownIds;
        QString sectionId, cardId;
    };
    void schedule();
    RichDocEditorState &m_state;
    std::function<bool()> m_mounted;
    std::optional<Slot> m_slot;
    std::optional<Clock::TimerId> m_timer;
    std::optional<FreeCardBox> m_cardBox;
    Json m_cardStyle = Json::object();
};

} // namespace zd
