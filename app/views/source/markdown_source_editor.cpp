/*
 * Runs a Markdown text field that takes over part of the editing, scrolling and painting of
 * QPlainTextEdit. Edits from code meet in setValue(), while a typed key passes through handleKey()
 * to a registered action, to breakLine() or to the base class. Document changes from these paths
 * raise sourceEdited() unless loadText() has set m_loading. setTextStyle() fills m_metrics, which
 * feeds the line layout, the ruled paper and scrolledBy(), so text rows and rules share one pitch.
 */
#include "views/source/markdown_source_editor.h"

#include "core/source/list_continuation.h"
#include "core/typography/paper_background.h"
#include "l10n/localization_scope.h"
#include "views/source/markdown_source_highlighter.h"
#include "views/source/source_line_layout.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace zd {

MarkdownSourceEditor::MarkdownSourceEditor(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("markdownSourceEditor"));
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(S::current().source_start_writing());
    // The text field's own caret is not drawn: this one paints it, rounded, in the theme's
    // primary colour (the field's repaints around the caret cover its width).
    setCursorWidth(0);
    // The text sits inset on its paper.
    setViewportMargins(56, 36, 42, 40);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The text's own document, laid out at the style's line pitch.
    auto *doc = new QTextDocument(this);
    doc->setDocumentMargin(0);
    m_lineLayout = new SourceLineLayout(doc);
    // QPlainTextEdit takes only documents laid out by a QPlainTextDocumentLayout, so the layout
    // goes in before setDocument(). The document owns it from here.
    doc->setDocumentLayout(m_lineLayout);
    setDocument(doc);
    // The paper is painted under the text, also in the margins around it.
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The rows move with the text, and so does what of them shows beside it.
        update();
        viewport()->update();
    });
    m_highlighter = new MarkdownSourceHighlighter(document(), MarkdownSourceStyles(palette().color(QPalette::Text)));
    m_highlighter->setParent(this);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!m_loading && (removed || added))
            emit sourceEdited();
    });
}

MarkdownSourceEditor::~MarkdownSourceEditor() = default;

SourceTextValue MarkdownSourceEditor::value() const {
    const QTextCursor c = textCursor();
    SourceTextValue v;
    v.text = toPlainText();
    v.base = c.anchor();
    v.extent = c.position();
    return v;
}

// Trims the common start and end, then replaces what is left. From "one two" to "one big two" the
// prefix is 4 and the suffix 3, so "big " is inserted at 4 and nothing is removed. Equal texts
// leave the undo history alone, but the selection is still set.
void MarkdownSourceEditor::setValue(const SourceTextValue &value) {
    const QString current = toPlainText();
    const QString &next = value.text;
    // Only the differing middle is replaced.
    const int shorter = int(std::min(current.size(), next.size()));
    int prefix = 0;
    while (prefix < shorter && current.at(prefix) == next.at(prefix))
        ++prefix;
    // Characters already counted in the prefix are barred from the suffix. From "aa" to "aaa" the
    // prefix is 2 and the suffix stays 0; without the limit the two would overlap and the range
    // would run backwards.
    int suffix = 0;
    while (suffix < shorter - prefix && current.at(current.size() - 1 - suffix) == next.at(next.size() - 1 - suffix))
        ++suffix;
    QTextCursor c(document());
    if (current != next) {
        c.beginEditBlock();
        c.setPosition(prefix);
        c.setPosition(int(current.size()) - suffix, QTextCursor::KeepAnchor);
        c.insertText(next.mid(prefix, next.size() - prefix - suffix));
        c.endEditBlock();
    }
    const int length = int(next.size());
    if (value.selectionValid()) {
        c.setPosition(std::clamp(value.base, 0, length));
        c.setPosition(std::clamp(value.extent, 0, length), QTextCursor::KeepAnchor);
    } else {
        c.setPosition(length);
    }
    // Read before the cursor is set, since keepRoomBelowCaret() acts only if the view has moved
    // down from here.
    const int scrolledFrom = verticalScrollBar()->value();
    setTextCursor(c);
    ensureCursorVisible();
    keepRoomBelowCaret(scrolledFrom);
}

// Remembers the selection as read back from the cursor, after setValue() has clamped it. A bare
// caret is stored as none.
void MarkdownSourceEditor::setProgramValue(const SourceTextValue &value) {
    setValue(value);
    const QTextCursor c = textCursor();
    m_programSelection = c.hasSelection() ? std::optional(std::pair(c.anchor(), c.position())) : std::nullopt;
}

// Compares positions instead of keeping a flag, so a selection changed by other means stops
// matching by itself. The order counts: (3, 8) and (8, 3) differ.
bool MarkdownSourceEditor::selectionSetByProgram() const {
    const QTextCursor c = textCursor();
    return c.hasSelection() && m_programSelection == std::pair(c.anchor(), c.position());
}

