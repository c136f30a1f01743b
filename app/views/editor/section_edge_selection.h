#pragma once
// The connector tapped for its menu stays drawn selected, over its board, until the menu and
// the label prompt it may open are done; also when the menu ends in an error. The mark lies
// over the editor's viewport and lets the pointer through.
#include <QPointer>
#include <QString>
#include <QWidget>

namespace folivane {
class FolivaneView;
}

namespace zd {

class SelectedSectionEdge final : public QWidget {
    Q_OBJECT
public:
    SelectedSectionEdge(folivane::FolivaneView &view, QString sectionId, QString edgeId);
    const QString &sectionId() const { return m_sectionId; }
    const QString &edgeId() const { return m_edgeId; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<folivane::FolivaneView> m_view;
    QString m_sectionId;
    QString m_edgeId;
};

// Shows the mark while it lives; the mark goes with it (or with the viewport, when that goes first).
class SelectedSectionEdgeHold {
public:
    SelectedSectionEdgeHold(folivane::FolivaneView *view, const QString &sectionId, const QString &edgeId);
    ~SelectedSectionEdgeHold();
    SelectedSectionEdgeHold(const SelectedSectionEdgeHold &) = delete;
    SelectedSectionEdgeHold &operator=(const SelectedSectionEdgeHold &) = delete;

private:
    QPointer<SelectedSectionEdge> m_mark;
};

} // namespace zd
