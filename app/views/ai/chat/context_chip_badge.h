#pragma once
// A context chip as the user's message shows it: a small muted tag with the chip type's
// icon and its label on one line.
#include "views/ai/chat/chat_records.h"

#include <QColor>
#include <QWidget>

namespace zd {

class ContextChipBadge : public QWidget {
    Q_OBJECT
public:
    ContextChipBadge(const ContextChip &chip, const QColor &foreground, const QColor &background,
                     QWidget *parent = nullptr);
    static char32_t glyphFor(ContextChipType type);
    const ContextChip &chip() const { return m_chip; }
    // The label as drawn (cut with an ellipsis to the badge's width).
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ContextChip m_chip;
    QColor m_foreground;
    QColor m_background;
};

} // namespace zd
