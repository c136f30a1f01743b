/*
 * Keeps the caps-lock state from two sources. While the host answers, its replies set the state
 * and run the stored callback on a change; the first accepted empty reply ends the asking for
 * good, and caps-lock presses then toggle the state here. Typed letters correct the state in both
 * phases.
 */
#include "core/settings/caps_lock_tracker.h"

#include "core/platform/host_channels.h"

namespace zd {

CapsLockTracker::CapsLockTracker() : CapsLockTracker(&CapsLockTracker::askHost) {}

CapsLockTracker::CapsLockTracker(Query query) : m_query(std::move(query)), m_alive(std::make_shared<bool>(true)) {}

CapsLockTracker::~CapsLockTracker() {
    *m_alive = false;
}

void CapsLockTracker::askHost(Answer answer) {
    const channel::Reply reply =
        HostChannels::instance().invoke(QStringLiteral("daveruz/caps_lock"), QStringLiteral("isOn"));
    if (reply.kind == channel::Reply::Kind::Success && reply.value.typeId() == QMetaType::Bool)
        answer(reply.value.toBool());
    else
        answer(std::nullopt);
}

void CapsLockTracker::start(std::function<void()> onChange) {
    m_onChange = std::move(onChange);
    *m_alive = false;
    // A fresh token, not the old one set back to true: pending answers hold the old one and must
    // stay ignored.
    m_alive = std::make_shared<bool>(true);
    ask();
}

void CapsLockTracker::stop() {
    m_onChange = nullptr;
    *m_alive = false;
}

void CapsLockTracker::ask() {
    if (!m_mayAsk || !m_query)
        return;
    const quint64 count = ++m_queryCount;
    std::shared_ptr<bool> alive = m_alive;
    m_query([this, count, alive](std::optional<bool> state) {
        // Just the newest query counts: when queries 1 and 2 are both open, a late answer to 1 is
        // dropped.
        if (!*alive || count != m_queryCount)
            return;
        if (!state) {
            m_mayAsk = false;
            return;
        }
        const bool changed = !m_known || m_on != *state;
        m_known = true;
        m_on = *state;
        if (changed && m_onChange)
            m_onChange();
    });
}

bool CapsLockTracker::handleKeyEvent(const CapsKeyEvent &event) {
    if (event.isCapsLockKey) {
        if (m_mayAsk) {
            ask();
            return false;
        }
        if (event.type == CapsKeyEvent::Type::down && m_known) {
            m_on = !m_on;
            return true;
        }
        return false;
    }
    if (event.type == CapsKeyEvent::Type::up || event.text.size() != 1)
        return false;
    const QChar c = event.text.at(0);
    if (c.toUpper() == c.toLower())
        return false;
    const bool upper = c.isUpper();
    // Typed "A" without shift gives true != false, so on; "A" with shift gives true != true, so
    // off.
    const bool state = upper != event.shift;
    const bool changed = !m_known || m_on != state;
    m_known = true;
    m_on = state;
    return changed;
}

} // namespace zd