void MarkdownSourceEditor::apply(const Transform &transform) {
    const SourceTextValue before = value();
    const SourceTextValue after = transform(before);
    if (after == before)
        return;
    setValue(after);
}

// contentsChange arrives while setPlainText() runs, so m_loading has to enclose that call.
// textChanged is still emitted, which lets an open search bar follow the newly loaded text.
void MarkdownSourceEditor::loadText(const QString &text) {
    m_loading = true;
    setPlainText(text);
    m_loading = false;
    QTextCursor c(document());
    c.setPosition(0);
    setTextCursor(c);
}

void MarkdownSourceEditor::setKeyAction(const QString &name, std::function<void()> action) {
    if (action)
        m_keyActions.insert(name, std::move(action));
    else
        m_keyActions.remove(name);
}

QString MarkdownSourceEditor::keyActionName(const QKeyEvent &event) {
    // Keys of the numeric pad carry this modifier; with it removed, Ctrl and the pad's plus match
    // too.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (key == Qt::Key_Tab && mods == Qt::NoModifier)
        return kIndent;
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && mods == Qt::ShiftModifier))
        return kOutdent;
    if (key == Qt::Key_Insert && mods == Qt::ShiftModifier)
        return kPaste;
    if (mods != Qt::ControlModifier && mods != (Qt::ControlModifier | Qt::ShiftModifier))
        return {};
    const bool shift = mods & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_B:
        return shift ? QString() : kBold;
    case Qt::Key_I:
        return shift ? QString() : kItalic;
    case Qt::Key_F:
        return shift ? QString() : kFind;
    case Qt::Key_G:
        return shift ? QString() : kFindReplace;
    case Qt::Key_V:
        return shift ? QString() : kPaste;
    case Qt::Key_S:
        return shift ? QString() : kSave;
    // Shift is allowed here because many keyboard layouts need it to type a plus.
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return kIncreaseFontSize;
    case Qt::Key_Minus:
        return shift ? QString() : kDecreaseFontSize;
    default:
        return {};
    }
}

void MarkdownSourceEditor::mousePressEvent(QMouseEvent *event) {
    m_programSelection.reset();
    QPlainTextEdit::mousePressEvent(event);
}

// The reset precedes handleKey(): a key action may call setProgramValue(), and a later reset would
// erase the selection just recorded.
void MarkdownSourceEditor::keyPressEvent(QKeyEvent *event) {
    m_programSelection.reset();
    const int scrolledFrom = verticalScrollBar()->value();
    handleKey(event);
    keepRoomBelowCaret(scrolledFrom);
}

