/*
 * Shows recognised handwriting as a list of editable rows with tick boxes, and returns which rows
 * to insert, with what text, and whether to delete the original. `showInkToTextDialog` fills the
 * configuration, wraps the dialog in a panel and waits for it to close. Inside the dialog,
 * `m_checked` and `m_deleteOriginal` hold the choices; the boxes report to the setters, and
 * `refresh` brings boxes, fields and the Insert button back in line. `submit` emits the decision,
 * which the opener turns into the coroutine's result.
 */
#include "views/ink_canvas/ink_to_text_dialog.h"

#include "l10n/localization_scope.h"
#include "l10n/app_localizations.h"
#include "theme/color_scheme.h"
#include "theme/status_color.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace zd {

namespace {

// The opacity multiplies the colour's own alpha, so a half transparent ink at 0.5 ends at 0.250.
QString rgba(const QColor &color, double opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * opacity, 'f', 3));
}

QFont sizedFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// A one-line label that ends in an ellipsis when it does not fit; `text()` stays whole.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout make the label narrower than its text; otherwise a long
    // text would force the row wider.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // The contents rectangle leaves out the margins, so the left inset set in `buildRow`
        // shortens the room for the text too.
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

// A list as tall as its content that scrolls once the panel is at its greatest height.
class RowsArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Asks for the full height of the rows, so the list scrolls only when the layout cannot grant
    // it.
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), content.height() + 2 * frameWidth()};
    }
    // Lets the layout squeeze the list down to 60, or to its content if that is lower: rows of 200
    // may shrink to 60, rows of 40 stay at 40.
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), 60)}; }
};

void setTextColor(QWidget *w, const QColor &color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

} // namespace

// ------------------------------------------------------------------------------------- texts

namespace InkToTextTexts {
QString title() { return S::current().ink_convert_to_text(); }
QString hint(bool withTargets) {
    if (withTargets)
        return S::current().ink_check_the_lines_to_insert();
    return S::current().ink_check_the_lines_below_drawing();
}
QString deleteOriginal() {
    return S::current().ink_delete_the_handwriting_after_converting();
}
QString cancel() { return S::current().ink_cancel(); }
QString insert() { return S::current().ink_insert(); }
QString modelDownloadFailed() {
    return S::current().ink_couldnt_download_the_handwriting_model();
}
QString modelDownloading() {
    return S::current().ink_the_handwriting_model_is_still();
}
QString recognitionFailed() {
    return S::current().ink_couldnt_recognize_the_handwriting();
}
QString nothingRecognized() {
    return S::current().ink_no_text_recognized_try_writing();
}
// Only exactly 1 has its own sentence; 0 takes the plural one with the number filled in.
QString inserted(int n) {
    const QString count = QString::number(n);
    if (n == 1)
        return S::current().ink_inserted_1_paragraph();
    return S::current().ink_inserted_paragraphs().arg(count);
}
QString atEndOfNote() { return S::current().ink_at_the_end_of_the(); }
QString after(const QString &snippet) { return S::current().ink_after_1().arg(snippet); }
QString below(const QString &snippet) { return S::current().ink_below_1().arg(snippet); }
QString atStartOfNote() { return S::current().ink_at_the_start_of_the(); }
} // namespace InkToTextTexts

// ---------------------------------------------------------------------------------- tick box

InkToTextCheckBox::InkToTextCheckBox(QColor ink, QColor paper, QWidget *parent)
    : QAbstractButton(parent), m_ink(std::move(ink)), m_paper(std::move(paper)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab only, so a click on the box does not take it from a field being edited.
    setFocusPolicy(Qt::TabFocus);
}

QSize InkToTextCheckBox::sizeHint() const {
    // Much larger than the 18 unit square drawn in its middle, and the whole area takes clicks.
    return {48, 36};
}

void InkToTextCheckBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = 18;
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    const QPen border = InkToTextDialog::checkboxSide(m_ink);
    p.setPen(border);
    p.setBrush(isChecked() ? QBrush(m_ink) : Qt::NoBrush);
    // The 2 wide pen is centred on its line, so drawing the square 1 further in keeps the border
    // inside the 18 units.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    if (isChecked()) {
        QPainterPath tick;
        // The corners of the tick are fractions of the side: the first lies 4.32 right and 9.36
        // down from the box's corner.
        tick.moveTo(box.left() + side * 0.24, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
        tick.lineTo(box.left() + side * 0.77, box.top() + side * 0.32);
        p.setPen(QPen(m_paper, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

// -------------------------------------------------------------------------------- text field

InkToTextField::InkToTextField(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent) {
    // Tab goes on to the next control instead of typing a tab character.
    setTabChangesFocus(true);
    setInputMethodHints(Qt::ImhMultiLine);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height is the field's own affair: `fitHeight` sets it from the text, and the layout
    // decides only the width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setViewportMargins(kInnerMargin, kInnerMargin, kInnerMargin, kInnerMargin);
    document()->setDocumentMargin(0);
    connect(document(), &QTextDocument::contentsChanged, this, &InkToTextField::fitHeight);
    fitHeight();
}

// Counts lines as wrapped, not paragraphs: a paragraph wrapped to three lines and an empty one
// make 4, before the clamp. A block not laid out yet counts as one line. Past `kMaxLines` the
// field stops growing and scrolls.
int InkToTextField::shownLines() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    return std::clamp(lines, 1, kMaxLines);
}

QSize InkToTextField::sizeHint() const {
    return {200, shownLines() * fontMetrics().lineSpacing() + 2 * kInnerMargin + 2 * frameWidth() + 4};
}

QSize InkToTextField::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

// Setting the height causes a resize, which queues this method again. The comparison ends that
// cycle once the height fits the text.
void InkToTextField::fitHeight() {
    const int height = sizeHint().height();
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void InkToTextField::changeEvent(QEvent *event) {
    QPlainTextEdit::changeEvent(event);
    // A new font changes the line spacing and a new style may change the frame width, and both
    // enter the height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}

void InkToTextField::resizeEvent(QResizeEvent *event) {
    // The call below is queued so that the field does not resize itself while it is still handling
    // a resize.
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text anew.
    QMetaObject::invokeMethod(this, &InkToTextField::fitHeight, Qt::QueuedConnection);
}

// ------------------------------------------------------------------------------------ dialog

QPen InkToTextDialog::checkboxSide(const QColor &ink) {
    QColor c = ink;
    // Scales the ink's own alpha, so a translucent ink gives an equally fainter border.
    c.setAlphaF(ink.alphaF() * 0.9);
    return QPen(c, 2);
}

InkToTextDialog::InkToTextDialog(InkToTextDialogConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("inkToTextDialog"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(300);
    const QColor ink = m_config.inkColor;
    setTextColor(this, ink);
    // All rows start ticked. This list is what `canInsert`, `decision` and `refresh` read; the
    // boxes mirror it.
    m_checked = QList<bool>(m_config.items.size(), true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(10);

    auto *title = new QLabel(InkToTextTexts::title(), this);
    title->setObjectName(QStringLiteral("inkToText_title"));
    title->setFont(sizedFont(font(), 18, QFont::DemiBold));
    setTextColor(title, ink);
    column->addWidget(title);

    const bool withTargets = m_config.targetLabels.has_value();
    m_hint = new QLabel(InkToTextTexts::hint(withTargets), this);
    m_hint->setObjectName(QStringLiteral("inkToText_hint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(sizedFont(font(), 13));
    QColor hintInk = ink;
    hintInk.setAlphaF(ink.alphaF() * 0.7);
    setTextColor(m_hint, hintInk);
    column->addWidget(m_hint);

    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("inkToText_rows"));
    rows->setAutoFillBackground(false);
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    // `buildRow` appends to the lists of boxes, fields and targets, so the rows have to be built
    // in item order for index i to mean item i in each of them.
    for (int i = 0; i < m_config.items.size(); ++i)
        rowsColumn->addWidget(buildRow(i, rows));
    auto *area = new RowsArea(this);
    area->setObjectName(QStringLiteral("inkToText_list"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the viewport and the rows would paint their own background over the panel
    // behind them.
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The rows were made without a parent; the scroll area takes ownership here.
    area->setWidget(rows);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(area, 1);

    // Without this option neither row nor box is made, which is why `setDeleteOriginal` tests the
    // box before using it.
    if (m_config.allowDeleteOriginal) {
        m_deleteRow = new QWidget(this);
        m_deleteRow->setObjectName(QStringLiteral("inkToText_deleteOriginal"));
        m_deleteRow->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(m_deleteRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        m_deleteCheck = new InkToTextCheckBox(ink, m_config.paperColor, m_deleteRow);
        m_deleteCheck->setObjectName(QStringLiteral("inkToText_deleteOriginal_check"));
        // Deleting the handwriting has to be chosen, so the box starts off.
        m_deleteCheck->setChecked(false);
        connect(m_deleteCheck, &QAbstractButton::toggled, this, [this](bool on) { setDeleteOriginal(on); });
        auto *label = new QLabel(InkToTextTexts::deleteOriginal(), m_deleteRow);
        label->setObjectName(QStringLiteral("inkToText_deleteOriginal_label"));
        label->setFont(sizedFont(font(), 14));
        setTextColor(label, ink);
        line->addWidget(m_deleteCheck);
        line->addWidget(label, 1);
        // A click on the label passes up to the row, where the filter toggles the choice. The box
        // handles its own clicks, so these do not reach the row and toggle twice.
        m_deleteRow->installEventFilter(this);
        column->addWidget(m_deleteRow);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(InkToTextTexts::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("inkToText_cancel"));
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; }").arg(rgba(ink, 0.75)));
    m_insert = new QPushButton(InkToTextTexts::insert(), this);
    m_insert->setObjectName(QStringLiteral("inkToText_insert"));
    m_insert->setFlat(true);
    m_insert->setAutoDefault(false);
    m_insert->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none; padding: 8px 12px; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(rgba(ink, 1), rgba(ink, 0.3)));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_insert);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &InkToTextDialog::cancelled);
    connect(m_insert, &QPushButton::clicked, this, &InkToTextDialog::submit);
    // Sets the first state of the Insert button: with no items, or only blank ones, it starts
    // disabled.
    refresh();
}

QWidget *InkToTextDialog::buildRow(int index, QWidget *parent) {
    const QColor ink = m_config.inkColor;
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("inkToText_row_%1").arg(index));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    auto *check = new InkToTextCheckBox(ink, m_config.paperColor, row);
    check->setObjectName(QStringLiteral("inkToText_check_%1").arg(index));
    // Ticked before the signal is connected. The slot ends in `refresh`, which uses `m_insert`,
    // and the constructor makes that button only after the rows.
    check->setChecked(true);
    connect(check, &QAbstractButton::toggled, this, [this, index](bool on) { setChecked(index, on); });
    auto *field = new InkToTextField(m_config.items.value(index).text, row);
    field->setObjectName(QStringLiteral("inkToText_field_%1").arg(index));
    field->setFont(sizedFont(font(), 15));
    // The placeholders go by argument order, not by place in the sheet: %4 is the disabled border,
    // %5 the selection and %6 the disabled text.
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: 1px solid %2;"
                                        " border-radius: 6px; selection-background-color: %5; }"
                                        "QPlainTextEdit:focus { border-color: %3; }"
                                        "QPlainTextEdit:disabled { border-color: %4; color: %6; }")
                             .arg(rgba(ink, 1), rgba(ink, 0.15), rgba(ink, 0.5), rgba(ink, 0.08), rgba(ink, 0.25),
                                  rgba(ink, 0.4)));
    // Each edit can make the row blank or fill it again, which decides whether Insert is enabled.
    connect(field, &QPlainTextEdit::textChanged, this, &InkToTextDialog::refresh);
    line->addWidget(check, 0, Qt::AlignTop);
    line->addWidget(field, 1);
    column->addLayout(line);
    m_checks << check;
    m_fields << field;
    QLabel *target = nullptr;
    // The list of labels may be absent or shorter than the items, and a single entry may be unset;
    // in each case the row gets no label.
    if (m_config.targetLabels && index < m_config.targetLabels->size() && m_config.targetLabels->at(index)) {
        target = new ElidedLabel(*m_config.targetLabels->at(index), row);
        target->setObjectName(QStringLiteral("inkToText_target_%1").arg(index));
        target->setFont(sizedFont(font(), 12));
        QColor labelInk = ink;
        labelInk.setAlphaF(ink.alphaF() * 0.55);
        setTextColor(target, labelInk);
        // The tick box takes 48, so the label starts 8 units inside the left edge of the field
        // above it.
        target->setContentsMargins(56, 0, 0, 0);
        column->addWidget(target);
    }
    // Null is appended as well, to keep the list in step with the row indices.
    m_targets << target;
    return row;
}

// One ticked row with more than white space is enough. A row with text that is not ticked does not
// count.
bool InkToTextDialog::canInsert() const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_checked.value(i) && !m_fields[i]->toPlainText().trimmed().isEmpty())
            return true;
    return false;
}

// `indices` and `texts` run in parallel: with three rows and the middle one unticked, the indices
// are 0 and 2, and texts[1] belongs to item 2. The text is passed as typed, not trimmed, and a
// ticked row that is blank is included, so the receiver has to expect empty texts.
InkToTextDecision InkToTextDialog::decision() const {
    InkToTextDecision d;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_checked.value(i)) {
            d.indices << i;
            d.texts << m_fields[i]->toPlainText();
        }
    d.deleteOriginal = m_deleteOriginal;
    return d;
}

void InkToTextDialog::submit() {
    // Repeats the button's condition for callers that do not come through the button.
    if (!canInsert())
        return;
    emit submitted(decision());
}

// Serves the box's signal as well as direct calls. An index outside the list is ignored.
void InkToTextDialog::setChecked(int index, bool checked) {
    if (index < 0 || index >= m_checked.size())
        return;
    m_checked[index] = checked;
    refresh();
}

void InkToTextDialog::setDeleteOriginal(bool value) {
    m_deleteOriginal = value;
    // When the box itself was clicked it already shows the value and nothing happens here. After a
    // click on the row it lags behind and is set with its signals blocked, so this method is not
    // entered again.
    if (m_deleteCheck && m_deleteCheck->isChecked() != value) {
        const QSignalBlocker block(m_deleteCheck);
        m_deleteCheck->setChecked(value);
        m_deleteCheck->update();
    }
}

// Brings the widgets in line with `m_checked`: fields of unticked rows are disabled, boxes that
// differ are corrected and Insert follows `canInsert`. It uses `m_insert`, so it may run only once
// that button exists.
void InkToTextDialog::refresh() {
    for (int i = 0; i < m_fields.size(); ++i) {
        m_fields[i]->setEnabled(m_checked.value(i));
        if (m_checks[i]->isChecked() != m_checked.value(i)) {
            // With its signal let through, the box would call `setChecked`, and through it this
            // method, in the middle of the loop.
            const QSignalBlocker block(m_checks[i]);
            m_checks[i]->setChecked(m_checked.value(i));
        }
    }
    m_insert->setEnabled(canInsert());
}

bool InkToTextDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_deleteRow && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left release inside the row counts, so a press can be taken back by dragging off
        // the row before letting go.
        if (mouse->button() == Qt::LeftButton && m_deleteRow->rect().contains(mouse->position().toPoint())) {
            setDeleteOriginal(!m_deleteOriginal);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------ opener

QCoro::Task<std::optional<InkToTextDecision>> showInkToTextDialog(QWidget *context, bool allowDeleteOriginal,
                                                                  std::optional<QRectF> avoid, QColor ink,
                                                                  QList<InkToTextItem> items, QColor paper,
                                                                  std::optional<InkToTextTargetLabels> targetLabels) {
    InkToTextDialogConfig config;
    config.items = std::move(items);
    config.paperColor = paper;
    config.inkColor = ink;
    config.targetLabels = std::move(targetLabels);
    config.allowDeleteOriginal = allowDeleteOriginal;
    MovableDialogOptions options;
    options.avoidRect = avoid;
    // A click beside the dialog does not close it, so edited text is not lost by a stray click.
    // Escape does, and counts as cancelling.
    options.barrierDismissible = false;
    options.escapeCloses = true;
    options.barrierColor = ScrimColor::of(ColorScheme{});
    // Built before the co_await (g++ 12 and capturing lambdas in awaited expressions).
    DialogBuilder builder = [config](QWidget *parent) -> QWidget * {
        // The lambda works on its own copy of the configuration, made when the lambda was created.
        auto *dialog = new InkToTextDialog(config);
        QObject::connect(dialog, &InkToTextDialog::submitted, dialog, [dialog](const InkToTextDecision &decision) {
            DialogRoute::pop(dialog, QVariant::fromValue(decision));
        });
        // Closes without a value, which the end of the coroutine turns into an empty result.
        QObject::connect(dialog, &InkToTextDialog::cancelled, dialog, [dialog] { DialogRoute::pop(dialog); });
        FrostedPanelOptions panelOptions;
        panelOptions.borderRadius = 12;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, dialog, config.inkColor, config.paperColor, panelOptions, parent);
        panel->setMaximumWidth(InkToTextDialog::kMaxWidth);
        // The height limit follows the screen the parent is on, or the primary screen if there is
        // no parent. On 1000 available units the panel may reach 800, and beyond that the rows
        // scroll.
        const QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen)
            panel->setMaximumHeight(int(screen->availableGeometry().height() * 0.8));
        return panel;
    };
    std::optional<QVariant> value = co_await showMovableDialog(context, std::move(builder), options);
    // Without a stored decision, as after Cancel, the caller gets nothing, which is distinct from
    // a decision.
    if (!value || !value->canConvert<InkToTextDecision>())
        co_return std::nullopt;
    co_return value->value<InkToTextDecision>();
}

} // namespace zd
