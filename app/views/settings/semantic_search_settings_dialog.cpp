/*
 * Edits two search settings, a precision word and a result limit, on a private copy and offers to
 * rebuild the index. The constructor builds header, sections and footer, and each control then
 * writes to m_state and calls refresh(), which redraws all the controls from that copy. Nothing
 * leaves the dialog until handleSave() passes both values to the save callback; closing any other
 * way drops the edits. Save and rebuild both copy what they need, close the dialog and only then
 * run the callback. show() wraps this in a movable frame and waits until it is gone.
 */
#include "views/settings/semantic_search_settings_dialog.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/settings/settings_views.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

// The index is also the button id in m_segments and the position in the labels array of
// buildPrecisionSection(), so the three must keep the same order: 0 broad, 1 balanced, 2 precise.
const char *const kSemPrecisions[] = {"broad", "balanced", "precise"};

QLabel *semIcon(char32_t glyph, const QColor &color, int size, QWidget *parent) {
    auto *icon = new QLabel(MaterialIcons::text(glyph), parent);
    icon->setFont(MaterialIcons::font(size));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return icon;
}

QLabel *semTitle(const QString &text, int pointSize, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(pointSize);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

QFrame *semLine(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

// Takes over the starting values, builds the content and then chooses the frame by phoneWidth. The
// builders fill m_segments, m_precisionHint, m_badge and m_slider, all of which refresh() uses
// without a null check, so refresh() has to come last.
SemanticSearchSettingsDialog::SemanticSearchSettingsDialog(QString precision, int maxResults, Saved onSaved,
                                                           std::function<void()> onRebuildIndex, bool phoneWidth,
                                                           QWidget *parent)
    : QWidget(parent), m_onSaved(std::move(onSaved)), m_onRebuildIndex(std::move(onRebuildIndex)) {
    setObjectName(QStringLiteral("semanticSearchSettingsDialog"));
    m_state.precision = std::move(precision);
    m_state.maxResults = maxResults;
    const ColorScheme scheme = settingsSchemeFor(parent ? parent : this);

    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 12, 16, 12);
    col->addWidget(buildHeader());
    col->addWidget(semLine(body));
    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *ic = new QVBoxLayout(inner);
    ic->setContentsMargins(0, 8, 0, 8);
    ic->setSpacing(20);
    ic->addWidget(buildPrecisionSection());
    ic->addWidget(buildMaxResultsSection());
    ic->addWidget(buildRebuildSection());
    ic->addStretch(1);
    scroll->setWidget(inner);
    // The scroll area alone has a stretch factor and takes the spare height, so a short window
    // scrolls the sections while the header and the Save and Cancel buttons stay in view.
    col->addWidget(scroll, 1);
    col->addWidget(semLine(body));
    col->addWidget(buildFooter());

    auto *outer = new QVBoxLayout(this);
    // On a phone the body fills the whole dialog and has to paint its own background. Dark schemes
    // use the raised container colour and fall back to the plain surface when the scheme has none.
    if (phoneWidth) {
        outer->setContentsMargins(0, 0, 0, 0);
        body->setAutoFillBackground(true);
        QPalette p = body->palette();
        p.setColor(QPalette::Window, scheme.isDark() ? scheme.surfaceContainerHigh.value_or(scheme.surface) : scheme.surface);
        body->setPalette(p);
        outer->addWidget(body);
    } else {
        outer->setContentsMargins(40, 24, 40, 24);
        FrostedPanelOptions frost;
        frost.borderRadius = 16;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, body, scheme.onSurface, scheme.surface, frost, this);
        // These are upper limits, so a smaller window still shrinks the panel inside the margins.
        panel->setMaximumSize(420, 480);
        outer->addWidget(panel);
    }
    refresh();
}

QWidget *SemanticSearchSettingsDialog::buildHeader() {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(semIcon(0xE8B6, scheme.primary, 22, header));
    h->addWidget(semTitle(S::current().semsearch_title(), 18, header), 1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("semClose"));
    close->setAutoRaise(true);
    close->setText(MaterialIcons::text(0xE5CD));
    close->setFont(MaterialIcons::font(20));
    connect(close, &QToolButton::clicked, this, &SemanticSearchSettingsDialog::closeDialog);
    h->addWidget(close);
    return header;
}

