#pragma once
// Small pieces the tag controls share: their wording in the interface languages, a wrap
// layout for rows of chips, icon glyph labels, and the start of a task nobody waits for.
#include <QCoro/QCoroTask>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QStringList>

namespace zd {

class TagGraph;

// "Belongs to" in the current interface language.
QString tagBelongsToText();
// The manual parents of a tag in the graph (none for a tag the graph lacks).
QStringList tagParentsOf(const TagGraph &graph, const QString &tagId);

// Runs `task` to its end without a caller; an exception is logged with `what`.
void runTagTaskDetached(QCoro::Task<void> task, const QString &what);

// A label drawing one glyph of the icon font in a colour.
QLabel *tagIconLabel(char32_t codePoint, int pixelSize, const QColor &color, QWidget *parent = nullptr);

} // namespace zd
