/*
 * Lets the user pick a theme colour from preset swatches or by typing a hex value. Both ways end
 * in setCurrent, which keeps one current hex string, fades the preview dot to it and repaints the
 * swatches. The choice leaves through onDone: the current hex on apply or Return, nothing on
 * close. pickThemeColorHex shows the picker in a dialog, turns onDone into the dialog's answer and
 * hands that to the awaiting caller.
 */
#include "views/settings/theme_color_picker.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/settings/settings_views.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zd {

namespace {

// Calls the given text getter on the localization current at that moment, so a name is looked up
// anew each time it is asked for.
QString presetName(QString (AppLocalizations::*text)() const) { return (S::current().*text)(); }

// A round swatch of one preset: its colour, a faint ring, or when it is the current one a
// ring in the primary colour with a white check mark.
class PickerSwatch : public QWidget {
public:
    // The swatch keeps no selected state: `marked` is asked on every paint, so the owner has to
    // call update() when the selection changes.
    PickerSwatch(const QString &hex, const QString &name, std::function<bool()> marked, std::function<void()> tap,
                 QWidget *parent)
        : QWidget(parent), m_color(themeColorFromHex(hex)), m_marked(std::move(marked)), m_tap(std::move(tap)) {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        // The name shows once the pointer has rested 300 ms, sooner than the system's tooltips.
        m_name = name;
        m_rest.setSingleShot(true);
        m_rest.setInterval(300);
        // The pointer may be gone by the time the timer fires, hence the check. The name appears
        // below the middle of the swatch.
        connect(&m_rest, &QTimer::timeout, this, [this] {
            if (underMouse())
                QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), m_name, this);
        });
    }
    const QString &name() const { return m_name; }
    // The tooltip is shared by the whole application, so its text is compared to find out whether
    // it is this swatch's name that is showing.
    bool nameShown() const { return QToolTip::isVisible() && QToolTip::text() == m_name; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme scheme = settingsSchemeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The disc is 28 across in a 32 widget. The selection ring further down has radius 15 and
        // a pen of 2, so it covers radius 14 to 16: it starts at the disc's edge and ends at the
        // widget's, neither hiding the colour nor being clipped.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(r);
        if (m_marked()) {
            p.setPen(QPen(scheme.primary, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            p.setFont(MaterialIcons::font(18));
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(0xE5CA));
        } else {
            // The faint outline keeps a disc visible when its colour is close to the background.
            QColor faint = scheme.onSurface;
            faint.setAlphaF(0.12f);
            p.setPen(QPen(faint, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
        }
    }
    // Qt sends the release to the widget that was pressed, even when the pointer has moved off it.
    // The bounds check lets the user cancel a click by dragging away.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tap();
    }
    void enterEvent(QEnterEvent *event) override {
        QWidget::enterEvent(event);
        m_rest.start();
    }
    void leaveEvent(QEvent *event) override {
        QWidget::leaveEvent(event);
        // Stopping the timer keeps a name from popping up after a quick pass over the swatch; a
        // tooltip is hidden only if it is this swatch's own.
        m_rest.stop();
        if (nameShown())
            QToolTip::hideText();
    }

private:
    QString m_name;
    QTimer m_rest;
    QColor m_color;
    std::function<bool()> m_marked;
    std::function<void()> m_tap;
};

// Asks the picker for the colour on each paint and stores none, so a repaint is enough to show a
// change. The reference stays valid because the picker is also the parent of the dot.
class PickerPreviewDot : public QWidget {
public:
    explicit PickerPreviewDot(const ThemeColorPicker &picker, QWidget *parent) : QWidget(parent), m_picker(picker) {
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_picker.previewColor());
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    const ThemeColorPicker &m_picker;
};

} // namespace

