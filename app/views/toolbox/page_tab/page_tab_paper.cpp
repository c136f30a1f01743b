/*
 * Builds the paper page of the page tab: the paper style cards, the paper and line colour rows,
 * the line style list and the collapsible page layout section. The builders read the model once
 * and set each widget up from those values, so a widget shows the state at the time it was built.
 * User actions go the other way: a handler passes a small lambda to the model's edit or
 * editPageLayout, and the lambda changes the PageStyleValues it is given. Colours outside the
 * quick rows take a detour through pickColor, which opens a dialog of colour dots and stores the
 * chosen hex in the same manner. Builders called from buildPaperSegment return widgets without a
 * parent, and it adopts them.
 */
#include "views/toolbox/page_tab/page_tab.h"

#include "config/picker_config.h"
#include "core/typography/paper_line_styles.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "views/toolbox/page_tab/page_tab_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>

namespace zd {

using namespace page_tab_parts;

namespace {

// Glyph of the last button in a swatch row while one of the quick colours is the current one.
constexpr char32_t kIconMore = 0xE5D3;

// Ids that go into lineStyle and are handed to drawLineByStyle, in the order the combo box lists
// them. "solid" has to stay at index 1, because buildPaperSegment preselects that index when the
// stored style is not in this list.
const char *const kLineStyles[] = {"none",     "solid",       "dashed",   "dotted",     "dashdot",
                                   "dashdot2", "double",      "wavy",     "zigzag",     "ruled",
                                   "dottedlight", "softwave", "doublethin", "embossed", "shadow",
                                   "rail",     "hair",        "dashfade", "sketch"};
// Each entry needs its leading '#', since buildSwatchRow cuts off the first character to form the
// button's object name.
const char *const kQuickPaper[] = {"#FFFFFF", "#FDF6E3", "#FFF2E2", "#EFF3E8", "#C7EDCC", "#B5DDFF", "#2B2B2B", "#2E2822"};
// All eight colours also occur in kLineColors, so the full line colour dialog can mark whichever
// quick colour is current.
const char *const kQuickLine[] = {"#9E9E9E", "#757575", "#3F3F3F", "#212121", "#2C3E50", "#004D40", "#8B4513", "#D4AF37"};
// Choices of the full line colour dialog, shown in this order. The English name is only a fallback
// tooltip for a colour that PickerConfig has no display name for. The group field plays no part
// here, because pickLineColor passes the whole table as a single group without a heading.
const PaperColorOption kLineColors[] = {
    {"#1A1C2C", "Ink Blue Black", "modern_gray"}, {"#2C3E50", "Dark Slate", "modern_gray"},
    {"#004D40", "Deep Teal", "modern_gray"},      {"#006064", "Deep Cyan", "modern_gray"},
    {"#1A3636", "Night Forest", "modern_gray"},   {"#0D47A1", "Prussian Blue", "modern_gray"},
    {"#002855", "Navy Blue", "modern_gray"},      {"#008080", "Dark Teal", "modern_gray"},
    {"#4A2C2A", "Dark Caramel", "modern_gray"},   {"#3E2723", "Dark Chocolate", "modern_gray"},
    {"#1A237E", "Royal Blue", "modern_gray"},     {"#311B92", "Midnight Purple", "modern_gray"},
    {"#BF360C", "Rust Red", "modern_gray"},       {"#880E4F", "Burgundy", "modern_gray"},
    {"#8B4513", "Saddle Brown", "modern_gray"},   {"#D4AF37", "Antique Gold", "modern_gray"},
    {"#212121", "Minimalist Dark Gray", "modern_gray"}, {"#1A1A1A", "Pure Black", "modern_gray"},
    {"#A69076", "Kraft Brown", "modern_gray"},    {"#D2B48C", "Vintage Tan", "modern_gray"},
    {"#BC8F8F", "Rosy Brown", "modern_gray"},     {"#757575", "Pencil Gray", "modern_gray"},
    {"#3F3F3F", "Graphite", "modern_gray"},       {"#9E9E9E", "Concrete Gray", "modern_gray"},
    {"#B0C4DE", "Binder Blue", "modern_gray"},    {"#94A3B8", "Pen Blue", "modern_gray"},
    {"#4682B4", "Steel Blue", "modern_gray"},     {"#93C5FD", "Blueprint Blue", "modern_gray"},
    {"#B0BEC5", "Cool Blue Gray", "modern_gray"}, {"#A9BA9D", "Ledger Green", "modern_gray"},
    {"#C8E6C9", "Sprout Green", "modern_gray"},   {"#D1C4E9", "Pale Lavender", "modern_gray"},
    {"#CCCCCC", "Standard Gray", "modern_gray"},  {"#E0E0E0", "Subtle Gray", "modern_gray"},
    {"#F1F5F9", "Cloud Gray", "modern_gray"},     {"#2D3748", "Dark Night", "modern_gray"},
};

// Styles that switch lined on when their card is tapped and that bring up the hint below the
// cards. "grid" and "dotgrid" are not among them, although they draw a pattern too.
bool isLinedStyle(const QString &key) {
    return key == QLatin1String("line") || key == QLatin1String("cornell") || key == QLatin1String("todo");
}

} // namespace

// ── paper ──

QString PageTab::paperStyleLabel(const QString &id) {
    // Texts are looked up on every call, so a card gets the language that is current when it is
    // built.
    const auto &s = S::current();
    if (id == QLatin1String("blank")) return s.page_paper_blank();
    if (id == QLatin1String("line")) return s.page_paper_line();
    if (id == QLatin1String("grid")) return s.page_paper_grid();
    if (id == QLatin1String("dotgrid")) return s.page_paper_dotgrid();
    if (id == QLatin1String("cornell")) return s.page_paper_cornell();
    if (id == QLatin1String("todo")) return s.page_paper_todo();
    // An unknown id is returned as it is, so the card still has a readable label.
    return id;
}

QString PageTab::paperStyleDesc(const QString &id) {
    const auto &s = S::current();
    if (id == QLatin1String("blank")) return s.page_paper_blank_desc();
    if (id == QLatin1String("line")) return s.page_paper_line_desc();
    if (id == QLatin1String("grid")) return s.page_paper_grid_desc();
    if (id == QLatin1String("dotgrid")) return s.page_paper_dotgrid_desc();
    if (id == QLatin1String("cornell")) return s.page_paper_cornell_desc();
    if (id == QLatin1String("todo")) return s.page_paper_todo_desc();
    // An unknown id gives an empty description, unlike paperStyleLabel, which falls back to the id
    // itself.
    return QString();
}

// Makes one tappable card with a thumbnail, a name and a description. It is created without a
// parent, so the caller must adopt it. Whether it looks selected is fixed here by comparing key
// with the stored paperStyle.
QWidget *PageTab::buildPaperStyleCard(const QString &key) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const bool selected = v.paperStyle == key;
    auto *card = new TapFrame(
        [this, key] {
            // Style and ruling change within one edit, so the model never gets the new style with
            // the old lined flag in between. Tapping "grid" while lined is true stores "grid" and
            // false; tapping "line" stores "line" and true, and puts "solid" in place of an
            // earlier choice such as "wavy".
            m_model->edit([key](PageStyleValues &values) {
                values.paperStyle = key;
                if (key == QLatin1String("blank") || key == QLatin1String("grid") || key == QLatin1String("dotgrid")) {
                    values.lined = false;
                } else if (isLinedStyle(key)) {
                    values.lined = true;
                    values.lineStyle = QStringLiteral("solid");
                }
            });
        },
        nullptr);
    // The style sheet below selects the card by this name, so both must be built from the same
    // key. Selecting by id keeps the border and background off the labels inside the card.
    card->setObjectName(QStringLiteral("paper_") + key);
    card->setProperty("selected", selected);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("#paper_%1{background:%2;border:%3px solid %4;border-radius:10px;}")
                            .arg(key, css(selected ? colorWithOpacity(accent, 0.07) : colorWithOpacity(ink, 0.03)),
                                 selected ? QStringLiteral("1.5") : QStringLiteral("1"),
                                 css(selected ? accent : colorWithOpacity(ink, 0.08))));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    // The thumbnail combines the card's own style with the colours now in use, so all cards follow
    // a colour change. Its lined flag comes from the key and not from v.lined; otherwise the
    // "line" card would look like blank paper whenever ruling is switched off.
    auto *thumb = new PaperThumbnail(colorOfHex(v.paperColorHex), key, colorOfHex(v.lineColorHex),
                                     colorOfHex(v.fontColorHex), isLinedStyle(key), false, card);
    thumb->setFixedHeight(56);
    col->addWidget(thumb);
    col->addSpacing(4);
    auto *label = new QLabel(paperStyleLabel(key), card);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:%1;font-weight:600;font-size:11.5pt;").arg(css(selected ? accent : ink)));
    col->addWidget(label);
    auto *desc = new QLabel(paperStyleDesc(key), card);
    desc->setAlignment(Qt::AlignCenter);
    desc->setWordWrap(true);
    desc->setStyleSheet(QStringLiteral("color:%1;font-size:9.5pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(desc);
    return card;
}

// Lays out round colour buttons for the given hexes and a final button that opens the full dialog
// for the same target. If current is not among the hexes, that final button shows it instead, so
// the row displays the current colour in either case. The panel has no parent yet; the caller sets
// it.
QWidget *PageTab::buildSwatchRow(const QStringList &hexes, const QString &current, int size, SwatchTarget target) {
    const bool paper = target == SwatchTarget::paper;
    // The prefix keeps object names apart when several rows share a page, giving for example
    // "paperSwatches" and "lineSwatches". It also feeds the panel's style selector.
    const QString prefix = target == SwatchTarget::paper  ? QStringLiteral("paper")
                           : target == SwatchTarget::line ? QStringLiteral("line")
                                                          : QStringLiteral("font");
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    auto *panel = new QFrame;
    panel->setObjectName(prefix + QStringLiteral("Swatches"));
    panel->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:10px;}")
                             .arg(panel->objectName(), css(colorWithOpacity(ink, 0.05))));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    bool matched = false;
    for (const QString &hex : hexes) {
        // Hex strings are compared without regard to case, so "#c7edcc" matches "#C7EDCC". The
        // comparison is textual: the same colour written with an alpha part, "#FFC7EDCC", would
        // not match.
        const bool selected = hex.toUpper() == current.toUpper();
        matched = matched || selected;
        const QColor fill = colorOfHex(hex);
        auto *b = new QToolButton(panel);
        // Dropping the '#' and using upper case gives a stable name such as "paperSwatch_FFF2E2".
        b->setObjectName(prefix + QStringLiteral("Swatch_") + hex.mid(1).toUpper());
        b->setProperty("selected", selected);
        b->setFixedSize(size, size);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(PickerConfig::paperDisplayName(hex).value_or(hex));
        if (selected) {
            b->setText(MaterialIcons::text(kIconCheck));
            b->setFont(MaterialIcons::font(paper ? 13 : 11));
        }
        // Colour of the check mark, picked to stand out from the fill: black at 138/255, about 54
        // %, on light colours and white at 179/255, about 70 %, on dark ones. It is set for every
        // button but shows only on the selected one, which alone has text.
        const QColor markColor = isLightColor(fill) ? QColor(0, 0, 0, 138) : QColor(255, 255, 255, 179);
        // A radius of half the size turns the square button into a circle, 13 px for a 26 px
        // swatch. Each chained arg call fills the lowest marker still open, so the calls must stay
        // in the order %1 to %5.
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:%3px solid %4;color:%5;}")
                             .arg(css(fill)).arg(size / 2)
                             .arg(selected ? 2 : 1)
                             .arg(css(selected ? accent : colorWithOpacity(ink, 0.18)), css(markColor)));
        // The outer lambda copies hex and target because it outlives the loop. The inner one
        // refers to those copies, which relies on edit running it before it returns.
        connect(b, &QToolButton::clicked, this, [this, hex, target] {
            m_model->edit([&](PageStyleValues &v) {
                (target == SwatchTarget::paper  ? v.paperColorHex
                 : target == SwatchTarget::line ? v.lineColorHex
                                                : v.fontColorHex) = hex;
            });
        });
        row->addWidget(b);
    }
    auto *more = new QToolButton(panel);
    more->setObjectName(prefix + QStringLiteral("ColorMore"));
    more->setFixedSize(size, size);
    more->setCursor(Qt::PointingHandCursor);
    more->setToolTip(S::current().page_more_colors());
    // Records which of the two looks below is used: true means the button itself carries the
    // current colour.
    more->setProperty("showsCurrent", !matched);
    if (matched) {
        more->setText(MaterialIcons::text(kIconMore));
        more->setFont(MaterialIcons::font(paper ? 14 : 12));
        more->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:1px solid %3;color:%4;}")
                                .arg(css(colorWithOpacity(ink, 0.06))).arg(size / 2)
                                .arg(css(colorWithOpacity(ink, 0.18)), css(colorWithOpacity(ink, 0.45))));
    } else {
        // The current colour is outside the row, so this button takes over the selected look with
        // its fill, accent border and check mark. With "#0D47A1" as line colour, which is not a
        // quick one, the button turns that blue.
        const QColor fill = colorOfHex(current);
        more->setText(MaterialIcons::text(kIconCheck));
        more->setFont(MaterialIcons::font(paper ? 13 : 11));
        more->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:2px solid %3;color:%4;}")
                                .arg(css(fill)).arg(size / 2)
                                .arg(css(accent), css(isLightColor(fill) ? QColor(0, 0, 0, 138) : QColor(255, 255, 255, 179))));
    }
    connect(more, &QToolButton::clicked, this, [this, target] {
        if (target == SwatchTarget::paper)
            pickPaperColorGrouped();
        else if (target == SwatchTarget::line)
            pickLineColor();
        else
            pickFontColor();
    });
    row->addWidget(more);
    row->addStretch();
    return panel;
}
// Sorts the shared paper colours into four titled groups and opens the picker with them. The
// dialog's background is the current paper colour, so candidates are seen against the paper they
// would replace.
void PageTab::pickPaperColorGrouped() {
    const auto &s = S::current();
    std::vector<std::pair<QString, std::vector<PaperColorOption>>> groups = {
        {s.page_color_group_light(), {}}, {s.page_color_group_bright(), {}},
        {s.page_color_group_eye_care(), {}}, {s.page_color_group_dark_mode(), {}}};
    // Runs parallel to groups above: ids[g] decides what lands in groups[g]. Adding or moving a
    // group means changing both lists and the loop bound of 4.
    const char *const ids[] = {"light", "bright", "eye_care", "dark_mode"};
    // Colours keep their table order within a group, and one whose group matches none of the ids
    // is left out. A group that stays empty does no harm, as colorDotsDialog skips it together
    // with its heading.
    for (const PaperColorOption &o : kGroupedPaperColors)
        for (int g = 0; g < 4; ++g)
            if (qstrcmp(o.group, ids[g]) == 0)
                groups[g].second.push_back(o);
    const QString current = m_model->values().paperColorHex;
    pickColor(s.page_paper_color_title(), std::move(groups), current, colorOfHex(current), 32,
              [](PageStyleValues &v, const QString &hex) { v.paperColorHex = hex; });
}

