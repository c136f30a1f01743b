/*
 * Lets the user choose a highlight colour and four search weights, and offers this dialog and the
 * semantic search settings from a small menu. The dialog edits its own copies, m_color and
 * m_weights: chips and sliders change them and call refresh, which brings the widgets in line
 * again. The caller hears of the choice only through the callbacks in handleSave; Cancel and the
 * close button skip them. The weight rows are tied together by their index from 0 to 3, so
 * weightRows and field must keep the same order. The functions that open something are coroutines
 * that wait for the menu or dialog.
 */
#include "main/library/search_highlight_dialog.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "main/pages/settings_center_entry.h"
#include "main/wiring/embedding_wiring.h"
#include "theme/color_scheme.h"
#include "utils/detached_task.h"
#include "views/settings/semantic_search_settings_dialog.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

// One row of the weight section: its label, its largest value.
struct WeightRow {
    QString label;
    // In units of the weight, not of the slider, which counts steps of kStep.
    double max;
};

// The rows must stand in the order field uses: title, tags, body, pin. The labels are looked up at
// the call, so they are in the language current at that moment.
std::array<WeightRow, 4> weightRows() {
    const auto &s = S::current();
    return {{{s.search_highlight_weight_title(), SearchHighlightDialog::kMaxWeight},
             {s.search_highlight_weight_tags(), SearchHighlightDialog::kMaxWeight},
             {s.search_highlight_weight_body(), SearchHighlightDialog::kMaxWeight},
             {s.search_highlight_weight_pin(), SearchHighlightDialog::kMaxPin}}};
}

// Gives a reference, so the same index serves to read and to write a weight. Any index from 3 on
// means the pin weight; a further row needs its own case, or it would share that value.
double &field(SearchWeights &w, int row) {
    switch (row) {
    case 0:
        return w.title;
    case 1:
        return w.tag;
    case 2:
        return w.body;
    default:
        return w.pin;
    }
}

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// A round chip filled with its colour; the chosen one has a ring and a check mark.
class ColorChip : public QToolButton {
public:
    ColorChip(QColor color, QColor ring, QColor mark, QWidget *parent)
        : QToolButton(parent), m_color(color), m_ring(ring), m_mark(mark) {
        // The 8 extra pixels leave a margin of 4 on each side, where the ring and the glow of a
        // chosen chip are drawn.
        setFixedSize(SearchHighlightDialog::kChipSize + 8, SearchHighlightDialog::kChipSize + 8);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Taking the margin off again gives a circle of kChipSize across.
        const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (isChecked()) {
            // The glow is painted first and the filled circle covers its middle. Inset by 1
            // against the circle's 4, it shows as a band of about 3 pixels.
            QColor glow = m_ring;
            glow.setAlphaF(0.3);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        p.setBrush(m_color);
        // The pen is centred on the edge of the circle, so the chosen ring reaches 1.25 pixels
        // outwards and stays within the margin.
        p.setPen(isChecked() ? QPen(m_ring, 2.5) : QPen(QColor(0x9E, 0x9E, 0x9E, 0x80), 1));
        p.drawEllipse(circle);
        if (isChecked()) {
            p.setPen(m_mark);
            p.setFont(MaterialIcons::font(18));
            p.drawText(circle, Qt::AlignCenter, MaterialIcons::text(0xE5CA));
        }
    }

private:
    QColor m_color, m_ring, m_mark;
};

} // namespace

std::vector<HighlightColorOption> SearchHighlightDialog::colorPalette() {
    using L = QString (AppLocalizations::*)() const;
    const std::pair<const char *, L> table[] = {
        {"#FFEB3B", &AppLocalizations::search_highlight_lemon},  {"#FFF59D", &AppLocalizations::search_highlight_cream},
        {"#FFCDD2", &AppLocalizations::search_highlight_sakura}, {"#C8E6C9", &AppLocalizations::search_highlight_mint},
        {"#BBDEFB", &AppLocalizations::search_highlight_sky},    {"#B39DDB", &AppLocalizations::search_highlight_lavender},
        {"#FFE082", &AppLocalizations::search_highlight_amber},  {"#80CBC4", &AppLocalizations::search_highlight_teal},
    };
    std::vector<HighlightColorOption> out;
    for (const auto &[hex, label] : table)
        out.emplace_back(QString::fromLatin1(hex), [label] { return (S::current().*label)(); });
    return out;
}

