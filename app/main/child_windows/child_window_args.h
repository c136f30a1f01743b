#pragma once
// What the main window hands a child window it starts: the JSON argument naming the
// window's kind and note (the keys in a fixed order), the window's frame and title, and
// where each kind of window goes on screen.
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <optional>

namespace zd {

// {"type":"editor","note_id":…,"note_path":…}
QString editorWindowArgs(const QString &noteId, const QString &notePath);
// {"type":"slides","note_id":…,"note_path":…,"borderless":…}
QString slidesWindowArgs(const QString &noteId, const QString &notePath, bool borderless);
// {"type":"user_guide","locale":…}
QString userGuideWindowArgs(const QString &locale);

// Placement is worked out against a fixed 1366 x 768 reference screen, not the real one.
inline constexpr int kReferenceScreenWidth = 1366;
inline constexpr int kReferenceScreenHeight = 768;
inline constexpr QSize kEditorWindowSize{1200, 800};
inline constexpr QSize kSlidesWindowSize{1280, 800};

// An editor window 60 px right of and below the main window, moved back when it would pass
// the reference screen's right or bottom edge; (100, 100) when the main window's place is
// not known.
QRect editorWindowFrame(std::optional<QPoint> mainWindowPos);
// A slides window beside the main window, staggered by its id so that several do not
// cover each other.
QRect slidesWindowFrame(qint64 windowId, std::optional<QPoint> mainWindowPos);
// A slides window on an external display, 48 px inside its visible area.
QRect externalSlidesWindowFrame(std::optional<QPoint> visibleOrigin);

// The frame and title a child window starts with, passed to its process by environment.
struct ChildWindowPlacement {
    std::optional<QRect> frame;
    QString title;
};
inline constexpr char kChildFrameVariable[] = "ZD_CHILD_WINDOW_FRAME"; // "x,y,width,height"
inline constexpr char kChildTitleVariable[] = "ZD_CHILD_WINDOW_TITLE";
void putPlacement(QProcessEnvironment &env, const ChildWindowPlacement &placement);
// A malformed or missing frame reads as none.
ChildWindowPlacement placementFromEnvironment(const QProcessEnvironment &env);

} // namespace zd
