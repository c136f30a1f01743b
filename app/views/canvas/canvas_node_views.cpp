/*
 * Supports the canvas cards that need more than a single paint call: text shrunk and cut to fit a
 * box, an in-place text editor, and pictures loaded and decoded in the background. The store keeps
 * this work between paints, keyed by node id; a lookup answers at once with what is there and
 * starts a load or decode when needed. Such a task later writes its result into the entry and
 * emits changed. Because the store or an entry can vanish or be replaced while a task waits, each
 * task checks both again after waiting, using a generation number. The store also places the one
 * editor over the node being edited and catches clicks on link buttons before the canvas sees
 * them.
 */
#include "views/canvas/canvas_node_views.h"

#include "core/canvas/canvas_image_decode.h"
#include "theme/cjk_fallback.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/canvas/canvas_node_renderer.h"
#include "views/canvas/canvas_node_renderers.h"
#include "core/canvas/canvas_node_colors.h"
#include "l10n/app_localizations.h"
#include "views/canvas/infinite_canvas_widget.h"
#include "views/links/link_opener.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QCoro/QCoroFuture>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace zd {

// --- icons ------------------------------------------------------------------------------------

char32_t canvasFileTypeIcon(const std::optional<QString> &mime) {
    // A missing type becomes an empty string, which matches none of the tests and falls through to
    // the general file icon.
    const QString m = mime.value_or(QString());
    if (m.startsWith(QLatin1String("image/")))
        return CanvasNodeIcons::image;
    if (m.contains(QLatin1String("pdf")))
        return CanvasNodeIcons::pdf;
    if (m.contains(QLatin1String("word")) || m.contains(QLatin1String("document")))
        return CanvasNodeIcons::document;
    if (m.contains(QLatin1String("presentation")) || m.contains(QLatin1String("powerpoint")))
        return CanvasNodeIcons::slideshow;
    if (m.contains(QLatin1String("sheet")) || m.contains(QLatin1String("excel")))
        return CanvasNodeIcons::table;
    if (m.contains(QLatin1String("text")))
        return CanvasNodeIcons::text;
    return CanvasNodeIcons::file;
}

void paintCanvasIcon(QPainter &painter, char32_t glyph, const QRectF &rect, double pixelSize, const QColor &color) {
    // The icon is centred on the middle of rect and may spill over it, since only pixelSize sets
    // its size.
    const QRectF box(rect.center() - QPointF(pixelSize / 2, pixelSize / 2), QSizeF(pixelSize, pixelSize));
    painter.save();
    if (MaterialIcons::available()) {
        painter.setFont(MaterialIcons::font(std::max(1, int(std::lround(pixelSize)))));
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, MaterialIcons::text(glyph));
    } else {
        // Without the icon font a plain outline stands in for any glyph. At pixelSize 20 it is 14
        // wide and 16 high, drawn with a 2 pixel pen.
        painter.setPen(QPen(color, std::max(1.0, pixelSize / 10)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(pixelSize * 0.15, pixelSize * 0.1, -pixelSize * 0.15, -pixelSize * 0.1), 2, 2);
    }
    painter.restore();
}

// --- fitted text ------------------------------------------------------------------------------

QFont canvasCardFont(const std::optional<QString> &family, double pixelSize, int weight) {
    // With no family given the default font stays. Sizes are rounded to whole pixels and kept at 1
    // or more, because QFont refuses a pixel size of zero or less.
    QFont font;
    if (family && !family->isEmpty())
        font.setFamily(*family);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(QFont::Weight(weight));
    return CjkFallback::withQxCjkFallback(font);
}

namespace {

constexpr double kLineHeight = 1.45;
constexpr double kMinFitSize = 10;

// Lays the text out at `size` within `width`; stops once the lines pass `stopAt`. Answers the
// height reached (above stopAt when it did not fit).
double layoutHeight(const QString &text, const std::optional<QString> &family, double size, double width, double stopAt) {
    QTextLayout layout(text, canvasCardFont(family, size));
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    // Each line counts as 1.45 times the size, whatever height the font itself reports, so this
    // agrees with the line slots in fitCardText. At size 10 with stopAt 44.5 the sums run 14.5,
    // 29, 43.5, 58, and the fourth line ends the loop.
    const double lh = kLineHeight * size;
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        y += lh;
        if (y > stopAt)
            break;
    }
    layout.endLayout();
    return y;
}

