/*
 * Implements a foldable card in a document editor, with a title and a body typed into two text
 * fields of its own rather than into the document's text. Typed text waits as a pending change and
 * goes to the document as a request after a pause in typing, or once neither field has focus, so a
 * focused field may be ahead of its node. The live view measures the card from the field texts,
 * and the layout component asks it for that height; when the height changes, the view tells the
 * component to lay out again. Live views are kept per node id and reused between builds. To the
 * document the whole card is one unit with two caret positions, before and after.
 */
#include "views/editor/collapsible_block.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "views/editor/block_clean_menu.h"
#include "views/editor/block_selection_layer.h"
#include "core/typography/editor_typography.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace zd {

using namespace folivane;

namespace {

constexpr double kTitlePadV = 6;
constexpr double kBodyPadV = 8;
// Row heights are reckoned as font height times this factor. Measuring and placing must share it,
// or the fields would not fit the card height reported to the layout.
constexpr double kLineHeight = 1.6;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.5 ends at 0.25.
QColor alphaOf(QColor color, double opacity) {
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

} // namespace

// ---- the text field

CollapsibleTextField::CollapsibleTextField(QWidget *parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    // The card grows with its text, so the fields get no scroll bars of their own.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setCursorWidth(2);
    // Tab moves on to the next widget; no tab character gets into the text.
    setTabChangesFocus(true);
    // The fields stay transparent so that the card's paper and head tint, painted by the view
    // beneath, show through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The documents used for measuring have no margin either; a margin here would make the text
    // wrap earlier than measured.
    document()->setDocumentMargin(0);
}

bool CollapsibleTextField::isComposing() const { return m_composing; }

void CollapsibleTextField::setHint(const QString &hint) {
    m_hint = hint;
    syncHint();
}

// The hint shows while the field is without focus; the focus handlers call this again after each
// change.
void CollapsibleTextField::syncHint() { setPlaceholderText(hasFocus() ? QString() : m_hint); }

void CollapsibleTextField::focusInEvent(QFocusEvent *event) {
    QPlainTextEdit::focusInEvent(event);
    syncHint();
    emit focusChanged(true);
}

void CollapsibleTextField::focusOutEvent(QFocusEvent *event) {
    QPlainTextEdit::focusOutEvent(event);
    // A composition ends with the focus. A flag left set would make onCommitTimer put off the
    // commit again and again.
    m_composing = false;
    syncHint();
    emit focusChanged(false);
}

void CollapsibleTextField::mousePressEvent(QMouseEvent *event) {
    // Sent before the base class handles the press, so the document's caret is already hidden and
    // anchored when the field places its own.
    emit tapped();
    QPlainTextEdit::mousePressEvent(event);
}

void CollapsibleTextField::keyPressEvent(QKeyEvent *event) {
    // The title is one line of the card's head: Enter opens the body instead of a new line.
    if (property("submitsOnEnter").toBool() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Reached by fields that carry the property, and without a modifier key. With Shift held,
        // for example, the key goes on to the text edit.
        emit submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CollapsibleTextField::contextMenuEvent(QContextMenuEvent *event) {
    // The block's own menu, never the editor's.
    event->accept();
    emit contextMenuAsked(event->globalPos());
}

void CollapsibleTextField::inputMethodEvent(QInputMethodEvent *event) {
    // An empty preedit string means the composition was committed or cancelled. The flag is set
    // first, so it is up to date when the base class changes the text.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

// ---- the live view

CollapsibleBlockView::CollapsibleBlockView(CollapsibleBlockInputs inputs, std::shared_ptr<const CollapsibleBlockNode> node,
                                           QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_node(std::move(node)) {
    setObjectName(QStringLiteral("collapsibleBlock"));
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    m_title = new CollapsibleTextField(this);
    m_title->setObjectName(QStringLiteral("collapsibleTitle"));
    // Read in keyPressEvent. The body does not carry it, so Enter makes a new line there.
    m_title->setProperty("submitsOnEnter", true);
    m_body = new CollapsibleTextField(this);
    m_body->setObjectName(QStringLiteral("collapsibleBody"));
    const auto &t = S::current();
    m_title->setHint(t.editor_collapsible_title_hint());
    m_body->setHint(t.editor_collapsible_body_hint());
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(kCommitDelayMs);
    connect(&m_commitTimer, &QTimer::timeout, this, [this] { onCommitTimer(); });
    // While typing at the end of the body, its last line stays on screen.
    m_caretRevealTimer.setSingleShot(true);
    // Edits in quick succession restart the timer and lead to a single reveal, which reads the
    // body's geometry when it fires and not at the keystroke.
    m_caretRevealTimer.setInterval(16);
    connect(&m_caretRevealTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed && m_inputs.revealInBlock && m_expanded)
            m_inputs.revealInBlock(m_inputs.nodeId, m_body->geometry().bottom() + kBodyPadV + 1);
    });

    m_syncing = true;
    m_title->setPlainText(m_node->titleText().text());
    m_body->setPlainText(m_node->contentText().text());
    m_syncing = false;
    m_expanded = m_node->isExpanded();
    // Newness is inferred from the content: an open block with both texts empty counts as new.
    // showEvent uses the flag to give the title the keyboard.
    m_newlyInserted = m_node->isExpanded() && m_node->titleText().text().isEmpty() && m_node->contentText().text().isEmpty();

    // Each keystroke replaces the pending title and measures the card again. Text set by the code
    // itself is skipped through m_syncing, otherwise it would be sent back to the document as an
    // edit.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        m_newlyInserted = false;
        updateNode(m_title->toPlainText(), std::nullopt);
        relayout();
    });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        updateNode(std::nullopt, m_body->toPlainText());
        relayout();
        maybeEnsureContentCaretVisible();
    });
    connect(m_title, &CollapsibleTextField::focusChanged, this, [this](bool focused) { onFieldFocusChanged(true, focused); });
    connect(m_body, &CollapsibleTextField::focusChanged, this, [this](bool focused) { onFieldFocusChanged(false, focused); });
    // A click hides the document's caret and puts its selection on this node, before the block for
    // the title and after it for the body.
    const auto tapped = [this](bool title) {
        if (m_inputs.setSuppressEditorCaret)
            m_inputs.setSuppressEditorCaret(true);
        if (m_inputs.anchorSelectionToNode)
            m_inputs.anchorSelectionToNode(m_inputs.nodeId, title ? NodePosition(UpstreamDownstreamNodePosition::upstream())
                                                                   : NodePosition(UpstreamDownstreamNodePosition::downstream()));
    };
    connect(m_title, &CollapsibleTextField::tapped, this, [tapped] { tapped(true); });
    connect(m_body, &CollapsibleTextField::tapped, this, [tapped] { tapped(false); });
    connect(m_title, &CollapsibleTextField::contextMenuAsked, this,
            [this](QPoint global) { showTextFieldContextMenu(global, m_title); });
    connect(m_body, &CollapsibleTextField::contextMenuAsked, this,
            [this](QPoint global) { showTextFieldContextMenu(global, m_body); });
    // On a folded card Enter opens it, and toggle moves the focus to the body a little later. On
    // an open card the body is there already and takes the focus at once.
    connect(m_title, &CollapsibleTextField::submitted, this, [this] {
        if (!m_expanded)
            toggle();
        else
            m_body->setFocus(Qt::OtherFocusReason);
    });
    // The first set-up takes the same path as later updates: composer listener, fonts, colours,
    // then texts and geometry.
    update(m_inputs, m_node);
}

