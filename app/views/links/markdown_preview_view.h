#pragma once
// The source mode's rendered view of the note's Markdown: on the note's paper with the
// editor's insets, styled after the editor's font settings, with the note's formulas, wiki
// links, marks and attachment images; read-only and selectable. Links, wiki links and images
// answer taps. It loads nothing but the note's own attachments, each decoded within a pixel
// budget.
#include "views/links/link_preview_overlay.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace zd {

// The editor's font settings the rendering follows.
struct MarkdownPreviewStyle {
    double fontSize = 18;
    double lineHeight = 1.6;
    QString fontColorHex;
    QString fontFamily;
    QString paperColorHex;
};

// A colour text of the preview's settings: empty or unreadable gives black; six hex digits
// (with or without "#") are opaque; eight carry their own alpha first.
QColor parsePreviewHex(const QString &hex);
// The style sheet of the rendering for the settings.
QString markdownPreviewStyleSheet(const MarkdownPreviewStyle &style);

class MarkdownPreviewView : public ResourceFreeTextBrowser {
    Q_OBJECT
public:
    // The page insets shared with the editor: left, top, right, bottom.
    static constexpr int kInsetLeft = 56;
    static constexpr int kInsetTop = 36;
    static constexpr int kInsetRight = 42;
    static constexpr int kInsetBottom = 40;
    // Pixels an attachment image may decode to.
    static constexpr qint64 kMaxImagePixels = 40'000'000;

    explicit MarkdownPreviewView(QWidget *parent = nullptr);

    // Reads an attachment reference ("att://…") of the open note; calls back once with its
    // bytes, empty when it cannot be read.
    std::function<void(const QString &reference, std::function<void(QByteArray)> done)> loadAttachment;
    // A web link tapped (its address) and a wiki link tapped (its target).
    std::function<void(const QString &url)> onLinkTap;
    std::function<void(const QString &target)> onWikiLinkTap;
    // An attachment image tapped (its reference).
    std::function<void(const QString &reference)> onImageTap;

    void setStyle(const MarkdownPreviewStyle &style);
    // Renders the source; occurrences of the find text outside code are marked.
    void setMarkdown(const QString &source, const QString &findText = {});
    const QString &renderedHtml() const { return m_html; }
    // Attachments read so far (tests).
    int attachmentLoads() const { return m_loads; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QVariant attachmentResource(int type, const QUrl &url);
    MarkdownPreviewStyle m_style;
    QString m_html;
    QHash<QString, QImage> m_images;
    QSet<QString> m_loading;
    int m_loads = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