// Shared by the colour pickers: shows the groups as dots and, once a colour comes back, runs store
// inside a model edit. The caller thus decides which field is written, while the handling of the
// dialog and its result stays here. The dot size is the button side in pixels.
void PageTab::pickColor(const QString &title, ColorGroups groups, const QString &current, const QColor &background,
                        int dot, std::function<void(PageStyleValues &, const QString &hex)> store) {
    const QColor ink = m_model->inkColor();
    // The tab may be destroyed while the dialog is still open. The guarded pointer then turns
    // null, and the result callback drops the colour instead of touching a dead object.
    QPointer<PageTab> self(this);
    openFixedDialog(
        this,
        [title, groups = std::move(groups), current, ink, background, dot](QWidget *parent) {
            return colorDotsDialog(parent, title, groups, current, ink, background, dot);
        },
        {}, [self, store = std::move(store)](std::optional<QVariant> value) {
            // No value means no colour was chosen, and the model is left untouched. The hex is the
            // string that the clicked dot handed to DialogRoute::pop.
            if (self && value)
                self->m_model->edit([hex = value->toString(), store](PageStyleValues &v) { store(v, hex); });
        });
}

// Offers kLineColors as one group whose empty label suppresses the heading. Unlike the paper
// picker it uses the surface colour as background. With seven 36 px dots and six gaps of 8 px, a
// full row is 300 px wide.
void PageTab::pickLineColor() {
    pickColor(S::current().page_line_color_title(),
              {{QString(), std::vector<PaperColorOption>(std::begin(kLineColors), std::end(kLineColors))}},
              m_model->values().lineColorHex, m_model->surfaceColor(), 36,
              [](PageStyleValues &v, const QString &hex) { v.lineColorHex = hex; });
}

