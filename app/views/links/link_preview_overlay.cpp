/*
 * Shows one overlay at a time, a tooltip or a card, as a child of the overlay layer found for the
 * editor. Both show calls take the same path: find the host, drop the old overlay, read the
 * colours afresh, build and place the frame, then hand it to insert, which starts watching it.
 * m_entry is the shared state: it says whether something is shown and whose enter and leave events
 * reach the hover controller.
 */
#include "views/links/link_preview_overlay.h"

#include "core/links/preview_markdown.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

QString lpoRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel *lpoIcon(char32_t codePoint, int size, const QColor &color, QWidget *parent) {
    auto *icon = new QLabel(QString::fromUcs4(&codePoint, 1), parent);
    icon->setFont(MaterialIcons::font(size));
    icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return icon;
}

} // namespace

ResourceFreeTextBrowser::ResourceFreeTextBrowser(QWidget *parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// The base class, which would read local files, is not called, so whatever the resolver does not
// answer comes back as an empty value. The counter goes up for answered requests too.
QVariant ResourceFreeTextBrowser::loadResource(int type, const QUrl &name) {
    ++m_requests;
    const QString scheme = name.scheme().toLower();
    if (resolveAttachment && (scheme == u"att" || scheme == u"attachment"))
        return resolveAttachment(type, name);
    return {};
}

// The controller is held by reference and must outlive this object; the editor is held by a
// QPointer, so its end just leaves no host to show in.
LinkPreviewOverlay::LinkPreviewOverlay(LinkHoverController &controller, QWidget *editor)
    : m_controller(controller), m_editor(editor) {}

// The entry is a child of the overlay layer, not of this object, so it would stay on screen if it
// were not deleted here. The QPointer is already null when the layer went first.
LinkPreviewOverlay::~LinkPreviewOverlay() {
    if (m_entry)
        delete m_entry.data();
}

QWidget *LinkPreviewOverlay::host() const { return m_editor ? overlayFor(m_editor) : nullptr; }

QColor LinkPreviewOverlay::paper() const {
    return colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
}

QColor LinkPreviewOverlay::ink() const { return getHighContrastInkColor(paper()); }

// m_entry is set before the filter and show, because eventFilter compares against it and showing
// can already bring an enter event.
void LinkPreviewOverlay::insert(QWidget *entry) {
    m_entry = entry;
    entry->setAttribute(Qt::WA_Hover);
    entry->installEventFilter(this);
    entry->show();
    entry->raise();
}

// Only listens, and lets the events go on to the overlay. An overlay that was removed but still
// waits for deletion no longer equals m_entry, so its late leave event is not reported.
bool LinkPreviewOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_entry) {
        if (event->type() == QEvent::Enter)
            m_controller.pointerEnteredPreview();
        else if (event->type() == QEvent::Leave)
            m_controller.pointerLeftPreview();
    }
    return QObject::eventFilter(watched, event);
}

void LinkPreviewOverlay::showTooltip(const QString &label, QPointF globalPosition, char32_t icon) {
    QWidget *overlay = host();
    if (!overlay)
        return;
    removeOverlay();
    const QColor bg = paper();
    const QColor fg = ink();
    auto *frame = new QFrame(overlay);
    frame->setObjectName(QStringLiteral("linkTooltip"));
    frame->setStyleSheet(QStringLiteral("#linkTooltip { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(bg.name(), lpoRgba(fg, 0.18)));
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.12)));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 2);
    frame->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    QColor iconInk = fg;
    iconInk.setAlphaF(0.75);
    QLabel *glyph = lpoIcon(icon, 14, iconInk, frame);
    if (icon == kLinkIconWeb && frame->layoutDirection() == Qt::RightToLeft)
        glyph->setLayoutDirection(Qt::RightToLeft);
    row->addWidget(glyph, 0, Qt::AlignTop);
    // At most three lines, the last one cut with an ellipsis.
    QFont font = frame->font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    QStringList lines = label.split(QLatin1Char('\n'));
    if (lines.size() > 3)
        lines = lines.mid(0, 3);
    // The maximum width of 380 less 24 for the side margins and 22 for the icon and the gap after
    // it (14 + 8) leaves 334.
    const int textWidth = 380 - 24 - 22;
    // Each line is cut by itself, so any of the three can end in an ellipsis; lines past the third
    // are dropped without a mark.
    for (QString &line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, textWidth);
    auto *text = new QLabel(lines.join(QLatin1Char('\n')), frame);
    text->setObjectName(QStringLiteral("linkTooltipLabel"));
    text->setFont(font);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(fg.name()));
    row->addWidget(text, 1);
    frame->setMaximumWidth(380);
    frame->adjustSize();
    const QPoint local = overlay->mapFromGlobal(globalPosition.toPoint());
    // The 392 is the maximum width plus a margin of 12. In a layer 1000 wide, a pointer at 900
    // asks for 912 and gets 608. The inner max keeps the upper bound from falling below 12, which
    // std::clamp requires: a layer 300 wide gives 12, not -92.
    const int left = std::clamp(local.x() + 12, 12, std::max(12, overlay->width() - 392));
    const int top = std::clamp(local.y() + 18, 12, std::max(12, overlay->height() - 102));
    frame->move(left, top);
    insert(frame);
}

