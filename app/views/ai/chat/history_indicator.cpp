/*
 * Shows an icon and a line of text in one muted colour, fixed at construction. The text stays
 * empty until the first setPosition, and text() reads it back from the label.
 */
#include "views/ai/chat/history_indicator.h"

#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zd {

HistoryIndicator::HistoryIndicator(const QColor &foreground, const QColor &background, QWidget *parent)
    : QWidget(parent) {
    const AiChatTones tones(background, foreground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 0);
    row->setSpacing(4);
    m_icon = new QLabel(MaterialIcons::text(ChatGlyph::history), this);
    m_icon->setFont(MaterialIcons::font(13));
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    const QString style = QStringLiteral("color: %1; font-size: 11px;").arg(tones.textSecondary().name(QColor::HexArgb));
    m_icon->setStyleSheet(QStringLiteral("color: %1;").arg(tones.textSecondary().name(QColor::HexArgb)));
    m_text->setStyleSheet(style);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    // Takes the spare width, which keeps icon and text together at the left.
    row->addStretch(1);
}

// The numbers appear just as passed, without offset or range check: 2 and 5 give "2 / 5" and the
// arrows. The caller therefore chooses whether counting starts at one.
void HistoryIndicator::setPosition(int position, int count) {
    m_text->setText(QStringLiteral("%1 / %2  ↑↓").arg(position).arg(count));
}

QString HistoryIndicator::text() const { return m_text->text(); }

} // namespace zd
