/*
 * Lets the user pick page margins through preset chips or four linked or separate millimetre
 * fields, and reports each pick through callbacks. A value typed in a field runs through
 * MmField::send() to FourSideMarginEditor::sideChanged(), then to MarginPresetChips::send(), which
 * stores it in m_config, redraws with refresh() and calls onChanged. Values set from outside go
 * the opposite way through the set functions and call no callback, which keeps the two directions
 * from looping. Margins are in millimetres throughout; presets are converted from points.
 */
#include "ui/common/margin_preset_chips.h"

#include "l10n/localization_scope.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// m_chips follows this order, so refresh() and chip() use one index for both lists. It is also the
// order in which matchPresetMm() tries the presets.
constexpr PrintMargin kPresets[] = {PrintMargin::none, PrintMargin::narrow, PrintMargin::standard, PrintMargin::wide};
// Half of the last decimal shown. A value of 12.54 appears as "12.5"; reading that text back
// differs by 0.04, counts as no change and leaves 12.54 stored.
constexpr double kNear = 0.05;
constexpr char32_t kInfoGlyph = 59534;
constexpr char32_t kLockedGlyph = 57936;
constexpr char32_t kUnlockedGlyph = 57711;

// A point is 1/72 inch and an inch is 25.4 mm, so 36 points give 36 * 25.4 / 72 = 12.7 mm.
double presetMm(PrintMargin preset) { return printMarginPoints(preset) * 25.4 / 72; }

QString chipRgba(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c.name(QColor::HexArgb);
}

QString oneDecimal(double mm) { return QString::number(mm, 'f', 1); }

// A number as the user typed it ("12,5" reads as 12.5); none when it does not read.
std::optional<double> readMm(const QString &text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double clampMm(double v) { return std::clamp(v, 0.0, MmField::kMax); }

// The sheets have no rule for the checked state, so setChecked() alone does not recolour a chip;
// refresh() calls both with the same flag.
void styleChip(QPushButton *chip, bool selected, const QColor &onSurface, const QColor &accent) {
    chip->setStyleSheet(selected ? QStringLiteral("QPushButton { font-size: 12px; font-weight: 600; padding: 6px 12px; border-radius: 6px;"
                                                  " border: 1px solid %1; background: %2; color: %3; }")
                                       .arg(chipRgba(accent, 0.5), chipRgba(accent, 0.1), chipRgba(accent, 1))
                                 : QStringLiteral("QPushButton { font-size: 12px; font-weight: 500; padding: 6px 12px; border-radius: 6px;"
                                                  " border: 1px solid %1; background: transparent; color: %2; }")
                                       .arg(chipRgba(onSurface, 0.15), chipRgba(onSurface, 0.7)));
}

QPushButton *makeChip(const QString &text, const QString &name, QWidget *parent) {
    auto *chip = new QPushButton(text, parent);
    chip->setObjectName(name);
    // A click on a checkable button flips its state by itself. The refresh() that follows each
    // click sets the state that fits the margins, so a second click on the selected preset leaves
    // it selected.
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFocusPolicy(Qt::TabFocus);
    return chip;
}

} // namespace

QString printMarginLocalizedLabel(PrintMargin margin) {
    const AppLocalizations &t = S::current();
    switch (margin) {
    case PrintMargin::none:
        return t.ui_chrome_margin_none();
    case PrintMargin::narrow:
        return t.ui_chrome_margin_narrow();
    case PrintMargin::standard:
        return t.ui_chrome_margin_standard();
    case PrintMargin::wide:
        return t.ui_chrome_margin_wide();
    }
    // Reached only by a value outside the four cases, which then reads as the standard preset.
    return t.ui_chrome_margin_standard();
}

// The sides go clockwise from the top, the same order as the side numbers in sideChanged().
QString marginValuesText(const PageMargins &m) {
    return QStringList{oneDecimal(m.top), oneDecimal(m.right), oneDecimal(m.bottom), oneDecimal(m.left)}.join(QLatin1Char('/'));
}

