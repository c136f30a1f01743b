/*
 * Turns Markdown into HTML for Qt's rich text and shows it in a text browser, with HTML made here
 * for each slot the Markdown renderer leaves open. setMarkdown stores a rendering and
 * showRendering builds the document from it; arriving formulas, arriving pictures and clicks on
 * details headers go through scheduleShow, which runs showRendering again over the same rendering.
 * Laying out the document calls loadResource, which finds pictures by the names written into the
 * img tags, so the HTML makers and the resource lookups must agree on those names. Font settings
 * given to setStyle reach the text at the next showing, so setStyle belongs before setMarkdown.
 */
#include "views/links/markdown_preview_view.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/math/math_typeset_service.h"
#include "l10n/localization_scope.h"
#include "views/image_viewer/image_lightbox_viewer.h"
#include "views/image_viewer/preview_image_options.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace zd {

namespace {

// The given alpha multiplies the colour's own: a colour of alpha 128 (0.502) at 0.5 comes out as
// 0.251, so a translucent ink stays translucent in its tints.
QString mpvRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF() * alpha, 'f', 3));
}

// A colour as the "bgcolor" attribute takes it (a CSS background would also paint the text
// of every cell inside).
QString mpvArgb(const QColor &c, double alpha) {
    // HexArgb puts the alpha first: black at 0.04 becomes "#0a000000".
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * alpha));
    return out.name(QColor::HexArgb);
}

QString mpvPx(double value) { return QString::number(value, 'f', 2) + QStringLiteral("px"); }

// The square is drawn once at 100 by 100 and stretched by the img tag, which asks for the box
// width and a height of 100 while no picture is loaded.
QImage mpvPlaceholder(const QColor &ink) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QColor fill = ink;
    fill.setAlphaF(0.05F);
    image.fill(fill);
    // An image sign in the middle: a frame with a hill and a sun.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor sign = ink;
    sign.setAlphaF(0.3F);
    painter.setPen(QPen(sign, 2));
    painter.drawRoundedRect(QRectF(36, 38, 28, 24), 3, 3);
    painter.setBrush(sign);
    painter.drawEllipse(QPointF(56, 45), 2.5, 2.5);
    painter.drawPolygon(QPolygonF({QPointF(39, 59), QPointF(48, 48), QPointF(55, 56), QPointF(61, 59)}));
    return image;
}

qreal mpvInlineScale(qreal size) { return size >= 24 ? 1.04 : 1.08; }
qreal mpvDisplayScale(qreal size) { return size >= 24 ? 1.1 : 1.15; }

// Everything that changes the look is part of the key, so a new font size or colour asks for a new
// picture. "x^2" displayed at 20 in black gives "1|20|ff000000|x^2". The formula is joined on
// after the arg calls, because a "%1" inside it would otherwise be taken for a place marker.
QString mpvTexKey(const QString &latex, bool display, qreal fontSize, const QColor &ink) {
    return QStringLiteral("%1|%2|%3|").arg(display ? 1 : 0).arg(fontSize).arg(ink.rgba(), 8, 16) + latex;
}

} // namespace

QColor parsePreviewHex(const QString &hex) {
    if (hex.isEmpty())
        return QColor(Qt::black);
    QString text = hex;
    // The "#" may still be there, so six digits arrive as 6 or 7 characters. "#1976D2" becomes
    // "ff#1976D2", and removing the "#" leaves "ff1976D2".
    if (text.size() == 6 || text.size() == 7)
        text = QStringLiteral("ff") + text;
    text.remove(text.indexOf(QLatin1Char('#')), text.contains(QLatin1Char('#')) ? 1 : 0);
    bool ok = false;
    const quint32 argb = text.toUInt(&ok, 16);
    // The length is checked as well as the parse, since a short text such as "fff" is a valid
    // number but not a colour of eight digits.
    if (!ok || text.size() != 8)
        return QColor(Qt::black);
    return QColor::fromRgba(argb);
}

