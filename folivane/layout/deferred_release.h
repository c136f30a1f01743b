#pragma once

#include <memory>
#include <vector>

namespace folivane {

// What an edit of thousands of nodes lets go of at once (the old view models of a long
// document, its removed components), kept until the event that let it go is over and freed
// by a timer of the event loop, after the events already posted (the repaint among them), so
// the key that made the edit is answered with the view laid out and painted before the
// freeing starts. Freed at once when there is no application to run the event loop, and
// with the owner at the latest.
class DeferredRelease {
public:
    DeferredRelease() = default;
    ~DeferredRelease();
    DeferredRelease(const DeferredRelease &) = delete;
    DeferredRelease &operator=(const DeferredRelease &) = delete;

    // Below this many objects a batch is freed where it is let go.
    static constexpr size_t kMinBatch = 256;

    template <class T> void keep(T object) {
        m_kept.push_back(std::make_shared<T>(std::move(object)));
        schedule();
    }
    // Frees everything kept now.
    void releaseNow();
    bool holdsAny() const { return !m_kept.empty(); }

private:
    void schedule();
    std::vector<std::shared_ptr<void>> m_kept;
    bool m_scheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace folivane