void LinkPreviewOverlay::showCard(const QString &target, QPointF globalPosition, const QString &markdown,
                                  const QStringList &tagIds) {
    QWidget *overlay = host();
    if (!overlay)
        return;
    removeOverlay();
    const QColor bg = paper();
    const QColor fg = ink();
    const QColor body = colorWithFallback(fontColorHex ? fontColorHex() : QString(), QColor(Qt::black));
    auto *card = new QFrame(overlay);
    card->setObjectName(QStringLiteral("linkPreviewCard"));
    card->setStyleSheet(QStringLiteral("#linkPreviewCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(bg.name(), lpoRgba(fg, 0.10)));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.2)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    card->setGraphicsEffect(shadow);
    card->setFixedWidth(320);
    card->setMaximumHeight(200);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(card);
    header->setObjectName(QStringLiteral("linkPreviewHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The header repeats the card's radius of 12 at the top, or its square corners would cover the
    // rounded ones.
    header->setStyleSheet(QStringLiteral("#linkPreviewHeader { background: %1; border-top-left-radius: 12px; "
                                         "border-top-right-radius: 12px; }")
                              .arg(lpoRgba(fg, 0.05)));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 10, 12, 8);
    headerRow->setSpacing(6);
    QColor iconInk = fg;
    iconInk.setAlphaF(0.7);
    headerRow->addWidget(lpoIcon(kLinkIconDocument, 14, iconInk, header));
    QFont titleFont = card->font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    auto *title = new QLabel(QFontMetrics(titleFont).elidedText(target, Qt::ElideRight, 320 - 24 - 20), header);
    title->setObjectName(QStringLiteral("linkPreviewTitle"));
    title->setFont(titleFont);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(fg.name()));
    headerRow->addWidget(title, 1);
    column->addWidget(header);

    if (!tagIds.isEmpty()) {
        auto *tags = new QWidget(card);
        tags->setObjectName(QStringLiteral("linkPreviewTags"));
        auto *tagRow = new QHBoxLayout(tags);
        tagRow->setContentsMargins(12, 8, 12, 0);
        tagRow->setSpacing(8);
        QColor subtle = getSubtleInkColor(bg);
        subtle.setAlphaF(0.7);
        QFont tagFont = card->font();
        tagFont.setPixelSize(11);
        for (const QString &id : tagIds) {
            // Without the hook the id itself serves as the name. Every id passed in gets a chip,
            // so a limit is up to the caller.
            const auto [name, dot] = tagAppearance ? tagAppearance(id) : std::make_pair(id, QColor(Qt::gray));
            auto *chip = new QWidget(tags);
            auto *chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(0, 0, 0, 0);
            chipRow->setSpacing(4);
            auto *dotLabel = new QLabel(chip);
            dotLabel->setFixedSize(6, 6);
            dotLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name()));
            chipRow->addWidget(dotLabel);
            auto *nameLabel = new QLabel(name, chip);
            nameLabel->setTextFormat(Qt::PlainText);
            nameLabel->setFont(tagFont);
            nameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(subtle.name(QColor::HexArgb)));
            chipRow->addWidget(nameLabel);
            tagRow->addWidget(chip);
        }
        tagRow->addStretch(1);
        column->addWidget(tags);
    }

    auto *browser = new ResourceFreeTextBrowser(card);
    browser->setObjectName(QStringLiteral("linkPreviewBody"));
    browser->setFrameShape(QFrame::NoFrame);
    browser->document()->setDocumentMargin(12);
    const QString bodyColor = lpoRgba(body, 0.9);
    // Must be set before setHtml, because a default style sheet applies only to HTML put in
    // afterwards.
    browser->document()->setDefaultStyleSheet(
        QStringLiteral("p, li { color: %1; font-size: 12.5px; line-height: 150%; }"
                       "h1 { color: %2; font-size: 14px; font-weight: 700; }"
                       "h2 { font-size: 13px; font-weight: 700; }"
                       "code { font-family: monospace; font-size: 11px; background: %3; }"
                       "blockquote { background: %3; border-left: 3px solid %4; }"
                       ".image-placeholder { color: grey; font-size: 11px; }")
            .arg(bodyColor, body.name(), lpoRgba(fg, 0.05), lpoRgba(fg, 0.3)));
    browser->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    PreviewMarkdownOptions options;
    options.imagesAsPlaceholder = true;
    // When the conversion yields nothing, the raw Markdown is shown as plain text, so the card
    // gets its body either way.
    if (const auto html = previewMarkdownToHtml(markdown, options))
        browser->setHtml(*html);
    else
        browser->setPlainText(markdown);
    m_body = browser;
    column->addWidget(browser, 1);

    const QSizeF size(320, 200);
    // The pointer is in global coordinates while width and height belong to the layer, so the
    // origin is subtracted before comparing.
    const QPoint globalOrigin = overlay->mapToGlobal(QPoint(0, 0));
    double left = globalPosition.x() + 16;
    double top = globalPosition.y() + 16;
    // Flips to the other side when the card would pass the right edge. With origin 100, width 1000
    // and the pointer at 900, left is 916, and 916 - 100 + 320 = 1136 is too much, so left becomes
    // 570 and the card ends at 890, 10 short of the pointer. The vertical test works alike with
    // 210.
    if (left - globalOrigin.x() + size.width() > overlay->width())
        left = globalPosition.x() - 330;
    if (top - globalOrigin.y() + size.height() > overlay->height())
        top = globalPosition.y() - 210;
    // The full 320 by 200 is set whatever the length of the text, so the size matches the one the
    // flip tests assumed.
    card->resize(int(size.width()), int(size.height()));
    card->move(overlay->mapFromGlobal(QPoint(int(left), int(top))));
    insert(card);
}

void LinkPreviewOverlay::removeOverlay() {
    if (!m_entry)
        return;
    // m_entry is cleared before hide, so that a leave event caused by hiding finds no match in
    // eventFilter and hasOverlay is already false. The local pointer keeps the widget within reach
    // for the last two steps.
    QPointer<QWidget> entry = m_entry;
    m_entry.clear();
    m_body.clear();
    entry->hide();
    // Removed after the current frame: the overlay may be in the middle of its own event.
    entry->deleteLater();
}

} // namespace zd
