#pragma once
// One tag as the tag menus and the tag center's views show it: the tag chip of the tag's
// name in the style handed in, scaled and selected as asked, reporting clicks and context
// menu requests.
#include "core/tags/tag_style.h"

#include <QString>
#include <QWidget>

namespace zd {

class TagChip;

class TagChipLabel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool dense = false;
        bool selected = false;
        double scale = 1.0;
    };
    TagChipLabel(QString tagId, const QString &name, TagStyle style, QWidget *parent, Options options);

    const QString &tagId() const { return m_tagId; }
    double scale() const { return m_options.scale; }
    bool isSelected() const { return m_options.selected; }
    TagChip *chip() const { return m_chip; }

signals:
    void clicked();
    void contextMenuAt(QPoint globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString m_tagId;
    Options m_options;
    TagChip *m_chip;
};

} // namespace zd
