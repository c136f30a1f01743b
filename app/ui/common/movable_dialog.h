#pragma once
// The two ways a dialog opens. `showMovableDialog` puts the content in a frame that the
// user can drag on wide windows, that keeps it inside the window when the window or the
// keyboard changes, and that can first place it beside a rectangle it should not cover.
// `showFixedDialog` opens the content centred with no frame. Both are modal layers over
// the window's overlay with a barrier behind the content; both complete with the value the
// dialog was closed with (none when dismissed).
#include "core/overlay/dialog_placement.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

using DialogBuilder = std::function<QWidget *(QWidget *parent)>;
using DialogDone = std::function<void(std::optional<QVariant>)>;

struct MovableDialogOptions {
    std::optional<QRectF> avoidRect; // in the window's coordinates
    // Where the panel first shows, instead of the centre (the window's coordinates).
    DialogFirstPlacement firstPlacement;
    bool avoidSideSafeArea = false;
    std::optional<QColor> barrierColor;
    bool barrierDismissible = true;
    bool escapeCloses = true;
    bool useSafeArea = true;
    bool workbench = false;
    bool workbenchEscape = true;
    bool legacySelfDrag = false; // accepted and ignored
    // Dragging keeps the whole dialog inside the window (otherwise all but a grip may leave it).
    bool keepInside = false;
};

struct FixedDialogOptions {
    bool barrierDismissible = true;
    bool useRootNavigator = true; // the window has one navigator
};

class MovableDialogFrame;

// The modal layer of one open dialog: the barrier and the content above it.
class DialogRoute : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kDefaultBarrier = 0x8A000000;

    DialogRoute(QWidget *overlay, bool barrierDismissible, std::optional<QColor> barrierColor, DialogDone done);
    ~DialogRoute() override;

    // The route that shows `inside`; null when it is in none.
    static DialogRoute *of(const QWidget *inside);
    // Closes the dialog that shows `inside` with `value`.
    static void pop(const QWidget *inside, std::optional<QVariant> value = std::nullopt);

    void close(std::optional<QVariant> value);
    bool barrierDismissible() const { return m_barrierDismissible; }
    QColor barrierColor() const { return m_barrierColor; }
    bool closed() const { return m_closed; }
    // The content (fixed dialogs) or the frame (movable ones).
    void setBody(QWidget *body, bool centre);
    QWidget *body() const { return m_body; }

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutBody();

    QPointer<QWidget> m_overlay;
    bool m_barrierDismissible;
    QColor m_barrierColor;
    DialogDone m_done;
    QWidget *m_body = nullptr;
    bool m_centreBody = true;
    bool m_closed = false;
};

class MovableDialogFrame : public QWidget {
    Q_OBJECT
public:
    MovableDialogFrame(QWidget *content, std::optional<QRectF> avoidRect, bool handlesEscape, QWidget *parent,
                       DialogFirstPlacement firstPlacement = {});
    ~MovableDialogFrame() override;

    void setKeepInside(bool keep) { m_placement.setKeepInside(keep); }
    // Returns the frame around `context` to the centre; nothing without one.
    static void recenter(const QWidget *context);
    static MovableDialogFrame *of(const QWidget *context);

    QWidget *content() const { return m_content; }
    const MovableDialogPlacement &placement() const { return m_placement; }
    bool handlesEscape() const { return m_handlesEscape; }
    // The content is drawn transparent until its first placement.
    bool contentVisible() const;
    // The keyboard's height over the window (tests set it; none reads the input method).
    void setKeyboardInsetForTesting(std::optional<double> inset);

signals:
    void placed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEnvironment();
    void scheduleMeasure();
    void measure();
    void relayout();
    QRectF naturalRect() const;

    QWidget *m_content;
    bool m_handlesEscape;
    MovableDialogPlacement m_placement;
    bool m_measurePending = false;
    std::optional<double> m_keyboardForTesting;
    // Drag recognition: where the mouse went down and where it was last.
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_touch = false;
    QPointF m_downPos;
    QPointF m_lastPos;
};

DialogRoute *openMovableDialog(QWidget *context, DialogBuilder builder, const MovableDialogOptions &options = {},
                               DialogDone done = {});
DialogRoute *openFixedDialog(QWidget *context, DialogBuilder builder, const FixedDialogOptions &options = {},
                             DialogDone done = {});
QCoro::Task<std::optional<QVariant>> showMovableDialog(QWidget *context, DialogBuilder builder,
                                                       MovableDialogOptions options = {});
QCoro::Task<std::optional<QVariant>> showFixedDialog(QWidget *context, DialogBuilder builder,
                                                     FixedDialogOptions options = {});

} // namespace zd
