/*
 * Wraps a TagChip in a widget that knows its tag id and passes on taps and context menu requests
 * as signals. The widget has a fixed size policy, so layouts keep it at the chip's size.
 */
#include "views/tag_dialogs/tag_chip_label.h"

#include "views/tags/tag_chip.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QPointer>

namespace zd {

TagChipLabel::TagChipLabel(QString tagId, const QString &name, TagStyle style, QWidget *parent, Options options)
    : QWidget(parent), m_tagId(std::move(tagId)), m_options(options) {
    setObjectName(QStringLiteral("tagChip:") + m_tagId);
    if (options.scale != 1.0) {
        TagStyle::Changes changes;
        // The scales multiply: a style at 1.2 shown at 0.5 ends at 0.6.
        changes.fontScale = style.fontScale.value_or(1.0) * options.scale;
        style = style.copyWith(changes);
    }
    // The chip holds this callback, so the guarded pointer keeps a late tap from reaching a
    // destroyed label.
    QPointer<TagChipLabel> self(this);
    TagChipOptions args;
    args.selected = options.selected;
    args.dense = options.dense;
    args.onTap = [self] {
        if (self)
            emit self->clicked();
    };
    m_chip = TagChip::fromStyle(name, style, args, this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagChipLabel::contextMenuEvent(QContextMenuEvent *event) {
    emit contextMenuAt(event->globalPos());
    event->accept();
}

} // namespace zd
