#pragma once
// The tag center's cards: live tags in a grid sorted by name, each card with its chip, note
// and child counts, its pill variant and a tooltip of children, parents and last use.
// Control-click ticks a card for the page's multi-selection; a double click renames the tag
// in place. The first tile creates a tag.
#include "ui/tags/tag_center_view.h"

#include <QDateTime>

namespace zd {

// "Just now", minutes, hours, days, or a short date from seven days on.
QString tagCardLastUsedText(const QDateTime &time, const QDateTime &now);

class TagCardView : public TagCenterView {
    Q_OBJECT
public:
    using TagCenterView::TagCenterView;

    // The page's multi-selection (read) and its toggle.
    void setMultiSelection(QStringList selected, std::function<void(QString, bool)> onToggle);
    // The ids of the cards shown, in order.
    const QStringList &cards() const { return m_cards; }

    // Renames `oldId` to a new id and name (a live or binned id is refused with a notice).
    void handleRename(const QString &oldId, const QString &newName);

protected:
    QWidget *build() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList m_multi;
    std::function<void(QString, bool)> m_onToggle;
    QStringList m_cards;
    int m_columns = 0;
};

} // namespace zd