// The start of `text` that can fill `width` × `height` at the smallest size and more: a text
// longer than this shows the same lines and an ellipsis.
qsizetype shownPrefixLength(double width, double height) {
    // The bound keeps a huge text from being laid out in full on a small card. A 140 × 44 box
    // gives 6160 / 8 + 256 = 1026 characters; the cap of four million covers very large boxes.
    const double area = std::max(0.0, width) * std::max(0.0, height);
    return qsizetype(std::min(4.0e6, area / 8 + 256));
}

} // namespace

FittedCardText fitCardText(const QString &raw, const std::optional<QString> &family, double baseSize, double width,
                           double height) {
    FittedCardText out;
    out.width = width;
    // A base size that is zero, negative or not finite is replaced by 13, so the later divisions
    // by the size stay valid.
    const double base = std::isfinite(baseSize) && baseSize > 0 ? baseSize : 13;
    QString text = raw;
    const qsizetype limit = shownPrefixLength(width, height);
    if (text.size() > limit) {
        qsizetype cut = limit;
        // If the cut falls between the two halves of a surrogate pair, it moves back by one so
        // that no broken character is left at the end.
        if (cut > 0 && text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
        out.prefixOnly = true;
    }
    // QTextLayout breaks lines at the line separator character, not at a newline. The swap is one
    // for one, so positions in the text do not move.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    double size = base;
    if (width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height)) {
        // Half a pixel of slack keeps rounding from shrinking a text that just fits.
        const double stop = height + 0.5;
        ++out.layoutPasses;
        // A truncated text is known not to fit, so no layout is made for it here or in the search
        // below, which then ends at the smallest size.
        const bool fits = !out.prefixOnly && layoutHeight(text, family, base, width, stop) <= stop;
        if (!fits) {
            // Bisects between the smallest size and the base; lo moves up only to sizes that were
            // seen to fit. From 10 to 16 the first try is 13, then 11.5 or 14.5, and eight
            // halvings leave a gap of about 0.02 pixels.
            double lo = kMinFitSize, hi = base;
            for (int i = 0; i < 8; ++i) {
                const double mid = (lo + hi) / 2;
                ++out.layoutPasses;
                if (out.prefixOnly || layoutHeight(text, family, mid, width, stop) > stop)
                    hi = mid;
                else
                    lo = mid;
            }
            size = lo;
        }
        // At least one line is shown, however low the box. A height of 44 at size 10 gives 44 /
        // 14.5, so 3 lines.
        out.maxLines = int(std::clamp(std::floor(height / (kLineHeight * size)), 1.0, 999.0));
    } else {
        // Without a usable box there is nothing to shrink to, so the base size stays and the line
        // count is practically open.
        out.maxLines = 999;
    }
    out.fontSize = size;
    out.lineHeight = kLineHeight * size;

    const QFont font = canvasCardFont(family, size);
    auto layout = std::make_shared<QTextLayout>(text, font);
    // Lines are left-aligned here because the loop below centres each of them itself from its
    // natural width; centring in the option as well would shift them twice.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const double lineWidth = width > 0 && std::isfinite(width) ? width : 1e6;
    layout->beginLayout();
    int count = 0;
    bool more = false;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        // One line past the limit is created just to learn that more text follows.
        if (count == out.maxLines) {
            more = true;
            // This line is not shown; park it far below.
            line.setPosition(QPointF(0, 1e7));
            break;
        }
        const double y = count * out.lineHeight + (out.lineHeight - line.height()) / 2;
        line.setPosition(QPointF((lineWidth - line.naturalTextWidth()) / 2, y));
        ++count;
    }
    layout->endLayout();
    if ((more || out.prefixOnly) && count > 0) {
        const QTextLine last = layout->lineAt(count - 1);
        const qsizetype start = last.textStart();
        // The cut line is rebuilt from its start up to the next hard break, not just to the wrap
        // point, so the ellipsis comes where the width runs out.
        qsizetype end = text.indexOf(QChar::LineSeparator, start);
        if (end < 0)
            end = text.size();
        // Measuring a long paragraph is costly, so only about as many characters as could fill the
        // line are taken: 134 for a width of 140.
        const qsizetype take = std::min<qsizetype>(end - start, qsizetype(lineWidth / 2) + 64);
        const QString rest = text.mid(start, take);
        const QFontMetricsF fm(font);
        QString elided = fm.elidedText(rest, Qt::ElideRight, lineWidth);
        // This happens when the last shown line ends at a hard break: it fits by itself, yet later
        // lines are hidden. Room for the ellipsis is reserved first, and it is simply appended if
        // the text still fits.
        if (elided == rest) {
            // The line's own text fits: the ellipsis says that more follows.
            elided = fm.elidedText(rest, Qt::ElideRight, lineWidth - fm.horizontalAdvance(QChar(0x2026)));
            if (elided == rest)
                elided = rest + QChar(0x2026);
        }
        out.elidedLastLine = elided;
        out.lastLineY = (count - 1) * out.lineHeight;
    }
    out.height = count * out.lineHeight;
    out.layout = std::move(layout);
    return out;
}

