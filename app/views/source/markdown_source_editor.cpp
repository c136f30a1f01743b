#include "views/source/markdown_source_editor.h"

#include "core/source/list_continuation.h"
#include "views/source/markdown_source_highlighter.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace zd {

MarkdownSourceEditor::MarkdownSourceEditor(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("markdownSourceEditor"));
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(tr("Start writing..."));
    setCursorWidth(2);
    // The text sits inset on its paper.
    setViewportMargins(56, 36, 42, 40);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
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

void MarkdownSourceEditor::setValue(const SourceTextValue &value) {
    const QString current = toPlainText();
    const QString &next = value.text;
    // Only the differing middle is replaced.
    const int shorter = int(std::min(current.size(), next.size()));
    int prefix = 0;
    while (prefix < shorter && current.at(prefix) == next.at(prefix))
        ++prefix;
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
    setTextCursor(c);
    ensureCursorVisible();
}

void MarkdownSourceEditor::apply(const Transform &transform) {
    const SourceTextValue before = value();
    const SourceTextValue after = transform(before);
    if (after == before)
        return;
    setValue(after);
}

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
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return kIncreaseFontSize;
    case Qt::Key_Minus:
        return shift ? QString() : kDecreaseFontSize;
    default:
        return {};
    }
}

void MarkdownSourceEditor::keyPressEvent(QKeyEvent *event) {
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
        const QTextBlock finished = c.block().previous();
        if (finished.isValid())
            if (const std::optional<QString> continuation = listContinuationFor(finished.text()))
                c.insertText(*continuation);
    }
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

void MarkdownSourceEditor::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
    emit contextMenuRequested(event->globalPos());
}

void MarkdownSourceEditor::setColors(const QColor &paper, const QColor &ink) {
    QPalette p = palette();
    p.setColor(QPalette::Base, paper);
    p.setColor(QPalette::Window, paper);
    p.setColor(QPalette::Text, ink);
    QColor hint = ink;
    hint.setAlphaF(0.45f);
    p.setColor(QPalette::PlaceholderText, hint);
    setPalette(p);
    if (m_highlighter->styles().text() != ink)
        m_highlighter->setStyles(MarkdownSourceStyles(ink));
}

} // namespace zd
