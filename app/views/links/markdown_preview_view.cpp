#include "views/links/markdown_preview_view.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/links/preview_markdown.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace zd {

namespace {

QString mpvRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QImage mpvPlaceholder() {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0, 20));
    return image;
}

} // namespace

QColor parsePreviewHex(const QString &hex) {
    if (hex.isEmpty())
        return QColor(Qt::black);
    QString text = hex;
    if (text.size() == 6 || text.size() == 7)
        text = QStringLiteral("ff") + text;
    text.remove(text.indexOf(QLatin1Char('#')), text.contains(QLatin1Char('#')) ? 1 : 0);
    bool ok = false;
    const quint32 argb = text.toUInt(&ok, 16);
    if (!ok || text.size() != 8)
        return QColor(Qt::black);
    return QColor::fromRgba(argb);
}

QString markdownPreviewStyleSheet(const MarkdownPreviewStyle &style) {
    const QColor c = parsePreviewHex(style.fontColorHex);
    const double s = style.fontSize;
    const double h = style.lineHeight;
    const QString family = style.fontFamily.isEmpty() ? QString() : QStringLiteral("font-family: '%1';").arg(style.fontFamily);
    auto pct = [&](double alpha) { return mpvRgba(c, alpha); };
    return QStringLiteral(
               "body, p, li, td { color: %1; font-size: %2px; line-height: %3%; %4 }"
               "h1 { font-size: %5px; font-weight: 800; color: %6; }"
               "h2 { font-size: %7px; font-weight: 700; color: %6; }"
               "h3 { font-size: %8px; font-weight: 600; color: %6; }"
               "h4 { font-size: %9px; font-weight: 600; }"
               "h5, h6 { font-size: %2px; font-weight: 600; }"
               "blockquote { font-style: italic; color: %10; background: %11; }"
               "code { font-family: monospace; font-size: %12px; font-weight: 500; background: %13; }"
               "pre { font-family: monospace; background: %13; }"
               "th { font-weight: 700; background: %14; }"
               "a { color: #1976D2; text-decoration: underline; }"
               "mark { background: rgba(255,213,79,0.6); color: black; }"
               ".caption { font-size: %15px; }")
        .arg(c.name(), QString::number(s), QString::number(int(h * 100)), family, QString::number(s + 10), pct(0.95),
             QString::number(s + 6), QString::number(s + 4), QString::number(s + 2))
        .arg(pct(0.8), pct(0.03), QString::number(s * 0.9), pct(0.04), pct(0.05), QString::number(s * 0.8));
}

MarkdownPreviewView::MarkdownPreviewView(QWidget *parent) : ResourceFreeTextBrowser(parent) {
    setObjectName(QStringLiteral("markdownPreview"));
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(kInsetLeft, kInsetTop, kInsetRight, kInsetBottom);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    resolveAttachment = [this](int type, const QUrl &url) { return attachmentResource(type, url); };
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        const QString href = url.toString();
        if (const auto target = wikiTargetOfPreviewHref(href)) {
            if (onWikiLinkTap)
                onWikiLinkTap(*target);
        } else if (!href.isEmpty() && onLinkTap) {
            onLinkTap(href);
        }
    });
}

void MarkdownPreviewView::setStyle(const MarkdownPreviewStyle &style) {
    m_style = style;
    const QColor paper = style.paperColorHex.isEmpty() ? QColor(Qt::white) : parsePreviewHex(style.paperColorHex);
    setStyleSheet(QStringLiteral("QTextBrowser#markdownPreview { background: %1; }").arg(paper.name()));
    document()->setDefaultStyleSheet(markdownPreviewStyleSheet(style));
}

void MarkdownPreviewView::setMarkdown(const QString &source, const QString &findText) {
    PreviewMarkdownOptions options;
    options.imagesAsPlaceholder = false;
    options.findText = findText;
    // The source ends in a line break and a zero-width space, so its last line renders.
    const auto html = previewMarkdownToHtml(source + QStringLiteral("\n\u200B"), options);
    const int scroll = verticalScrollBar()->value();
    if (html) {
        m_html = *html;
        setHtml(m_html);
    } else {
        m_html.clear();
        setPlainText(source);
    }
    verticalScrollBar()->setValue(scroll);
}

QVariant MarkdownPreviewView::attachmentResource(int type, const QUrl &url) {
    if (type != QTextDocument::ImageResource)
        return {};
    const QString reference = url.toString();
    if (const auto it = m_images.constFind(reference); it != m_images.constEnd())
        return *it;
    if (loadAttachment && !m_loading.contains(reference)) {
        m_loading.insert(reference);
        ++m_loads;
        std::weak_ptr<int> alive = m_alive;
        // The answer may come at once, while the document is being laid out: it is taken in
        // after the current event.
        loadAttachment(reference, [this, alive, reference](QByteArray answer) {
            if (alive.expired())
                return;
            QMetaObject::invokeMethod(this, [this, alive, reference, bytes = std::move(answer)]() mutable {
            if (alive.expired())
                return;
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            // The decoded size is bounded before decoding: a tiny file may claim a huge picture.
            const QSize size = reader.size();
            QImage image;
            if (size.isValid() && qint64(size.width()) * size.height() <= kMaxImagePixels) {
                reader.setAllocationLimit(int(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
                image = reader.read();
            }
            if (image.isNull())
                DiagnosticLog::instance().record(QStringLiteral("[PREVIEW] attachment image not shown: %1")
                                                     .arg(size.isValid() ? QStringLiteral("too large or unreadable")
                                                                         : reader.errorString()));
            m_images.insert(reference, image.isNull() ? mpvPlaceholder() : image);
            document()->addResource(QTextDocument::ImageResource, QUrl(reference), m_images.value(reference));
            document()->markContentsDirty(0, document()->characterCount());
            viewport()->update();
            }, Qt::QueuedConnection);
        });
    }
    return mpvPlaceholder();
}

void MarkdownPreviewView::mouseReleaseEvent(QMouseEvent *event) {
    ResourceFreeTextBrowser::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !onImageTap || textCursor().hasSelection())
        return;
    const QTextCursor cursor = cursorForPosition(event->position().toPoint());
    const QTextCharFormat format = cursor.charFormat();
    if (format.isImageFormat()) {
        const QString name = format.toImageFormat().name();
        if (name.startsWith(QLatin1String("att"), Qt::CaseInsensitive))
            onImageTap(name);
    }
}

} // namespace zd
