/*
 * Builds the text segment of the style tab: a preview line, the font picker, steppers for size and
 * line height, and the controls for alignment, indent, colour and ligatures. The controls are
 * filled from the model's values at build time, and a change goes back through the model's edit
 * with a small function that sets one field. Whether the font list is open and what is typed in
 * its search field are kept in the tab itself, so they outlast the widgets of a single build.
 * Typing in the search field refills the list in place, while opening or closing it rebuilds the
 * tab.
 */
#include "views/toolbox/page_tab/page_tab.h"

#include "config/picker_config.h"
#include "core/typography/font_catalogue.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "views/toolbox/page_tab/page_tab_parts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <variant>

namespace zd {

using namespace page_tab_parts;

namespace {

// The swatches shown directly in the segment; the longer table below goes to the colour dialog.
const char *const kQuickText[] = {"#1A1A1A", "#2C2C2C", "#2A3420", "#2C3E50", "#3D2B1F", "#004D40", "#C8BFA8", "#E8E0D0"};
const PaperColorOption kMoreTextColors[] = {
    {"#000000", "Black", "text"},           {"#333333", "Charcoal", "text"},        {"#191970", "Midnight Blue", "text"},
    {"#2F4F4F", "Dark Slate Gray", "text"}, {"#800000", "Maroon", "text"},          {"#4B0082", "Indigo", "text"},
    {"#8B4513", "Saddle Brown", "text"},    {"#008080", "Teal", "text"},            {"#6495ED", "Cornflower Blue", "text"},
    {"#4682B4", "Steel Blue", "text"},      {"#708090", "Slate Gray", "text"},      {"#20B2AA", "Light Sea Green", "text"},
    {"#5F9EA0", "Cadet Blue", "text"},      {"#DC143C", "Crimson", "text"},         {"#FF4500", "Orange Red", "text"},
    {"#DAA520", "Golden Rod", "text"},      {"#556B2F", "Dark Olive", "text"},      {"#CD5C5C", "Indian Red", "text"},
    {"#9932CC", "Dark Orchid", "text"},     {"#D2691E", "Chocolate", "text"},       {"#FF00FF", "Magenta", "text"},
    {"#FF7F50", "Coral", "text"},           {"#1E90FF", "Dodger Blue", "text"},     {"#32CD32", "Lime Green", "text"},
    {"#FFD700", "Gold", "text"},            {"#FF1493", "Deep Pink", "text"},       {"#00FF00", "Terminal Green", "text"},
    {"#00FFFF", "Cyan", "text"},            {"#FF007F", "Rose Red", "text"},        {"#E6E6FA", "Lavender", "text"},
    {"#F0E68C", "Khaki", "text"},
};

// The lowest font size the tab can store and show again (the resolution clamps below it).
constexpr double kStepperMinFontSize = kMinPageFontSize;
// Limits the controls and not the stored value: a size of 60 would still be shown as 60, with the
// slider at its right end and the plus button disabled.
constexpr double kStepperMaxFontSize = 48;
// A QSlider holds whole numbers, so values are kept in hundredths: a line height from 0.8 to 4
// becomes a range from 80 to 400.
constexpr double kSliderScale = 100;

// For the default font no family is set, which leaves the application's own font in place. The
// size is in pixels, not points.
QFont familyFont(const QString &family, int px) {
    QFont f;
    if (family != PickerConfig::defaultFont())
        f.setFamily(family);
    f.setPixelSize(px);
    return f;
}

} // namespace

// ── text ──

QString PageTab::fontGroupLabel(const QString &groupId) {
    // An id without a translation is returned as it is, so a new group still gets a heading before
    // its text is added here.
    const auto &s = S::current();
    if (groupId == QLatin1String("monospace")) return s.page_font_group_monospace();
    if (groupId == QLatin1String("cjk_sc")) return s.page_font_group_cjk_sc();
    if (groupId == QLatin1String("cjk_jp")) return s.page_font_group_cjk_jp();
    if (groupId == QLatin1String("cjk_kr")) return s.page_font_group_cjk_kr();
    if (groupId == QLatin1String("western")) return s.page_font_group_western();
    return groupId;
}

double PageTab::stepValue(double value, double delta, double min, double max, bool isInt) {
    const double next = std::clamp(value + delta, min, max);
    return isInt ? std::round(next) : QString::number(next, 'f', 1).toDouble();
}

// Empties the list and fills it again from m_fontQuery and the selected font. It runs once when
// the picker is built and again on each change of the search text. The list must already have a
// QVBoxLayout, because the result of the cast is used without a test.
void PageTab::fillFontList(QWidget *list) {
    const QColor ink = m_model->inkColor();
    auto *col = qobject_cast<QVBoxLayout *>(list->layout());
    while (QLayoutItem *item = col->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are disposed of
        // separately; the stretch at the end is an item without a widget. deleteLater waits for
        // the event loop, so the old tile is hidden at once and does not show through among the
        // new ones.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QString selected = m_model->values().selectedFont;
    // Closes the picker and clears the search before the edit, so that the picker built next comes
    // up closed and unfiltered.
    auto choose = [this](const QString &family) {
        m_fontListExpanded = false;
        m_fontQuery.clear();
        m_model->edit([family](PageStyleValues &v) { v.selectedFont = family; });
    };
    // Captures by reference because it is called only within this function. The click handler
    // outlives the call and therefore takes copies of choose and the family.
    auto tile = [&](const QString &label, const QString &family, bool isSelected, bool installed) {
        auto *b = new QToolButton(list);
        b->setObjectName(QStringLiteral("fontTile"));
        b->setProperty("family", family);
        b->setProperty("selected", isSelected);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QString text = label;
        // A font that is not installed is marked and drawn at half strength, but its tile stays
        // clickable and can be selected.
        if (!installed)
            text += QStringLiteral("  ") + S::current().page_text_not_installed();
        if (isSelected)
            text += QStringLiteral("  ") + MaterialIcons::text(0xE668);
        b->setText(text);
        // Each tile is written in its own family, so the list doubles as a sample of the fonts.
        QFont f = familyFont(family, 14);
        f.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
        b->setFont(f);
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;text-align:left;color:%1;}")
                             .arg(css(installed ? ink : colorWithOpacity(ink, 0.5))));
        connect(b, &QToolButton::clicked, this, [choose, family] { choose(family); });
        col->addWidget(b);
    };
    const QString query = m_fontQuery;
    const QString defaultLabel = PickerConfig::defaultBodyFontLabel();
    // The default font stands apart from the groups, at the top and with a line below it. The
    // search finds it by its label or by its family name, ignoring case; when neither contains the
    // query, the line goes as well.
    if (query.isEmpty() || defaultLabel.toLower().contains(query.toLower()) ||
        PickerConfig::defaultFont().toLower().contains(query.toLower())) {
        tile(defaultLabel, PickerConfig::defaultFont(), selected == PickerConfig::defaultFont(), true);
        auto *divider = new QFrame(list);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background:%1;").arg(css(colorWithOpacity(ink, 0.08))));
        col->addWidget(divider);
    }
    // Headings and fonts come back in one sequence, in display order. Whether a font is installed
    // is asked through a function, and each item carries the answer in its installed flag.
    const auto entries = buildFontListEntries(
        selected, [](const QString &family) { return FontAvailability::instance().isInstalled(family); }, query);
    for (const FontListEntry &entry : entries) {
        if (const auto *header = std::get_if<FontGroupHeader>(&entry)) {
            auto *caption = new QLabel(fontGroupLabel(header->key), list);
            caption->setObjectName(QStringLiteral("fontGroup_") + header->key);
            // The divisor is written as 255.0 because 115 / 255 in whole numbers would be 0 and
            // the caption invisible; this way it is about 0.45.
            caption->setStyleSheet(QStringLiteral("color:%1;font-size:10px;font-weight:600;").arg(css(colorWithOpacity(ink, 115 / 255.0))));
            col->addWidget(caption);
        } else if (const auto *item = std::get_if<FontListItem>(&entry)) {
            tile(item->family, item->family, item->family == selected, item->installed);
        }
    }
    col->addStretch();
}

