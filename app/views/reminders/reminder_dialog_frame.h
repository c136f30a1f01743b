#pragma once
// The surface the reminder dialogs sit on: on a window 600 or more wide a frosted panel with
// rounded corners and a width limit, keeping its margins to the window; on a narrower one
// the whole window, square, on the plain surface colour. The content scrolls when it does
// not fit.
#include <QWidget>

namespace zd {

struct ReminderDialogFrameStyle {
    int maxWidth = 400;
    int sideMargin = 40;
    int verticalMargin = 24;
    double radius = 20;
};

inline constexpr int kReminderDialogWideWindow = 600;

// Wraps `content` for a dialog whose route is `parent`.
QWidget *reminderDialogFrame(QWidget *content, QWidget *parent, const ReminderDialogFrameStyle &style);

} // namespace zd
