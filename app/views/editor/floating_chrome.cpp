/*
 * Keeps the chrome entries and their rectangles as two lists joined by owner. The layer's build
 * turns anchors into rectangles, which painting, hit tests and ownerNodeAt then read, so a newly
 * added entry is neither painted nor hit until it has been placed. Shows and hides within a frame
 * fold into one round of listener calls at its end.
 */
#include "views/editor/floating_chrome.h"

#include <QTimer>

#include <algorithm>

namespace zd {

FloatingChromeRegistry::FloatingChromeRegistry(std::function<void(std::function<void()>)> scheduleEndOfFrame)
    : m_scheduleEndOfFrame(std::move(scheduleEndOfFrame)) {
    // A zero timer fires from the event loop, so the callback runs after the code now executing
    // has returned.
    if (!m_scheduleEndOfFrame)
        m_scheduleEndOfFrame = [](std::function<void()> callback) { QTimer::singleShot(0, std::move(callback)); };
}

FloatingChromeRegistry::~FloatingChromeRegistry() { dispose(); }

void FloatingChromeRegistry::show(Owner owner, FloatingChromeEntry entry) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [owner](const auto &e) { return e.first == owner; });
    if (it != m_entries.end())
        it->second = std::move(entry);
    else
        m_entries.emplace_back(owner, std::move(entry));
    scheduleNotify();
}

void FloatingChromeRegistry::hide(Owner owner) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [owner](const auto &e) { return e.first == owner; });
    // The old rectangle is kept for takeVacatedRects before it is dropped. This precedes the early
    // return, so a rectangle whose entry is already gone is removed too.
    std::erase_if(m_docRects, [&](const auto &r) {
        if (r.first != owner)
            return false;
        m_vacated.push_back(r.second);
        return true;
    });
    if (it == m_entries.end())
        return;
    m_entries.erase(it);
    scheduleNotify();
}

std::optional<QString> FloatingChromeRegistry::ownerNodeAt(QPointF p) const {
    // Later entries paint above earlier ones: the topmost chrome under the point answers.
    for (auto r = m_docRects.rbegin(); r != m_docRects.rend(); ++r) {
        const QRectF &rect = r->second;
        // Right and bottom edges are excluded, so of two rectangles meeting at x = 100 only the
        // right one holds that point.
        if (!(p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom()))
            continue;
        auto e = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &x) { return x.first == r->first; });
        // Chrome without an owner node is passed over, and chrome below it may still answer.
        if (e != m_entries.end() && e->second.ownerNodeId)
            return e->second.ownerNodeId;
    }
    return std::nullopt;
}

void FloatingChromeRegistry::updateDocRects(std::vector<std::pair<Owner, QRectF>> rects) { m_docRects = std::move(rects); }

std::vector<std::pair<FloatingChromeRegistry::Owner, QRectF>> FloatingChromeRegistry::computeRects() {
    std::vector<std::pair<Owner, QRectF>> rects;
    // Rectangles are stored in entry order, which is what lets ownerNodeAt search backwards for
    // the topmost one.
    for (const auto &[owner, entry] : m_entries) {
        const std::optional<QRectF> anchor = entry.anchorRect ? entry.anchorRect() : std::nullopt;
        if (!anchor || !entry.placement)
            continue;
        rects.emplace_back(owner, entry.placement(*anchor));
    }
    updateDocRects(rects);
    return rects;
}

std::optional<QRectF> FloatingChromeRegistry::docRectOf(Owner owner) const {
    for (const auto &[o, rect] : m_docRects)
        if (o == owner)
            return rect;
    return std::nullopt;
}

int FloatingChromeRegistry::addListener(std::function<void()> listener) {
    const int handle = m_nextListener++;
    m_listeners.emplace_back(handle, std::move(listener));
    return handle;
}

void FloatingChromeRegistry::removeListener(int handle) {
    std::erase_if(m_listeners, [handle](const auto &l) { return l.first == handle; });
}

void FloatingChromeRegistry::dispose() {
    m_disposed = true;
    m_entries.clear();
    m_docRects.clear();
    m_listeners.clear();
}

void FloatingChromeRegistry::scheduleNotify() {
    if (m_notifyScheduled || m_disposed)
        return;
    m_notifyScheduled = true;
    // The callback may run after the registry is destroyed; the weak pointer expires with m_alive
    // and is tested before any member is touched.
    m_scheduleEndOfFrame([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // Cleared before the listeners run, so a show or hide made by one of them schedules a new
        // round.
        m_notifyScheduled = false;
        if (m_disposed)
            return;
        // Iterates over a copy, because a listener may add or remove listeners and so invalidate
        // the loop over m_listeners.
        const auto listeners = m_listeners;
        for (const auto &[handle, listener] : listeners)
            listener();
    });
}

void FloatingChromeLayer::build(folivane::VisualDocumentLayout *layout, const QSizeF &) {
    if (m_registry->disposed())
        return;
    // Without a layout the rectangles are emptied, so nothing is painted or hit, while the entries
    // stay for the next build.
    if (!layout) {
        m_registry->updateDocRects({});
        return;
    }
    m_registry->computeRects();
}

void FloatingChromeLayer::paint(QPainter &painter) const {
    // Painting follows entry order, so later entries cover earlier ones, and entries without a
    // rectangle are left out.
    for (const auto &[owner, entry] : m_registry->entries())
        if (const auto rect = m_registry->docRectOf(owner); rect && entry.paint)
            entry.paint(painter, *rect);
}

bool FloatingChromeLayer::hitTest(QPointF documentOffset) const {
    for (const auto &[owner, entry] : m_registry->entries())
        if (const auto rect = m_registry->docRectOf(owner); rect && rect->contains(documentOffset))
            return true;
    return false;
}

} // namespace zd