// --- editor -----------------------------------------------------------------------------------

CanvasTextNodeEditor::CanvasTextNodeEditor(QWidget *parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("canvasTextNodeEditor"));
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursorWidth(2);
    // The editor lies over the painted card, so its background, frame and document margin are all
    // removed and the card shows through.
    setAttribute(Qt::WA_TranslucentBackground, true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; }"));
    document()->setDocumentMargin(0);
    // The look is applied again after each edit so that it covers newly added blocks. Changes made
    // by the editor itself run with m_syncing set and are not reported as typing.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        applyLook();
        centre();
        if (onChanged)
            onChanged(m_nodeId, toPlainText());
    });
}

void CanvasTextNodeEditor::sync(const CanvasNode &node, const CanvasContext &context, const QColor &ink) {
    const bool first = m_nodeId.isEmpty() || m_nodeId != node.id;
    m_nodeId = node.id;
    m_ink = ink;
    m_family = context.fontFamily;
    m_fontSize = context.baseFontSize;
    const QString nodeText = node.text.value_or(QString());
    // The text is replaced for a new node, or when the node's text changed since the last sync and
    // differs from what is typed. When typing "ab" comes back as the node's text "ab", nothing is
    // replaced and the cursor stays; a change from elsewhere is taken over and puts the cursor at
    // the end.
    if (first || (m_lastNodeText.value_or(QString()) != nodeText && toPlainText() != nodeText)) {
        m_syncing = true;
        setPlainText(nodeText);
        moveCursor(QTextCursor::End);
        m_syncing = false;
    }
    m_lastNodeText = nodeText;
    applyLook();
    centre();
}

void CanvasTextNodeEditor::applyLook() {
    // The formatting below can raise textChanged, which would call this method again. The earlier
    // flag is put back rather than cleared, so a caller that already set it keeps its guard.
    const bool was = m_syncing;
    m_syncing = true;
    QPalette p = palette();
    p.setColor(QPalette::Text, m_ink);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    const QFont font = canvasCardFont(m_family, m_fontSize, 500);
    // Setting the font lays the whole document out again, so it is skipped when nothing changed.
    if (document()->defaultFont() != font)
        document()->setDefaultFont(font);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    document()->setDefaultTextOption(option);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(block);
    m_syncing = was;
}

void CanvasTextNodeEditor::centre() {
    // Half of the free height goes above the text: a height of 100 with 40 of text gives a top
    // margin of 30, and taller text gives 0. The widget's own height is used because the viewport
    // shrinks with the margin.
    const double docHeight = document()->documentLayout()->documentSize().height();
    const int top = std::max(0, int((height() - docHeight) / 2));
    setViewportMargins(0, top, 0, 0);
}

void CanvasTextNodeEditor::resizeEvent(QResizeEvent *event) {
    QTextEdit::resizeEvent(event);
    centre();
}

