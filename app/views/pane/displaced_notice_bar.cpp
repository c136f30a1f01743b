#include "views/pane/displaced_notice_bar.h"

#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {
namespace {

QString rgba(const QColor &ink, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(alpha);
}

QPushButton *noticeButton(const QString &text, const QColor &ink, bool action, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 12px;"
                                         " font-size: 13px; font-weight: %1; color: %2; }")
                              .arg(action ? 600 : 400)
                              .arg(rgba(ink, action ? 0.92 : 0.55)));
    return button;
}

} // namespace

DisplacedNoticeBar::DisplacedNoticeBar(const QColor &paperColor, std::function<void()> onViewMine,
                                       std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("displacedNoticeBar"));
    const QColor ink = getHighContrastInkColor(paperColor);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 12, 10, 8);
    column->setSpacing(0);
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *glyph = new QLabel(content);
    if (MaterialIcons::available()) {
        glyph->setFont(MaterialIcons::font(17));
        glyph->setText(MaterialIcons::text(char32_t(58921))); // sync problem
    } else {
        glyph->setText(QStringLiteral("!"));
    }
    glyph->setStyleSheet(QStringLiteral("color: %1; padding-top: 1px;").arg(rgba(ink, 0.7)));
    glyph->setAlignment(Qt::AlignTop);
    first->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(tr("This note now holds the version saved on another device"), content);
    title->setObjectName(QStringLiteral("displacedNoticeTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 13.5px; font-weight: 600;").arg(rgba(ink, 0.92)));
    auto *body = new QLabel(tr("What you wrote was saved as a copy — it isn't lost."), content);
    body->setObjectName(QStringLiteral("displacedNoticeBody"));
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(rgba(ink, 0.62)));
    texts->addWidget(title);
    texts->addWidget(body);
    first->addLayout(texts, 1);
    column->addLayout(first);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addStretch(1);
    if (onViewMine) {
        m_viewMine = noticeButton(tr("View my version"), ink, true, content);
        m_viewMine->setObjectName(QStringLiteral("displacedNoticeViewMine"));
        connect(m_viewMine, &QPushButton::clicked, this, [onViewMine] { onViewMine(); });
        buttons->addWidget(m_viewMine);
    }
    m_dismiss = noticeButton(tr("Got it"), ink, false, content);
    m_dismiss->setObjectName(QStringLiteral("displacedNoticeDismiss"));
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss] {
        if (onDismiss)
            onDismiss();
    });
    buttons->addWidget(m_dismiss);
    column->addLayout(buttons);

    FrostedPanelOptions options;
    options.borderRadius = 12;
    auto *panel = FrostedPanel::level(FrostStyle::menu, content, ink, paperColor, options, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
}

} // namespace zd