const QList<ThemeColorPreset> &themeColorPresets() {
    using L = AppLocalizations;
    // The list is built once, but each name is a function, so it is still resolved when asked for.
    // Keep the hex values in upper case with a leading '#': the picker compares them with its
    // current value as plain strings.
    static const QList<ThemeColorPreset> presets = {
        {"#000000", [] { return presetName(&L::color_picker_pure_black); }},
        {"#546E7A", [] { return presetName(&L::color_picker_volcanic_ash); }},
        {"#795548", [] { return presetName(&L::color_picker_cocoa); }},
        {"#006A6A", [] { return presetName(&L::color_picker_brand_cyan); }},
        {"#2E7D32", [] { return presetName(&L::color_picker_forest); }},
        {"#009688", [] { return presetName(&L::color_picker_turquoise); }},
        {"#00BCD4", [] { return presetName(&L::color_picker_lake_blue); }},
        {"#1565C0", [] { return presetName(&L::color_picker_tech_blue); }},
        {"#3F51B5", [] { return presetName(&L::color_picker_indigo_blue); }},
        {"#673AB7", [] { return presetName(&L::color_picker_provence); }},
        {"#9C27B0", [] { return presetName(&L::color_picker_violet); }},
        {"#E91E63", [] { return presetName(&L::color_picker_rouge); }},
        {"#F44336", [] { return presetName(&L::color_picker_brick_red); }},
        {"#FF5722", [] { return presetName(&L::color_picker_koi); }},
        {"#FF9800", [] { return presetName(&L::color_picker_warm_sun); }},
        {"#FFC107", [] { return presetName(&L::color_picker_amber); }},
    };
    return presets;
}

// Six digits are taken as opaque: "#2E7D32" becomes FF2E7D32. Eight digits are read as they stand,
// alpha first. Another length, or digits that do not parse, leaves `ok` false and gives grey.
QColor themeColorFromHex(const QString &text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint argb = digits.size() == 8 ? digits.toUInt(&ok, 16) : 0;
    return ok ? QColor::fromRgba(argb) : QColor(Qt::gray);
}

// Brings typed text into the form the presets use: " 2e7d32 " becomes "#2E7D32". Exactly six hex
// digits are required, so "#FFF" and eight-digit values give none.
std::optional<QString> ThemeColorPicker::validHex(const QString &typed) {
    QString text = typed.trimmed().toUpper();
    if (!text.startsWith(QLatin1Char('#')))
        text.prepend(QLatin1Char('#'));
    static const QRegularExpression sixDigits(QStringLiteral("^#([0-9A-F]{6})$"));
    if (!sixDigits.match(text).hasMatch())
        return std::nullopt;
    return text;
}

