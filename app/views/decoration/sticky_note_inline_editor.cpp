/*
 * Edits a note's text in a live field that sits on a painted sheet of paper, embedded through a
 * proxy in a small graphics scene whose view is the widget's only visible content. Text changes, a
 * new decoration and a new scale all go through rebuild(), which measures the text, recolours and
 * resizes the paper, sets the proxy's transform and fits the widget around the result. The event
 * filter ends the edit: Escape cancels at once, while the view losing focus queues a commit. Both
 * paths set m_closed before doing anything else, and that flag stops a second ending.
 */
#include "views/decoration/sticky_note_inline_editor.h"

#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_paint_support.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

// The text field of the note: its caret is drawn in the text colour (the platform's caret
// inverts what lies under it, which shows blue on yellow paper).
class StickyNoteField : public QPlainTextEdit {
public:
    explicit StickyNoteField(QWidget *parent) : QPlainTextEdit(parent) { setCursorWidth(0); }
    void setCaret(const QColor &color, int width) {
        m_caretColor = color;
        m_caretWidth = width;
        // The text is painted on the viewport, so the update has to go there to show the new
        // caret.
        viewport()->update();
    }

protected:
    // The text is painted first, so that the caret lies over it.
    void paintEvent(QPaintEvent *event) override {
        QPlainTextEdit::paintEvent(event);
        if (!hasFocus())
            return;
        // A steady caret, covering the platform's own wherever that is drawn.
        QPainter p(viewport());
        const QRect r = cursorRect();
        // The bar's right edge stays 2 units right of the cursor position for any width: at width
        // 8 and left 100 it covers 94 to 101. It is also 2 units taller than the cursor at the top
        // and at the bottom.
        p.fillRect(QRect(r.left() - m_caretWidth + 2, r.top() - 2, m_caretWidth, r.height() + 4), m_caretColor);
    }

private:
    QColor m_caretColor = Qt::black;
    int m_caretWidth = 2;
};

// The paper of the note being edited with the text field on it, laid out at the note's
// unscaled size; the view around it scales and rotates it as a picture.
class StickyNoteEditorBody : public QWidget {
public:
    // Built without a parent, because a widget must be top-level to be embedded in a graphics
    // scene.
    StickyNoteEditorBody() {
        setAttribute(Qt::WA_TranslucentBackground);
        auto *column = new QVBoxLayout(this);
        // Laid out at the text style's font units (kFactor × the note), scaled down by the view.
        const int m = int(StickyNoteGeometry::kEditorMargin * StickyNoteTextStyle::kFactor);
        // 12 × 4 = 48 units on each side, on paper that is 480 units wide.
        column->setContentsMargins(m, m, m, m);
        m_field = new StickyNoteField(this);
        m_field->setObjectName(QStringLiteral("stickyNoteField"));
        m_field->setFrameShape(QFrame::NoFrame);
        m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_field->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A document brings its own margin by default, which would add to the column's and push
        // the text inwards.
        m_field->document()->setDocumentMargin(0);
        m_field->setCaret(Qt::black, int(2 * StickyNoteTextStyle::kFactor));
        m_field->setTabChangesFocus(false);
        // Neither viewport nor style sheet paints a background, so the paper filled by the body's
        // paintEvent shows behind the text.
        m_field->viewport()->setAutoFillBackground(false);
        m_field->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;border:none;padding:0}"));
        column->addWidget(m_field);
    }
    QPlainTextEdit *field() const { return m_field; }
    // Called on each rebuild. The style's font is already at kFactor times the note's font size,
    // which matches the enlarged body, so it goes to the field as it is.
    void setPaper(const QColor &paper, const QColor &ink, const StickyNoteTextStyle &style) {
        m_paper = paper;
        m_field->setFont(style.font);
        QPalette pal = m_field->palette();
        pal.setColor(QPalette::Text, ink);
        pal.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(pal);
        m_field->setCaret(ink, int(2 * StickyNoteTextStyle::kFactor));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // 4 × 4 = 16 units, which the view brings back to the note's radius of 4 at scale 1.
        const double r = StickyNoteGeometry::kCornerRadius * StickyNoteTextStyle::kFactor;
        shape.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(shape, m_paper);
    }