// ---- the millimetre field

MmField::MmField(const QString &label, double value, const QColor &onSurface, const QColor &accent,
                 std::function<void(double)> onChanged, int width, QWidget *parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged)), m_edit(new QLineEdit(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("mmFieldLabel"));
    caption->setStyleSheet(QStringLiteral("font-size: 9px; color: %1;").arg(chipRgba(onSurface, 0.5)));
    column->addWidget(caption);
    m_edit->setObjectName(QStringLiteral("mmFieldEdit"));
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_edit->setText(oneDecimal(value));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { font-size: 12px; color: %1; padding: 6px 8px; border: 1px solid %2;"
                                         " border-radius: 4px; background: transparent; }"
                                         " QLineEdit:focus { border-color: %3; }")
                              .arg(chipRgba(onSurface, 0.85), chipRgba(onSurface, 0.15), chipRgba(accent, 0.5)));
    auto *suffix = new QLabel(S::current().ui_chrome_margin_mm_suffix(), m_edit);
    suffix->setObjectName(QStringLiteral("mmFieldSuffix"));
    suffix->setStyleSheet(QStringLiteral("font-size: 10px; color: %1; background: transparent;").arg(chipRgba(onSurface, 0.45)));
    // Lets a click on the suffix reach the line edit beneath it.
    suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *inner = new QHBoxLayout(m_edit);
    inner->setContentsMargins(0, 0, 6, 0);
    inner->addStretch(1);
    inner->addWidget(suffix);
    // Keeps the text clear of the suffix, which lies inside the line edit and would otherwise
    // cover the end of long input.
    m_edit->setTextMargins(0, 0, suffix->sizeHint().width(), 0);
    column->addWidget(m_edit);
    setFieldWidth(width);
    // textEdited comes from the user's editing and not from setText(), so the texts written by
    // setValue() and commit() do not come back as input.
    connect(m_edit, &QLineEdit::textEdited, this, &MmField::typed);
    connect(m_edit, &QLineEdit::returnPressed, this, &MmField::commit);
    // The line edit, not this widget, receives the focus and wheel events, so eventFilter() has to
    // watch it.
    m_edit->installEventFilter(this);
}

void MmField::setFieldWidth(int width) { setFixedWidth(width); }

// The comparison needs the old m_value, hence the text comes first. Differences under kNear leave
// the text alone; m_value takes the new number in every case, and m_onChanged is not called.
void MmField::setValue(double value) {
    if (!m_edit->hasFocus() && std::abs(value - m_value) >= kNear)
        m_edit->setText(oneDecimal(value));
    m_value = value;
}

// The one place that calls m_onChanged. Changes below kNear are dropped, so a value already sent
// while typing is not sent again when commit() reads the same text.
void MmField::send(double value) {
    if (std::abs(value - m_value) < kNear)
        return;
    // Stored before the callback, because the callback can come straight back through setValue(),
    // which then sees no difference and leaves the text being typed as it is.
    m_value = value;
    if (m_onChanged)
        m_onChanged(value);
}

// Sends while the user types but does not touch the text: after "75" the value sent is 50, and the
// field shows "75" until commit() rewrites it as "50.0". Text that does not read, such as an empty
// field, sends nothing.
void MmField::typed(const QString &text) {
    if (const std::optional<double> v = readMm(text))
        send(clampMm(*v));
}

void MmField::commit() {
    const std::optional<double> v = readMm(m_edit->text());
    // Without a readable number the last accepted value returns to the field and nothing is sent.
    if (!v) {
        m_edit->setText(oneDecimal(m_value));
        return;
    }
    const double clamped = clampMm(*v);
    send(clamped);
    m_edit->setText(oneDecimal(clamped));
}

