#pragma once
// The background colour menu of a section: the colour row alone, the section's present colour
// marked. A pick sets the section's colour (the no-colour dot removes it) as one undo step.
#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace zd {

class RichDocEditor;

// Opens at the global point when given (its right edge there with `alignRight`), else aligned
// to the right of `context`; nothing when `headerId` is no section header or the editor is no
// longer shown.
QCoro::Task<void> showSectionBackgroundMenu(QPointer<RichDocEditor> editor, QString headerId, QPointer<QWidget> context,
                                            std::optional<QPoint> globalPoint, bool alignRight = false);

} // namespace zd