void MarkdownSourceEditor::handleKey(QKeyEvent *event) {
    const QString name = keyActionName(*event);
    if (!name.isEmpty()) {
        if (const auto it = m_keyActions.constFind(name); it != m_keyActions.constEnd()) {
            // The action may replace itself; run a copy.
            const std::function<void()> action = it.value();
            action();
            event->accept();
            return;
        }
    }
    // Shift is masked out so that Shift+Enter makes a real new block; the base class would insert
    // a line separator inside the same one. Ctrl+Enter still goes to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier && !isReadOnly()) {
        breakLine();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MarkdownSourceEditor::breakLine() {
    QTextCursor c = textCursor();
    const bool hadSelection = c.hasSelection();
    c.beginEditBlock();
    c.insertText(QStringLiteral("\n"));
    // The line just finished is the text before the break: a list item there continues.
    if (!hadSelection) {
        // The inserted newline started a new block with the cursor in it, so the finished line is
        // the block before. Text after the break has moved down, and the continuation goes in
        // front of it.
        const QTextBlock finished = c.block().previous();
        if (finished.isValid())
            if (const std::optional<QString> continuation = listContinuationFor(finished.text()))
                c.insertText(*continuation);
    }
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

// In a view 600 high, a caret ending at 500 needs 800, so the view scrolls until the caret's
// bottom is at 300 or less. A view shorter than the padding cannot satisfy that; there the
// scrolling stops before the caret's top would leave the view, or at the bar's maximum.
void MarkdownSourceEditor::keepRoomBelowCaret(int scrolledFrom) {
    QScrollBar *bar = verticalScrollBar();
    if (bar->value() <= scrolledFrom)
        return;
    const int viewHeight = viewport()->height();
    // One line at a time (the view scrolls by lines) while the room below is short, the bar
    // can go on and the caret would still show at the top.
    for (QRect caret = cursorRect(); caret.bottom() + kCaretScrollPadding > viewHeight && bar->value() < bar->maximum();
         caret = cursorRect()) {
        const int before = caret.top();
        bar->setValue(bar->value() + 1);
        const QRect moved = cursorRect();
        if (moved.top() < 0) {
            bar->setValue(bar->value() - 1);
            return;
        }
        if (moved.top() == before)
            return;
    }
}

void MarkdownSourceEditor::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
    emit contextMenuRequested(event->globalPos());
}

void MarkdownSourceEditor::setColors(const QColor &paper, const QColor &ink) {
    if (paper != m_paperColor) {
        m_paperColor = paper;
        update();
        viewport()->update();
    }
    QPalette p = palette();
    p.setColor(QPalette::Base, paper);
    p.setColor(QPalette::Window, paper);
    p.setColor(QPalette::Text, ink);
    QColor hint = ink;
    hint.setAlphaF(0.45f);
    p.setColor(QPalette::PlaceholderText, hint);
    setPalette(p);
    // setStyles() restyles the whole document, so a change of paper alone skips it.
    if (m_highlighter->styles().text() != ink)
        m_highlighter->setStyles(MarkdownSourceStyles(ink));
}

void MarkdownSourceEditor::setTextStyle(const SourceTextStyle &style) {
    QFont f = font();
    // No family of its own: the platform's default one.
    f.setFamily(style.family ? *style.family : QFont().family());
    // setPixelSize() needs a positive whole number: 14.6 becomes 15 and 0.3 becomes 1. A size of 0
    // or less keeps the font's current size.
    if (style.fontSize > 0)
        f.setPixelSize(std::max(1, int(std::lround(style.fontSize))));
    // Ligatures and contextual alternates are what the shaper applies by default; this Qt has
    // no switch for single font features, so "liga" and "calt" switched on need nothing more.
    f.setStyleStrategy(QFont::PreferDefault);
    // m_styled lets the first call through even if the style equals the default m_style, since the
    // metrics and the pitch are not set until then.
    if (m_styled && style == m_style && f == font())
        return;
    m_styled = true;
    if (f != font())
        setFont(f);
    m_style = style;
    const QFontMetricsF metrics(f);
    m_metrics = sourceLineMetrics(style.fontSize > 0 ? f.pixelSize() : 0, style.lineHeight, metrics.ascent(), metrics.descent());
    m_lineLayout->setLinePitch(m_metrics.lineHeight);
    update();
    viewport()->update();
}

void MarkdownSourceEditor::setPaper(const Paper &paper) {
    if (paper == m_paper)
        return;
    m_paper = paper;
    update();
    viewport()->update();
}

double MarkdownSourceEditor::scrolledBy() const {
    const QTextBlock first = firstVisibleBlock();
    if (!first.isValid())
        return 0;
    return first.firstLineNumber() * m_metrics.lineHeight - contentOffset().y();
}

void MarkdownSourceEditor::paintPaper(QPainter &painter) const {
    const QSizeF size(width(), height());
    PaperBackground background;
    background.paperStyle = m_paper.style;
    background.paperColorHex = m_paperColor.name(QColor::HexArgb);
    background.lineColorHex = m_paper.lineColorHex;
    background.lineStyle = m_paper.lineStyle;
    background.lineSpacing = m_metrics.lineHeight;
    background.paint(painter, size);
    if (!m_paper.lined || m_paper.style == QLatin1String("grid") || !(m_metrics.lineHeight > 0))
        return;
    LinedBgPainter rows;
    rows.lineHeight = m_metrics.lineHeight;
    rows.baseline = m_metrics.baseline;
    rows.scrollOffset = scrolledBy();
    // Painting uses the whole field's coordinates, where the text's view starts this far down.
    rows.topPadding = viewport()->y();
    rows.color = hex(m_paper.lineColorHex);
    rows.lineStyle = m_paper.lineStyle;
    rows.devicePixelRatio = devicePixelRatioF();
    rows.paint(painter, size);
}

bool MarkdownSourceEditor::event(QEvent *event) {
    // The field's own area: the margins around the text's view.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
        paintPaper(painter);
    }
    return QPlainTextEdit::event(event);
}

void MarkdownSourceEditor::paintEvent(QPaintEvent *event) {
    {
        // The braces end this painter before the base class opens its own on the same viewport.
        // Clipping comes before the translation because the event's region is in viewport
        // coordinates; the shift by, say, (-56, -36) then joins this paper to that in the margins.
        QPainter painter(viewport());
        painter.setClipRegion(event->region());
        painter.translate(-viewport()->pos());
        paintPaper(painter);
    }
    QPlainTextEdit::paintEvent(event);
    // The caret, while it blinks on.
    if (getPaintContext().cursorPosition == -1 || isReadOnly())
        return;
    const QRect at = cursorRect();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(caretColor());
    painter.drawRoundedRect(QRectF(at.left(), at.top(), kCaretWidth, at.height()), 1, 1);
}

QColor MarkdownSourceEditor::caretColor() const { return palette().color(QPalette::Highlight); }

} // namespace zd