// Returns a header with the current font and, if m_fontListExpanded is set, a panel with search
// field and list below it. The result has no parent; the caller gives it one.
QWidget *PageTab::buildFontPicker() {
    const QColor ink = m_model->inkColor();
    const PageStyleValues &v = m_model->values();
    auto *picker = new QWidget;
    auto *col = new QVBoxLayout(picker);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *header = new TapFrame(
        [this] {
            // Closing forgets the query, so the next opening starts with the full list. The panel
            // exists only in an expanded build, hence the rebuild after the flag has changed.
            m_fontListExpanded = !m_fontListExpanded;
            if (!m_fontListExpanded)
                m_fontQuery.clear();
            rebuild();
        },
        picker);
    header->setObjectName(QStringLiteral("fontPickerHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(QStringLiteral("#fontPickerHeader{background:%1;border-radius:10px;}").arg(css(colorWithOpacity(ink, 0.05))));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    const bool isDefault = v.selectedFont == PickerConfig::defaultFont();
    auto *name = new QLabel(isDefault ? PickerConfig::defaultBodyFontLabel() : v.selectedFont, header);
    name->setObjectName(QStringLiteral("fontPickerName"));
    QFont nf = familyFont(v.selectedFont, 13);
    nf.setWeight(QFont::Medium);
    name->setFont(nf);
    name->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    row->addWidget(name, 1);
    // The indicator is looked up under the key fontFamily, while the value being edited is
    // selectedFont.
    QWidget *indicator = buildOverrideIndicator(QStringLiteral("fontFamily"));
    indicator->setParent(header);
    row->addWidget(indicator);
    auto *chevron = new QLabel(MaterialIcons::text(0xE313), header);
    chevron->setFont(MaterialIcons::font(18));
    chevron->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.5))));
    if (m_fontListExpanded)
        chevron->setText(MaterialIcons::text(0xE316));
    row->addWidget(chevron);
    col->addWidget(header);
    if (!m_fontListExpanded)
        return picker;

    auto *panel = new QFrame(picker);
    panel->setObjectName(QStringLiteral("fontListPanel"));
    // The fixed height makes a long list scroll inside the panel and keeps it from pushing the
    // controls below far down the page.
    panel->setFixedHeight(260);
    auto *pcol = new QVBoxLayout(panel);
    pcol->setContentsMargins(0, 0, 0, 0);
    auto *search = new QLineEdit(panel);
    search->setObjectName(QStringLiteral("fontSearch"));
    search->setPlaceholderText(S::current().page_text_search_fonts());
    // Puts back the text from before a rebuild. This happens before textChanged is connected, so
    // it does not fill the list an extra time.
    search->setText(m_fontQuery);
    pcol->addWidget(search);
    auto *scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the width of the view and change its height when a search leaves fewer or
    // more tiles.
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("fontList"));
    // The layout has to be in place before fillFontList runs, as that function fetches it from the
    // list.
    auto *lcol = new QVBoxLayout(list);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(0);
    scroll->setWidget(list);
    pcol->addWidget(scroll, 1);
    fillFontList(list);
    // Typing refills only the list, so the field keeps its focus.
    connect(search, &QLineEdit::textChanged, list, [this, list](const QString &text) {
        // The query is stored first because fillFontList reads the member and not the field. With
        // the list as the connection's context, the handler is dropped when the list is destroyed.
        m_fontQuery = text;
        fillFontList(list);
    });
    col->addWidget(panel);
    return picker;
}