// The two arg calls fill the markers in ascending order: the first takes %1 to %9, the second
// gives its five values to %12, %13, %15, %16 and %17. The gaps do no harm, but a new marker
// between them shifts the values after it.
QString markdownPreviewStyleSheet(const MarkdownPreviewStyle &style) {
    // c.name() below leaves out the alpha, so body text and code are drawn in the opaque colour,
    // while the headings coloured through pct keep the alpha and multiply it by 0.95.
    const QColor c = parsePreviewHex(style.fontColorHex);
    const double s = style.fontSize;
    const double h = style.lineHeight;
    const QString family = style.fontFamily.isEmpty() ? QString() : QStringLiteral("font-family: '%1';").arg(style.fontFamily);
    auto pct = [&](double alpha) { return mpvRgba(c, alpha); };
    auto size = [](double px) { return QString::number(px); };
    // Line heights are cut to whole percents: 1.6 gives 160.
    auto height = [](double factor) { return QString::number(int(factor * 100)); };
    // Blocks follow each other without space; quotes, code boxes and tables are drawn as
    // tables by the view, which carry their own spacing.
    return QStringLiteral(
               "body, p, li, td, th { font-size: %2px; line-height: %3%; %4 }"
               "body { color: %1; }"
               "td, th { padding-left: 12px; padding-right: 12px; padding-top: 8px; padding-bottom: 8px; }"
               "p, ul, ol, li, h1, h2, h3, h4, h5, h6 { margin-top: 0px; margin-bottom: 0px; }"
               "h1 { font-size: %5px; font-weight: 800; color: %6; line-height: %16%; }"
               "h2 { font-size: %7px; font-weight: 700; color: %6; line-height: %16%; }"
               "h3 { font-size: %8px; font-weight: 600; color: %6; line-height: %16%; }"
               "h4 { font-size: %9px; font-weight: 600; }"
               "h5, h6 { font-size: %2px; font-weight: 600; }"
               "code { font-family: monospace; font-size: %12px; font-weight: 500; color: %1; background-color: %13; }"
               "th { font-weight: 700; }"
               "a { color: #1976D2; text-decoration: underline; }"
               "mark { background-color: rgba(255,255,0,0.6); color: black; }"
               "hr { background-color: %17; }"
               ".caption { font-size: %15px; }")
        .arg(c.name(), size(s), height(h), family, size(s + 10), pct(0.95), size(s + 6), size(s + 4), size(s + 2))
        .arg(size(s * 0.9), pct(0.04), size(s * 0.9), height(h * 0.95), pct(0.1));
}

MarkdownPreviewView::MarkdownPreviewView(QWidget *parent) : ResourceFreeTextBrowser(parent) {
    // setStyle selects this widget by the same name in its style sheet, so the two must change
    // together.
    setObjectName(QStringLiteral("markdownPreview"));
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(kInsetLeft, kInsetTop, kInsetRight, kInsetBottom);
    // A scroll bar that is always there keeps the viewport width independent of the note's length.
    // Image boxes are sized from that width, so a longer document does not make them stale.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    // attachmentResource answers at once with the picture or a placeholder and starts the load
    // itself, so layout never waits for an attachment.
    resolveAttachment = [this](int type, const QUrl &url) { return attachmentResource(type, url); };
    // Pictures that arrive together are taken in with one new showing.
    m_showTimer = new QTimer(this);
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, &MarkdownPreviewView::showRendering);
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(kResizeSettleMs);
    connect(m_resizeTimer, &QTimer::timeout, this, [this] {
        // The width is compared again when the timer fires: a drag that ends at the width already
        // shown costs no new layout.
        if (viewport()->width() != m_shownWidth)
            showRendering();
    });
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        const QString href = url.toString();
        // A header written by detailsHtml links to its block's number: "zddetails:3" has the path
        // "3" and switches block 3. This is tested first, so such a link never reaches
        // onWikiLinkTap or onLinkTap.
        if (url.scheme() == QLatin1String(kDetailsScheme)) {
            bool ok = false;
            const int block = url.path().toInt(&ok);
            if (!ok)
                return;
            if (m_expandedDetails.contains(block))
                m_expandedDetails.remove(block);
            else
                m_expandedDetails.insert(block);
            // Shown again after the click has been handled, on the same scroll position.
            scheduleShow();
        } else if (const auto target = wikiTargetOfPreviewHref(href)) {
            if (onWikiLinkTap)
                onWikiLinkTap(*target);
        } else if (!href.isEmpty() && onLinkTap) {
            onLinkTap(href);
        }
    });
}

QColor MarkdownPreviewView::ink() const { return parsePreviewHex(m_style.fontColorHex); }

// Stores the settings and prepares the document but renders nothing. Qt applies a default style
// sheet only to HTML set afterwards, so text already shown keeps its old look until the next
// showRendering.
void MarkdownPreviewView::setStyle(const MarkdownPreviewStyle &style) {
    m_style = style;
    // An empty paper colour means white; it is caught here because parsePreviewHex turns empty
    // text into black.
    const QColor paper = style.paperColorHex.isEmpty() ? QColor(Qt::white) : parsePreviewHex(style.paperColorHex);
    setStyleSheet(QStringLiteral("QTextBrowser#markdownPreview { background: %1; }").arg(paper.name()));
    document()->setDefaultStyleSheet(markdownPreviewStyleSheet(style));
    // List indents grow with the text: a font size of 18 gives steps of 43.2.
    document()->setIndentWidth(2.4 * style.fontSize);
}

