#pragma once

#include "folivane/layout/layout_view_model.h"
#include "folivane/model/node_position.h"

namespace folivane {

// A node's share of the document selection, as the selection phase computes it.
struct StyledNodeSelection {
    DocumentNodeSelection selection;
    bool isExtent = false;
    bool highlightWhenEmpty = false;
    bool operator==(const StyledNodeSelection &) const = default;
};

// Block view models that show the part of the document selection on their node.
class SelectionAwareViewModelMixin : public SingleColumnLayoutComponentViewModel {
public:
    std::optional<StyledNodeSelection> selection;
    QColor selectionColor = QColor(0, 0, 0, 0);

    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;

protected:
    using SingleColumnLayoutComponentViewModel::SingleColumnLayoutComponentViewModel;
    void copySelectionInto(SelectionAwareViewModelMixin &target) const;
};

} // namespace folivane