// Brings a stored weight onto the slider's grid. Were the step 0.5 and the maximum 5, 1.3 would
// give round(2.6) = 3 steps, so 1.5, and 7 would give 5. NaN and the infinities give the fallback,
// since they have no useful place on the slider.
double SearchHighlightDialog::sliderValue(double stored, double max, double fallback) {
    if (!std::isfinite(stored))
        return fallback;
    const double clamped = std::clamp(stored, 0.0, max);
    return std::round(clamped / kStep) * kStep;
}

SearchHighlightDialog::SearchHighlightDialog(QColor color, SearchWeights weights, ColorChosen onColor,
                                             WeightsChosen onWeights, QWidget *parent)
    : QWidget(parent), m_color(color), m_onColor(std::move(onColor)), m_onWeights(std::move(onWeights)),
      m_palette(colorPalette()) {
    setObjectName(QStringLiteral("searchHighlightDialog"));
    // A hand-edited settings file may hold weights off the sliders' grid: they are shown,
    // and saved, as the slider holds them.
    const SearchWeights defaults;
    const std::array<WeightRow, 4> rows = weightRows();
    // Has to run before buildWeightSection, which sets the sliders from m_weights.
    for (int i = 0; i < 4; ++i) {
        const double stored = field(weights, i);
        // field needs an object it may change, so the constant defaults are copied before one of
        // them is looked up.
        SearchWeights fallback = defaults;
        field(m_weights, i) = sliderValue(stored, rows[size_t(i)].max, field(fallback, i));
        // NaN is unequal to every number, so a weight replaced by its fallback for that reason is
        // recorded too.
        if (field(m_weights, i) != stored)
            DiagnosticLog::instance().record(QStringLiteral("[search weights] stored weight %1 of row %2 shown as %3")
                                                 .arg(stored)
                                                 .arg(i)
                                                 .arg(field(m_weights, i)));
    }
    setMaximumSize(kMaxSize);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(buildHeader());
    // Only the two sections scroll. The header and the footer are added to the outer layout, so
    // Save and Cancel stay in view when the maximum size leaves too little room.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *bc = new QVBoxLayout(body);
    bc->setContentsMargins(20, 16, 20, 16);
    bc->setSpacing(16);
    bc->addWidget(buildColorSection());
    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    bc->addWidget(divider);
    bc->addWidget(buildWeightSection());
    bc->addStretch();
    scroll->setWidget(body);
    // The stretch gives the spare height to the scroll area, not to the header or footer.
    col->addWidget(scroll, 1);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    col->addWidget(line);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 12);
    footer->addStretch();
    auto *cancel = new QPushButton(S::current().search_highlight_cancel(), this);
    cancel->setObjectName(QStringLiteral("searchHighlightCancel"));
    cancel->setFlat(true);
    // Leaves without calling either callback, so the edited copies are simply dropped with the
    // dialog.
    connect(cancel, &QPushButton::clicked, this, &SearchHighlightDialog::close);
    footer->addWidget(cancel);
    auto *save = new QPushButton(S::current().search_highlight_save(), this);
    save->setObjectName(QStringLiteral("searchHighlightSave"));
    save->setIcon(QIcon());
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SearchHighlightDialog::handleSave);
    footer->addWidget(save);
    col->addLayout(footer);
    // Comes last because it needs the chips, sliders and badges: until then no chip is checked and
    // the badges have no text.
    refresh();
}

QWidget *SearchHighlightDialog::buildHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 12, 10);
    auto *icon = new QLabel(MaterialIcons::text(0xE8B6), header);
    icon->setFont(MaterialIcons::font(20));
    row->addWidget(icon);
    auto *title = new QLabel(S::current().search_highlight_title(), header);
    title->setObjectName(QStringLiteral("searchHighlightTitle"));
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    row->addWidget(title, 1);
    auto *closeButton = new QToolButton(header);
    closeButton->setObjectName(QStringLiteral("searchHighlightClose"));
    closeButton->setAutoRaise(true);
    closeButton->setFont(MaterialIcons::font(20));
    closeButton->setText(MaterialIcons::text(0xE5CD));
    closeButton->setToolTip(S::current().search_highlight_close());
    connect(closeButton, &QToolButton::clicked, this, &SearchHighlightDialog::close);
    row->addWidget(closeButton);
    return header;
}

