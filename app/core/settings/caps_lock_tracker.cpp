#include "core/settings/caps_lock_tracker.h"

#include "core/platform/host_channels.h"

namespace zd {

CapsLockTracker::CapsLockTracker() : CapsLockTracker(&CapsLockTracker::askHost) {}

CapsLockTracker::CapsLockTracker(Query query) : query_(std::move(query)), alive_(std::make_shared<bool>(true)) {}

CapsLockTracker::~CapsLockTracker() {
    *alive_ = false;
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
    onChange_ = std::move(onChange);
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
    ask();
}

void CapsLockTracker::stop() {
    onChange_ = nullptr;
    *alive_ = false;
}

void CapsLockTracker::ask() {
    if (!mayAsk_ || !query_)
        return;
    const quint64 count = ++queryCount_;
    std::shared_ptr<bool> alive = alive_;
    query_([this, count, alive](std::optional<bool> state) {
        if (!*alive || count != queryCount_)
            return;
        if (!state) {
            mayAsk_ = false;
            return;
        }
        const bool changed = !known_ || on_ != *state;
        known_ = true;
        on_ = *state;
        if (changed && onChange_)
            onChange_();
    });
}

bool CapsLockTracker::handleKeyEvent(const CapsKeyEvent &event) {
    if (event.isCapsLockKey) {
        if (mayAsk_) {
            ask();
            return false;
        }
        if (event.type == CapsKeyEvent::Type::down && known_) {
            on_ = !on_;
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
    const bool state = upper != event.shift;
    const bool changed = !known_ || on_ != state;
    known_ = true;
    on_ = state;
    return changed;
}

} // namespace zd