bool MmField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusOut) {
            // The focus event is only observed: it goes on to the base filter below, so the line
            // edit still handles it.
            commit();
        } else if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // A usual wheel notch is 120 units and gives 1; devices that report only pixels give 1
            // per 15. Past the threshold below only the sign counts, so one event moves one step
            // however large it is.
            const double dy = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() / 120.0 : wheel->pixelDelta().y() / 15.0;
            // Tiny movements, such as an angle of 8 units (about 0.07), are left to the line edit
            // and do not change the value.
            if (std::abs(dy) < 0.1)
                return false;
            const double step = (wheel->modifiers() & Qt::ShiftModifier) ? 5 : 1;
            // Toward the user (down) lowers the value, away raises it.
            const double next = clampMm(m_value + (dy > 0 ? step : -step));
            // At a limit the clamped value equals the current one (50 plus 1 gives 50 again), so
            // nothing is sent.
            if (std::abs(next - m_value) >= kNear) {
                send(next);
                // send() has already stored this value, so a setValue() coming back finds no
                // difference and would leave the old text. It is therefore written here, whether
                // or not the field has focus.
                m_edit->setText(oneDecimal(next));
                m_edit->setCursorPosition(int(m_edit->text().size()));
            }
            // The event is taken even when the value stays the same, so a scroll area around the
            // field does not start moving at a limit.
            wheel->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the four-side editor

FourSideMarginEditor::FourSideMarginEditor(const PageMargins &margins, const QColor &onSurface, const QColor &accent,
                                           QWidget *parent)
    : QWidget(parent), m_margins(margins), m_onSurface(onSurface), m_accent(accent) {
    setObjectName(QStringLiteral("fourSideMarginEditor"));
    const AppLocalizations &t = S::current();
    // The side number is what sideChanged() switches on: 0 top, 1 right, 2 bottom, 3 left.
    const auto field = [&](const QString &label, double value, int side, const char *name) {
        auto *f = new MmField(label, value, onSurface, accent, [this, side](double v) { sideChanged(side, v); }, 88, this);
        f->setObjectName(QLatin1String(name));
        return f;
    };
    // The order of creation (top, left, right, bottom) is also the default order for the Tab key,
    // while the side numbers run clockwise.
    m_top = field(t.ui_chrome_margin_top(), margins.top, 0, "marginTop");
    m_left = field(t.ui_chrome_margin_left(), margins.left, 3, "marginLeft");
    m_right = field(t.ui_chrome_margin_right(), margins.right, 1, "marginRight");
    m_bottom = field(t.ui_chrome_margin_bottom(), margins.bottom, 2, "marginBottom");
    m_lock = new QToolButton(this);
    m_lock->setObjectName(QStringLiteral("marginLock"));
    m_lock->setCursor(Qt::PointingHandCursor);
    m_lock->setAutoRaise(true);
    connect(m_lock, &QToolButton::clicked, this, [this] {
        if (!m_onLinkedChanged)
            return;
        const bool linked = !m_linked;
        m_linked = linked;
        refreshLock();
        // The owner hears of the link before the margins, so it knows the new state when the
        // levelled margins arrive.
        m_onLinkedChanged(linked);
        if (linked) {
            // Linking levels the sides to their mean; unlinking changes no margin. The fields are
            // not written here: in MarginPresetChips the callback leads to refresh(), which fills
            // them through setMargins().
            m_margins = PageMargins::uniform(m_margins.mean());
            if (m_onChanged)
                m_onChanged(m_margins);
        }
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_top, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_left);
    row->addStretch(1);
    row->addWidget(m_lock);
    row->addStretch(1);
    row->addWidget(m_right);
    column->addLayout(row);
    column->addWidget(m_bottom, 0, Qt::AlignHCenter);
    refreshLock();
}

MmField *FourSideMarginEditor::field(const char *side) const {
    const QLatin1String s(side);
    if (s == QLatin1String("top"))
        return m_top;
    if (s == QLatin1String("right"))
        return m_right;
    if (s == QLatin1String("bottom"))
        return m_bottom;
    // Any name other than the three above ends here, not just "left".
    return m_left;
}

// Fills all fields without calling m_onChanged, which lets sideChanged() and
// MarginPresetChips::refresh() use it in the middle of a change.
void FourSideMarginEditor::setMargins(const PageMargins &margins) {
    m_margins = margins;
    m_top->setValue(margins.top);
    m_right->setValue(margins.right);
    m_bottom->setValue(margins.bottom);
    m_left->setValue(margins.left);
}

// Changes only the state and the button: unlike a click on the lock, it levels no margins and runs
// no callback.
void FourSideMarginEditor::setLinked(bool linked) {
    m_linked = linked;
    refreshLock();
}

void FourSideMarginEditor::setOnLinkedChanged(std::function<void(bool)> onLinkedChanged) {
    m_onLinkedChanged = std::move(onLinkedChanged);
    refreshLock();
}

void FourSideMarginEditor::refreshLock() {
    const AppLocalizations &t = S::current();
    m_lock->setEnabled(bool(m_onLinkedChanged));
    const QColor colour = m_linked ? m_accent : [&] {
        QColor c = m_onSurface;
        c.setAlphaF(float(c.alphaF() * 0.45));
        return c;
    }();
    if (MaterialIcons::available()) {
        m_lock->setFont(MaterialIcons::font(16));
        m_lock->setText(MaterialIcons::text(m_linked ? kLockedGlyph : kUnlockedGlyph));
    }
    m_lock->setStyleSheet(QStringLiteral("QToolButton { padding: 6px; border-radius: 4px; color: %1; border: none; }")
                              .arg(colour.name(QColor::HexArgb)));
    // The tooltip tells what a click would do, not the current state.
    m_lock->setToolTip(m_linked ? t.ui_chrome_margin_unlock() : t.ui_chrome_margin_lock());
    m_lock->setChecked(m_linked);
}

void FourSideMarginEditor::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A width of 200 gives (200 - 44) / 2 = 78. From 220 upwards the fields stay at 88, from 156
    // downwards at 56.
    const int w = std::clamp((width() - 28 - 16) / 2, 56, 88);
    for (MmField *f : {m_top, m_right, m_bottom, m_left})
        f->setFieldWidth(w);
}