QWidget *SearchHighlightDialog::buildColorSection() {
    const ColorScheme scheme = library_chrome::schemeFor(this);
    auto *section = new QWidget(this);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QLabel(S::current().search_highlight_color(), section);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    col->addWidget(heading);
    auto *hint = new QLabel(S::current().search_highlight_color_hint(), section);
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPixelSize(12);
    hint->setFont(small);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name()));
    col->addWidget(hint);
    auto *chips = new QWidget(section);
    FlowLayout::Style style;
    style.itemGap = 4;
    style.lineGap = 4;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, chips);
    flow->setContentsMargins(0, 4, 0, 0);
    for (const HighlightColorOption &option : m_palette) {
        // Worked out per chip, as the check mark lies on the chip's own colour and not on the
        // dialog's surface.
        const QColor mark = readableOnPaper(scheme.onSurface, option.color());
        auto *chip = new ColorChip(option.color(), scheme.primary, mark, chips);
        chip->setObjectName(QStringLiteral("highlightChip_") + option.hex().mid(1));
        chip->setToolTip(option.label());
        const QColor chosen = option.color();
        // A checkable button flips its own state on a click, so a second click on the chosen chip
        // would clear it. refresh sets the checks again from m_color, which keeps that chip chosen
        // and clears the one before.
        connect(chip, &QToolButton::clicked, this, [this, chosen] {
            m_color = chosen;
            refresh();
        });
        flow->addWidget(chip);
        // Must follow the order of m_palette, because refresh pairs chips and options by index.
        m_chips.push_back(chip);
    }
    col->addWidget(chips);
    return section;
}

