#pragma once
// The selection toolbar's row for a block selected whole (a table, a math block, an image):
// "Copy" and "Cut" when the selection has text, "Delete" when the block may be deleted, and
// "Block Menu", which opens the block's own menu under the button, when the block registered
// one. The row holds no document logic: each button runs what it is given.
#include <QColor>
#include <QPointF>
#include <QString>

#include <functional>

class QWidget;

namespace zd {

struct BlockToolbarRowActions {
    bool hasText = false;
    bool canDelete = false;
    std::function<void()> copy;
    std::function<void()> cut;
    std::function<void()> remove;
    // The block's own menu at a global position; `closed` runs once it has closed. Empty when
    // the block has none (no button).
    std::function<void(QPointF globalPosition, std::function<void()> closed)> blockMenu;
    // Runs before the block menu opens (the toolbar goes) and once it has closed.
    std::function<void()> beforeBlockMenu;
    std::function<void()> afterBlockMenu;
    // The interface language ("zh…", "de…", else English).
    QString localeName;
};

// The row's widget, or null when it has no button.
QWidget *buildBlockToolbarRow(const BlockToolbarRowActions &actions, const QColor &ink, const QColor &surface);

// The button texts by language, for the toolbar and its tests.
QString blockToolbarText(const QString &localeName, const char *english, const char *chinese, const char *german);

} // namespace zd