private:
    StickyNoteField *m_field;
    QColor m_paper;
};

// The order matters: the body and proxy must exist before the text is set, and the text is set
// before textChanged is connected, so the first layout comes from the one explicit rebuild()
// below.
StickyNoteInlineEditor::StickyNoteInlineEditor(const Decoration &decoration, std::function<void(const QString &)> onCommit,
                                               std::function<void()> onCancel, double scale, QWidget *parent)
    : QWidget(parent), m_decoration(decoration), m_onCommit(std::move(onCommit)), m_onCancel(std::move(onCancel)),
      m_scale(scale) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_scene = new QGraphicsScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("stickyNoteEditorView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setBackgroundBrush(Qt::NoBrush);
    m_view->setStyleSheet(QStringLiteral("background:transparent"));
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_body = new StickyNoteEditorBody;
    // The scene takes over the body together with its proxy, and the scene itself is a child of
    // this widget.
    m_proxy = m_scene->addWidget(m_body);
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(QColor(0, 0, 0, qRound(0.15 * 255)));
    shadow->setOffset(2 * StickyNoteTextStyle::kFactor, 2 * StickyNoteTextStyle::kFactor);
    shadow->setBlurRadius(8 * StickyNoteTextStyle::kFactor);
    m_proxy->setGraphicsEffect(shadow);

    // The text is read once, here.
    const QString initial = decorationExtraString(decoration.extras, "text").value_or(QString());
    field()->setPlainText(initial);
    // Field, viewport and view are all watched, so Escape is caught at whichever of them receives
    // it first. Focus loss counts for the view alone.
    field()->installEventFilter(this);
    field()->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    connect(field(), &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires when only formatting changes. Comparing with the text of the last
        // build keeps such signals from starting another rebuild.
        if (!m_closed && field()->toPlainText() != m_lastBuildText)
            rebuild();
    });
    rebuild();
    // After the first frame the field takes the focus with the caret at the end.
    QTimer::singleShot(0, this, [this] {
        // The editor may have been closed or hidden before this timer runs, and must not pull the
        // focus back then.
        if (m_closed || !isVisible())
            return;
        // Keys travel from the view to the scene's focus item and on to the embedded field, so the
        // focus is set at each of the three levels.
        m_view->setFocus(Qt::OtherFocusReason);
        m_scene->setFocusItem(m_proxy);
        field()->setFocus(Qt::OtherFocusReason);
        // textCursor() returns a copy, so the moved cursor has to be set back on the field.
        QTextCursor c = field()->textCursor();
        c.movePosition(QTextCursor::End);
        field()->setTextCursor(c);
    });
}

// With the flag set, closeWithCommit() does nothing. A commit already queued has this object as
// its context and is dropped with it.
StickyNoteInlineEditor::~StickyNoteInlineEditor() {
    // Removal commits nothing.
    m_closed = true;
}

QPlainTextEdit *StickyNoteInlineEditor::field() const { return m_body->field(); }

QString StickyNoteInlineEditor::text() const { return field()->toPlainText(); }

void StickyNoteInlineEditor::setDecoration(const Decoration &decoration) {
    m_decoration = decoration;
    rebuild();
}

void StickyNoteInlineEditor::setScale(double scale) {
    m_scale = scale;
    rebuild();
}

// The product is tested, not each factor: a transform scale of 1.5 at zoom 2 gives 3. An unusable
// product falls back to 1, so the note can still be edited.
double StickyNoteInlineEditor::effectiveScale() const {
    const double s = m_decoration.transform.scale() * m_scale;
    return usableScale(s) ? s : 1.0;
}

QSizeF StickyNoteInlineEditor::visualSize() const { return m_layout.size * effectiveScale(); }