// The upper case makes the initial value comparable with the presets. m_preview is computed from
// m_current, so m_current has to be declared ahead of it in the class.
ThemeColorPicker::ThemeColorPicker(const QString &initialHex, QWidget *parent)
    : QWidget(parent), m_current(initialHex.toUpper()), m_preview(themeColorFromHex(m_current)) {
    const AppLocalizations &t = S::current();
    setObjectName(QStringLiteral("themeColorPicker"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(300);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(t.color_picker_title(), this);
    QFont tf = title->font();
    tf.setPointSize(15);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    header->addWidget(title, 1);
    m_previewDot = new PickerPreviewDot(*this, this);
    m_previewDot->setObjectName(QStringLiteral("themeColorPreview"));
    header->addWidget(m_previewDot);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("themeColorClose"));
    close->setAutoRaise(true);
    close->setFont(MaterialIcons::font(20));
    close->setText(MaterialIcons::text(0xE5CD));
    close->setToolTip(t.color_picker_close());
    // onDone is assigned after construction, so it is tested at the click rather than here.
    connect(close, &QToolButton::clicked, this, [this] {
        if (onDone)
            onDone(std::nullopt);
    });
    header->addWidget(close);
    col->addLayout(header);

    auto *caption = new QLabel(t.color_picker_presets(), this);
    QFont cf = caption->font();
    cf.setPointSize(10);
    cf.setWeight(QFont::DemiBold);
    caption->setFont(cf);
    col->addWidget(caption);

    // Four to a row: the dialog is at most 420 wide.
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    int i = 0;
    for (const ThemeColorPreset &preset : themeColorPresets()) {
        const QString hex = QString::fromLatin1(preset.hex);
        // Both callbacks capture their own copy of `hex`. m_field is created further down, which
        // is fine because the tap runs only on a click.
        auto *swatch = new PickerSwatch(
            hex, preset.name(), [this, hex] { return m_current == hex; },
            [this, hex] {
                // With the current value already set, the textChanged that setText causes finds
                // nothing new and returns early. The setText still matters for a tap on the swatch
                // already current: it replaces half-typed text.
                setCurrent(hex);
                m_field->setText(hex);
            },
            this);
        swatch->setObjectName(QStringLiteral("themeColorPreset_") + hex.mid(1));
        // Fills rows of eight: the tenth preset, i = 9, lands in row 1, column 1. Eight swatches
        // of 32 and seven gaps of 10 take 326.
        grid->addWidget(swatch, i / 8, i % 8);
        m_swatches << swatch;
        ++i;
    }
    col->addLayout(grid);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    col->addWidget(divider);

    auto *row = new QHBoxLayout;
    auto *fieldCol = new QVBoxLayout;
    fieldCol->setSpacing(2);
    auto *label = new QLabel(t.color_picker_hex_label(), this);
    fieldCol->addWidget(label);
    m_field = new QLineEdit(m_current, this);
    m_field->setObjectName(QStringLiteral("themeColorHex"));
    m_field->setPlaceholderText(QStringLiteral("#000000"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    m_field->setFont(mono);
    label->setBuddy(m_field);
    fieldCol->addWidget(m_field);
    row->addLayout(fieldCol, 1);
    auto *apply = new QPushButton(t.color_picker_apply(), this);
    apply->setObjectName(QStringLiteral("themeColorApply"));
    row->addWidget(apply, 0, Qt::AlignBottom);
    col->addLayout(row);
    // Text that is not yet a full value is ignored, so the last valid colour stays current while
    // typing. The field is not rewritten in upper case, which leaves the cursor alone.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (const std::optional<QString> hex = validHex(text))
            setCurrent(*hex);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });
    connect(apply, &QPushButton::clicked, this, [this] { confirm(); });

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(300);
    // Each step of the fade stores the colour in between, so m_preview holds what the dot shows
    // now, not the target.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_preview = value.value<QColor>();
        m_previewDot->update();
    });
    m_field->setFocus();
}

// The early return keeps a repeated value from restarting the fade.
void ThemeColorPicker::setCurrent(const QString &hex) {
    if (hex == m_current)
        return;
    m_current = hex;
    m_fade->stop();
    // Starting from the colour on show lets a new pick in the middle of a fade carry on without a
    // jump.
    m_fade->setStartValue(m_preview);
    m_fade->setEndValue(themeColorFromHex(hex));
    m_fade->start();
    // The old and the new swatch both have to change their ring; repainting them all saves
    // tracking which two they are.
    for (QWidget *s : m_swatches)
        s->update();
}

// Sends the last valid value, not the text in the field, so unfinished typing is not passed on.
void ThemeColorPicker::confirm() {
    if (onDone)
        onDone(m_current);
}

void ThemeColorPicker::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = settingsSchemeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, scheme.surfaceContainerHigh.value_or(scheme.surface));
}

// The parameters are taken by value because the coroutine suspends while the dialog is open, and
// references could dangle by then. The builder holds its own copy of the hex for the same reason.
QCoro::Task<std::optional<QString>> pickThemeColorHex(QWidget *context, QString currentHex) {
    DialogBuilder builder = [currentHex](QWidget *parent) -> QWidget * {
        auto *picker = new ThemeColorPicker(currentHex, parent);
        // The callback is stored in the picker it captures, so it cannot outlive that pointer's
        // target.
        picker->onDone = [picker](std::optional<QString> hex) {
            DialogRoute::pop(picker, hex ? std::optional<QVariant>(QVariant(*hex)) : std::nullopt);
        };
        return picker;
    };
    const std::optional<QVariant> answer = co_await showMovableDialog(context, builder);
    // Closing without a choice comes back as no answer or an invalid variant; both mean the caller
    // should keep its present colour.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toString();
}

} // namespace zd