void FourSideMarginEditor::sideChanged(int side, double value) {
    if (m_linked) {
        // The field that sent the value already holds it, so setMargins() changes the texts of the
        // other sides only.
        m_margins = PageMargins::uniform(value);
        setMargins(m_margins);
    } else {
        // copyWith() takes the sides as top, right, bottom, left, and nullopt keeps a side as it
        // is, so each case fills one place.
        switch (side) {
        case 0:
            m_margins = m_margins.copyWith(value);
            break;
        case 1:
            m_margins = m_margins.copyWith(std::nullopt, value);
            break;
        case 2:
            m_margins = m_margins.copyWith(std::nullopt, std::nullopt, value);
            break;
        default:
            m_margins = m_margins.copyWith(std::nullopt, std::nullopt, std::nullopt, value);
            break;
        }
    }
    if (m_onChanged)
        m_onChanged(m_margins);
}

// ---- the chips

std::optional<PrintMargin> MarginPresetChips::matchPresetMm(double mm) {
    for (const PrintMargin preset : kPresets)
        if (std::abs(presetMm(preset) - mm) < kNear)
            return preset;
    return std::nullopt;
}

std::optional<PrintMargin> MarginPresetChips::matchPreset(const PageMargins &margins) {
    // Mixed sides are turned away first, because their mean alone could hit a preset by chance.
    if (!margins.isUniform())
        return std::nullopt;
    return matchPresetMm(margins.mean());
}

bool MarginPresetChips::marginsApproxEqual(const PageMargins &a, const PageMargins &b) {
    const auto near = [](double x, double y) { return std::abs(x - y) < kNear; };
    return near(a.top, b.top) && near(a.right, b.right) && near(a.bottom, b.bottom) && near(a.left, b.left);
}