QWidget *SemanticSearchSettingsDialog::buildPrecisionSection() {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *section = new QWidget(this);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(semIcon(0xE3B4, scheme.onSurfaceVariant, 18, section));
    row->addWidget(semTitle(S::current().semsearch_precision(), 14, section), 1);
    auto *reset = new QPushButton(MaterialIcons::text(0xE042), section);
    reset->setObjectName(QStringLiteral("semReset"));
    reset->setFlat(true);
    reset->setText(S::current().semsearch_reset());
    connect(reset, &QPushButton::clicked, this, &SemanticSearchSettingsDialog::resetToDefaults);
    row->addWidget(reset);
    col->addLayout(row);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_segments = new QButtonGroup(section);
    m_segments->setExclusive(false); // a stored value outside the three selects none
    const QString labels[] = {S::current().semsearch_broad(), S::current().semsearch_balanced(),
                              S::current().semsearch_precise()};
    for (int i = 0; i < 3; ++i) {
        auto *segment = new QPushButton(labels[i], section);
        segment->setObjectName(QStringLiteral("semPrecision_") + QLatin1String(kSemPrecisions[i]));
        segment->setCheckable(true);
        m_segments->addButton(segment, i);
        segments->addWidget(segment, 1);
        const QString value = QLatin1String(kSemPrecisions[i]);
        // Uses clicked, which reports user clicks and not setChecked(). In this non-exclusive
        // group a click on the segment already chosen would uncheck it; refresh() checks it again,
        // because m_state.precision still names it.
        connect(segment, &QPushButton::clicked, this, [this, value] {
            m_state.precision = value;
            refresh();
        });
    }
    col->addLayout(segments);
    m_precisionHint = new QLabel(section);
    m_precisionHint->setObjectName(QStringLiteral("semPrecisionHint"));
    m_precisionHint->setAlignment(Qt::AlignHCenter);
    QFont hf = m_precisionHint->font();
    hf.setPointSize(12);
    m_precisionHint->setFont(hf);
    col->addWidget(m_precisionHint);
    return section;
}

QWidget *SemanticSearchSettingsDialog::buildMaxResultsSection() {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *section = new QWidget(this);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(semIcon(0xE8EF, scheme.onSurfaceVariant, 18, section));
    row->addWidget(semTitle(S::current().semsearch_max_results(), 14, section), 1);
    m_badge = semTitle(QString(), 14, section);
    m_badge->setObjectName(QStringLiteral("semMaxBadge"));
    QColor badgeBg = scheme.primaryContainer;
    // The half-transparent alpha reaches the style sheet only through HexArgb below; the plain
    // name() form would write an opaque colour.
    badgeBg.setAlphaF(0.5f);
    m_badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                               .arg(badgeBg.name(QColor::HexArgb), scheme.onPrimaryContainer.name()));
    row->addWidget(m_badge);
    col->addLayout(row);
    m_slider = new QSlider(Qt::Horizontal, section);
    m_slider->setObjectName(QStringLiteral("semMaxSlider"));
    // The range must be set before the signal is connected. It lifts the slider from its initial 0
    // to 5, and a connected handler would write that 5 over the stored maximum before refresh()
    // has shown it.
    m_slider->setRange(kMinResults, kMaxResults);
    m_slider->setSingleStep(kStep);
    m_slider->setPageStep(kStep);
    m_slider->setTickInterval(kStep);
    m_slider->setTickPosition(QSlider::TicksBelow);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Dragging can stop on any whole number, so the value is rounded to the nearest step: 13 /
        // 5 = 2.6 rounds to 3 and gives 15, while 12 gives 10. refresh() then moves the handle
        // onto the rounded value.
        m_state.maxResults = int(std::lround(double(value) / kStep)) * kStep;
        refresh();
    });
    col->addWidget(m_slider);
    auto *bounds = new QHBoxLayout;
    for (const QString &text : {QString::number(kMinResults), QString::number(kMaxResults)}) {
        auto *label = new QLabel(text, section);
        QFont f = label->font();
        f.setPointSize(11);
        label->setFont(f);
        // After the first label the layout holds one item and gets a stretch, which pushes the
        // second label to the right end. By then the count is 3, so no second stretch follows.
        bounds->addWidget(label);
        if (bounds->count() == 1)
            bounds->addStretch(1);
    }
    col->addLayout(bounds);
    return section;
}