// Shows the note at once instead of through the timer, because the clean-up below reads m_usedTex,
// which showRendering fills. When the renderer gives no rendering, showRendering puts up the
// stored source as plain text.
void MarkdownPreviewView::setMarkdown(const QString &source, const QString &findText) {
    PreviewMarkdownOptions options;
    options.imagesAsPlaceholder = false;
    options.findText = findText;
    // The source ends in a line break and a zero-width space, so its last line renders.
    m_rendering = renderPreviewMarkdown(source + QStringLiteral("\n\u200B"), options);
    m_plainSource = source;
    showRendering();
    // Pictures of formulas no longer in the note are let go.
    for (auto it = m_texPictures.begin(); it != m_texPictures.end();) {
        // The picture, its number and the way back from number to key go together, or loadResource
        // could find a number without a picture. Keys hold size and colour, so pictures made for
        // an earlier style are let go here too.
        if (!m_usedTex.contains(it.key())) {
            const int name = m_texNames.take(it.key());
            m_texKeysByName.remove(name);
            it = m_texPictures.erase(it);
        } else {
            ++it;
        }
    }
}

// A timer that is already running is not restarted, so steady arrivals cannot put the showing off:
// with others pending, formulas arriving at 0, 40 and 90 ms are all shown once at 120 ms.
void MarkdownPreviewView::scheduleShow() {
    if (m_showTimer->isActive())
        return;
    // While more formulas are on their way, their pictures are gathered a little longer, so a
    // note full of formulas is not laid out again for each one.
    m_showTimer->start(m_typesetting.isEmpty() ? 0 : 120);
}

// Builds the whole document anew from the stored rendering, so it can run any number of times
// without parsing the note again. Both timers are stopped first because this showing already
// covers what they were waiting to do.
void MarkdownPreviewView::showRendering() {
    m_showTimer->stop();
    m_resizeTimer->stop();
    ++m_showings;
    // Setting new content moves the view back to the start, so both positions are read before and
    // set again after. The scroll bars limit the value to their range, so a document that became
    // shorter ends at its last position.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    if (!m_rendering) {
        m_html.clear();
        setPlainText(m_plainSource);
    } else {
        // Display formulas are numbered afresh, in the order they are shown, at every showing.
        m_counter.reset();
        // Gathered anew by texPicture while the slots are filled; afterwards it holds the keys of
        // the formulas in this showing, pending ones included.
        m_usedTex.clear();
        // Noted before the slots are filled, since attachmentImageHtml sizes its boxes from this
        // same width. The resize handling compares against it to tell whether the boxes are out of
        // date.
        m_shownWidth = viewport()->width();
        m_hasImages = false;
        const QString filled = fillPreviewSlots(*m_rendering, [this](const PreviewSlot &slot) { return slotHtml(slot); });
        // Runs after the slots are filled, so quotes and tables that came in through an opened
        // details block are turned into boxes as well.
        m_html = quotesAndTablesHtml(filled);
        setHtml(m_html);
    }
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

// Quotes and tables as boxes: Qt's rich text draws borders only around tables and cells.
QString MarkdownPreviewView::quotesAndTablesHtml(QString html) const {
    const QColor c = ink();
    // Backgrounds go on tables: a cell's background would be painted again behind its text.
    if (html.contains(QLatin1String("<blockquote>"))) {
        // Each quote becomes two cells, a 4 pixel bar and the text. Opening and closing tags are
        // replaced one for one, so a quote inside a quote becomes a table inside a cell.
        html.replace(QLatin1String("<blockquote>"),
                     QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"%2\" "
                                    "style=\"margin-top: 4px; margin-bottom: 4px;\"><tr><td width=\"4\" bgcolor=\"%1\" "
                                    "style=\"padding: 0px;\"></td><td style=\"padding-left: 16px; padding-right: 16px; "
                                    "padding-top: 10px; padding-bottom: 10px; font-style: italic; color: %3;\">")
                         .arg(mpvArgb(c, 0.2), mpvArgb(c, 0.03), mpvRgba(c, 0.8)));
        html.replace(QLatin1String("</blockquote>"), QLatin1String("</td></tr></table>"));
    }
    // Only the bare tag is matched. The tables this view writes itself, the quotes above included,
    // carry attributes and so keep their own look; a table tag written here without attributes
    // would get a border.
    if (html.contains(QLatin1String("<table>")))
        html.replace(QLatin1String("<table>"),
                     QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-color: %1; "
                                    "border-style: solid; border-collapse: collapse; margin-top: 12px; "
                                    "margin-bottom: 12px;\">")
                         .arg(mpvRgba(c, 0.2)));
    return html;
}