// Assembles the whole page from top to bottom: style cards, paper colours, ruling switch, line
// controls and, with the modern layout, the page layout section. Nothing here updates a widget
// after it is built, so showing new model values takes another build. The returned page has no
// parent.
QWidget *PageTab::buildPaperSegment() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);

    QWidget *styleTitle = titleRow(s.page_paper_style_title(), QStringLiteral("paperStyle"));
    styleTitle->setParent(page);
    col->addWidget(styleTitle);
    col->addSpacing(8);
    QStringList keys{QStringLiteral("blank"), QStringLiteral("line"), QStringLiteral("grid"), QStringLiteral("dotgrid")};
    if (v.paperStyle == QLatin1String("cornell") || v.paperStyle == QLatin1String("todo"))
        keys << v.paperStyle;
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Fills two columns row by row: index 3 goes to row 1, column 1, and an extra fifth card to
    // row 2, column 0.
    for (int i = 0; i < keys.size(); ++i) {
        QWidget *card = buildPaperStyleCard(keys[i]);
        card->setParent(page);
        grid->addWidget(card, i / 2, i % 2);
    }
    col->addLayout(grid);
    if (isLinedStyle(v.paperStyle)) {
        col->addSpacing(8);
        auto *hint = new QLabel(s.page_paper_lined_hint(), page);
        hint->setObjectName(QStringLiteral("linedHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
        col->addWidget(hint);
    }

    col->addSpacing(16);
    QWidget *colorTitle = titleRow(s.page_paper_color_title(), QStringLiteral("paperColorHex"));
    colorTitle->setParent(page);
    col->addWidget(colorTitle);
    col->addSpacing(10);
    QStringList paperHexes;
    for (const char *hex : kQuickPaper)
        paperHexes << QString::fromLatin1(hex);
    QWidget *paperRow = buildSwatchRow(paperHexes, v.paperColorHex, 26, SwatchTarget::paper);
    paperRow->setParent(page);
    col->addWidget(paperRow);

    col->addSpacing(32);
    auto *linedRow = new QHBoxLayout;
    QWidget *linedTitle = titleRow(s.page_paper_lined_title(), QStringLiteral("lined"));
    linedTitle->setParent(page);
    linedRow->addWidget(linedTitle, 1);
    auto *showLine = new QLabel(s.page_paper_show_line(), page);
    showLine->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    linedRow->addWidget(showLine);
    auto *lined = new SwitchBox(accent, ink, page);
    lined->setObjectName(QStringLiteral("linedSwitch"));
    // Set before toggled is connected, so building the page does not count as a user change and
    // causes no edit.
    lined->setChecked(v.lined);
    const bool blank = v.paperStyle == QLatin1String("blank");
    // Blank paper has no ruling to switch. "grid" and "dotgrid" start with lined off as well, but
    // there the user can still turn it on.
    lined->setEnabled(!blank);
    connect(lined, &QCheckBox::toggled, this, [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.lined = on; }); });
    linedRow->addWidget(lined);
    col->addLayout(linedRow);

    col->addSpacing(12);
    auto *lineControls = new QWidget(page);
    lineControls->setObjectName(QStringLiteral("lineControls"));
    // Disabling the container also disables the style box and the colour row inside it. This
    // follows v.lined alone, so the controls are greyed out whenever ruling is off, whatever the
    // paper style.
    lineControls->setEnabled(v.lined);
    auto *lineCol = new QVBoxLayout(lineControls);
    lineCol->setContentsMargins(0, 0, 0, 0);
    lineCol->setSpacing(10);
    auto *box = new QComboBox(lineControls);
    box->setObjectName(QStringLiteral("lineStyleBox"));
    // Matches the 50 by 10 preview pixmaps; with the usual icon size the wide samples would be
    // scaled down.
    box->setIconSize(QSize(50, 10));
    const LabelList labels = getLineStyleLabels();
    const QColor lineColor = colorOfHex(v.lineColorHex);
    int currentIndex = 1; // "solid" stands for a style that is none of the list
    for (int i = 0; i < int(std::size(kLineStyles)); ++i) {
        const QString id = QLatin1String(kLineStyles[i]);
        // An id without a translated label is listed under its raw name.
        QString label = id;
        for (const auto &[key, text] : labels)
            if (key == id)
                label = text;
        QPixmap preview(50, 10);
        // A new pixmap has undefined content, so it is cleared first. Transparency lets the list's
        // own background show behind the sample line.
        preview.fill(Qt::transparent);
        {
            // The extra scope ends the painter before the pixmap is copied into an icon; a pixmap
            // should not be copied while it is being painted on.
            QPainter p(&preview);
            p.setRenderHint(QPainter::Antialiasing);
            drawLineByStyle(p, QPointF(0, 5), QPointF(50, 5), lineColor, id, 1.5);
        }
        // The label is translated, so the id travels as item data, and the handler below reads
        // that instead of the text.
        box->addItem(QIcon(preview), label, id);
        if (id == v.lineStyle)
            currentIndex = i;
    }
    box->setCurrentIndex(currentIndex);
    // activated fires only when the user picks an entry, not for setCurrentIndex, so the
    // preselection above writes nothing back.
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        const QString id = box->itemData(index).toString();
        m_model->edit([id](PageStyleValues &x) { x.lineStyle = id; });
    });
    lineCol->addWidget(box);
    QStringList lineHexes;
    for (const char *hex : kQuickLine)
        lineHexes << QString::fromLatin1(hex);
    QWidget *lineRow = buildSwatchRow(lineHexes, v.lineColorHex, 22, SwatchTarget::line);
    lineRow->setParent(lineControls);
    lineCol->addWidget(lineRow);
    col->addWidget(lineControls);
    if (m_model->modernLayout()) {
        col->addSpacing(32);
        QWidget *layout = buildPageLayoutSection();
        layout->setParent(page);
        col->addWidget(layout);
    }
    // Takes up the spare height, so the controls stay together at the top.
    col->addStretch();
    return page;
}