QWidget *SemanticSearchSettingsDialog::buildRebuildSection() {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *section = new QWidget(this);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(semLine(section));
    auto *row = new QHBoxLayout;
    row->addWidget(semIcon(0xE1DB, scheme.onSurfaceVariant, 18, section), 0, Qt::AlignTop);
    auto *text = new QLabel(S::current().semsearch_rebuild_desc(), section);
    text->setWordWrap(true);
    QFont f = text->font();
    f.setPointSize(12);
    text->setFont(f);
    row->addWidget(text, 1);
    auto *rebuild = new QPushButton(S::current().semsearch_rebuild(), section);
    rebuild->setObjectName(QStringLiteral("semRebuild"));
    QColor border = scheme.error;
    border.setAlphaF(0.5f);
    rebuild->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px; "
                                          "padding: 4px 10px; background: transparent; }")
                               .arg(scheme.error.name(), border.name(QColor::HexArgb)));
    connect(rebuild, &QPushButton::clicked, this, [this] {
        // The callback is copied to the stack because closing may end the life of this dialog.
        // After closeDialog() the handler uses only the local copy, and an empty callback is
        // skipped.
        const std::function<void()> rebuildIndex = m_onRebuildIndex;
        closeDialog();
        if (rebuildIndex)
            rebuildIndex();
    });
    row->addWidget(rebuild, 0, Qt::AlignVCenter);
    col->addLayout(row);
    return section;
}

QWidget *SemanticSearchSettingsDialog::buildFooter() {
    auto *footer = new QWidget(this);
    auto *h = new QHBoxLayout(footer);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    auto *cancel = new QPushButton(S::current().semsearch_cancel(), footer);
    cancel->setObjectName(QStringLiteral("semCancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &SemanticSearchSettingsDialog::closeDialog);
    h->addWidget(cancel);
    h->addSpacing(12);
    auto *save = new QPushButton(S::current().btn_save(), footer);
    save->setObjectName(QStringLiteral("semSave"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SemanticSearchSettingsDialog::handleSave);
    h->addWidget(save);
    return footer;
}

// Brings every control in line with m_state. Each handler that changes the state calls it, as does
// the constructor, so no control has to update another one.
void SemanticSearchSettingsDialog::refresh() {
    for (int i = 0; i < 3; ++i) {
        QAbstractButton *segment = m_segments->button(i);
        const QSignalBlocker block(segment);
        // At most one segment matches. A stored word that is none of the three leaves them all
        // unchecked, which an exclusive group would not allow once one had been checked.
        segment->setChecked(m_state.precision == QLatin1String(kSemPrecisions[i]));
    }
    // Any word other than broad and precise gets the recommended text, so balanced and an unknown
    // stored value share it.
    if (m_state.precision == QLatin1String("broad"))
        m_precisionHint->setText(S::current().semsearch_more_results());
    else if (m_state.precision == QLatin1String("precise"))
        m_precisionHint->setText(S::current().semsearch_more_relevant());
    else
        m_precisionHint->setText(S::current().semsearch_recommended());
    m_badge->setText(QString::number(m_state.maxResults));
    // Blocking the signal keeps valueChanged from running the handler again. It also protects the
    // state: with a stored 80 the slider clamps to 50, and an unblocked signal would write 50 into
    // m_state although the user had moved nothing. The badge still shows 80.
    const QSignalBlocker block(m_slider);
    // A stored maximum outside the range shows at the nearest end; it is kept until moved.
    m_slider->setValue(m_state.maxResults);
}

// Changes the local copy only, so Cancel after a reset still leaves the host's values as they
// were.
void SemanticSearchSettingsDialog::resetToDefaults() {
    m_state.resetToDefaults();
    refresh();
}

// Callback and values are copied before closing, so the call afterwards does not read members of a
// dialog that may be gone. The host therefore gets the values once the close has been requested.
void SemanticSearchSettingsDialog::handleSave() {
    const Saved saved = m_onSaved;
    const SemanticSearchSettingsDialogState values = m_state;
    closeDialog();
    if (saved)
        saved(values.precision, values.maxResults);
}

// Inside a dialog route the route is popped, which ends the wait in show(). A widget that was
// placed somewhere without a route is merely hidden.
void SemanticSearchSettingsDialog::closeDialog() {
    if (DialogRoute::of(this))
        DialogRoute::pop(this);
    else
        hide();
}

QCoro::Task<void> SemanticSearchSettingsDialog::show(QWidget *context, int maxResults, QString precision, Saved onSaved,
                                                     std::function<void()> onRebuildIndex) {
    QWidget *window = context ? context->window() : nullptr;
    // Under 600 pixels the window counts as a phone. The width is read once here, so resizing an
    // open dialog does not switch its frame, and without a context the framed panel is used.
    const bool phone = window && window->width() < 600;
    // Everything is captured by value, so the builder does not depend on the locals of this
    // coroutine.
    DialogBuilder builder = [=](QWidget *parent) -> QWidget * {
        return new SemanticSearchSettingsDialog(precision, maxResults, onSaved, onRebuildIndex, phone, parent);
    };
    QCoro::Task<std::optional<QVariant>> showing = showMovableDialog(context, builder);
    // The dialog's result is ignored on purpose: a save has already been reported through onSaved.
    co_await std::move(showing);
}

} // namespace zd