// Builds a title with the value beside it and, below, a slider between a minus and a plus button.
// `key` names the box and is passed to titleRow, and `set` writes a number into the one field this
// row stands for. The buttons step from the value given here, so a further step gets further only
// once the row has been built again with the new value.
QWidget *PageTab::buildStepperRow(const QString &label, const QString &key, double value, double min, double max,
                                  double step, bool isInt, std::function<void(PageStyleValues &, double)> set) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("stepper_") + key);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    QWidget *title = titleRow(label, key);
    title->setParent(box);
    top->addWidget(title, 1);
    // The text is rounded for display only: 16.4 appears as 16 in a whole-number row, while the
    // value itself stays as it is.
    auto *shown = new QLabel(isInt ? QString::number(static_cast<int>(std::lround(value))) : QString::number(value, 'f', 1), box);
    shown->setObjectName(QStringLiteral("stepperValue"));
    shown->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    top->addWidget(shown);
    col->addLayout(top);
    auto *row = new QHBoxLayout;
    // The common way out for buttons and slider. `set` is copied into the inner function, so the
    // edit does not depend on variables of this call.
    auto apply = [this, set](double next) { m_model->edit([set, next](PageStyleValues &v) { set(v, next); }); };
    auto button = [&](char32_t icon, const QString &name, bool enabled, double delta) {
        QToolButton *b = iconButton(icon, 18, ink, box);
        b->setObjectName(name);
        b->setFixedSize(28, 28);
        // A button is disabled once its limit is reached, where stepValue would just return the
        // limit again.
        b->setEnabled(enabled);
        connect(b, &QToolButton::clicked, this,
                [apply, value, delta, min, max, isInt] { apply(stepValue(value, delta, min, max, isInt)); });
        return b;
    };
    row->addWidget(button(0xE15B, QStringLiteral("stepperMinus"), value > min, -step));
    auto *slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QStringLiteral("stepperSlider"));
    slider->setRange(qRound(min * kSliderScale), qRound(max * kSliderScale));
    // Rounding matters because 1.15 * 100 comes out slightly below 115 and would be cut to 114.
    // The value is clamped first, so one outside the range rests at the nearer end.
    slider->setValue(qRound(std::clamp(value, min, max) * kSliderScale));
    slider->setStyleSheet(QStringLiteral("QSlider::handle:horizontal{background:%1;}").arg(css(accent)));
    // A drag is stored once, when the handle is released, and not for each position on the way.
    // Position 137 is handed on as 1.37.
    connect(slider, &QSlider::sliderReleased, this, [apply, slider] { apply(slider->value() / kSliderScale); });
    // Covers moves without a release of the handle, such as arrow keys or a click in the groove.
    // Qt sends this signal before the slider's value has changed, so the value is read in a queued
    // call; with the slider as its context, that call is dropped if the slider is deleted first.
    connect(slider, &QSlider::actionTriggered, this, [apply, slider](int action) {
        // SliderMove is what a drag reports, and sliderReleased already takes care of that.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(slider, [apply, slider] { apply(slider->value() / kSliderScale); }, Qt::QueuedConnection);
    });
    row->addWidget(slider, 1);
    row->addWidget(button(0xE145, QStringLiteral("stepperPlus"), value < max, step));
    col->addLayout(row);
    return box;
}