// Makes the HTML for one slot. It is called back while slots are being filled, for the note and
// again for the body of an open details block, and may start typesetting through the formula
// cases.
QString MarkdownPreviewView::slotHtml(const PreviewSlot &slot) {
    switch (slot.kind) {
    case PreviewSlot::Kind::inlineFormula: {
        const qreal size = m_style.fontSize * mpvInlineScale(m_style.fontSize);
        return formulaHtml({slot.text, false, size});
    }
    case PreviewSlot::Kind::displayFormula:
        return displayFormulaHtml(slot);
    case PreviewSlot::Kind::details:
        return detailsHtml(slot);
    case PreviewSlot::Kind::codeBlock:
        return codeBlockHtml(slot);
    case PreviewSlot::Kind::taskBox:
        return iconHtml(slot.checked ? QStringLiteral("box-checked") : QStringLiteral("box-open"), 18, 1.0) +
               QStringLiteral("&nbsp;");
    case PreviewSlot::Kind::attachmentImage:
        return attachmentImageHtml(slot);
    case PreviewSlot::Kind::referenceImage:
        return referenceImageHtml(slot);
    }
    return {};
}

// Gives the stored picture, a stored failure (null image, perhaps an error text), or null while
// the typesetter works. The pointer leads into m_texPictures and a later insert may move the
// entry, so the caller must use it before asking for another formula.
const MarkdownPreviewView::TexPicture *MarkdownPreviewView::texPicture(const TexRequest &texRequest) {
    const QColor colour = ink();
    const QString key = mpvTexKey(texRequest.latex, texRequest.display, texRequest.fontSize, colour);
    m_usedTex.insert(key);
    if (const auto it = m_texPictures.constFind(key); it != m_texPictures.constEnd())
        return &*it;
    // The same formula may stand in the note several times, or be shown again before it is ready;
    // one request serves them all.
    if (m_typesetting.contains(key))
        return nullptr;
    MathTypesetRequest request;
    // Only the request is trimmed. The key keeps the text as given, and formulaHtml must build it
    // from that same untrimmed text to find the number.
    request.latex = texRequest.latex.trimmed();
    request.display = texRequest.display;
    request.color = colour;
    request.fontSize = texRequest.fontSize;
    request.devicePixelRatio = devicePixelRatioF();
    // Used for answers that come at once and for those that come later. A failure is stored like a
    // picture, so a formula that cannot be typeset is not sent again at every showing.
    auto store = [this, key](const MathTypesetResult &result) {
        TexPicture picture;
        if (result.ok()) {
            picture.image = result.image;
            // Without a usable size the image's own is taken in logical pixels: 200 by 80 at a
            // pixel ratio of 2 counts as 100 by 40.
            picture.size = result.size.isValid() && !result.size.isEmpty() ? result.size
                                                                            : QSizeF(result.image.deviceIndependentSize());
        } else {
            picture.error = result.error->isParseError ? result.error->message : result.error->text();
        }
        if (!m_texNames.contains(key)) {
            // Numbers start at 1 and are never handed out twice, so a picture name cannot come to
            // mean another formula after the clean-up in setMarkdown.
            const int name = ++m_lastTexName;
            m_texNames.insert(key, name);
            m_texKeysByName.insert(name, key);
        }
        m_texPictures.insert(key, picture);
    };
    if (request.latex.isEmpty()) {
        // A blank formula gets an empty error text, so formulaHtml shows its source without a hint
        // or a red line, and the typesetter is not asked.
        store(MathTypesetResult{{}, {}, 0, MathTypesetError{QString(), true, {}}});
        return &m_texPictures[key];
    }
    MathTypesetService &typesetter = mathTypesetService();
    // A result the typesetter still holds is used in this very showing, which spares the reader a
    // flash of source text and a second layout.
    if (const std::optional<MathTypesetResult> hit = typesetter.cached(request)) {
        store(*hit);
        return &m_texPictures[key];
    }
    // Typeset on the typesetter's worker, which bounds each formula's time and size; the
    // view is shown again once the picture is back.
    m_typesetting.insert(key);
    // The view owns the watcher and is the context of the connection, so a view that is destroyed
    // first never gets the answer.
    auto *watcher = new QFutureWatcher<MathTypesetResult>(this);
    connect(watcher, &QFutureWatcher<MathTypesetResult>::finished, this, [this, watcher, key, store] {
        watcher->deleteLater();
        // Taken out before scheduleShow looks at the set: when the last pending formula arrives
        // the set is empty, and a newly started timer gets a delay of 0 instead of 120 ms.
        m_typesetting.remove(key);
        store(watcher->result());
        scheduleShow();
    });
    // Set after the connection is made, so that a future that finishes right away is not missed.
    watcher->setFuture(typesetter.typeset(request));
    return nullptr;
}