MarginPresetChips::MarginPresetChips(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(m_config.name);
    m_onSurface = m_config.onSurface.value_or(palette().color(QPalette::WindowText));
    m_accent = m_config.accent.value_or(palette().color(QPalette::Highlight));
    // Margins that fit no preset start in custom mode.
    m_customMode = !matchPreset(m_config.margins);
    const AppLocalizations &t = S::current();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *chips = new QWidget(this);
    FlowLayout::Style flow;
    flow.itemGap = 6;
    flow.lineGap = 6;
    flow.hintPlacedLines = true;
    flow.holdHostHeight = true;
    auto *wrap = new FlowLayout(flow, chips);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const PrintMargin preset : kPresets) {
        QPushButton *chip = makeChip(printMarginLocalizedLabel(preset), m_config.name + QLatin1Char('_') + printMarginName(preset), chips);
        connect(chip, &QPushButton::clicked, this, [this, preset] {
            // Set before send(), because the refresh() inside it reads m_customMode to select the
            // chip and hide the editor.
            m_customMode = false;
            send(PageMargins::uniform(presetMm(preset)));
        });
        wrap->addWidget(chip);
        m_chips.push_back(chip);
    }
    if (m_config.allowCustom) {
        m_custom = makeChip(t.ui_chrome_margin_custom(), m_config.name + QStringLiteral("_custom"), chips);
        connect(m_custom, &QPushButton::clicked, this, [this] {
            m_customMode = true;
            // Sends the current margins again: the values stay the same, but refresh() opens the
            // editor and onChanged is called.
            send(m_config.margins);
        });
        wrap->addWidget(m_custom);
    }
    column->addWidget(chips);

    if (m_config.allowCustom) {
        m_editor = new FourSideMarginEditor(m_config.margins, m_onSurface, m_accent, this);
        m_editor->setLinked(m_config.linked);
        // Without a callback in the config the editor gets none either, and its lock button stays
        // disabled.
        if (m_config.onLinkedChanged)
            m_editor->setOnLinkedChanged([this](bool linked) {
                m_config.linked = linked;
                if (m_config.onLinkedChanged)
                    m_config.onLinkedChanged(linked);
            });
        m_editor->setOnChanged([this](PageMargins m) { send(m); });
        column->addWidget(m_editor);
    }

    m_offPreset = new QLabel(this);
    m_offPreset->setObjectName(m_config.name + QStringLiteral("_offPreset"));
    m_offPreset->setContentsMargins(0, 6, 0, 0);
    m_offPreset->setStyleSheet(QStringLiteral("font-size: 10px; color: %1;").arg(chipRgba(m_onSurface, 0.55)));
    column->addWidget(m_offPreset);

    m_diff = new QWidget(this);
    m_diff->setObjectName(m_config.name + QStringLiteral("_diff"));
    auto *diffRow = new QHBoxLayout(m_diff);
    diffRow->setContentsMargins(0, 6, 0, 0);
    diffRow->setSpacing(4);
    auto *info = new QLabel(m_diff);
    if (MaterialIcons::available()) {
        info->setFont(MaterialIcons::font(12));
        info->setText(MaterialIcons::text(kInfoGlyph));
    }
    info->setStyleSheet(QStringLiteral("color: %1;").arg(chipRgba(m_onSurface, 0.45)));
    diffRow->addWidget(info);
    m_diffText = new QLabel(m_diff);
    m_diffText->setObjectName(m_config.name + QStringLiteral("_diffText"));
    m_diffText->setStyleSheet(QStringLiteral("font-size: 10px; color: %1;").arg(chipRgba(m_onSurface, 0.55)));
    diffRow->addWidget(m_diffText);
    m_reset = new QPushButton(t.ui_chrome_margin_reset(), m_diff);
    m_reset->setObjectName(m_config.name + QStringLiteral("_reset"));
    m_reset->setFlat(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; font-size: 10px;"
                                          " font-weight: 600; text-decoration: underline; color: %1; }")
                               .arg(chipRgba(m_onSurface, 0.75)));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (!m_config.editorMargins)
            return;
        // The mode follows the margins being restored: if they equal a preset its chip is
        // selected, otherwise the custom chip where there is one.
        m_customMode = !matchPreset(*m_config.editorMargins);
        send(*m_config.editorMargins);
    });
    diffRow->addWidget(m_reset);
    diffRow->addStretch(1);
    column->addWidget(m_diff);
    // refresh() uses the hint widgets without a null check, so it may run only once they all
    // exist.
    refresh();
}

