#pragma once
// Where the pane's status row sits. While the host reserves no bottom inset it is the last
// item under the editor. With an inset (a host bar covers the bottom of the pane) it floats
// across the pane's full width, its bottom edge the inset + 4 above the pane's bottom, inside
// a transient reveal that shows it for a moment after each scroll or zoom change.
#include "utils/clock.h"
#include "views/pane/transient_status_reveal.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QBoxLayout;
class QWidget;

namespace folivane {
class ChangeNotifier;
}

namespace zd {

class PaneStatusRow;

class PaneStatusDock : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 1600;
    static constexpr int kBottomGap = 4;

    // `column` is the pane's layout that holds the row as its last item.
    PaneStatusDock(QWidget *pane, QBoxLayout *column, PaneStatusRow *row,
                   std::vector<std::shared_ptr<folivane::ChangeNotifier>> listenables, Clock *clock = nullptr);
    ~PaneStatusDock() override;

    void setBottomInset(double inset);
    double bottomInset() const { return m_inset; }
    bool floating() const { return m_inset > 0; }
    // The reveal's tint: the paper colour (white when the text does not parse).
    void setPaperColorHex(const QString &hex);
    // Places the floating row again (the pane was resized).
    void place();
    TransientStatusReveal *reveal() const { return m_reveal; }

protected:
    // A floating row whose content changed size is placed again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_pane;
    QBoxLayout *m_column;
    QPointer<PaneStatusRow> m_row;
    std::vector<std::shared_ptr<folivane::ChangeNotifier>> m_listenables;
    Clock *m_clock;
    QString m_paperHex;
    double m_inset = 0;
    QPointer<TransientStatusReveal> m_reveal;
    bool m_placePending = false;
};

} // namespace zd
