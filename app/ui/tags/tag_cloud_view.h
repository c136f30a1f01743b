#pragma once
// The tag center's empty state (nothing to show: an offer to create a tag, named after the
// search text when there is one) and the cloud view: every live tag, or those matching the
// search, as chips in a centred flowing arrangement, each scaled by its weight.
#include "ui/tags/tag_center_view.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class TagCenterEmptyState : public QWidget {
    Q_OBJECT
public:
    TagCenterEmptyState(char32_t icon, const QString &searchQuery,
                        std::function<void(std::optional<QString>)> onCreateTag, QWidget *parent = nullptr);
};

// weight = notes × 0.5 + 1 + manual children × 0.3; scale = weight ÷ max weight × 0.5 + 0.85,
// with the max weight at least 1.
double tagCloudWeight(int noteCount, int manualChildren);
double tagCloudScale(double weight, double maxWeight);

class TagCloudView : public TagCenterView {
    Q_OBJECT
public:
    using TagCenterView::TagCenterView;

    // The ids in the order they are laid out (after the seeded shuffle).
    QStringList arrangement() const { return m_arrangement; }

protected:
    QWidget *build() override;

private:
    QStringList m_arrangement;
};

} // namespace zd