// Going through dispose gives unsent text a last chance to reach the document.
CollapsibleBlockView::~CollapsibleBlockView() { dispose(); }

// Takes new inputs while the view lives on. A null node keeps the present one, and a field that
// has the focus keeps its text and caret.
void CollapsibleBlockView::update(CollapsibleBlockInputs inputs, std::shared_ptr<const CollapsibleBlockNode> node) {
    m_inputs = std::move(inputs);
    if (node)
        m_node = std::move(node);
    // The document's selection is followed to flush once neither field has focus.
    MutableDocumentComposer *composer = m_inputs.editor ? m_inputs.editor->maybeComposer() : nullptr;
    // The listener is moved only when the composer is a different one; repeated updates with the
    // same composer must not add further listeners. An id of 0 stands for no listener.
    if (composer != m_composer) {
        if (m_composer && m_composerListener)
            m_composer->selectionNotifier().removeListener(m_composerListener);
        m_composer = composer;
        m_composerListener = 0;
        if (m_composer) {
            // The weak token expires with the view, so a callback that comes too late returns
            // before it touches any member. The delayed calls below use the same guard.
            std::weak_ptr<int> alive = m_alive;
            m_composerListener = m_composer->selectionNotifier().addListener([this, alive] {
                if (alive.lock() && !m_disposed)
                    onSelectionChanged();
            });
        }
    }
    QFont font;
    if (!m_inputs.fontFamily.isEmpty())
        font.setFamily(m_inputs.fontFamily);
    // Qt refuses pixel sizes of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, qRound(m_inputs.fontSize)));
    m_body->setFont(font);
    QFont titleFont = font;
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::Text, m_inputs.textColor);
    palette.setColor(QPalette::PlaceholderText, alphaOf(m_inputs.textColor, 0.35));
    palette.setColor(QPalette::Base, Qt::transparent);
    m_title->setPalette(palette);
    m_body->setPalette(palette);
    syncFromNode();
}

// Brings the view to the node's state. Fold state is taken over in every case, text just for a
// field without focus, since a focused one may hold typing that the node has not received yet and
// setPlainText would reset its caret.
void CollapsibleBlockView::syncFromNode() {
    m_expanded = m_node->isExpanded();
    // While this is set the textChanged handlers return at once, so text copied from the node does
    // not come back as a pending edit.
    m_syncing = true;
    if (!m_title->hasFocus() && m_title->toPlainText() != m_node->titleText().text())
        m_title->setPlainText(m_node->titleText().text());
    if (!m_body->hasFocus() && m_body->toPlainText() != m_node->contentText().text())
        m_body->setPlainText(m_node->contentText().text());
    m_syncing = false;
    placeFields();
    QWidget::update();
}

