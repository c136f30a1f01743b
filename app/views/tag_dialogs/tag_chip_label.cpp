#include "views/tag_dialogs/tag_chip_label.h"

#include "views/tag_dialogs/tag_ui_support.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QMouseEvent>

namespace zd {

TagChipLabel::TagChipLabel(QString tagId, const QString &name, QWidget *parent, Options options)
    : QLabel(name, parent), m_tagId(std::move(tagId)), m_options(options) {
    setObjectName(QStringLiteral("tagChip:") + m_tagId);
    const QColor primary = tagUiPrimaryColor(m_tagId, parent);
    const double scale = std::clamp(options.scale, 0.5, 3.0);
    QFont f = font();
    f.setPixelSize(qRound((options.dense ? 12 : 13) * scale));
    if (options.selected)
        f.setWeight(QFont::DemiBold);
    setFont(f);
    const int padV = options.dense ? 2 : 4;
    const int padH = options.dense ? 8 : 10;
    setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border:%3px solid %4;border-radius:10px;padding:%5px %6px}")
                      .arg(tagUiCss(tagUiWithAlpha(primary, options.selected ? 0.3 : 0.15)), tagUiCss(primary))
                      .arg(options.selected ? 2 : 1)
                      .arg(tagUiCss(tagUiWithAlpha(primary, options.selected ? 1.0 : 0.4)))
                      .arg(padV)
                      .arg(padH));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagChipLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TagChipLabel::contextMenuEvent(QContextMenuEvent *event) {
    emit contextMenuAt(event->globalPos());
    event->accept();
}

} // namespace zd