// Offers the long table as a single group without a title, with the current colour passed along
// for comparison. The last function stores the chosen hex as the font colour.
void PageTab::pickFontColor() {
    pickColor(S::current().page_text_color_title(),
              {{QString(), std::vector<PaperColorOption>(std::begin(kMoreTextColors), std::end(kMoreTextColors))}},
              m_model->values().fontColorHex, m_model->surfaceColor(), 36,
              [](PageStyleValues &v, const QString &hex) { v.fontColorHex = hex; });
}

// Puts the segment together from top to bottom. `v` and `s` are references meant for use during
// the build; the handlers capture `this` or copies of single values, because they run later.
QWidget *PageTab::buildTextSegment() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const QColor paper = m_model->surfaceColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);

    // The preview: one line in the chosen font, colour and size.
    auto *preview = new QFrame(page);
    preview->setObjectName(QStringLiteral("textPreview"));
    preview->setStyleSheet(QStringLiteral("#textPreview{background:%1;border:1px solid %2;border-radius:10px;}")
                               .arg(css(paper), css(colorWithOpacity(ink, 0.08))));
    auto *pcol = new QVBoxLayout(preview);
    pcol->setContentsMargins(12, 10, 12, 10);
    auto *sample = new QLabel(S::current().page_text_preview_sample(), preview);
    sample->setObjectName(QStringLiteral("previewSample"));
    // The sample is held between 11 and 22 pixels so that the preview keeps a moderate height. At
    // a font size of 48 it is drawn at 22, while the caption below still says 48.0pt.
    QFont sf = familyFont(v.selectedFont, qRound(std::clamp(v.fontSize, 11.0, 22.0)));
    // With this strategy Qt skips shaping where the script does not need it, so pairs such as fi
    // stay separate letters, as they do with ligatures off.
    if (!v.ligature)
        sf.setStyleStrategy(QFont::PreferNoShaping);
    sample->setFont(sf);
    sample->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorOfHex(v.fontColorHex))));
    pcol->addWidget(sample);
    const QString fontName = v.selectedFont == PickerConfig::defaultFont() ? S::current().page_text_preview_default_font() : v.selectedFont;
    // Gives the real values next to the limited sample, for example "Georgia · 16.0pt · 1.6×".
    auto *caption = new QLabel(fontName + QStringLiteral(" · ") + QString::number(v.fontSize, 'f', 1) + QStringLiteral("pt · ") +
                                   QString::number(v.lineHeight, 'f', 1) + QStringLiteral("×"),
                               preview);
    caption->setObjectName(QStringLiteral("previewCaption"));
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.5))));
    pcol->addWidget(caption);
    col->addWidget(preview);

    col->addSpacing(16);
    QWidget *picker = buildFontPicker();
    picker->setParent(page);
    col->addWidget(picker);

    col->addSpacing(16);
    // Steps by 1 and to whole numbers, so the minus button takes 16.5 to 16, since 15.5 rounds up.
    QWidget *size = buildStepperRow(s.page_text_font_size(), QStringLiteral("fontSize"), v.fontSize, kStepperMinFontSize,
                                    kStepperMaxFontSize, 1, true, [](PageStyleValues &x, double n) { x.fontSize = n; });
    size->setParent(page);
    col->addWidget(size);
    col->addSpacing(12);
    // Steps by 0.1 with one decimal kept, so the plus button takes 1.5 to 1.6.
    QWidget *height = buildStepperRow(s.page_text_line_height(), QStringLiteral("lineHeight"), v.lineHeight, 0.8, 4, 0.1,
                                      false, [](PageStyleValues &x, double n) { x.lineHeight = n; });
    height->setParent(page);
    col->addWidget(height);

    col->addSpacing(16);
    auto *alignRow = new QHBoxLayout;
    QWidget *alignTitle = titleRow(s.page_text_align(), QStringLiteral("textAlign"));
    alignTitle->setParent(page);
    alignRow->addWidget(alignTitle, 1);
    auto *group = new QWidget(page);
    group->setFixedWidth(160);
    auto *grow = new QHBoxLayout(group);
    grow->setContentsMargins(0, 0, 0, 0);
    const struct {
        QString value;
        char32_t icon;
        QString label;
    } aligns[] = {{QStringLiteral("left"), 0xE236, s.page_text_align_left()},
                  {QStringLiteral("justify"), 0xE235, s.page_text_align_justify()}};
    for (const auto &a : aligns) {
        auto *b = new QToolButton(group);
        b->setObjectName(QStringLiteral("align_") + a.value);
        // Compares with the stored word, so a value other than left or justify leaves both buttons
        // unmarked.
        const bool current = v.textAlign == a.value;
        b->setProperty("selected", current);
        b->setText(a.label);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(QStringLiteral("QToolButton{border-radius:6px;font-size:11px;padding:4px;color:%1;background:%2;}")
                             .arg(css(current ? accent : colorWithOpacity(ink, 0.7)),
                                  css(current ? colorWithOpacity(accent, 0.12) : colorWithOpacity(ink, 0.04))));
        // `a` refers to an array that ends with this function, so the click handler needs its own
        // copy of the word.
        const QString value = a.value;
        connect(b, &QToolButton::clicked, this,
                [this, value] { m_model->edit([value](PageStyleValues &x) { x.textAlign = value; }); });
        grow->addWidget(b);
    }
    alignRow->addWidget(group);
    col->addLayout(alignRow);

    col->addSpacing(16);
    auto *indentRow = new QHBoxLayout;
    QWidget *indentTitle = titleRow(s.page_text_first_line_indent(), QStringLiteral("firstLineIndent"));
    indentTitle->setParent(page);
    indentTitle->setToolTip(s.page_text_first_line_indent_tip());
    indentRow->addWidget(indentTitle, 1);
    auto *indent = new QCheckBox(page);
    indent->setObjectName(QStringLiteral("firstLineIndentSwitch"));
    // Set before the connection is made; toggled also fires on setChecked, and filling the box
    // would otherwise write an edit back to the model.
    indent->setChecked(v.firstLineIndent);
    connect(indent, &QCheckBox::toggled, this,
            [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.firstLineIndent = on; }); });
    indentRow->addWidget(indent);
    col->addLayout(indentRow);

    col->addSpacing(16);
    QWidget *colorTitle = titleRow(s.page_text_color_title(), QStringLiteral("fontColorHex"));
    colorTitle->setParent(page);
    col->addWidget(colorTitle);
    col->addSpacing(10);
    QStringList textHexes;
    for (const char *hex : kQuickText)
        textHexes << QString::fromLatin1(hex);
    // The target tells the shared swatch row that these colours are meant for the font.
    QWidget *textRow = buildSwatchRow(textHexes, v.fontColorHex, 26, SwatchTarget::font);
    textRow->setParent(page);
    col->addWidget(textRow);

    col->addSpacing(16);
    auto *ligRow = new QHBoxLayout;
    QWidget *ligTitle = titleRow(s.page_text_ligatures(), QStringLiteral("ligature"));
    ligTitle->setParent(page);
    ligRow->addWidget(ligTitle, 1);
    auto *lig = new QCheckBox(page);
    lig->setObjectName(QStringLiteral("ligatureSwitch"));
    // Checked before connecting, for the same reason as the indent box above.
    lig->setChecked(v.ligature);
    connect(lig, &QCheckBox::toggled, this, [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.ligature = on; }); });
    ligRow->addWidget(lig);
    col->addLayout(ligRow);
    auto *cards = new QHBoxLayout;
    // Two cards show what the switch does, the joined letters first. They are plain frames without
    // a click handler, so the setting is changed by the box above. Exactly one of them is marked,
    // as the value is either true or false.
    for (bool on : {true, false}) {
        auto *card = new QFrame(page);
        card->setObjectName(on ? QStringLiteral("ligatureOn") : QStringLiteral("ligatureOff"));
        const bool current = v.ligature == on;
        card->setProperty("selected", current);
        card->setStyleSheet(QStringLiteral("#%1{border-radius:8px;background:%2;border:1px solid %3;}")
                                .arg(card->objectName(), css(current ? colorWithOpacity(accent, 0.12) : colorWithOpacity(ink, 0.03)),
                                     css(current ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.08))));
        auto *ccol = new QVBoxLayout(card);
        // The first sample uses the ready-made characters U+FB01 to U+FB03, so it shows joined
        // letters without relying on the font to join them; the second spells the same groups with
        // single letters.
        auto *text = new QLabel(on ? QStringLiteral("\uFB01 \uFB02 \uFB03") : QStringLiteral("fi fl ffi"), card);
        // The families are tried in order, since not every system has the first ones.
        QFont tf(QStringList{QStringLiteral("Cambria"), QStringLiteral("Georgia"), QStringLiteral("Iowan Old Style"), QStringLiteral("serif")});
        tf.setPixelSize(18);
        text->setFont(tf);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(css(current ? ink : colorWithOpacity(ink, 0.3))));
        ccol->addWidget(text);
        auto *cap = new QLabel(on ? s.page_text_ligatures_on() : s.page_text_ligatures_off(), card);
        cap->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                               .arg(css(current ? accent : colorWithOpacity(ink, 0.6)),
                                    current ? QStringLiteral("600") : QStringLiteral("400")));
        ccol->addWidget(cap);
        cards->addWidget(card, 1);
    }
    col->addLayout(cards);
    // Takes up the spare height, so the controls stay together at the top.
    col->addStretch();
    return page;
}

} // namespace zd
