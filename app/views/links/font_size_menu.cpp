/*
 * Draws the font-size control and runs the preset menu and the custom size dialog behind it. A
 * press decides whether the following click may open the menu; a chosen preset is applied at once,
 * while the last entry leads on to the dialog. Both ways end in fontScaleFor and the spec's apply.
 * The controller's fontSizeMenuOpen is set before either popup opens and cleared in its closing
 * callback. These callbacks run later, so they test the controller's lifetime token before they
 * touch its raw pointer.
 */
#include "views/links/font_size_menu.h"

#include "core/links/font_size_choice.h"
#include "core/links/selection_toolbar.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace zd {

namespace {

constexpr char32_t kFontSizeArrowIcon = 58821;

// Multiplies the colour's own alpha instead of replacing it, so a translucent ink stays in
// proportion: alpha 0.5 with a = 0.18 gives 0.09.
QColor fsmAlpha(const QColor &c, double a) {
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * a));
    return out;
}

QFont fsmFont(double points, int weight) {
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The control: the size and a drop-down arrow in a thin rounded frame.
class FontSizeControl : public QToolButton {
public:
    // Without a focus policy a click on the control leaves the keyboard with the widget that has
    // it.
    FontSizeControl(QWidget *parent, const QColor &ink) : QToolButton(parent), m_ink(ink) {
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(38);
    }
    // The sum mirrors paintEvent from left to right: outer margin 4, padding 8, the label, gap 2,
    // arrow 14, padding 6, margin 4. A label 20 wide gives 58. Change the paddings there and here
    // together, or the label will be cut off or the arrow will overlap it.
    QSize sizeHint() const override {
        const int label = QFontMetrics(fsmFont(12, 600)).horizontalAdvance(text());
        return QSize(4 + 8 + label + 2 + 14 + 6 + 4, 38);
    }
    // When the menu last closed: a press right after that closed it and opens nothing.
    qint64 menuClosedAt = 0;
    // Carries the decision from the pressed handler to the clicked handler, because by the time of
    // the click the menu state may already have changed.
    bool closeOnly = false;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel offset puts the 1-pixel pen on whole pixels. At height 38 the frame
        // starts at 5.5 and is 27 high, so its outline covers 28 pixel rows, 5 to 32.
        const QRectF frame(4.5, (height() - 28) / 2.0 + 0.5, width() - 9, 27);
        p.setPen(QPen(fsmAlpha(m_ink, 0.18), 1));
        p.setBrush(isDown() ? fsmAlpha(m_ink, 0.12) : QColor(Qt::transparent));
        p.drawRoundedRect(frame, 4, 4);
        p.setFont(fsmFont(12, 600));
        p.setPen(fsmAlpha(m_ink, 0.85));
        // Label and arrow share this rectangle; the label gives up 16 on the right, the arrow's 14
        // and the gap of 2.
        const QRectF inner = frame.adjusted(8, 0, -6, 0);
        p.drawText(inner.adjusted(0, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        p.setFont(MaterialIcons::font(14));
        p.setPen(fsmAlpha(m_ink, 0.5));
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, MaterialIcons::text(kFontSizeArrowIcon));
    }

private:
    QColor m_ink;
};

} // namespace

QToolButton *buildFontSizeControl(QWidget *parent, SelectionToolbarController &bar, const FontSizeControlSpec &spec,
                                  const QColor &ink, const QColor &surface) {
    auto *control = new FontSizeControl(parent, ink);
    control->setObjectName(QStringLiteral("seltbFontSize"));
    control->setText(fontSizeLabel(spec.currentSize));
    control->setToolTip(S::current().seltb_font_size());
    control->setAccessibleName(S::current().seltb_font_size());
    // The raw pointer cannot tell whether the controller still exists. The weak token can, so each
    // handler checks it before using b.
    SelectionToolbarController *b = &bar;
    std::weak_ptr<void> alive = bar.lifetime();
    // The press that closes an open menu (the menu closes on the press itself) only closes it.
    QObject::connect(control, &QToolButton::pressed, control, [control, b, alive] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Two tests, because the menu may be closed before or after this handler runs: the flag
        // covers a menu still open, the time one that has just closed. With a close at 1000 ms, a
        // press at 1100 only closes, while a press at 1300 may open the menu again.
        control->closeOnly = (!alive.expired() && b->fontSizeMenuOpen) || now - control->menuClosedAt < 250;
    });
    QObject::connect(control, &QToolButton::clicked, control, [control, b, alive, spec, ink, surface] {
        if (alive.expired())
            return;
        // The flag is tested again here because a click can also come without a mouse press of its
        // own just before, and it is set while the custom size dialog is open too.
        if (control->closeOnly || b->fontSizeMenuOpen) {
            control->closeOnly = false;
            dismissFrostedMenu();
            return;
        }
        showFontSizeDropdown(control, *b, spec, ink, surface);
    });
    return control;
}