bool CollapsibleBlockView::anyFieldFocused() const { return m_title->hasFocus() || m_body->hasFocus(); }

QColor CollapsibleBlockView::ink(double opacity) const { return alphaOf(m_inputs.textColor, opacity); }

// Centres the box on the first title line, so it stays at the top when the title wraps. With a
// font height of 20 the line is 32 and the row 44, provided the box is no taller. Painting and hit
// testing share this rectangle.
QRectF CollapsibleBlockView::chevronRect() const {
    const QFontMetricsF metrics(m_title->font());
    const double titleRow = std::max(kChevronBox, std::ceil(metrics.height() * kLineHeight) + 2 * kTitlePadV);
    return QRectF(6, (titleRow - kChevronBox) / 2, kChevronBox, kChevronBox);
}

// Works from the texts and the given width and does not read the widget's geometry, so the layout
// can ask for a width the view does not have yet.
double CollapsibleBlockView::cardHeight(double width) const {
    const double fieldWidth = std::max(40.0, width - 4 - 6 - kChevronBox - 8 - 12);
    // The fields wrap at their own width; measure with a document of that width.
    const auto measure = [fieldWidth](const CollapsibleTextField *field) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(field->font());
        // Empty text is measured as a single space, which keeps one full row for the hint and the
        // caret.
        doc.setPlainText(field->toPlainText().isEmpty() ? QStringLiteral(" ") : field->toPlainText());
        doc.setTextWidth(fieldWidth);
        const QFontMetricsF metrics(field->font());
        const double line = std::ceil(metrics.height() * kLineHeight);
        // Turns the document's height into a line count, then gives each line the taller row. With
        // a line spacing and font height of 20, a document height of 60 makes 3 lines of 32, so
        // 96.
        const double lines = std::max(1.0, std::round(doc.size().height() / metrics.lineSpacing()));
        return lines * line;
    };
    const double titleRow = std::max(kChevronBox, measure(m_title) + 2 * kTitlePadV);
    // A folded card is its title row plus 2 for the border.
    if (!m_expanded)
        return titleRow + 2;
    const double bodyWidth = std::max(40.0, width - 4 - kBodyIndent - 12);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(m_body->font());
    doc.setPlainText(m_body->toPlainText().isEmpty() ? QStringLiteral(" ") : m_body->toPlainText());
    doc.setTextWidth(bodyWidth);
    const QFontMetricsF metrics(m_body->font());
    const double line = std::ceil(metrics.height() * kLineHeight);
    const double lines = std::max(1.0, std::round(doc.size().height() / metrics.lineSpacing()));
    // Title row, 1 for the rule, body lines, padding above and below, and 2 for the border. With a
    // title row of 44 and two body lines of 32 this is 44 + 1 + 64 + 16 + 2 = 127.
    return titleRow + 1 + lines * line + 2 * kBodyPadV + 2;
}

// Sets both fields from the view's present size and records the head's height, which paintEvent
// needs for the tint and the rule. It must therefore run after any change of text, font, size or
// fold state.
void CollapsibleBlockView::placeFields() {
    const double w = width();
    const QFontMetricsF metrics(m_title->font());
    const double titleLine = std::ceil(metrics.height() * kLineHeight);
    const double titleLeft = chevronRect().right() + 8;
    const double titleWidth = std::max(40.0, w - titleLeft - 12);
    QTextDocument probe;
    probe.setDocumentMargin(0);
    probe.setDefaultFont(m_title->font());
    probe.setPlainText(m_title->toPlainText().isEmpty() ? QStringLiteral(" ") : m_title->toPlainText());
    probe.setTextWidth(titleWidth);
    const double titleHeight = std::max(1.0, std::round(probe.size().height() / metrics.lineSpacing())) * titleLine;
    const double head = std::max(kChevronBox, titleHeight + 2 * kTitlePadV);
    // The title is centred in the head, which matters when the chevron box is taller than the
    // title with its padding.
    m_title->setGeometry(QRect(int(titleLeft), int((head - titleHeight) / 2), int(titleWidth), int(std::ceil(titleHeight))));
    m_body->setVisible(m_expanded);
    if (m_expanded) {
        const double bodyTop = head + 1 + kBodyPadV;
        // The body takes what is left below the head, including extra height the layout may have
        // added. For a card of 127 and a head of 44 the top is 53 and the height 65. The floor of
        // 1 covers a view that has not yet grown after unfolding.
        const double bodyHeight = std::max(1.0, height() - bodyTop - kBodyPadV - 1);
        m_body->setGeometry(QRect(int(4 + kBodyIndent), int(bodyTop), int(std::max(40.0, w - 4 - kBodyIndent - 12)),
                                  int(std::ceil(bodyHeight))));
    }
    m_lastHead = head;
}

// Asks for a new layout only when the rounded height differs from the last one, so typing within a
// line does not lay out the document again. The width of 600 stands in until the view has one, as
// in the component's layout.
void CollapsibleBlockView::relayout() {
    const int h = int(std::ceil(cardHeight(width() > 0 ? width() : 600)));
    if (h != m_lastHeight) {
        m_lastHeight = h;
        if (m_relayout)
            m_relayout();
    }
    // Needed even when the height is unchanged, because the view may get no resize event that
    // would place the fields.
    placeFields();
    QWidget::update();
}