// ── page layout ──

QWidget *PageTab::buildPageLayoutSection() {
    // Builds the header and, if expanded, the page mode cards, the controls that belong to the
    // chosen mode, and the margins. The page settings here are changed through editPageLayout, not
    // through the plain edit used for paper and lines. The expanded and linked states have setters
    // of their own on the model.
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("pageLayoutSection"));
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The flag is read when the header is tapped, not when it is built, so the tap always flips
    // the state the model has at that moment.
    auto *header = new TapFrame([this] { m_model->setPageLayoutExpanded(!m_model->pageLayoutExpanded()); }, section);
    header->setObjectName(QStringLiteral("pageLayoutHeader"));
    header->setCursor(Qt::PointingHandCursor);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->addWidget(sectionTitle(s.page_layout_title(), ink, header), 1);
    auto *arrow = new QLabel(MaterialIcons::text(m_model->pageLayoutExpanded() ? 0xE316 : 0xE313), header);
    arrow->setFont(MaterialIcons::font(20));
    arrow->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.5))));
    hrow->addWidget(arrow);
    col->addWidget(header);
    // A collapsed section holds nothing but its header. The controls below are not hidden but not
    // created, so code looking them up by object name finds them only while the section is
    // expanded.
    if (!m_model->pageLayoutExpanded())
        return section;
    col->addSpacing(8);

    // Styles a card as selected or not. The object name must be set before this is called, because
    // it is read here to form the selector; the mode cards below follow that order.
    auto optionStyle = [&](QWidget *w, bool selected, double fill) {
        w->setProperty("selected", selected);
        w->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:8px;}")
                             .arg(w->objectName(), css(selected ? colorWithOpacity(accent, fill) : colorWithOpacity(ink, 0.03)),
                                  css(selected ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.1))));
    };
    auto smallLabel = [&](const QString &text, double opacity, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setStyleSheet(QStringLiteral("color:%1;font-size:11pt;font-weight:500;").arg(css(colorWithOpacity(ink, opacity))));
        return l;
    };

    // Page mode.
    auto *modes = new QHBoxLayout;
    modes->setSpacing(8);
    // Filled anew on each build, so the titles and descriptions follow the current language.
    const struct {
        QString id, title, desc;
        char32_t icon;
    } kModes[] = {{QStringLiteral("adaptive"), s.page_layout_adaptive(), s.page_layout_adaptive_desc(), 0xE85B},
                  {QStringLiteral("fixed"), s.page_layout_fixed(), s.page_layout_fixed_desc(), 0xEAE7}};
    for (const auto &m : kModes) {
        // Copied out because kModes is gone when this function returns, while the tap handler
        // lives as long as the card.
        const QString id = m.id;
        auto *card = new TapFrame([this, id] { m_model->editPageLayout([id](PageStyleValues &x) { x.pageSizeMode = id; }); },
                                  section);
        card->setObjectName(QStringLiteral("pageMode_") + id);
        card->setCursor(Qt::PointingHandCursor);
        const bool selected = v.pageSizeMode == id;
        optionStyle(card, selected, 0.1);
        auto *ccol = new QVBoxLayout(card);
        ccol->setContentsMargins(10, 10, 10, 10);
        ccol->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        auto *icon = new QLabel(MaterialIcons::text(m.icon), card);
        icon->setFont(MaterialIcons::font(16));
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(css(selected ? accent : colorWithOpacity(ink, 0.5))));
        top->addWidget(icon);
        auto *title = new QLabel(m.title, card);
        title->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                                 .arg(css(selected ? accent : colorWithOpacity(ink, 0.8)),
                                      selected ? QStringLiteral("600") : QStringLiteral("500")));
        top->addWidget(title, 1);
        ccol->addLayout(top);
        auto *desc = new QLabel(m.desc, card);
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.5))));
        ccol->addWidget(desc);
        modes->addWidget(card, 1);
    }
    col->addLayout(modes);

    // Needed twice: it brings in the paper size controls and sets how strong the margin caption
    // is. A mode that is neither "fixed" nor "adaptive" selects no card and gets only the margins.
    const bool fixed = v.pageSizeMode == QLatin1String("fixed");
    if (v.pageSizeMode == QLatin1String("adaptive")) {
        col->addSpacing(12);
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new QLabel(s.page_layout_limit_width(), section);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
        texts->addWidget(label);
        auto *desc = new QLabel(s.page_layout_limit_width_desc(), section);
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.5))));
        texts->addWidget(desc);
        row->addLayout(texts, 1);
        auto *limit = new QCheckBox(section);
        limit->setObjectName(QStringLiteral("page_limit_line_width_switch"));
        // As with the ruling switch, the state is set before the connection so that it triggers no
        // edit.
        limit->setChecked(v.pageLimitLineWidth);
        connect(limit, &QCheckBox::toggled, this,
                [this](bool on) { m_model->editPageLayout([on](PageStyleValues &x) { x.pageLimitLineWidth = on; }); });
        row->addWidget(limit);
        col->addLayout(row);
    }
    if (fixed) {
        col->addSpacing(16);
        auto *sizeRow = new QHBoxLayout;
        sizeRow->addWidget(smallLabel(s.page_layout_paper_size(), 0.5, section), 1);
        auto *presets = new QComboBox(section);
        presets->setObjectName(QStringLiteral("paperPresetBox"));
        for (const PagePaperSize &p : kPagePaperSizes) {
            const QString id = QLatin1String(p.id);
            // Only "Custom" has a translated text; the other sizes appear under their ids. The id
            // is stored as item data in both cases.
            presets->addItem(id == QLatin1String("Custom") ? s.page_layout_custom() : id, id);
            // The entry was just appended, so its index is count() - 1. If no id matches the
            // stored preset, the box stays on its first entry, which Qt selects when it is added.
            if (id == v.pagePaperPreset)
                presets->setCurrentIndex(presets->count() - 1);
        }
        connect(presets, &QComboBox::activated, this, [this, presets](int index) {
            const QString id = presets->itemData(index).toString();
            // A named size copies its width and height along with the id, so preset and dimensions
            // stay in step. "Custom" changes only the id: going there from a named size opens the
            // two fields with that size's numbers, ready to be adjusted.
            m_model->editPageLayout([id](PageStyleValues &x) {
                x.pagePaperPreset = id;
                for (const PagePaperSize &p : kPagePaperSizes) {
                    if (id == QLatin1String(p.id) && id != QLatin1String("Custom")) {
                        x.pageWidthMm = p.widthMm;
                        x.pageHeightMm = p.heightMm;
                    }
                }
            });
        });
        sizeRow->addWidget(presets);
        col->addLayout(sizeRow);

        col->addSpacing(12);
        auto *orientRow = new QHBoxLayout;
        orientRow->setSpacing(6);
        orientRow->addWidget(smallLabel(s.page_layout_orientation(), 0.5, section), 1);
        const struct {
            QString id, tip;
            char32_t icon;
        } kOrientations[] = {{QStringLiteral("portrait"), s.page_layout_portrait(), 0xEAE7},
                             {QStringLiteral("landscape"), s.page_layout_landscape(), 0xEAE8}};
        for (const auto &o : kOrientations) {
            auto *b = new QToolButton(section);
            b->setObjectName(QStringLiteral("orientation_") + o.id);
            b->setToolTip(o.tip);
            b->setText(MaterialIcons::text(o.icon));
            b->setFont(MaterialIcons::font(16));
            b->setCursor(Qt::PointingHandCursor);
            const bool selected = v.pageOrientation == o.id;
            b->setProperty("selected", selected);
            b->setStyleSheet(QStringLiteral("QToolButton{padding:6px;border-radius:6px;background:%1;border:1px solid %2;color:%3;}")
                                 .arg(css(selected ? colorWithOpacity(accent, 0.15) : colorWithOpacity(ink, 0.05)),
                                      css(selected ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.1)),
                                      css(selected ? accent : colorWithOpacity(ink, 0.5))));
            // Only the orientation is stored; width and height keep their values and are not
            // swapped here.
            const QString id = o.id;
            connect(b, &QToolButton::clicked, this,
                    [this, id] { m_model->editPageLayout([id](PageStyleValues &x) { x.pageOrientation = id; }); });
            orientRow->addWidget(b);
        }
        col->addLayout(orientRow);

        // The size can be typed only for "Custom"; for a named preset the fields are not created.
        if (v.pagePaperPreset == QLatin1String("Custom")) {
            col->addSpacing(12);
            auto *sizes = new QHBoxLayout;
            sizes->setSpacing(12);
            // The flag tells the shared handler which of the two dimensions to write, while value
            // only fills the field at the start.
            const struct {
                QString name, label;
                double value;
                bool width;
            } kSizes[] = {{QStringLiteral("pageWidthField"), s.page_layout_width(), v.pageWidthMm, true},
                          {QStringLiteral("pageHeightField"), s.page_layout_height(), v.pageHeightMm, false}};
            for (const auto &f : kSizes) {
                auto *box = new QVBoxLayout;
                box->setSpacing(4);
                box->addWidget(smallLabel(f.label, 0.5, section));
                auto *fieldRow = new QHBoxLayout;
                // Shown in whole millimetres: a stored 215.9 appears as 216. The handler itself
                // accepts decimals such as 215.9.
                auto *field = new QLineEdit(QString::number(std::lround(f.value)), section);
                field->setObjectName(f.name);
                field->setFixedHeight(32);
                field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                const bool width = f.width;
                // Input takes effect on Enter; merely leaving the field stores nothing.
                connect(field, &QLineEdit::returnPressed, this, [this, field, width] {
                    bool ok = false;
                    const double mm = field->text().trimmed().toDouble(&ok);
                    if (!ok || !(mm > 0))
                        return;
                    m_model->editPageLayout([mm, width](PageStyleValues &x) { (width ? x.pageWidthMm : x.pageHeightMm) = mm; });
                });
                fieldRow->addWidget(field, 1);
                fieldRow->addWidget(smallLabel(s.page_layout_mm(), 0.5, section));
                box->addLayout(fieldRow);
                sizes->addLayout(box, 1);
            }
            col->addLayout(sizes);
        }
    }

    // Margins: one value for all sides while linked, else each side.
    col->addSpacing(16);
    // The caption is fainter outside fixed mode, but the margin fields remain usable in every
    // mode.
    col->addWidget(smallLabel(s.page_layout_margin(), fixed ? 0.5 : 0.35, section));
    col->addSpacing(8);
    auto *linked = new QCheckBox(s.page_layout_margins_linked(), section);
    linked->setObjectName(QStringLiteral("marginsLinked"));
    linked->setChecked(m_model->marginsLinked());
    linked->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    // Switches only between one field and four. No margin value is changed here; the sides become
    // equal once a value is entered in the linked field.
    connect(linked, &QCheckBox::toggled, this, [this](bool on) { m_model->setMarginsLinked(on); });
    col->addWidget(linked);
    auto *margins = new QGridLayout;
    margins->setSpacing(6);
    // Pointers to members let one handler serve all four sides. The top margin has to stay first,
    // since the linked field takes its value from entry 0.
    const struct {
        QString name, label;
        double PageStyleValues::*field;
    } kSides[] = {{QStringLiteral("marginTop"), s.page_layout_margin_top(), &PageStyleValues::pageMarginTopMm},
                  {QStringLiteral("marginRight"), s.page_layout_margin_right(), &PageStyleValues::pageMarginRightMm},
                  {QStringLiteral("marginBottom"), s.page_layout_margin_bottom(), &PageStyleValues::pageMarginBottomMm},
                  {QStringLiteral("marginLeft"), s.page_layout_margin_left(), &PageStyleValues::pageMarginLeftMm}};
    const int sides = m_model->marginsLinked() ? 1 : 4;
    // While linked, only entry 0 is used and its field is named "marginAll". With top 20 and left
    // 15 it shows 20.0; entering 18 then sets all four sides to 18.
    for (int i = 0; i < sides; ++i) {
        const auto &side = kSides[i];
        if (sides > 1)
            margins->addWidget(smallLabel(side.label, 0.5, section), i, 0);
        auto *field = new QLineEdit(QString::number(v.*side.field, 'f', 1), section);
        field->setObjectName(sides > 1 ? side.name : QStringLiteral("marginAll"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Both values are copied for the handler, because side refers to an array that ends with
        // this function.
        const auto member = side.field;
        const bool all = sides == 1;
        connect(field, &QLineEdit::returnPressed, this, [this, field, member, all] {
            bool ok = false;
            const double mm = field->text().trimmed().toDouble(&ok);
            // Zero is a valid margin, unlike a zero page width or height; negative numbers and
            // unreadable text are ignored.
            if (!ok || mm < 0)
                return;
            m_model->editPageLayout([mm, member, all](PageStyleValues &x) {
                if (all)
                    x.pageMarginTopMm = x.pageMarginRightMm = x.pageMarginBottomMm = x.pageMarginLeftMm = mm;
                else
                    x.*member = mm;
            });
        });
        // Field and unit keep columns 1 and 2 in both states; while linked, column 0 just stays
        // empty.
        margins->addWidget(field, i, 1);
        margins->addWidget(smallLabel(s.page_layout_mm(), 0.5, section), i, 2);
    }
    col->addLayout(margins);
    col->addSpacing(6);
    auto *caption = new QLabel(s.page_layout_margin_caption(), section);
    caption->setWordWrap(true);
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(caption);
    return section;
}

} // namespace zd