// Labels wrap at spaces, so the longest single word decides the width, not the longest label. For
// "Body text" only the wider of the two words counts. kMinLabelWidth keeps the column from getting
// too narrow when the words are short.
int SearchHighlightDialog::sliderLabelWidth() const {
    QFont f = font();
    // The same pixel size as the row labels get in buildWeightSection; if only one of them
    // changes, the measured width no longer fits the text.
    f.setPixelSize(13);
    const QFontMetricsF metrics(f);
    double widest = 0;
    for (const WeightRow &row : weightRows())
        for (const QString &word : row.label.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
    // Rounded up, as a width cut down to whole pixels could be a fraction too small for the word.
    return std::max(kMinLabelWidth, int(std::ceil(widest)));
}

QWidget *SearchHighlightDialog::buildWeightSection() {
    const ColorScheme scheme = library_chrome::schemeFor(this);
    auto *section = new QWidget(this);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    auto *headingRow = new QHBoxLayout;
    auto *heading = new QLabel(S::current().search_highlight_weights(), section);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    headingRow->addWidget(heading, 1);
    auto *reset = new QPushButton(S::current().search_highlight_reset(), section);
    reset->setObjectName(QStringLiteral("searchHighlightReset"));
    reset->setFlat(true);
    reset->setMaximumWidth(180);
    connect(reset, &QPushButton::clicked, this, &SearchHighlightDialog::resetToDefaults);
    headingRow->addWidget(reset);
    col->addLayout(headingRow);

    // One width for the four rows, so that their sliders start at the same place.
    const int labelWidth = sliderLabelWidth();
    const std::array<WeightRow, 4> rows = weightRows();
    QColor tint = scheme.primary;
    tint.setAlphaF(0.06);
    QColor badgeTint = scheme.primary;
    badgeTint.setAlphaF(0.15);
    const QColor badgeText = readableOnPaper(scheme.onSurface, scheme.surface);
    for (int i = 0; i < 4; ++i) {
        auto *box = new QFrame(section);
        box->setObjectName(QStringLiteral("weightRow%1").arg(i));
        // The selector names this one frame, so the tint and the rounded corners do not pass on to
        // the label, slider and badge inside it.
        box->setStyleSheet(QStringLiteral("QFrame#weightRow%1 { background: %2; border-radius: 10px; }")
                               .arg(i)
                               .arg(tint.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(10, 6, 10, 6);
        auto *label = new QLabel(rows[size_t(i)].label, box);
        label->setWordWrap(true);
        QFont lf = label->font();
        lf.setPixelSize(13);
        label->setFont(lf);
        label->setFixedWidth(labelWidth);
        row->addWidget(label);
        auto *slider = new QSlider(Qt::Horizontal, box);
        slider->setObjectName(QStringLiteral("weightSlider%1").arg(i));
        // QSlider holds whole numbers, so the range is counted in steps: a maximum of 5 with a
        // step of 0.1 would give 50. Rounding matters because such a division may come out
        // slightly below the whole number, and a plain cast would lose the last step.
        const int steps = int(std::lround(rows[size_t(i)].max / kStep));
        slider->setRange(0, steps);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        // Set before the signal is connected, so filling in the start value does not run the
        // handler while the later rows are still missing.
        slider->setValue(int(std::lround(field(m_weights, i) / kStep)));
        connect(slider, &QSlider::valueChanged, this, [this, i](int value) {
            // The weight is computed from the position, not added up from moves, so rounding
            // errors do not pile up. The refresh that follows finds the slider already in place
            // and only renews the texts and checks.
            field(m_weights, i) = value * kStep;
            refresh();
        });
        row->addWidget(slider, 1);
        auto *badge = new QLabel(box);
        badge->setObjectName(QStringLiteral("weightBadge%1").arg(i));
        badge->setFixedWidth(40);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px;")
                                 .arg(badgeTint.name(QColor::HexArgb), badgeText.name()));
        row->addWidget(badge);
        // From here on refresh can reach this row; the index must be the one field uses for the
        // weight.
        m_sliders[size_t(i)] = slider;
        m_badges[size_t(i)] = badge;
        col->addWidget(box);
    }
    return section;
}

// Copies the state to the widgets, never the other way round, so it may be called after any change
// of m_color or m_weights.
void SearchHighlightDialog::refresh() {
    for (size_t i = 0; i < m_chips.size(); ++i) {
        // A colour that matches no option leaves all chips unchecked; m_color still holds it, and
        // Save passes it on unchanged.
        m_chips[i]->setChecked(m_palette[i].isChosenFor(m_color));
        m_chips[i]->update();
    }
    for (int i = 0; i < 4; ++i) {
        // A row whose slider has not been built yet is passed over, its badge with it.
        if (!m_sliders[size_t(i)])
            continue;
        const int position = int(std::lround(field(m_weights, i) / kStep));
        if (m_sliders[size_t(i)]->value() != position) {
            // Without the blocker, setValue would run the valueChanged handler, which writes
            // m_weights and calls refresh again from inside this loop.
            const QSignalBlocker block(m_sliders[size_t(i)]);
            m_sliders[size_t(i)]->setValue(position);
        }
        // Shows the weight itself with one decimal, so 2 appears as "2.0".
        m_badges[size_t(i)]->setText(oneDecimal(field(m_weights, i)));
    }
}

void SearchHighlightDialog::resetToDefaults() {
    // Only the weights go back to their defaults, not the colour. As with any edit here, the
    // caller learns of it only on Save.
    m_weights = SearchWeights();
    refresh();
}

// Reports the colour first, then the four weights together, also when nothing was changed. A
// callback that was not given is skipped, as calling an empty std::function would throw.
void SearchHighlightDialog::handleSave() {
    if (m_onColor)
        m_onColor(m_color);
    if (m_onWeights)
        m_onWeights(m_weights.title, m_weights.tag, m_weights.body, m_weights.pin);
    close();
}

// Hides QWidget::close for calls through this class, so the buttons and handleSave leave by way of
// the dialog's route.
void SearchHighlightDialog::close() { DialogRoute::pop(this); }

QCoro::Task<void> SearchHighlightDialog::show(QWidget *context, QColor color, ColorChosen onColor,
                                              WeightsChosen onWeights, SearchWeights weights) {
    // Captures copies, so the builder does not depend on the caller's variables when the dialog is
    // made. The parent is handed in by showMovableDialog, not taken from the context.
    auto builder = [=](QWidget *parent) -> QWidget * {
        return new SearchHighlightDialog(color, weights, onColor, onWeights, parent);
    };
    co_await showMovableDialog(context, builder);
}

QCoro::Task<void> openSearchWeightedDialog(HomePage &page, SearchHighlightSettings &root) {
    const AppSettings &s = page.state().settings();
    // The callbacks hold this plain pointer while the dialog is open, so root has to outlive it.
    SearchHighlightSettings *r = &root;
    // The settings are read while the arguments are built, before the dialog opens; the reference
    // s is not used after the wait.
    co_await SearchHighlightDialog::show(
        &page, root.highlightColor(), [r](const QColor &c) { r->pickHighlight(c); },
        [r](double title, double tag, double body, double pin) { r->updateWeights(title, tag, body, pin); },
        SearchWeights{s.searchWeightTitle, s.searchWeightTag, s.searchWeightBody, s.searchWeightPin});
}

QCoro::Task<void> openSearchSettingsMenu(HomePage &page, QWidget *anchor, SearchHighlightSettings &root) {
    // The page can be destroyed while the menu is open. The QPointer then turns null, which a
    // reference could not show.
    QPointer<HomePage> guard(&page);
    const ColorScheme scheme = library_chrome::schemeFor(anchor);
    std::vector<FrostedMenuEntry> entries(2);
    entries[0].value = QStringLiteral("semantic");
    entries[0].label = S::current().search_settings_semantic();
    entries[0].icon = U'\uE8B8';
    entries[1].value = QStringLiteral("general");
    entries[1].label = S::current().search_settings_general();
    entries[1].icon = U'\uE429';
    FrostedMenuOptions options;
    options.width = 200;
    const std::optional<QVariant> chosen =
        co_await showFrostedMenu(anchor, std::move(entries), scheme.onSurface, scheme.surface, options);
    // No choice means the menu was left without picking an entry; the page has to be checked here,
    // before either dialog gets it.
    if (!chosen || !guard)
        co_return;
    // Compared with the entry's value and not with its label, which changes with the language.
    // Anything but "general" opens the semantic settings, so a third entry needs a test of its
    // own.
    if (chosen->toString() == QStringLiteral("general"))
        co_await openSearchWeightedDialog(*guard, root);
    else
        co_await openSemanticSearchSettingsDialog(*guard);
}

QCoro::Task<void> openSemanticSearchSettingsDialog(HomePage &page) {
    // Both callbacks run later, from the open dialog, so they hold the page weakly and do nothing
    // once it is gone.
    QPointer<HomePage> home(&page);
    const AppSettings &s = page.state().settings();
    // Save stores both values and, with a query in the field, searches again with them.
    SemanticSearchSettingsDialog::Saved onSaved = [home](const QString &precision, int maxResults) {
        if (!home)
            return;
        // The settings are applied before the search starts, so that the search below can work
        // with the new values. They are read afresh from the page's state, so changes made
        // elsewhere while the dialog was open are not overwritten by an older copy.
        applyChangedSettings(*home, home->state().settings().copyWith(
                                        {.semanticPrecision = precision, .semanticMaxResults = maxResults}));
        // A field holding only spaces counts as empty and starts no search.
        if (EmbeddingService::instance().isAvailable() && !home->state().searchText().trimmed().isEmpty())
            executeSemanticSearch(home->state(), home->libraryControls());
    };
    std::function<void()> onRebuild = [home] {
        if (home)
            runDetachedTask(rebuildEmbeddingIndex(home->state(), home->libraryControls()),
                            QStringLiteral("[Library] rebuild the semantic index"));
    };
    QCoro::Task<void> showing =
        SemanticSearchSettingsDialog::show(&page, s.semanticMaxResults, s.semanticPrecision, onSaved, onRebuild);
    co_await std::move(showing);
}

} // namespace zd