QString MarkdownPreviewView::formulaHtml(const TexRequest &request) {
    const TexPicture *picture = texPicture(request);
    if (picture && !picture->image.isNull()) {
        // The name, such as "tex:7", is what loadResource later turns back into the picture. The
        // key is built from the same four values texPicture used, or the lookup would give number
        // 0, which belongs to no picture.
        const QString name = QStringLiteral("%1:%2").arg(QLatin1String(kTexScheme)).arg(m_texNames.value(
            mpvTexKey(request.latex, request.display, request.fontSize, ink())));
        return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\"%4 />")
            .arg(name)
            .arg(qRound(picture->size.width()))
            .arg(qRound(picture->size.height()))
            .arg(request.display ? QString() : QStringLiteral(" align=\"middle\""));
    }
    // Until it is typeset, and when it cannot be, the formula shows as its source.
    const QString title = picture && !picture->error.isEmpty()
                              ? QStringLiteral(" title=\"%1\"").arg(picture->error.toHtmlEscaped())
                              : QString();
    // Inline formulas carry the error only as a hint, since a further line would break the
    // sentence. The texts are filled in by one arg call, so a "%1" or "%2" in the formula stays as
    // written.
    if (!request.display)
        return QStringLiteral("<code class=\"tex-inline\"%1>%2</code>").arg(title, request.latex.toHtmlEscaped());
    QString html = QStringLiteral("<span class=\"tex-block\" style=\"font-family: monospace; white-space: pre-wrap;\"%1>"
                                  "%2</span>")
                       .arg(title, request.latex.trimmed().toHtmlEscaped());
    // The message is 0.7 of the formula's size but at least 11 pixels: a size of 20 gives 14,
    // while 13.8 would give 9.66 and is raised to 11.
    if (picture && !picture->error.isEmpty())
        html += QStringLiteral("<br/><span style=\"color: #C62828; font-size: %1;\">%2</span>")
                    .arg(mpvPx(std::max<qreal>(11, request.fontSize * 0.7)), picture->error.toHtmlEscaped());
    return html;
}

QString MarkdownPreviewView::displayFormulaHtml(const PreviewSlot &slot) {
    const qreal size = m_style.fontSize * mpvDisplayScale(m_style.fontSize);
    // The counter is passed on from one display formula to the next, so the numbers depend on the
    // order of these calls. What is typeset below is label.source, not the slot's own text, and
    // the label is set as ordinary text.
    const mdpreview::TexBlockLabel label = mdpreview::texBlockLabel(slot.text, m_counter);
    // The label column is there even without a label, so numbered and unnumbered formulas are
    // centred on the same line.
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top: 10px; "
                          "margin-bottom: 10px;\"><tr><td align=\"center\" valign=\"middle\" style=\"padding: 0px; line-height: 100%;\">"
                          "%1</td>"
                          "<td width=\"%2\" align=\"right\" valign=\"middle\" style=\"padding: 0px; font-size: %3; "
                          "line-height: 100%;\">%4</td></tr></table>")
        .arg(formulaHtml({label.source, true, size}), QString::number(kLabelColumn), mpvPx(size * 0.9),
             label.label ? label.label->toHtmlEscaped() : QString());
}