// Fills the menu with the presets, a divider and the "..." entry, then handles the choice in the
// closing callback, which may run long after this function has returned. Everything the callback
// needs is therefore captured by value or through a guarded pointer.
void showFontSizeDropdown(QWidget *control, SelectionToolbarController &bar, const FontSizeControlSpec &spec,
                          const QColor &ink, const QColor &surface) {
    if (!control)
        return;
    // The control can be destroyed while the menu is open. Its window is remembered separately, so
    // the custom size dialog can still open over it when the control is gone.
    QPointer<QWidget> guard(control);
    QPointer<QWidget> window(control->window());
    SelectionToolbarController *b = &bar;
    std::weak_ptr<void> alive = bar.lifetime();
    bar.fontSizeMenuOpen = true;

    std::vector<FrostedMenuEntry> entries;
    for (int size : fontSizePresets()) {
        FrostedMenuEntry e;
        e.value = size;
        e.label = QString::number(size);
        e.height = 32;
        // The preset that matches the current size is set in bold, the others in normal weight.
        e.labelStyle = fsmFont(13, fontSizeEntryIsCurrent(size, spec.currentSize) ? 700 : 400);
        e.color = ink;
        e.semanticsIdentifier = QStringLiteral("fontSizeEntry");
        entries.push_back(std::move(e));
    }
    FrostedMenuEntry divider;
    divider.isDivider = true;
    divider.height = 1;
    entries.push_back(std::move(divider));
    FrostedMenuEntry custom;
    // Shares the value field with the presets, so this constant must differ from each preset size;
    // the callback tells them apart by it.
    custom.value = kCustomFontSizeEntry;
    custom.label = QStringLiteral("...");
    custom.height = 32;
    custom.labelStyle = fsmFont(13, 400);
    custom.color = fsmAlpha(ink, 0.6);
    custom.semanticsIdentifier = QStringLiteral("fontSizeEntry");
    entries.push_back(std::move(custom));

    FrostedMenuOptions options;
    // Puts the menu at the control's left edge, 2 pixels below it.
    options.globalPosition = control->mapToGlobal(QPoint(0, control->height() + 2));
    options.offset = QPointF(0, 0);
    options.width = 72;
    options.menuMaxHeight = 320;
    options.menuKey = QStringLiteral("fontSize");
    options.takeFocus = false;
    openFrostedMenu(control, std::move(entries), ink, surface, options,
                    [guard, window, b, alive, spec, ink, surface](std::optional<QVariant> value) {
                        // Recorded before the controller check, since it concerns the control
                        // alone. The cast gives null for a destroyed control or for another kind
                        // of widget, and the step is then skipped.
                        if (auto *c = dynamic_cast<FontSizeControl *>(guard.data()))
                            c->menuClosedAt = QDateTime::currentMSecsSinceEpoch();
                        if (alive.expired())
                            return;
                        // Must come before the custom size branch: showCustomFontSizeInput sets
                        // the flag again for the dialog, and clearing it afterwards would undo
                        // that.
                        b->fontSizeMenuOpen = false;
                        if (!value)
                            return;
                        const int chosen = value->toInt();
                        if (chosen == kCustomFontSizeEntry) {
                            if (window)
                                showCustomFontSizeInput(window, *b, spec, ink, surface);
                            return;
                        }
                        // The scale is relative to the body size: 24 chosen over a body of 16
                        // gives 1.5.
                        if (spec.apply)
                            spec.apply(fontScaleFor(chosen, spec.bodyFontSize));
                    });
}

