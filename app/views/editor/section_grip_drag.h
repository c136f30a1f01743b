#pragma once
// The drag of a whole section by the grip of its header bar. A press on the grip only notes
// where it went down; once the pointer is 3 pixels or more away the section's drag starts on
// the editor's block drag, which then follows every move until the release drops it. The drag
// is pointer tracking inside the program: the viewport holds the mouse grab from the press to
// the release.
//
// A drag whose release cannot arrive any more is cancelled with nothing moved: Escape, the
// window or the application deactivated, a popup or another window taking the focus, or the
// grab going to another widget. A press released before it travelled starts nothing.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

// The editor's operations behind a drag of a section by its header's pill.
class SectionPillDragOps {
public:
    virtual ~SectionPillDragOps() = default;
    // `fromPill` tells the drag where it came from; the editor does not use it.
    virtual void onSectionPillDragStart(const QString &headerId, QPointF globalPosition, bool fromPill) = 0;
    virtual void onSectionPillDragMove(QPointF globalPosition) = 0;
    virtual void onSectionPillDragEnd() = 0;
    virtual void onSectionPillDragCancel() = 0;
};

// How far (straight line, pixels) the pointer travels from the press before the drag starts.
inline constexpr double kSectionGripDragSlop = 3;

class SectionGripDrag final : public QObject {
public:
    // `changed` runs whenever a drag starts or ends (the bar of the dragged section stays shown
    // meanwhile).
    SectionGripDrag(SectionPillDragOps &ops, std::function<void()> changed);
    ~SectionGripDrag() override;
    SectionGripDrag(const SectionGripDrag &) = delete;
    SectionGripDrag &operator=(const SectionGripDrag &) = delete;

    // A press on the grip of the section's bar; `grabber` takes the mouse until the release.
    void press(const QString &sectionId, QPointF globalPosition, QWidget *grabber);
    void move(QPointF globalPosition);
    // The release: a drag under way drops there.
    void release();
    // The drag, if one is under way, ends with nothing moved.
    void cancel();

    // From the press to the release or cancel.
    bool tracking() const { return m_origin.has_value(); }
    bool dragging() const { return m_dragging; }
    const QString &sectionId() const { return m_sectionId; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ends the tracking; true when a drag was under way.
    bool stopTracking();
    void checkGrab();

    SectionPillDragOps &m_ops;
    std::function<void()> m_changed;
    QString m_sectionId;
    std::optional<QPointF> m_origin;
    bool m_dragging = false;
    QPointer<QWidget> m_grabber;
    QPointer<QWidget> m_window;
    QTimer m_grabCheck;
};

} // namespace zd
