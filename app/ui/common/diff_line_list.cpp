/*
 * Turns diff lines into list rows in the order given, one item per line, and returns the filled
 * list. Colours are fixed on each item when it is built, so a theme change needs a new list.
 */
#include "ui/common/diff_line_list.h"

#include <QFontDatabase>
#include <QListWidget>

namespace zd {

QListWidget *makeDiffLineList(const QList<DiffLineData> &lines, const DiffLineColors &colors, QWidget *parent) {
    auto *list = new QListWidget(parent);
    // Lets the view measure one row and reuse that height for the rest, which holds because each
    // row is a single line in the same font.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setPixelSize(13);
    list->setFont(mono);
    // The height is truncated to whole pixels: 13 * 1.5 = 19.5 becomes 19.
    list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 0px; min-height: %1px; }").arg(int(13 * 1.5)));
    for (const DiffLineData &line : lines) {
        auto *item = new QListWidgetItem(list);
        switch (line.type) {
        case DiffType::added:
            item->setText(QStringLiteral("+ ") + line.text);
            item->setBackground(colors.addedFill);
            item->setForeground(colors.addedInk);
            break;
        case DiffType::removed:
            item->setText(QStringLiteral("- ") + line.text);
            item->setBackground(colors.removedFill);
            item->setForeground(colors.removedInk);
            break;
        case DiffType::unchanged:
            item->setText(QStringLiteral("  ") + line.text);
            // No background is set here, so the list's own shows through.
            item->setForeground(colors.unchangedInk);
            break;
        }
        item->setData(Qt::UserRole, int(line.type));
    }
    return list;
}

} // namespace zd