// Opens the dialog with the current size as its start text. The builder gets copies of the text
// and the colours and never touches the controller; that is left to the closing callback, after
// its lifetime check.
void showCustomFontSizeInput(QWidget *context, SelectionToolbarController &bar, const FontSizeControlSpec &spec,
                             const QColor &ink, const QColor &surface) {
    if (!context)
        return;
    SelectionToolbarController *b = &bar;
    std::weak_ptr<void> alive = bar.lifetime();
    bar.fontSizeMenuOpen = true;
    const QString start = customFontSizeStartText(spec.currentSize);
    auto builder = [start, ink, surface](QWidget *parent) -> QWidget * {
        const auto &t = S::current();
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("customFontSizeDialog"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the background, border and rounding on the box itself; a bare rule
        // would be inherited by the labels and rows inside it.
        box->setStyleSheet(QStringLiteral("#customFontSizeDialog{background:%1;border:1px solid %2;border-radius:8px;}")
                               .arg(cssColor(surface), cssColor(fsmAlpha(ink, 0.12))));
        box->setMinimumWidth(260);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *title = new QLabel(t.seltb_font_size(), box);
        title->setFont(fsmFont(15, 600));
        title->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(ink)));
        title->setContentsMargins(20, 16, 20, 0);
        column->addWidget(title);
        auto *fieldRow = new QWidget(box);
        auto *fieldLayout = new QHBoxLayout(fieldRow);
        fieldLayout->setContentsMargins(20, 12, 20, 4);
        fieldLayout->setSpacing(4);
        auto *field = new QLineEdit(start, fieldRow);
        field->setObjectName(QStringLiteral("customFontSizeField"));
        field->setPlaceholderText(t.seltb_font_size_hint());
        // Just a hint for on-screen keyboards; parseCustomFontSize does the real checking on
        // submit.
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field->setFont(fsmFont(14, 400));
        field->setStyleSheet(QStringLiteral("QLineEdit{color:%1;background:transparent;border:none;"
                                            "border-bottom:1px solid %2;border-top-left-radius:4px;"
                                            "border-top-right-radius:4px;padding:4px 2px;}"
                                            "QLineEdit:focus{border-bottom:1px solid %3;}")
                                 .arg(cssColor(ink), cssColor(fsmAlpha(ink, 0.2)), cssColor(fsmAlpha(ink, 0.5))));
        fieldLayout->addWidget(field, 1);
        auto *suffix = new QLabel(t.seltb_font_size_suffix(), fieldRow);
        suffix->setFont(fsmFont(13, 400));
        suffix->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(fsmAlpha(ink, 0.45))));
        fieldLayout->addWidget(suffix);
        column->addWidget(fieldRow);
        auto *actions = new QWidget(box);
        auto *actionLayout = new QHBoxLayout(actions);
        actionLayout->setContentsMargins(12, 0, 12, 8);
        actionLayout->addStretch(1);
        auto *cancel = new QPushButton(t.seltb_cancel(), actions);
        cancel->setObjectName(QStringLiteral("customFontSizeCancel"));
        cancel->setFlat(true);
        cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:6px 10px;}")
                                  .arg(cssColor(fsmAlpha(ink, 0.6))));
        auto *ok = new QPushButton(t.seltb_ok(), actions);
        ok->setObjectName(QStringLiteral("customFontSizeOk"));
        ok->setFlat(true);
        ok->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:6px 10px;}")
                              .arg(cssColor(ink)));
        actionLayout->addWidget(cancel);
        actionLayout->addWidget(ok);
        column->addWidget(actions);
        // A size outside 8 to 96, or not a number, leaves the dialog open as it is.
        auto submit = [box, field] {
            if (const auto size = parseCustomFontSize(field->text()))
                DialogRoute::pop(box, QVariant(*size));
        };
        QObject::connect(ok, &QPushButton::clicked, box, submit);
        QObject::connect(field, &QLineEdit::returnPressed, box, submit);
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        // Waits for the next turn of the event loop, so that focus is set after the dialog has
        // been built. With the field as context the call is dropped if the field is destroyed
        // first. Selecting the text lets the first key replace the old size.
        QTimer::singleShot(0, field, [field] {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        });
        return box;
    };
    // Cancelling arrives here without a value: the flag is still cleared, but no size is applied.
    // The value is read as a double, so a fraction is kept, unlike the whole-number presets.
    openFixedDialog(context, builder, {}, [b, alive, spec](std::optional<QVariant> value) {
        if (alive.expired())
            return;
        b->fontSizeMenuOpen = false;
        if (value && spec.apply)
            spec.apply(fontScaleFor(value->toDouble(), spec.bodyFontSize));
    });
}

} // namespace zd