void CollapsibleBlockView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the outline, 1 wide, lies on pixel centres and inside the
    // widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(clip, m_inputs.paperColor);
    // The clip keeps the square fills inside the rounded corners. It is dropped again before the
    // outline, which would otherwise lose its outer half.
    painter.save();
    painter.setClipPath(clip);
    const bool focused = anyFieldFocused();
    // The head row's tint and, while open, its bottom rule.
    const QRectF head(card.left(), card.top(), card.width(), m_lastHead);
    painter.fillRect(head, ink(0.035));
    if (m_expanded)
        painter.fillRect(QRectF(card.left(), head.bottom(), card.width(), 1), ink(0.1));
    // The accent bar on the left edge.
    painter.fillRect(QRectF(card.left(), card.top(), 4, card.height()), ink(focused ? 0.25 : 0.12));
    painter.restore();
    painter.setPen(QPen(ink(focused ? 0.3 : m_hovering ? 0.22 : 0.18), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
    // The chevron: down while open, turned to point right while folded.
    bool selected = false;
    // The chevron is darker when either end of the document's selection is on this node, even if
    // no field has the focus.
    if (m_composer)
        if (const auto selection = m_composer->selection())
            selected = selection->base().nodeId() == m_inputs.nodeId || selection->extent().nodeId() == m_inputs.nodeId;
    const QRectF chevron = chevronRect();
    painter.save();
    // The origin moves to the chevron's centre so that the rotation turns the glyph in place.
    painter.translate(chevron.center());
    if (!m_expanded)
        painter.rotate(-90);
    QFont icons(QStringLiteral("Material Symbols Outlined"));
    icons.setPixelSize(20);
    painter.setFont(icons);
    painter.setPen(ink(selected ? 0.7 : m_hovering ? 0.5 : 0.35));
    painter.drawText(QRectF(-kChevronBox / 2, -kChevronBox / 2, kChevronBox, kChevronBox), Qt::AlignCenter, QString(QChar(0xE5CF)));
    painter.restore();
}

void CollapsibleBlockView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeFields();
}

void CollapsibleBlockView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A block the insert command just made takes the keyboard in its title on its first show.
    if (m_newlyInserted && !m_focusedOnce) {
        // The view can be shown many times; without this flag a still empty block would take the
        // keyboard each time.
        m_focusedOnce = true;
        std::weak_ptr<int> alive = m_alive;
        // Focus is taken on the next turn of the event loop, when showing is complete. The flag is
        // tested again because the title may have been filled meanwhile.
        QTimer::singleShot(0, this, [this, alive] {
            if (alive.lock() && !m_disposed && m_newlyInserted)
                m_title->setFocus(Qt::OtherFocusReason);
        });
    }
}

