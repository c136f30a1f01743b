#pragma once
// The tag center's tree: live tags along their effective parents, each row telling whether
// its link is manual or inferred. Review mode offers inferred links for confirmation or
// rejection; rows are dragged onto rows or onto the top-level strip to re-parent them; a
// search shows a flat list of the matching tags.
#include "ui/tags/tag_center_view.h"

#include <QSet>

namespace zd {

class TagGraph;
struct InferredEdge;

// The tags to expand so that every tag with an inferred edge under review shows: the
// effective ancestors of each such tag.
QSet<QString> tagIdsToExpandForReview(const TagGraph &graph);

class TagTreeView : public TagCenterView {
    Q_OBJECT
public:
    using TagCenterView::TagCenterView;

    bool reviewMode() const { return m_review; }
    const QSet<QString> &expanded() const { return m_expanded; }
    void enterReviewMode();
    void exitReviewMode();
    void toggleExpanded(const QString &tagId);

protected:
    QWidget *build() override;

private:
    void addNode(QVBoxLayout *list, const QString &tagId, int depth, const std::optional<QString> &treeParent);
    QWidget *buildTile(QWidget *parent, const QString &tagId, bool hasChildren, bool isExpanded,
                       const std::optional<QString> &treeParent);
    void confirmEdge(const QString &child, const QString &parent);
    void blockEdge(const QString &child, const QString &parent);
    void onTreeMenu(const QString &tagId, const QPoint &globalPos);
    void showEvidenceDialog(const QString &child, const QString &parent, const InferredEdge &edge);
    // Lists the tag's parents; in review mode a later one can be made the primary one.
    void showParentsDialog(const QString &tagId);

    QSet<QString> m_expanded;
    bool m_review = false;
};

} // namespace zd