// Brings everything shown into line with the field's text, m_decoration and m_scale. The text is
// recorded first, so that a textChanged raised by the font or palette changes below finds nothing
// new and does not re-enter.
void StickyNoteInlineEditor::rebuild() {
    m_lastBuildText = field()->toPlainText();
    m_layout = stickyNoteLayoutFor(m_lastBuildText);
    const QColor paper = decorationColorFromHex(decorationExtraString(m_decoration.extras, "bg_color"))
                             .value_or(QColor::fromRgba(StickyNoteGeometry::kDefaultBackground));
    const QColor ink = decorationColorFromHex(decorationExtraString(m_decoration.extras, "text_color"))
                           .value_or(QColor::fromRgba(StickyNoteGeometry::kDefaultText));
    const StickyNoteTextStyle style = stickyNoteTextStyle(ink, m_layout.fontSize);
    m_body->setPaper(paper, ink, style);
    const double k = StickyNoteTextStyle::kFactor;
    // Body and proxy are sized in font units: a 120 × 120 note becomes 480 × 480.
    m_body->setFixedSize((m_layout.size * k).toSize());
    m_proxy->resize(m_layout.size * k);

    const double s = effectiveScale();
    // A rotation that is not finite would spoil the transform and the size derived from it, so it
    // counts as none.
    const double rotation = std::isfinite(m_decoration.transform.rotation()) ? m_decoration.transform.rotation() : 0.0;
    QTransform t;
    const QPointF mid(m_layout.size.width() * k / 2, m_layout.size.height() * k / 2);
    // The call made last acts first on a point: the centre moves to the origin, the note is
    // scaled, then rotated, then moved back. The centre therefore stays put: at s = 1 a 480 × 480
    // body keeps its centre at (240, 240) and is shown from 180 to 300.
    t.translate(mid.x(), mid.y());
    t.rotateRadians(rotation);
    t.scale(s / k, s / k);
    t.translate(-mid.x(), -mid.y());
    m_proxy->setTransform(t);
    // An opacity of 1 or more, and also NaN, shows as fully opaque.
    m_proxy->setOpacity(m_decoration.transform.opacity() < 1 ? m_decoration.transform.opacity() : 1.0);

    // Room for the rotated note and its shadow.
    const QRectF shown = t.mapRect(QRectF(QPointF(0, 0), m_layout.size * k)).adjusted(-12, -12, 12, 12);
    // The margin of 12 is equal on all sides, so the middle of the widget is the middle of the
    // note, which placeCentredOn() relies on. An unrotated 120 × 120 note at scale 1 gives a
    // widget of 144 × 144.
    m_scene->setSceneRect(shown);
    const QSize size = shown.size().toSize();
    m_view->setGeometry(QRect(QPoint(0, 0), size));
    m_view->setSceneRect(shown);
    setFixedSize(size);
    // The size may have changed, so the widget is moved again to hold the note's centre. Before
    // the host has placed it, its position is left alone.
    if (m_placed)
        placeCentredOn(m_centre);
}

// The centre is kept for later rebuilds. With a centre x of 200 and a width of 144 the left edge
// goes to 128.
void StickyNoteInlineEditor::placeCentredOn(QPointF centre) {
    m_centre = centre;
    m_placed = true;
    move(QPoint(qRound(centre.x() - width() / 2.0), qRound(centre.y() - height() / 2.0)));
}

// Closes at once but hands the text over later. Escape or another focus loss in between finds
// m_closed set and has no effect.
void StickyNoteInlineEditor::closeWithCommit() {
    if (m_closed)
        return;
    m_closed = true;
    m_commitPending = true;
    QPointer<StickyNoteInlineEditor> self(this);
    // After the current frame, and only while the editor is still shown.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the visibility check, so commitPending() turns false even when a hidden
        // editor drops its text.
        self->m_commitPending = false;
        if (!self->isVisible())
            return;
        // The text is read now, not when the focus was lost, and is passed on even if it equals
        // the initial text.
        if (self->m_onCommit)
            self->m_onCommit(self->text());
    });
}

bool StickyNoteInlineEditor::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
            // triggering a shortcut bound to it. The cancel happens on that key press.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // Once the editor is closed, Escape is still swallowed but no longer cancels, so a
            // pending commit goes ahead.
            if (!m_closed) {
                m_closed = true;
                if (m_onCancel)
                    m_onCancel();
            }
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && watched == m_view) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // A pop-up or another window taking the keyboard for a moment is not leaving the note.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            closeWithCommit();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
