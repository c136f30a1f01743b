#pragma once
// The tag center's table of live tags: filtered by the search text, sorted by name or by
// number of children, each row with its chip, first parent and child count; rows are ticked
// for batch deletion, dragged onto each other to change memberships, and renamed in place.
#include "ui/tags/tag_center_view.h"

#include <QStringList>

namespace zd {

enum class TagSortOption { name, children };

class TagListView : public TagCenterView {
    Q_OBJECT
public:
    using TagCenterView::TagCenterView;

    const QStringList &selectedIds() const { return m_selected; }
    TagSortOption sortOption() const { return m_sort; }
    bool sortAscending() const { return m_ascending; }
    // The ids of the rows shown, in order.
    const QStringList &rows() const { return m_rows; }

    void clickSortHeader(TagSortOption option);

protected:
    QWidget *build() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildRow(QWidget *parent, const QString &tagId, int width);
    void toggle(const QString &tagId, bool on);
    void renameTagFlow(const QString &tagId);
    void batchDelete();

    QStringList m_selected;
    QStringList m_rows;
    TagSortOption m_sort = TagSortOption::name;
    bool m_ascending = true;
    // The width band the columns were last built for.
    int m_band = -1;
};

} // namespace zd