void CollapsibleBlockView::mousePressEvent(QMouseEvent *event) {
    if (chevronRect().contains(event->position())) {
        // The press just records where it began; the fold changes on release, if the pointer has
        // not strayed.
        m_toggleDown = event->position();
        m_toggleMoved = false;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CollapsibleBlockView::mouseMoveEvent(QMouseEvent *event) {
    setCursor(chevronRect().contains(event->position()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // Once beyond the slop the press stays a drag, even if the pointer comes back to the chevron
    // before release.
    if (m_toggleDown && QLineF(*m_toggleDown, event->position()).length() > kToggleSlop)
        m_toggleMoved = true;
    QWidget::mouseMoveEvent(event);
}

void CollapsibleBlockView::mouseReleaseEvent(QMouseEvent *event) {
    if (m_toggleDown) {
        // The release point is measured too, as the pointer may have travelled since the last move
        // event.
        const bool moved = m_toggleMoved || QLineF(*m_toggleDown, event->position()).length() > kToggleSlop;
        m_toggleDown.reset();
        m_toggleMoved = false;
        if (!moved)
            toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CollapsibleBlockView::enterEvent(QEnterEvent *event) {
    m_hovering = true;
    QWidget::update();
    QWidget::enterEvent(event);
}

void CollapsibleBlockView::leaveEvent(QEvent *event) {
    m_hovering = false;
    QWidget::update();
    QWidget::leaveEvent(event);
}

void CollapsibleBlockView::toggle() {
    if (m_disposed)
        return;
    // The view flips and resizes first, then the document is told, so the fold does not wait for
    // the request. A later update takes the state from the node again.
    m_expanded = !m_expanded;
    relayout();
    if (m_inputs.editor) {
        // Toggling starts from mouse, key and signal handlers, and Qt does not support exceptions
        // passing through its event loop, so a failure is logged and ends here.
        try {
            m_inputs.editor->execute(std::make_shared<ToggleCollapsibleBlockRequest>(m_inputs.nodeId));
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[CBB-TOGGLE] execute failed nodeId=%1 err=%2").arg(m_inputs.nodeId, QString::fromUtf8(e.what())));
        }
    }
    std::weak_ptr<int> alive = m_alive;
    // The target is chosen when the timer fires: after two quick toggles the focus goes to the
    // field that fits the final state, the body while open and the title while folded.
    QTimer::singleShot(16, this, [this, alive] {
        if (!alive.lock() || m_disposed)
            return;
        (m_expanded ? m_body : m_title)->setFocus(Qt::OtherFocusReason);
    });
}

void CollapsibleBlockView::maybeEnsureContentCaretVisible() {
    const QTextCursor cursor = m_body->textCursor();
    // The character count includes the closing paragraph mark: for "abc" it is 4 and the last
    // caret position is 3. A caret further up, or a selection, does not scroll the editor.
    if (m_body->hasFocus() && !cursor.hasSelection() && cursor.position() == m_body->document()->characterCount() - 1)
        m_caretRevealTimer.start();
}

// An empty optional leaves that field's pending text as it was, so title and body edits made
// within one pause go out in one request. A newer text replaces an older one.
void CollapsibleBlockView::updateNode(std::optional<QString> title, std::optional<QString> content) {
    if (title)
        m_pendingTitle = std::move(title);
    if (content)
        m_pendingContent = std::move(content);
    scheduleDebouncedCommit();
}

// Each call starts the delay afresh, so the commit comes after a pause and not at every key.
void CollapsibleBlockView::scheduleDebouncedCommit() { m_commitTimer.start(kCommitDelayMs); }

void CollapsibleBlockView::onCommitTimer() {
    if (m_disposed || (!m_pendingTitle && !m_pendingContent))
        return;
    // Never in the middle of a composition: wait for the input method to commit.
    if (m_title->isComposing() || m_body->isComposing()) {
        m_commitTimer.start(kCommitDelayMs);
        return;
    }
    // A failed commit keeps its texts pending and is tried again shortly.
    if (!tryFlushPendingEdits())
        scheduleFlushPendingEdits();
}

// Sends the pending texts in one request. True means that nothing is left to send, also when
// nothing was pending; false means no editor or a failed request, with the texts kept.
bool CollapsibleBlockView::tryFlushPendingEdits() {
    if (m_pendingTitle || m_pendingContent) {
        if (!m_inputs.editor)
            return false;
        try {
            auto request = std::make_shared<UpdateCollapsibleBlockTextRequest>(m_inputs.nodeId);
            request->newTitle = m_pendingTitle;
            request->newContent = m_pendingContent;
            m_inputs.editor->execute(request);
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[CBB-COMMIT] execute failed nodeId=%1 titleLen=%2 contentLen=%3 err=%4")
                                                 .arg(m_inputs.nodeId)
                                                 .arg(m_pendingTitle ? m_pendingTitle->size() : -1)
                                                 .arg(m_pendingContent ? m_pendingContent->size() : -1)
                                                 .arg(QString::fromUtf8(e.what())));
            return false;
        }
        // The document's caret follows the block only while one of its fields is being edited:
        // a flush after the user moved on (typing elsewhere) must not pull the caret back.
        if (m_inputs.anchorSelectionToNode && anyFieldFocused())
            m_inputs.anchorSelectionToNode(m_inputs.nodeId, m_body->hasFocus()
                                                                ? NodePosition(UpstreamDownstreamNodePosition::downstream())
                                                                : NodePosition(UpstreamDownstreamNodePosition::upstream()));
        // Cleared after success alone, so a failed try loses nothing. A selection change caused by
        // the anchor call above does not flush a second time, since onSelectionChanged leaves
        // pending text alone while a field has focus.
        m_pendingTitle.reset();
        m_pendingContent.reset();
    }
    m_flushAttempts = 0;
    return true;
}

void CollapsibleBlockView::scheduleFlushPendingEdits() {
    // One retry at a time; further calls while one is waiting are dropped.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(16, this, [this, alive] {
        if (!alive.lock())
            return;
        // Lowered before the try, otherwise the call below could not book the next one.
        m_flushScheduled = false;
        if (m_disposed)
            return;
        if (!tryFlushPendingEdits()) {
            // With a limit of 3, failures raise the count to 1, 2 and 3 and each books another
            // try; the fourth ends the chain. The texts stay pending for the next commit or
            // selection change, and a success sets the count back to 0.
            ++m_flushAttempts;
            if (m_flushAttempts <= kMaxFlushAttempts)
                scheduleFlushPendingEdits();
        }
    });
}

// Runs for both gaining and losing focus. The document's caret is hidden as long as either field
// has the focus, so going from title to body does not bring it back.
void CollapsibleBlockView::onFieldFocusChanged(bool titleField, bool focused) {
    if (m_disposed)
        return;
    const bool any = anyFieldFocused();
    // While the fields' menu is open, leaving a field neither brings back the caret nor commits.
    if (m_ctxMenuOpen && !any)
        return;
    if (m_inputs.setSuppressEditorCaret)
        m_inputs.setSuppressEditorCaret(any);
    if (focused && m_inputs.anchorSelectionToNode)
        m_inputs.anchorSelectionToNode(m_inputs.nodeId, titleField ? NodePosition(UpstreamDownstreamNodePosition::upstream())
                                                                   : NodePosition(UpstreamDownstreamNodePosition::downstream()));
    if (focused && !titleField)
        maybeEnsureContentCaretVisible();
    if (!focused) {
        // Both texts once more after the field is left, like typing.
        std::weak_ptr<int> alive = m_alive;
        // Read on the next turn of the event loop, so text that arrives while the focus is moving
        // is included. It then waits out the commit delay like typed text.
        QTimer::singleShot(0, this, [this, alive] {
            if (alive.lock() && !m_disposed)
                updateNode(m_title->toPlainText(), m_body->toPlainText());
        });
    }
    // When neither field has focus any more, this sends what is pending at once instead of waiting
    // for the timer.
    onSelectionChanged();
}

// Called for selection changes in the document and for focus changes here. The repaint is needed
// in both cases, as the chevron and the outline depend on them.
void CollapsibleBlockView::onSelectionChanged() {
    if (!anyFieldFocused())
        tryFlushPendingEdits();
    QWidget::update();
}

namespace {
BlockMenuItem menuItem(const QString &id, int icon, const QString &label) {
    BlockMenuItem item;
    item.id = id;
    item.icon = icon;
    item.label = label;
    return item;
}
} // namespace

// Cut and copy need a selection and "select all" needs text, while paste is offered whatever the
// clipboard holds. The ids must match those tested in doMenuAction.
std::vector<BlockMenuItem> CollapsibleBlockView::textFieldMenuItems(const MenuSnapshot &snapshot, bool fieldHasText) {
    const auto &t = S::current();
    std::vector<BlockMenuItem> items;
    if (snapshot.hasSelection) {
        items.push_back(menuItem(QStringLiteral("cut"), 0xE14E, t.header_cut()));
        items.push_back(menuItem(QStringLiteral("copy"), 0xE14D, t.header_copy()));
    }
    items.push_back(menuItem(QStringLiteral("paste"), 0xE14F, t.header_paste()));
    if (fieldHasText)
        items.push_back(menuItem(QStringLiteral("selectAll"), 0xE162, t.header_select_all()));
    return items;
}

void CollapsibleBlockView::showTextFieldContextMenu(QPoint globalPosition, CollapsibleTextField *field) {
    if (m_disposed || !field)
        return;
    // The callback of an open menu lowers m_ctxMenuOpen, so the old menu is closed before the flag
    // is raised for the new one.
    if (m_ctxMenu)
        m_ctxMenu->close();
    // Raised before the menu opens, because the menu may take the focus and onFieldFocusChanged
    // must already know the reason.
    m_ctxMenuOpen = true;
    if (m_inputs.setSuppressEditorCaret)
        m_inputs.setSuppressEditorCaret(true);
    const QTextCursor cursor = field->textCursor();
    m_menuSnapshot.title = field == m_title;
    m_menuSnapshot.hasSelection = cursor.hasSelection();
    const int length = int(field->toPlainText().size());
    // The range is stored now, since the focus moves while the menu is open. Without a selection
    // both ends are the text length: with 5 characters and the caret at 2 the range is 5 to 5, and
    // a paste goes to the end.
    m_menuSnapshot.start = cursor.hasSelection() ? cursor.selectionStart() : length;
    m_menuSnapshot.end = cursor.hasSelection() ? cursor.selectionEnd() : length;
    std::weak_ptr<int> alive = m_alive;
    m_ctxMenu = openBlockCleanMenu(this, m_inputs.textColor, textFieldMenuItems(m_menuSnapshot, length > 0), m_inputs.paperColor,
                                   QPointF(globalPosition), [this, alive](std::optional<QString> id) {
                                       if (!alive.lock() || m_disposed)
                                           return;
                                       // Lowered before the field takes the focus back, so that
                                       // focus change is handled in the normal way.
                                       m_ctxMenuOpen = false;
                                       m_ctxMenu = nullptr;
                                       CollapsibleTextField *f = m_menuSnapshot.title ? m_title : m_body;
                                       f->setFocus(Qt::OtherFocusReason);
                                       // If the menu is dismissed, the focus handler is run by
                                       // hand, because the one for leaving the field returned
                                       // early while the menu was open.
                                       if (id)
                                           doMenuAction(*id);
                                       else
                                           onFieldFocusChanged(m_menuSnapshot.title, f->hasFocus());
                                   });
}

// Acts on the stored range of the stored field, not on what is selected at this moment.
void CollapsibleBlockView::doMenuAction(const QString &id) {
    CollapsibleTextField *field = m_menuSnapshot.title ? m_title : m_body;
    const QString text = field->toPlainText();
    // The text may have become shorter while the menu was open. A stored range of 4 to 9 on a text
    // of 6 characters becomes 4 to 6.
    const int start = std::clamp(m_menuSnapshot.start, 0, int(text.size()));
    const int end = std::clamp(m_menuSnapshot.end, start, int(text.size()));
    // Rebuilds the text around the range and puts the caret after the inserted part: "hello" with
    // range 1 to 3 and "XY" gives "hXYlo" and caret 3.
    const auto replaceRange = [&](const QString &with) {
        const QString next = text.left(start) + with + text.mid(end);
        // The textChanged handlers are held off, and the steps they would take are done below,
        // once the caret is in place.
        m_syncing = true;
        field->setPlainText(next);
        m_syncing = false;
        QTextCursor caret = field->textCursor();
        caret.setPosition(start + int(with.size()));
        field->setTextCursor(caret);
        if (m_menuSnapshot.title) {
            m_newlyInserted = false;
            updateNode(next, std::nullopt);
        } else {
            updateNode(std::nullopt, next);
        }
        relayout();
    };
    if (id == QLatin1String("cut")) {
        QGuiApplication::clipboard()->setText(text.mid(start, end - start));
        replaceRange(QString());
    } else if (id == QLatin1String("copy")) {
        QGuiApplication::clipboard()->setText(text.mid(start, end - start));
    } else if (id == QLatin1String("paste")) {
        const QString pasted = QGuiApplication::clipboard()->text();
        // An empty clipboard text leaves the field alone, so the selected text is not deleted by a
        // paste of nothing.
        if (!pasted.isEmpty())
            replaceRange(pasted);
    } else if (id == QLatin1String("selectAll")) {
        std::weak_ptr<int> alive = m_alive;
        // Selecting waits for the next turn of the event loop and takes the focus first, after the
        // focus changes around the closing menu.
        QTimer::singleShot(0, this, [this, alive, field] {
            if (!alive.lock() || m_disposed)
                return;
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        });
    }
}

// May be called ahead of the destructor; a second call does nothing.
void CollapsibleBlockView::dispose() {
    if (m_disposed)
        return;
    if (m_ctxMenu)
        m_ctxMenu->close();
    m_ctxMenuOpen = false;
    m_commitTimer.stop();
    m_caretRevealTimer.stop();
    // The document's caret is released only if this block was holding it back; otherwise another
    // block may be the one that hides it.
    if (m_inputs.setSuppressEditorCaret && anyFieldFocused())
        m_inputs.setSuppressEditorCaret(false);
    // Unsent changes go as the block goes.
    if (m_title->toPlainText() != m_node->titleText().text() || m_body->toPlainText() != m_node->contentText().text()) {
        // Fields are compared with the node instead of relying on the pending values, so text that
        // was not yet marked as pending is sent as well.
        m_pendingTitle = m_title->toPlainText();
        m_pendingContent = m_body->toPlainText();
    }
    // A single try: no retry is booked, as the view is about to go.
    tryFlushPendingEdits();
    // From here on, timers, menu callbacks and selection callbacks that still arrive return at
    // once.
    m_disposed = true;
    if (m_composer && m_composerListener)
        m_composer->selectionNotifier().removeListener(m_composerListener);
    m_composer = nullptr;
    m_composerListener = 0;
}

// ---- the live views of an editor

CollapsibleBlockView *CollapsibleBlockStates::stateFor(CollapsibleBlockInputs inputs,
                                                       std::shared_ptr<const CollapsibleBlockNode> node, QWidget *viewport,
                                                       std::shared_ptr<BlockSelectionContext> selection) {
    // Copied out first, because inputs is moved from before the id is used for the last time.
    const QString id = inputs.nodeId;
    // The predicate accepts any view kept under this id. Reusing it preserves focus, caret and
    // pending text when the document is built again.
    if (CollapsibleBlockView *view = reuse(id, viewport, selection, [](const CollapsibleBlockView &) { return true; })) {
        view->update(std::move(inputs), std::move(node));
        return view;
    }
    auto *view = new CollapsibleBlockView(std::move(inputs), std::move(node));
    return add(id, new BlockSelectionLayer(std::move(selection), id, false, CollapsibleBlockView::kRadius, view, nullptr, viewport),
               view);
}

// ---- builder and component

MutableComponentViewModelPtr CollapsibleBlockBuilder::createViewModel(const MutableDocument &,
                                                                      const std::shared_ptr<const DocumentNode> &node) const {
    // A node of another type yields null, and createComponent likewise returns null for a view
    // model that is not its own.
    auto collapsible = nodeAs<CollapsibleBlockNode>(node);
    if (!collapsible)
        return nullptr;
    auto vm = std::make_shared<CollapsibleBlockComponentViewModel>(collapsible, m_inputs.fontFamily, m_inputs.fontSize,
                                                                   m_inputs.textColor, m_inputs.paperColor);
    // Left empty here; the block's vertical margin is set through the padding override in
    // createComponent.
    vm->padding = EdgeInsets{};
    return vm;
}

std::unique_ptr<Component> CollapsibleBlockBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                    const ComponentViewModelPtr &viewModel) const {
    const auto *vm = dynamic_cast<const CollapsibleBlockComponentViewModel *>(viewModel.get());
    if (!vm || !vm->node)
        return nullptr;
    // Without both callbacks there is no live view, and the component falls back to an estimated
    // height and a bare outline.
    CollapsibleBlockView *live = nullptr;
    if (m_inputs.liveView && m_inputs.blockInputs)
        live = m_inputs.liveView(m_inputs.blockInputs(vm->node->id()), vm->node);
    auto component = std::make_unique<CollapsibleBlockComponent>(context.componentKey, vm->node, live, m_inputs.marginV, vm->fontSize,
                                                                 m_inputs.ruleUnit);
    component->setPaddingOverride(EdgeInsets{0, m_inputs.marginV, 0, m_inputs.marginV});
    return component;
}

CollapsibleBlockComponent::CollapsibleBlockComponent(QString key, std::shared_ptr<const CollapsibleBlockNode> node,
                                                     CollapsibleBlockView *live, double marginV, double fontSize, double ruleUnit)
    : Component(std::move(key)), m_node(std::move(node)), m_live(live), m_marginV(marginV), m_fontSize(fontSize),
      m_ruleUnit(ruleUnit) {
    // The view gets just a weak reference to this function. It can outlive the component, and
    // after that its call finds nothing to run instead of reaching a destroyed object.
    m_invalidator = std::make_shared<std::function<void()>>([this] { invalidateLayout(); });
    if (m_live)
        m_live->setRelayout([weak = std::weak_ptr<std::function<void()>>(m_invalidator)] {
            if (const auto f = weak.lock())
                (*f)();
        });
}

QSizeF CollapsibleBlockComponent::layout(double maxWidth) {
    // An unbounded or non-positive width would make the text measurement meaningless, so 600 is
    // used.
    const double width = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : 600;
    double height = 0;
    if (m_live) {
        height = m_live->cardHeight(width);
    } else {
        // An estimate without texts: one title line and, if open, one body line. A font size of 16
        // gives a line of 32, so with a chevron box of at most 44 the card is 46 folded and 95
        // open.
        const double line = std::ceil(m_fontSize * 1.25 * kLineHeight);
        height = std::max(CollapsibleBlockView::kChevronBox, line + 2 * kTitlePadV) +
                 (m_node->isExpanded() ? line + 2 * kBodyPadV + 1 : 0) + 2;
    }
    // On ruled paper the card stretches to whole rows.
    if (m_ruleUnit > 0)
        height = snapToRuleUnit(height, m_ruleUnit);
    m_laidOut = true;
    m_size = QSizeF(width, std::ceil(height));
    return m_size;
}

void CollapsibleBlockComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    // The live view over the block paints it.
    if (m_live)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(topLeft, m_size).adjusted(0.5, 0.5, -0.5, -0.5), CollapsibleBlockView::kRadius,
                        CollapsibleBlockView::kRadius);
    painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
    painter.drawPath(path);
    painter.restore();
}

