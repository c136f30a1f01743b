/*
 * Fills the editor area with an icon, a title and a message in a centred column, coloured for the
 * note's paper. Everything is set up once in the constructor, and messageFor picks the wording
 * from the verdict.
 */
#include "views/chrome/needs_newer_app_notice.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kNoticeGlyph = 0xE923; // system update

} // namespace

QString NeedsNewerAppNotice::messageFor(const WriterGateVerdict &verdict) {
    // The version is named only if it parses as a version triple; a missing one or any other text
    // gives the generic message, so odd stored text is not shown.
    const std::optional<QString> &version = verdict.minWriterVersion();
    if (version && parseAppVersionTriple(*version))
        return S::current().pane_needs_newer_version(*version);
    return S::current().pane_needs_newer_generic();
}

NeedsNewerAppNotice::NeedsNewerAppNotice(const WriterGateVerdict &verdict, QColor paper, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("needsNewerAppNotice"));
    // All text colours derive from this ink, which is chosen for the paper, so they do not depend
    // on the application's palette.
    const QColor ink = getHighContrastInkColor(paper);
    // Auto fill paints with the palette's Window colour, so it shows the paper only together with
    // the palette set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, paper);
    setPalette(palette);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setMaximumWidth(kColumnWidth);
    auto *lines = new QVBoxLayout(column);
    lines->setSpacing(12);
    auto *icon = new QLabel(column);
    // Without the icon font the label stays empty, as the bare code point would not show as an
    // icon.
    if (MaterialIcons::available()) {
        icon->setText(MaterialIcons::text(kNoticeGlyph));
        icon->setFont(MaterialIcons::font(40));
    }
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(colorWithOpacity(ink, 0.7))));
    m_title = new QLabel(S::current().pane_needs_newer_title(), column);
    m_title->setObjectName(QStringLiteral("needsNewerTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(ink)));
    m_message = new QLabel(column);
    m_message->setObjectName(QStringLiteral("needsNewerMessage"));
    // Plain text: the version comes from the stored document.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(messageFor(verdict));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QFont messageFont = m_message->font();
    messageFont.setPixelSize(13);
    m_message->setFont(messageFont);
    m_message->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(colorWithOpacity(ink, 0.75))));
    lines->addWidget(icon);
    lines->addWidget(m_title);
    lines->addWidget(m_message);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

} // namespace zd
