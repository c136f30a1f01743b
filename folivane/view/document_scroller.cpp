/*
 * Passes reads and scroll commands on to an attached position, and relays its change notices to
 * listeners of its own. Those listeners belong to the scroller, so they survive a detach and a
 * later attach. Reading or scrolling while detached throws std::logic_error.
 */
#include "folivane/view/document_scroller.h"

#include <stdexcept>

namespace folivane {

namespace {
ScrollPosition &require(ScrollPosition *p) {
    if (!p) throw std::logic_error("DocumentScroller has no attached scroll position");
    return *p;
}
} // namespace

DocumentScroller::~DocumentScroller() { detach(); }

void DocumentScroller::attach(ScrollPosition *position) {
    // The old position must lose its listener before m_positionListener is overwritten with the
    // new id.
    detach();
    m_position = position;
    if (!m_position) return;
    m_positionListener = m_position->addListener([this] {
        // Iterating over a copy lets a listener add or remove listeners during the call; one
        // removed meanwhile is still called this round.
        const auto snapshot = m_listeners;
        for (const auto &[id, l] : snapshot) l();
    });
}

void DocumentScroller::detach() {
    if (m_position) m_position->removeListener(m_positionListener);
    m_position = nullptr;
}

double DocumentScroller::scrollOffset() const { return require(m_position).pixels(); }
double DocumentScroller::minScrollExtent() const { return require(m_position).minScrollExtent(); }
double DocumentScroller::maxScrollExtent() const { return require(m_position).maxScrollExtent(); }
double DocumentScroller::viewportDimension() const { return require(m_position).viewportDimension(); }

void DocumentScroller::animateTo(double offset) {
    require(m_position).animateTo(offset, 150, QEasingCurve::OutCubic);
}

void DocumentScroller::jumpBy(double delta) {
    ScrollPosition &p = require(m_position);
    // The clamp keeps the jump in range: at 90 of 100, a delta of 30 lands on 100.
    p.jumpTo(std::clamp(p.pixels() + delta, p.minScrollExtent(), p.maxScrollExtent()));
}

int DocumentScroller::addScrollChangeListener(std::function<void()> listener) {
    const int id = m_next++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void DocumentScroller::removeScrollChangeListener(int id) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
        if (it->first == id) {
            m_listeners.erase(it);
            return;
        }
}

void DocumentScroller::dispose() { m_listeners.clear(); }

} // namespace folivane