// The fields handle clicks on their own text; for the document a point maps to one of two places.
// In a card 100 high, y = 49 is before the block and y = 50 after it.
std::optional<NodePosition> CollapsibleBlockComponent::getPositionAtOffset(QPointF offset) const {
    if (offset.y() < m_size.height() / 2)
        return NodePosition(UpstreamDownstreamNodePosition::upstream());
    return NodePosition(UpstreamDownstreamNodePosition::downstream());
}

// The card is selected as a whole, so every position has the same rectangle, and an empty one
// until layout has run.
QRectF CollapsibleBlockComponent::getRectForPosition(const NodePosition &) const {
    return m_laidOut ? QRectF(QPointF(0, 0), m_size) : QRectF();
}

QRectF CollapsibleBlockComponent::getRectForSelection(const NodePosition &, const NodePosition &) const {
    return m_laidOut ? QRectF(QPointF(0, 0), m_size) : QRectF();
}

QRectF CollapsibleBlockComponent::getEdgeForPosition(const NodePosition &position) const {
    if (!m_laidOut)
        return {};
    const bool upstream = position.isEdge() && position.asEdge().isUpstream();
    // A caret edge 1 wide, on the left for the position before the block and at width minus 1 for
    // the other, which keeps it inside the card.
    return QRectF(upstream ? 0 : m_size.width() - 1, 0, 1, m_size.height());
}

NodePosition CollapsibleBlockComponent::getBeginningPosition() const { return UpstreamDownstreamNodePosition::upstream(); }
NodePosition CollapsibleBlockComponent::getEndPosition() const { return UpstreamDownstreamNodePosition::downstream(); }

QPointF CollapsibleBlockComponent::getOffsetForPosition(const NodePosition &position) const {
    const bool upstream = position.isEdge() && position.asEdge().isUpstream();
    return QPointF(upstream ? 0 : m_size.width(), m_size.height() / 2);
}

// From after the block the caret steps to before it. Already there, an empty result says that
// there is no further position inside; movePositionRight mirrors this.
std::optional<NodePosition> CollapsibleBlockComponent::movePositionLeft(const NodePosition &position, MovementModifier) const {
    if (position.isEdge() && !position.asEdge().isUpstream())
        return NodePosition(UpstreamDownstreamNodePosition::upstream());
    return std::nullopt;
}

std::optional<NodePosition> CollapsibleBlockComponent::movePositionRight(const NodePosition &position, MovementModifier) const {
    if (position.isEdge() && position.asEdge().isUpstream())
        return NodePosition(UpstreamDownstreamNodePosition::downstream());
    return std::nullopt;
}

} // namespace zd