QPushButton *MarginPresetChips::chip(PrintMargin preset) const {
    for (int i = 0; i < int(std::size(kPresets)); ++i)
        if (kPresets[i] == preset)
            return m_chips.value(i);
    return nullptr;
}

// m_config and the widgets are brought up to date before the callback, so a callback that reads
// margins() or calls setMargins() meets the new state.
void MarginPresetChips::send(const PageMargins &margins) {
    m_config.margins = margins;
    refresh();
    if (m_config.onChanged)
        m_config.onChanged(margins);
}

// Leaves m_customMode alone, so an editor opened through the custom chip stays open even when the
// new margins equal a preset.
void MarginPresetChips::setMargins(const PageMargins &margins) {
    m_config.margins = margins;
    refresh();
}

// Passing nullopt hides the difference hint together with its reset link.
void MarginPresetChips::setEditorMargins(const std::optional<PageMargins> &margins) {
    m_config.editorMargins = margins;
    refresh();
}

// Needs no refresh(), since neither the chips nor the hints depend on the link.
void MarginPresetChips::setLinked(bool linked) {
    m_config.linked = linked;
    if (m_editor)
        m_editor->setLinked(linked);
}

void MarginPresetChips::refresh() {
    const AppLocalizations &t = S::current();
    const std::optional<PrintMargin> matched = matchPreset(m_config.margins);
    // The editor shows when the user chose it, and also for margins that no preset covers, even if
    // m_customMode is false.
    const bool showEditor = m_config.allowCustom && (m_customMode || !matched);
    for (int i = 0; i < m_chips.size(); ++i) {
        // An empty match equals no preset, so no preset chip is selected then.
        const bool selected = matched == kPresets[i] && !m_customMode;
        // setChecked() does not emit clicked, the signal the handlers listen to, so a refresh
        // starts no new send().
        m_chips[i]->setChecked(selected);
        styleChip(m_chips[i], selected, m_onSurface, m_accent);
    }
    if (m_custom) {
        m_custom->setChecked(showEditor);
        styleChip(m_custom, showEditor, m_onSurface, m_accent);
    }
    const bool showsDiff = m_config.editorMargins && !marginsApproxEqual(*m_config.editorMargins, m_config.margins);
    // At most one of the two hints shows, and the difference from the editor's margins goes first.
    // With a custom chip this line is not needed, as the open editor shows the numbers.
    const bool showsOffPreset = !matched && !m_config.allowCustom && !showsDiff;
    if (m_editor) {
        m_editor->setMargins(m_config.margins);
        m_editor->setVisible(showEditor);
    }
    m_offPreset->setText(t.ui_chrome_margin_off_preset(marginValuesText(m_config.margins)));
    m_offPreset->setVisible(showsOffPreset);
    if (showsDiff) {
        // Margins equal to a preset are called by its name; others are spelled out side by side.
        const std::optional<PrintMargin> editorPreset = matchPreset(*m_config.editorMargins);
        const QString name = editorPreset ? printMarginLocalizedLabel(*editorPreset)
                                          : t.ui_chrome_margin_values(marginValuesText(*m_config.editorMargins));
        m_diffText->setText(t.ui_chrome_margin_editor_uses(name));
    }
    m_diff->setVisible(showsDiff);
}

} // namespace zd