// Writes the header as a link carrying the block's number, which the click handler in the
// constructor reads back. The open state lives in m_expandedDetails and not in the HTML, so it
// outlasts each rebuilding of the document.
QString MarkdownPreviewView::detailsHtml(const PreviewSlot &slot) {
    const int ordinal = slot.ordinal;
    const bool open = m_expandedDetails.contains(ordinal);
    const QColor c = ink();
    const QString title = slot.text.isEmpty() ? S::current().linkpreview_details_summary() : slot.text;
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top: 6px; "
                                  "margin-bottom: 6px;\"%1><tr><td style=\"padding-left: 6px; padding-top: 8px; "
                                  "padding-right: 8px; padding-bottom: 8px;\"><a href=\"%2:%3\" style=\"text-decoration: "
                                  "none; color: %4; font-weight: 600; line-height: 140%;\">%5&nbsp;&nbsp;%6</a></td></tr>")
                       .arg(open ? QStringLiteral(" bgcolor=\"%1\"").arg(mpvArgb(c, 0.03)) : QString(),
                            QLatin1String(kDetailsScheme), QString::number(ordinal), mpvRgba(c, 1.0),
                            iconHtml(open ? QStringLiteral("arrow-down") : QStringLiteral("arrow-right"), 20, 0.6),
                            title.toHtmlEscaped());
    // A closed block's body is not rendered at all, so nothing in it is typeset or loaded before
    // the reader opens it.
    if (open) {
        // The body is plain Markdown: none of the preview's own syntax applies inside it.
        PreviewMarkdownOptions options;
        options.imagesAsPlaceholder = false;
        options.extraSyntax = false;
        const QString body = slot.body.isEmpty() ? QStringLiteral(" ") : slot.body;
        const std::optional<PreviewRendering> inner = renderPreviewMarkdown(body, options);
        // The body's own slots go through slotHtml as well. If the body cannot be rendered, its
        // escaped source is shown in its place.
        const QString bodyHtml = inner ? fillPreviewSlots(*inner, [this](const PreviewSlot &s) { return slotHtml(s); })
                                       : body.toHtmlEscaped();
        html += QStringLiteral("<tr><td style=\"padding-left: 14px; padding-top: 0px; padding-right: 0px; "
                               "padding-bottom: 0px;\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                               "<td width=\"2\" bgcolor=\"%1\" style=\"padding: 0px;\"></td><td style=\"padding-left: "
                               "16px; padding-top: 4px; padding-right: 0px; padding-bottom: 8px;\">%2</td></tr></table>"
                               "</td></tr>")
                    .arg(mpvArgb(c, 0.3), bodyHtml);
    }
    return html + QStringLiteral("</table>");
}

// The box takes its border, fill and text from the ink at 0.15, 0.04 and 0.9, so it fits any
// paper. Its text stays at 13.5 pixels whatever the font setting. Escaping keeps tags in the code
// visible as text.
QString MarkdownPreviewView::codeBlockHtml(const PreviewSlot &slot) const {
    const QColor b = ink();
    return QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-color: %1; "
                          "border-style: solid; border-collapse: collapse; margin-top: 12px; "
                          "margin-bottom: 12px;\" bgcolor=\"%2\"><tr><td style=\"padding: 12px;\"><pre style=\"font-family: monospace; "
                          "font-size: 13.5px; line-height: 150%; color: %3; margin-top: 0px; margin-bottom: 0px;\">%4</pre>"
                          "</td></tr></table>")
        .arg(mpvRgba(b, 0.15), mpvArgb(b, 0.04), mpvRgba(b, 0.9), slot.text.toHtmlEscaped());
}

QString MarkdownPreviewView::attachmentImageHtml(const PreviewSlot &slot) {
    // Only the note's own attachments are shown; any other source takes no room.
    if (!previewImageResourceName(slot.body))
        return {};
    // Tells resizeEvent that this showing holds boxes of a fixed pixel width.
    m_hasImages = true;
    const PreviewImageOptions options = parsePreviewImageAlt(slot.text);
    // Before the view has been laid out the width may be 0; the box is then worked out without a
    // limit instead of being squeezed to nothing.
    const int offered = viewport()->width();
    const int width = int(previewImageBoxWidth(options, offered > 0 ? std::optional<double>(offered) : std::nullopt));
    // Passed through QUrl so that it is spelled as attachmentResource will see it. The raw slot
    // text could differ and would then miss the picture in m_images.
    const QString reference = QUrl(slot.body).toString();
    const QString align = options.alignment == PreviewImageAlignment::centre  ? QStringLiteral("center")
                          : options.alignment == PreviewImageAlignment::right ? QStringLiteral("right")
                                                                              : QStringLiteral("left");
    // While the picture loads, and when it cannot be read, a placeholder 100 high.
    const bool loaded = m_images.contains(reference);
    // With a width alone Qt keeps the picture's proportions: 800 by 600 in a box of 400 is shown
    // 300 high. The fixed height is written only for the placeholder, so a new showing is needed
    // once the picture is there.
    QString html = QStringLiteral("<table width=\"%1\" align=\"%2\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top: "
                                  "12px; margin-bottom: 12px;\"><tr><td style=\"padding: 0px; line-height: 100%;\"><img src=\"%3\" "
                                  "width=\"%1\"%4 /></td></tr>")
                       .arg(QString::number(width), align, reference.toHtmlEscaped(),
                            loaded ? QString() : QStringLiteral(" height=\"100\""));
    const QString caption = options.caption.trimmed();
    // The caption is a second row of the same table, so it is centred under the picture whatever
    // the alignment. Weight and style are set outright, or a picture inside a quote would get an
    // italic caption.
    if (!caption.isEmpty())
        html += QStringLiteral("<tr><td align=\"center\" style=\"padding-top: 6px; padding-left: 0px; padding-right: 0px; "
                               "padding-bottom: 0px; color: %1; font-size: %2; line-height: 140%; font-weight: 400; "
                               "font-style: normal;\">%3</td></tr>")
                    .arg(mpvRgba(ink(), 0.8), mpvPx(m_style.fontSize * 0.9), caption.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}

QString MarkdownPreviewView::referenceImageHtml(const PreviewSlot &slot) const {
    // This box is tinted from the widget's palette, not from the ink as the other boxes are.
    QColor fill = palette().color(QPalette::AlternateBase);
    return QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"%1\" style=\"margin-top: 4px; "
                          "margin-bottom: 4px;\"><tr><td style=\"padding: 12px;\">%2</td></tr></table>")
        .arg(mpvArgb(fill, 0.35), slot.text.toHtmlEscaped());
}

