#pragma once
// Chrome that floats outside its block and above the text (a table's band of column labels, a
// section's header bar). A block registers an entry: the node that owns it, where its anchor is
// in the document, how the anchor's rectangle becomes the chrome's, and how the chrome paints.
// The layer over the document places the entries after each layout and hands the rectangles
// back; the document layout asks `ownerNodeAt` so that a click on the chrome reaches its block.
// One registry per editor.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "folivane/view/content_layers.h"

#include <memory>

class QPainter;

namespace zd {

struct FloatingChromeEntry {
    // None for chrome that should not redirect pointers.
    std::optional<QString> ownerNodeId;
    // The anchor's rectangle in document coordinates; none while it is not laid out.
    std::function<std::optional<QRectF>()> anchorRect;
    // Anchor rectangle -> chrome rectangle, both in document coordinates.
    std::function<QRectF(const QRectF &)> placement;
    // Paints the chrome into its rectangle.
    std::function<void(QPainter &, const QRectF &)> paint;
};

class FloatingChromeRegistry {
public:
    using Owner = const void *;
    // `scheduleEndOfFrame` runs a callback once the current frame ends (a zero timer by default).
    explicit FloatingChromeRegistry(std::function<void(std::function<void()>)> scheduleEndOfFrame = {});
    ~FloatingChromeRegistry();
    FloatingChromeRegistry(const FloatingChromeRegistry &) = delete;
    FloatingChromeRegistry &operator=(const FloatingChromeRegistry &) = delete;

    // Adds or replaces the owner's entry (keeping its place) and schedules a notification.
    void show(Owner owner, FloatingChromeEntry entry);
    // Removes the owner's entry and rectangle; notifies only when there was an entry.
    void hide(Owner owner);
    const std::vector<std::pair<Owner, FloatingChromeEntry>> &entries() const { return m_entries; }
    // The owner node of the chrome under a document offset (the last placed entry holding it).
    std::optional<QString> ownerNodeAt(QPointF documentOffset) const;
    // The chrome rectangles of the last layout, replacing the previous ones.
    void updateDocRects(std::vector<std::pair<Owner, QRectF>> rects);
    // Places every entry whose anchor is laid out, stores the rectangles and returns them.
    std::vector<std::pair<Owner, QRectF>> computeRects();
    std::optional<QRectF> docRectOf(Owner owner) const;
    const std::vector<std::pair<Owner, QRectF>> &docRects() const { return m_docRects; }
    // The rectangles of chrome hidden since the last call (what a paint must clear).
    std::vector<QRectF> takeVacatedRects() { return std::exchange(m_vacated, {}); }
    // Listeners are told once per frame after any number of shows and hides.
    int addListener(std::function<void()> listener);
    void removeListener(int handle);
    void dispose();
    bool disposed() const { return m_disposed; }

private:
    void scheduleNotify();
    std::vector<std::pair<Owner, FloatingChromeEntry>> m_entries;
    std::vector<std::pair<Owner, QRectF>> m_docRects;
    std::vector<QRectF> m_vacated;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    std::function<void(std::function<void()>)> m_scheduleEndOfFrame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_nextListener = 1;
    bool m_notifyScheduled = false;
    bool m_disposed = false;
};

// The layer over the document that places the registry's chrome after every layout (the last
// of the editor's overlays: a later entry paints above an earlier one) and takes clicks on it.
class FloatingChromeLayer final : public folivane::ContentLayer {
public:
    explicit FloatingChromeLayer(std::shared_ptr<FloatingChromeRegistry> registry) : m_registry(std::move(registry)) {}
    void build(folivane::VisualDocumentLayout *layout, const QSizeF &size) override;
    void paint(QPainter &painter) const override;
    bool hitTest(QPointF documentOffset) const override;

private:
    std::shared_ptr<FloatingChromeRegistry> m_registry;
};

} // namespace zd
