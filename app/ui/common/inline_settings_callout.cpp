/*
 * Builds a tinted notice whose colours are worked out once, when it is made, and whose rounded
 * background is painted on each repaint. build() stores the tint and the derived ink, then adds
 * the two labels as children; paintEvent() later reads the stored tint. backgroundFor() serves
 * both painting and contrast, so the ink is measured against the same faint colour that gets
 * painted.
 */
#include "ui/common/inline_settings_callout.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace zd {

namespace {
constexpr double kBackgroundOpacity = 0.08;
constexpr double kMinContrast = 5.5;
} // namespace

InlineSettingsCallout::InlineSettingsCallout(QWidget *parent) : QWidget(parent) {}

QColor InlineSettingsCallout::backgroundFor(const QColor &tint) {
    return colorWithOpacity(tint, kBackgroundOpacity);
}

QColor InlineSettingsCallout::foregroundFor(const QColor &tint, const QColor &surface) {
    // Contrast is measured between solid colours, so the faint tint is first laid over the
    // surface.
    const QColor behind = alphaBlend(backgroundFor(tint), opaqueColor(surface));
    return readableTint(tint, behind, kMinContrast);
}

InlineSettingsCallout *InlineSettingsCallout::build(const QString &icon, const QColor &tint, const QString &message,
                                                    const QColor &surface, QWidget *parent) {
    auto *callout = new InlineSettingsCallout(parent);
    callout->setObjectName(QStringLiteral("InlineSettingsCallout"));
    callout->m_tint = tint;
    callout->m_foreground = foregroundFor(tint, surface);
    const QString ink = callout->m_foreground.name(QColor::HexArgb);

    auto *row = new QHBoxLayout(callout);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);

    callout->m_icon = new QLabel(callout);
    callout->m_icon->setObjectName(QStringLiteral("calloutIcon"));
    // An unknown name ends the test before available() can set off the font registration. The
    // bullet gets the same fixed box as an icon, so the message starts at the same place.
    if (const auto cp = MaterialIcons::codePoint(icon); cp && MaterialIcons::available()) {
        callout->m_icon->setFont(MaterialIcons::font(16));
        callout->m_icon->setText(MaterialIcons::text(*cp));
    } else {
        callout->m_icon->setText(QStringLiteral("•"));
    }
    callout->m_icon->setFixedSize(16, 18);
    callout->m_icon->setAlignment(Qt::AlignCenter);
    callout->m_icon->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    row->addWidget(callout->m_icon, 0, Qt::AlignTop);

    callout->m_message = new QLabel(callout);
    callout->m_message->setObjectName(QStringLiteral("calloutMessage"));
    callout->m_message->setWordWrap(true);
    callout->m_message->setTextFormat(Qt::RichText);
    // Rich text is needed for the line height, so the message is escaped and markup characters in
    // it appear literally.
    const QString html = QStringLiteral("<div style=\"line-height:150%;\">%1</div>").arg(message.toHtmlEscaped());
    callout->m_message->setText(html);
    QFont font = callout->m_message->font();
    font.setPixelSize(12);
    callout->m_message->setFont(font);
    callout->m_message->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    // Screen readers get the plain message, not the HTML around it.
    callout->m_message->setAccessibleName(message);
    row->addWidget(callout->m_message, 1, Qt::AlignTop);
    return callout;
}

void InlineSettingsCallout::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, backgroundFor(m_tint));
}

} // namespace zd
