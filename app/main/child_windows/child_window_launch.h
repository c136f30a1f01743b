#pragma once
// The launch arguments of a child window: "multi_window", the window id and a JSON
// object naming the window's kind and what it shows.
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

struct ChildWindowLaunch {
    enum class Kind { Editor, UserGuide, Slides };
    Kind kind = Kind::Editor;
    qint64 windowId = 0;
    QString noteId;                // editor, slides
    QString notePath;              // editor, slides
    std::optional<QString> locale; // user guide; none lets the guide choose
    bool borderless = false;       // slides: only the JSON boolean true
};

bool isChildWindowLaunch(const QStringList &args);

// The child window the arguments describe; none when they name no window that can be
// started (too few arguments, a bad id or JSON, a missing key, another type).
std::optional<ChildWindowLaunch> parseChildWindowLaunch(const QStringList &args);

} // namespace zd