// The whole drawing order is packed into the picture's name: a right arrow in black at 0.6 is
// "zdicon:arrow-right/99000000". drawIcon reads it back, so no table of icons is kept and a new
// ink gives a new name.
QString MarkdownPreviewView::iconHtml(const QString &icon, int size, double alpha) const {
    QColor colour = ink();
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return QStringLiteral("<img src=\"%1:%2/%3\" width=\"%4\" height=\"%4\" align=\"middle\" />")
        .arg(QLatin1String(kIconScheme), icon, QString::number(colour.rgba(), 16), QString::number(size));
}

QImage MarkdownPreviewView::drawIcon(const QString &name) const {
    const QString icon = name.section(QLatin1Char('/'), 0, 0);
    bool ok = false;
    // The colour includes its alpha. A leading zero dropped by iconHtml does not matter, as
    // "a000000" reads back to the same number as "0a000000".
    const QColor colour = QColor::fromRgba(name.section(QLatin1Char('/'), 1, 1).toUInt(&ok, 16));
    if (!ok)
        return {};
    const qreal ratio = std::max<qreal>(1, devicePixelRatioF());
    // These sides match the sizes slotHtml and detailsHtml ask for, 18 for boxes and 20 for
    // arrows; another size there would scale the picture.
    const int side = icon.startsWith(QLatin1String("box")) ? 18 : 20;
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so the drawing below works in logical units: at a ratio of
    // 2 an 18 unit box fills 36 by 36 pixels.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    if (icon == QLatin1String("box-checked") || icon == QLatin1String("box-open")) {
        const QRectF box(s * 0.125, s * 0.125, s * 0.75, s * 0.75);
        if (icon == QLatin1String("box-open")) {
            painter.setPen(QPen(colour, s / 9));
            // The line is s/9 wide and half of it falls outside the path. Moving the path in by
            // s/18, 1 unit at a side of 18, makes the outer edge match the filled box, so ticking
            // a task does not change its size.
            painter.drawRoundedRect(box.adjusted(s / 18, s / 18, -s / 18, -s / 18), s / 12, s / 12);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(box, s / 10, s / 10);
            // The tick is cut out of the box.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            QPainterPath tick;
            tick.moveTo(s * 0.27, s * 0.5);
            tick.lineTo(s * 0.43, s * 0.66);
            tick.lineTo(s * 0.74, s * 0.35);
            // In Clear mode the pen's black is not painted: the stroke makes the pixels
            // transparent and the paper shows through the tick.
            painter.strokePath(tick, QPen(Qt::black, s / 9, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        }
    } else if (icon == QLatin1String("arrow-right") || icon == QLatin1String("arrow-down")) {
        QPainterPath chevron;
        if (icon == QLatin1String("arrow-right")) {
            chevron.moveTo(s * 0.4, s * 0.28);
            chevron.lineTo(s * 0.62, s * 0.5);
            chevron.lineTo(s * 0.4, s * 0.72);
        } else {
            chevron.moveTo(s * 0.28, s * 0.4);
            chevron.lineTo(s * 0.5, s * 0.62);
            chevron.lineTo(s * 0.72, s * 0.4);
        }
        painter.strokePath(chevron, QPen(colour, s / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        return {};
    }
    return image;
}

// Answers the view's two private schemes and leaves everything else to the base class. A name that
// is not known gives an empty value or a null image.
QVariant MarkdownPreviewView::loadResource(int type, const QUrl &name) {
    if (type == QTextDocument::ImageResource) {
        const QString scheme = name.scheme();
        if (scheme == QLatin1String(kTexScheme)) {
            // The path of "tex:7" is "7". Text that is not a number reads as 0, which is never
            // given out, so it ends in the check below.
            const auto key = m_texKeysByName.constFind(name.path().toInt());
            if (key == m_texKeysByName.constEnd())
                return {};
            return m_texPictures.value(*key).image;
        }
        if (scheme == QLatin1String(kIconScheme))
            return drawIcon(name.path());
    }
    return ResourceFreeTextBrowser::loadResource(type, name);
}

// Text wraps to a new width by itself; only the pixel widths written into image boxes go stale.
// Each further resize restarts the timer, so the new layout waits for 100 ms without a change.
void MarkdownPreviewView::resizeEvent(QResizeEvent *event) {
    ResourceFreeTextBrowser::resizeEvent(event);
    // Image boxes are no wider than the page: they are laid out again for a new width, once
    // the resizing has settled.
    if (m_hasImages && viewport()->width() != m_shownWidth)
        m_resizeTimer->start();
}

QVariant MarkdownPreviewView::attachmentResource(int type, const QUrl &url) {
    if (type != QTextDocument::ImageResource)
        return {};
    const QString reference = url.toString();
    // Once a picture is decoded, every later showing takes it from here without reading the
    // attachment again.
    if (const auto it = m_images.constFind(reference); it != m_images.constEnd())
        return *it;
    // References stay in m_loading after the answer, so each is asked for once in the life of the
    // view. Later showings do not repeat a load that failed; they get the placeholder again.
    if (loadAttachment && !m_loading.contains(reference)) {
        m_loading.insert(reference);
        ++m_loads;
        // Expires together with the view. The callback holds only this weak pointer and checks it
        // before touching the view, since the loader may answer after the view is gone.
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
            // A size that cannot be read counts as a refusal. The product is worked out in 64
            // bits, as 100000 by 100000 would overflow an int; 8000 by 5000 is exactly the limit
            // and still passes.
            if (size.isValid() && qint64(size.width()) * size.height() <= kMaxImagePixels) {
                // The limit is in megabytes, at 4 bytes a pixel: 160,000,000 bytes are 152 whole
                // megabytes, and one more covers the remainder. It holds even if the header gave a
                // smaller size than the data needs.
                reader.setAllocationLimit(int(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
                image = reader.read();
            }
            if (image.isNull()) {
                DiagnosticLog::instance().record(QStringLiteral("[PREVIEW] attachment image not shown: %1")
                                                     .arg(size.isValid() ? QStringLiteral("too large or unreadable")
                                                                         : reader.errorString()));
                return; // the placeholder stays
            }
            // m_images serves the showings to come and lets attachmentImageHtml drop the fixed
            // height; the document gets the picture under the same name for the layout now on
            // screen.
            m_images.insert(reference, image);
            document()->addResource(QTextDocument::ImageResource, QUrl(reference), image);
            scheduleShow();
            }, Qt::QueuedConnection);
        });
    }
    return mpvPlaceholder(ink());
}

void MarkdownPreviewView::mouseReleaseEvent(QMouseEvent *event) {
    // The base class goes first, so links are followed and the selection is settled before the
    // test below. A click on a details header only schedules a showing, which leaves the clicked
    // document in place for the hit test.
    ResourceFreeTextBrowser::mouseReleaseEvent(event);
    // A drag that ends on a picture has selected something and must not open it.
    if (event->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    // The character under the pointer itself: either half of an image counts.
    const QPoint inDocument =
        event->position().toPoint() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // An exact hit gives -1 beside the text or between blocks, so a click on empty paper does not
    // open the nearest picture.
    const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    if (position < 0 || position + 1 >= document()->characterCount())
        return;
    QTextCursor cursor(document());
    // A cursor's charFormat describes the character before it: for a picture at position 5 the
    // cursor has to stand at 6.
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();
    if (format.isImageFormat()) {
        const QString name = format.toImageFormat().name();
        // Formulas and icons are images too; the test attachmentImageHtml uses decides here which
        // names may be opened.
        if (previewImageResourceName(name))
            openImage(name);
    }
}

// Reads the attachment again because the lightbox takes the file's bytes, while m_images holds
// only decoded pictures. This read is not counted in m_loads.
void MarkdownPreviewView::openImage(const QString &reference) {
    if (!loadAttachment)
        return;
    std::weak_ptr<int> alive = m_alive;
    loadAttachment(reference, [this, alive, reference](QByteArray answer) {
        if (alive.expired())
            return;
        // Queued, so that the lightbox opens after the mouse event has been handled, even when the
        // loader answers at once.
        QMetaObject::invokeMethod(this, [this, alive, reference, bytes = std::move(answer)] {
            if (alive.expired())
                return;
            if (bytes.isEmpty()) {
                DiagnosticLog::instance().record(
                    QStringLiteral("[PREVIEW] %1 not opened: the attachment cannot be read").arg(reference));
                return;
            }
            openImageLightbox(this, bytes, previewImageLightboxOptions());
        }, Qt::QueuedConnection);
    });
}

} // namespace zd
