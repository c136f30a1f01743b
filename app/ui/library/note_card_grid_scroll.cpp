/*
 * Finds or creates the bucket held directly under a widget's top-level window and looks up
 * positions in it.
 */
#include "ui/library/note_card_grid_scroll.h"

#include <QWidget>

namespace zd {

ScrollPositionBucket *ScrollPositionBucket::of(QWidget *widget) {
    if (!widget)
        return nullptr;
    QWidget *top = widget->window();
    // Direct children only, so a bucket belonging to a nested dialog is not taken.
    if (auto *bucket = top->findChild<ScrollPositionBucket *>(QString(), Qt::FindDirectChildrenOnly))
        return bucket;
    return new ScrollPositionBucket(top);
}

std::optional<int> ScrollPositionBucket::read(const QString &key) const {
    const auto it = m_positions.constFind(key);
    if (it == m_positions.cend())
        return std::nullopt;
    return *it;
}

} // namespace zd