void CanvasTextNodeEditor::keyPressEvent(QKeyEvent *event) {
    // Escape ends the editing and is not passed on. Without an onDone handler it is treated as an
    // ordinary key.
    if (event->key() == Qt::Key_Escape && onDone) {
        event->accept();
        onDone();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// --- store ------------------------------------------------------------------------------------

CanvasNodeViewStore::CanvasNodeViewStore(QObject *parent) : QObject(parent), m_spin(new QTimer(this)) {
    // While work is pending, changed is emitted every 40 ms, so that listeners can repaint the
    // spinner.
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, &CanvasNodeViewStore::changed);
    m_clock.start();
}

// One turn takes a second and the value stays below 1: 1250 ms gives 0.25.
double CanvasNodeViewStore::spinnerTurn() const { return double(m_clock.elapsed() % 1000) / 1000; }

void CanvasNodeViewStore::pendingChanged(int delta) {
    // Each task counts as one from before it starts until it ends, so every +1 needs its own -1; a
    // lost -1 would keep the timer running for good.
    m_pending += delta;
    if (m_pending > 0 && !m_spin->isActive())
        m_spin->start();
    else if (m_pending <= 0)
        m_spin->stop();
}

CanvasNodeViewStore::~CanvasNodeViewStore() {
    if (m_editor)
        m_editor->deleteLater();
}

void CanvasNodeViewStore::setEditor(CanvasTextNodeEditor *editor) {
    // Deletion is deferred because the old editor may still be inside one of its own event
    // handlers. Passing the current editor again leaves it alone.
    if (m_editor && m_editor != editor)
        m_editor->deleteLater();
    m_editor = editor;
}

void CanvasNodeViewStore::syncEditor(InfiniteCanvasWidget &view) {
    InfiniteCanvasWidgetState &s = view.state();
    const CanvasNode *node = s.editingNodeId ? s.data().nodeById(*s.editingNodeId) : nullptr;
    // Nothing is edited when the node is gone, the canvas is read-only or an export is drawn; an
    // editor still open is removed here.
    if (!node || s.isReadOnly() || s.exportMode) {
        setEditor(nullptr);
        return;
    }
    const CanvasNodeRenderer &renderer = CanvasNodeRendererRegistry::instance().get(node->type);
    CanvasContext context;
    context.fontFamily = s.host().fontFamily;
    context.baseFontSize = s.host().baseFontSize;
    context.paperColor = s.paperColor();
    // The editor is kept as long as the same node is edited, which preserves its cursor and undo
    // history; another node gets a new one.
    if (!m_editor || m_editor->nodeId() != node->id) {
        CanvasTextNodeEditor *editor = renderer.createEditor(*node, context, &view);
        setEditor(editor);
        // A renderer may give no editor, in which case the node is not edited in place.
        if (!editor)
            return;
        // Both callbacks hold a reference to the view's state, so the editor must not outlive the
        // view; the view is passed as its parent for that.
        editor->onChanged = [&s](const QString &id, const QString &text) { s.onNodeTextChanged(id, text); };
        editor->onDone = [&s] {
            // This only ends the editing state. The editor itself goes away in the next syncEditor
            // call, which then finds no node being edited.
            s.setState([&s] { s.editingNodeId.reset(); });
            s.requestKeyboardFocus();
        };
        editor->show();
        // Focus once the card has been laid out, if it is still being edited.
        QTimer::singleShot(0, editor, [editor] {
            if (editor->isVisible())
                editor->setFocus(Qt::OtherFocusReason);
        });
    }
    m_editor->sync(*node, context, textColorFor(canvasNodeFill(*node, context.paperColor)));
    // The position comes from the node and the size from its drawn bounds times the zoom, so 140 ×
    // 44 at zoom 2 covers 280 × 88. It must be set again whenever the view pans or zooms.
    const QRectF drawn = s.visualBoundsFor(*node);
    const QRectF box(s.canvasToScreen(QPointF(node->x, node->y)), QSizeF(drawn.width() * s.zoom, drawn.height() * s.zoom));
    m_editor->setGeometry(renderer.editorRect(*node, box).toAlignedRect());
    m_editor->raise();
}

void CanvasNodeViewStore::watch(QWidget *canvas) {
    if (canvas)
        canvas->installEventFilter(this);
}

bool CanvasNodeViewStore::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton) {
            // The press is taken only when it hits a link button, and the canvas then does not get
            // it. The recorded rectangles must be in the coordinates of the watched widget.
            if (const std::optional<QString> url = linkButtonAt(press->position())) {
                auto *canvas = qobject_cast<QWidget *>(watched);
                QColor paper = Qt::white;
                if (auto *view = qobject_cast<InfiniteCanvasWidget *>(watched))
                    paper = view->state().paperColor();
                runDetachedTask(openLink(QPointer<QWidget>(canvas), *url, paper), QStringLiteral("[canvas] opening a link"));
                press->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<void> CanvasNodeViewStore::openLink(QPointer<QWidget> context, QString url, QColor paper) {
    if (url.isEmpty() || !context)
        co_return;
    // The parameters are taken by value and the store is held weakly, because the user may answer
    // the question long after the caller has returned or the canvas has closed.
    QPointer<CanvasNodeViewStore> self(this);
    const bool agreed = co_await confirmExternalLinkIfNeeded(context, url, paper);
    if (!agreed || !self)
        co_return;
    const QUrl parsed(url);
    if (!parsed.isValid()) {
        qWarning().noquote() << "[canvas] a web embed's address does not parse:" << url;
        co_return;
    }
    // A launchUrl function, when set, takes the place of the desktop's own handler.
    const bool opened = launchUrl ? launchUrl(parsed) : QDesktopServices::openUrl(parsed);
    if (!opened)
        qWarning().noquote() << "[canvas] the system could not open" << parsed.toDisplayString();
}

std::optional<QString> CanvasNodeViewStore::linkButtonAt(const QPointF &point) const {
    // The search runs backwards, so where buttons overlap the one recorded last wins.
    for (auto it = m_linkButtons.crbegin(); it != m_linkButtons.crend(); ++it)
        if (it->rect.contains(point))
            return it->url;
    return std::nullopt;
}

void CanvasNodeViewStore::prune(const CanvasData &data) {
    // Cleaning waits until the entries exceed twice the node count, so most calls cost almost
    // nothing: with 10 nodes it starts at 21 entries.
    if (m_entries.size() + m_texts.size() <= 2 * data.nodes.size())
        return;
    QSet<QString> live;
    for (const CanvasNode &n : data.nodes)
        live.insert(n.id);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Picture keys are a kind, a null character and the node id; the part after the null
        // character is the id. A load still running for an erased entry finds nothing to write to
        // and ends.
        const QString id = it.key().section(QChar(0), 1);
        it = live.contains(id) ? std::next(it) : m_entries.erase(it);
    }
    for (auto it = m_texts.begin(); it != m_texts.end();)
        it = live.contains(it.key()) ? std::next(it) : m_texts.erase(it);
}

const FittedCardText &CanvasNodeViewStore::fittedText(const QString &nodeId, const QString &text,
                                                      const std::optional<QString> &family, double baseSize,
                                                      double width, double height) {
    TextEntry &e = m_texts[nodeId];
    // All inputs must match exactly, so any change of box size fits the text again. Strings that
    // share one buffer are equal without comparing their characters, which is the quick path for
    // an unchanged node.
    const bool same = e.fitted.layout && e.family == family && e.baseSize == baseSize && e.width == width &&
                      e.height == height &&
                      (e.text.constData() == text.constData() ? e.text.size() == text.size() : e.text == text);
    if (!same) {
        e.text = text;
        e.family = family;
        e.baseSize = baseSize;
        e.width = width;
        e.height = height;
        e.fitted = fitCardText(text, family, baseSize, width, height);
    }
    // The result lives in the store: a later call for this node may overwrite it and prune may
    // remove it, so it should not be held on to.
    return e.fitted;
}

CanvasNodeViewStore::Picture CanvasNodeViewStore::image(const CanvasNode &node, const CanvasContext &context,
                                                        QSize deviceSize) {
    // The prefix keeps a node's picture and its thumbnail in separate entries, and prune relies on
    // this form of key.
    return lookup(QStringLiteral("image") + QChar(0) + node.id, node.resourceId, context, deviceSize, false);
}

CanvasNodeViewStore::Picture CanvasNodeViewStore::thumbnail(const CanvasNode &node, const CanvasContext &context,
                                                            QSize deviceSize) {
    return lookup(QStringLiteral("thumb") + QChar(0) + node.id, node.embedThumbnailResourceId, context, deviceSize, true);
}

namespace {

QString failedText() {
    return localizationsOrEnglish(QLocale())->canvas_failed_to_load_image();
}

// Decoded pictures are made again only when shown clearly larger than they were decoded for.
bool needsLargerDecode(QSize decodedFor, QSize wanted) {
    // The wanted size is capped first, otherwise a picture already decoded at the cap would be
    // decoded again on every lookup. One decoded for a width of 200 is redone above 251.
    const QSize cap(kCanvasImageMaxSide, kCanvasImageMaxSide);
    const QSize w = wanted.boundedTo(cap);
    return w.width() > decodedFor.width() * 1.25 + 1 || w.height() > decodedFor.height() * 1.25 + 1;
}

} // namespace

CanvasNodeViewStore::Picture CanvasNodeViewStore::lookup(const QString &key, const std::optional<QString> &resourceId,
                                                         const CanvasContext &context, QSize deviceSize, bool isThumb) {
    Picture out;
    // Without a resource the old entry is dropped. A picture reports an error, while a missing
    // thumbnail is normal and gives just an empty answer.
    if (!resourceId || resourceId->isEmpty()) {
        m_entries.remove(key);
        if (!isThumb) {
            out.status = Picture::Status::failed;
            out.errorText = localizationsOrEnglish(QLocale())->canvas_no_resource();
        }
        return out;
    }
    auto it = m_entries.find(key);
    // A new resource id replaces the entry under a new generation, so results still on their way
    // for the old one are recognised and dropped.
    if (it == m_entries.end() || it->resourceId != *resourceId) {
        Entry e;
        e.resourceId = *resourceId;
        e.generation = ++m_generation;
        it = m_entries.insert(key, e);
        if (!context.loadResource) {
            // This is remembered like any failed load, so it is not tried again for the same
            // resource while the entry lives.
            it->status = Picture::Status::failed;
            it->errorText = failedText();
        } else {
            ++m_loads;
            pendingChanged(1);
            runDetachedTask(load(key, *resourceId, it->generation, deviceSize, context.loadResource),
                            QStringLiteral("[canvas] loading a picture"));
            // The task starts running inside the call and may already have changed the entries, so
            // the iterator is looked up afresh.
            it = m_entries.find(key);
        }
    } else if (it->status == Picture::Status::ready && !it->decoding && needsLargerDecode(it->decodedFor, deviceSize)) {
        // The smaller picture stays in place and is shown until the larger one is ready; the
        // decoding flag prevents a second decode meanwhile.
        it->decoding = true;
        pendingChanged(1);
        runDetachedTask(decode(key, it->generation, deviceSize), QStringLiteral("[canvas] decoding a picture"));
        it = m_entries.find(key);
    }
    if (it == m_entries.end())
        return out;
    out.status = it->status;
    out.image = it->image;
    out.errorText = it->errorText;
    return out;
}

QCoro::Task<void> CanvasNodeViewStore::load(QString key, QString resourceId, int generation, QSize deviceSize,
                                            Loader loader) {
    QPointer<CanvasNodeViewStore> self(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await loader(resourceId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[canvas] loading resource" << resourceId << "failed:" << errorMessage(e);
        bytes.reset();
    }
    if (!self)
        co_return;
    // The count is given back before the generation check, so that an outdated load does not keep
    // the spinner going.
    pendingChanged(-1);
    auto it = m_entries.find(key);
    // If the node moved from a resource of generation 4 to one of generation 5, the late answer
    // for 4 ends here.
    if (it == m_entries.end() || it->generation != generation)
        co_return;
    if (!bytes || bytes->isEmpty()) {
        // Remembered: the node shows its placeholder and is not loaded again until it names
        // another resource.
        it->status = Picture::Status::failed;
        it->errorText = failedText();
        emit changed();
        co_return;
    }
    // The encoded bytes are kept so that a later, larger decode needs no new load.
    it->bytes = *bytes;
    it->decoding = true;
    // decode gives back one pending count itself, so whoever calls it must add that count and set
    // the decoding flag first.
    pendingChanged(1);
    co_await decode(key, generation, deviceSize);
}

QCoro::Task<void> CanvasNodeViewStore::decode(QString key, int generation, QSize deviceSize) {
    QPointer<CanvasNodeViewStore> self(this);
    const auto it0 = m_entries.constFind(key);
    if (it0 == m_entries.cend()) {
        pendingChanged(-1);
        co_return;
    }
    // The worker thread gets its own handle on the bytes and never touches the entries, which may
    // change while it runs.
    const QByteArray bytes = it0->bytes;
    const QSize cover = deviceSize.boundedTo(QSize(kCanvasImageMaxSide, kCanvasImageMaxSide));
    QFuture<QImage> future = QtConcurrent::run([bytes, cover] { return decodeImageForDisplay(bytes, cover); });
    const QImage image = co_await future;
    if (!self)
        co_return;
    pendingChanged(-1);
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->generation != generation)
        co_return;
    it->decoding = false;
    if (image.isNull()) {
        it->status = Picture::Status::failed;
        it->errorText = failedText();
        // A failed entry is not decoded again, so its bytes are of no more use.
        it->bytes.clear();
    } else {
        it->status = Picture::Status::ready;
        it->image = image;
        // The size asked for is stored, not the size of the image. A 100 pixel source asked for at
        // 400 would otherwise look too small each time and be decoded again without end.
        it->decodedFor = cover;
    }
    emit changed();
}

} // namespace zd
