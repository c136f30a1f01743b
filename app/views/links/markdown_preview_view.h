#pragma once
// The source mode's rendered view of the note's Markdown: on the note's paper with the
// editor's insets, styled after the editor's font settings, with the note's formulas
// (typeset as pictures once ready; the source shows until then and when they cannot be
// typeset), wiki links, marks, task boxes, code boxes, folding details blocks and attachment
// images; read-only and selectable. Links, wiki links and details headers answer taps; a
// tapped image opens over the whole window. It loads nothing but the note's own attachments, each decoded within a pixel budget.
#include "core/links/preview_markdown.h"
#include "core/md_preview/tex_numbering.h"
#include "views/links/link_preview_overlay.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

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
    // The width of a display formula's label column.
    static constexpr int kLabelColumn = 56;

    explicit MarkdownPreviewView(QWidget *parent = nullptr);

    // Reads an attachment reference ("att://…") of the open note; calls back once with its
    // bytes, empty when it cannot be read.
    std::function<void(const QString &reference, std::function<void(QByteArray)> done)> loadAttachment;
    // A web link tapped (its address) and a wiki link tapped (its target).
    std::function<void(const QString &url)> onLinkTap;
    std::function<void(const QString &target)> onWikiLinkTap;

    void setStyle(const MarkdownPreviewStyle &style);
    // Renders the source; occurrences of the find text outside code are marked. The equation
    // counter starts again at each call.
    void setMarkdown(const QString &source, const QString &findText = {});
    const QString &renderedHtml() const { return m_html; }
    // Attachments read so far (tests).
    int attachmentLoads() const { return m_loads; }
    // Formulas still being typeset (tests).
    int pendingFormulas() const { return int(m_typesetting.size()); }
    // How often the document has been laid out from the rendering (tests).
    int showings() const { return m_showings; }
    // How long the width must stay still before image boxes are laid out for it.
    static constexpr int kResizeSettleMs = 100;

    // The document's private picture schemes: typeset formulas and the drawn icons.
    static constexpr const char *kTexScheme = "tex";
    static constexpr const char *kIconScheme = "zdicon";
    // The anchor scheme of a details block's header.
    static constexpr const char *kDetailsScheme = "zddetails";

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One formula as the typesetter gave it back.
    struct TexPicture {
        QImage image;
        QSizeF size;
        QString error;
    };
    struct TexRequest {
        QString latex;
        bool display = false;
        qreal fontSize = 16;
    };

    // Fills the slots and shows the result, keeping the scroll position.
    void showRendering();
    void scheduleShow();
    QString slotHtml(const PreviewSlot &slot);
    QString formulaHtml(const TexRequest &request);
    QString displayFormulaHtml(const PreviewSlot &slot);
    QString detailsHtml(const PreviewSlot &slot);
    QString codeBlockHtml(const PreviewSlot &slot) const;
    QString attachmentImageHtml(const PreviewSlot &slot);
    QString referenceImageHtml(const PreviewSlot &slot) const;
    QString iconHtml(const QString &icon, int size, double alpha) const;
    QString quotesAndTablesHtml(QString html) const;
    // The picture of a formula, typesetting it when not asked for yet; none while pending.
    const TexPicture *texPicture(const TexRequest &request);
    QImage drawIcon(const QString &name) const;
    QVariant attachmentResource(int type, const QUrl &url);
    QColor ink() const;
    // A tapped attachment image, read again and opened over the window.
    void openImage(const QString &reference);

    MarkdownPreviewStyle m_style;
    QString m_html;
    std::optional<PreviewRendering> m_rendering;
    QString m_plainSource;
    // Numbers the display formulas of one showing.
    mdpreview::TexNumberingController m_counter;
    // The open details blocks, by their place among the note's details blocks.
    QSet<int> m_expandedDetails;
    // Typeset formulas by request key, and their picture names ("tex:<n>").
    QHash<QString, TexPicture> m_texPictures;
    QHash<QString, int> m_texNames;
    QHash<int, QString> m_texKeysByName;
    QSet<QString> m_typesetting;
    QSet<QString> m_usedTex;
    int m_lastTexName = 0;
    int m_shownWidth = -1;
    bool m_hasImages = false;
    QTimer *m_showTimer = nullptr;
    QTimer *m_resizeTimer = nullptr;
    int m_showings = 0;
    QHash<QString, QImage> m_images;
    QSet<QString> m_loading;
    int m_loads = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
