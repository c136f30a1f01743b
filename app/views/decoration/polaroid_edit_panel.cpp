/*
 * Lays out a column of effect chips, frame chips and a caption field, and turns what the user does
 * there into preview and commit callbacks. The constructor makes the field and an empty chip
 * container, then build() fills the container; every accepted pick stores the choice, runs build()
 * again and reports through commitChoice(). Typing goes out as a preview only, and the base class
 * asks for the text to be stored through commitFieldText(). Because replaced chips live on until
 * the event loop deletes them, they carry a "zdStale" property that the lookups check.
 */
#include "views/decoration/polaroid_edit_panel.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_panel.h"
#include "views/decoration/decoration_panel_chips.h"
#include "views/decoration/decoration_panel_frame.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {
constexpr int kPolaroidMargin = 12;
constexpr int kFxPerRow = 5;
} // namespace

// The order here is the order of the chips, and each key also ends up in a chip's object name,
// such as "fx-sepia".
const QStringList &PolaroidEditPanel::filters() {
    static const QStringList v{QStringLiteral("none"), QStringLiteral("mono"),  QStringLiteral("sepia"),
                               QStringLiteral("fade"), QStringLiteral("cool"),  QStringLiteral("warm"),
                               QStringLiteral("vivid"), QStringLiteral("punch"), QStringLiteral("invert")};
    return v;
}

QString PolaroidEditPanel::fxLabel(const QString &f) {
    const auto &t = S::current();
    if (f == QLatin1String("mono"))
        return t.decoration_fx_mono();
    if (f == QLatin1String("sepia"))
        return t.decoration_fx_sepia();
    if (f == QLatin1String("fade"))
        return t.decoration_fx_fade();
    if (f == QLatin1String("cool"))
        return t.decoration_fx_cool();
    if (f == QLatin1String("warm"))
        return t.decoration_fx_warm();
    if (f == QLatin1String("vivid"))
        return t.decoration_fx_vivid();
    if (f == QLatin1String("punch"))
        return t.decoration_fx_punch();
    if (f == QLatin1String("invert"))
        return t.decoration_fx_invert();
    // Both "none" and a key not listed above get the label of the unchanged photo.
    return t.decoration_fx_original();
}

PolaroidEditPanel::PolaroidEditPanel(PolaroidEditPanelInputs inputs, QWidget *parent)
    : DecorationFieldPanel(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("polaroidEditPanel"));
    setFixedWidth(kWidth);
    const QString committed = m_inputs.caption.value_or(QString());
    // The panel works on its own copies from here on; setInputs() leaves them alone.
    m_frameOn = m_inputs.frameOn;
    m_filter = m_inputs.filter.value_or(QStringLiteral("none"));

    const QColor c = decorationPanelInk(m_inputs.paperColorHex);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPolaroidMargin, kPolaroidMargin, kPolaroidMargin, kPolaroidMargin);
    column->setSpacing(8);

    m_chips = new QWidget(content);
    m_chips->setAttribute(Qt::WA_TranslucentBackground);
    new QVBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    m_chips->layout()->setSpacing(8);
    column->addWidget(m_chips);

    auto *const edit = new QLineEdit(committed, content);
    // The field goes to the base class before build() runs, since build() shows or hides it
    // through field().
    adoptField(edit, committed);
    edit->setObjectName(QStringLiteral("polaroidCaptionField"));
    edit->setMaxLength(kMaxCaptionLength);
    edit->setPlaceholderText(S::current().decoration_polaroid_caption_hint());
    QFont ff = edit->font();
    ff.setPixelSize(14);
    ff.setWeight(QFont::DemiBold);
    edit->setFont(ff);
    edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: none; border-bottom: 1px solid %3;"
                                          " padding: 4px 6px; }"
                                          "QLineEdit:focus { border-bottom: 1.4px solid %4; }")
                               .arg(c.name(QColor::HexArgb), decorationInkAt(c, 0.04).name(QColor::HexArgb),
                                    decorationInkAt(c, 0.18).name(QColor::HexArgb), decorationInkAt(c, 0.45).name(QColor::HexArgb)));
    QPalette pal = edit->palette();
    pal.setColor(QPalette::PlaceholderText, decorationInkAt(c, 0.38));
    edit->setPalette(pal);
    column->addWidget(edit);
    // Connected after the starting text is in place, so filling the field causes no preview. Only
    // the caption is set in the value; the empty optionals tell the host that frame and filter did
    // not change.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!cancelled() && m_inputs.onPreview)
            m_inputs.onPreview(PolaroidEditValues{.caption = text});
    });
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(edit);

    auto *frosted = decorationPanelFrost(content, c, decorationPanelColor(m_inputs.paperColorHex), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frosted);
    // Comes after the outer layout is made, because build() fixes the panel's height only when
    // layout() exists.
    build();

    // Waits for the next turn of the event loop, when the panel may have been shown. With the
    // frame off the field is hidden and takes no focus. The timer is bound to the panel, so it
    // does nothing once the panel is gone.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || !field()->isVisible())
            return;
        field()->setFocus(Qt::OtherFocusReason);
        field()->setCursorPosition(int(field()->text().size()));
    });
}

PolaroidEditPanel::~PolaroidEditPanel() = default;

// Takes over the paper colour and the callbacks only. Caption, frame and filter in the new inputs
// are ignored, so an update from the host does not overwrite what the user is editing. The chips
// pick up a new colour at the next build().
void PolaroidEditPanel::setInputs(PolaroidEditPanelInputs inputs) {
    m_inputs.paperColorHex = inputs.paperColorHex;
    m_inputs.onCommit = std::move(inputs.onCommit);
    m_inputs.onPreview = std::move(inputs.onPreview);
    m_inputs.onCancel = std::move(inputs.onCancel);
}

void PolaroidEditPanel::build() {
    const QColor c = decorationPanelInk(m_inputs.paperColorHex);
    // Must run before the new chips are made: old and new share object names until the old ones
    // are deleted, and the mark is what tells them apart.
    for (QWidget *w : m_chips->findChildren<QWidget *>())
        w->setProperty("zdStale", true);
    QLayout *column = m_chips->layout();
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deletion has to wait, because build() is reached from the tap callback of a chip
            // that is being replaced. The filter string passed to pickFilter() also lives in that
            // callback and is still read after build().
            w->deleteLater();
        }
        delete item;
    }
    const auto &t = S::current();
    column->addWidget(new SectionLabel(t.decoration_polaroid_photo_effect(), c, m_chips));
    auto *grid = new QWidget(m_chips);
    auto *rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    QHBoxLayout *row = nullptr;
    for (int i = 0; i < filters().size(); ++i) {
        const QString f = filters()[i];
        // Nine filters at five to a row give a row of five and a row of four.
        if (i % kFxPerRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(6);
            rows->addLayout(row);
        }
        auto *chip = new FxChip(f, fxLabel(f), f == m_filter, c, [this, f] { pickFilter(f); }, grid);
        chip->setObjectName(QStringLiteral("fx-") + f);
        row->addWidget(chip);
    }
    // After the loop this is the last row; the stretch keeps its chips to the left instead of
    // spreading them.
    if (row)
        row->addStretch(1);
    column->addWidget(grid);
    auto *divider = new QFrame(m_chips);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(decorationInkAt(c, 0.10).name(QColor::HexArgb)));
    column->addWidget(divider);
    column->addWidget(new SectionLabel(t.decoration_polaroid_photo_frame(), c, m_chips));
    auto *frames = new QWidget(m_chips);
    auto *frameRow = new QHBoxLayout(frames);
    frameRow->setContentsMargins(0, 0, 0, 0);
    frameRow->setSpacing(6);
    for (const bool frame : {true, false}) {
        auto *chip = new ChipShell(frame ? t.decoration_polaroid_instant_photo() : t.decoration_polaroid_no_frame(),
                                   frame == m_frameOn, c, [this, frame] { pickFrame(frame); }, true, frames);
        chip->setPolaroidGlyphAndLabel(frame);
        chip->setObjectName(frame ? QStringLiteral("frame-on") : QStringLiteral("frame-off"));
        frameRow->addWidget(chip);
    }
    column->addWidget(frames);
    // This includes the stale widgets, which already have the filter. Qt keeps one entry per
    // filter object, so they do not report events twice.
    for (QWidget *w : m_chips->findChildren<QWidget *>())
        w->installEventFilter(this);
    // Made while the panel is shown, the new views would show only at the next turn of the
    // event loop, and count for nothing in the height below.
    for (QWidget *w : m_chips->findChildren<QWidget *>())
        if (!w->property("zdStale").toBool())
            w->show();
    // Set before the height is measured, since the field's visibility changes the room the panel
    // needs.
    field()->setVisible(m_frameOn);
    if (layout())
        setFixedHeight(decorationPanelHeight(this, m_chips));
}

// Finds the current chip by object name, passing over replaced ones that still await deletion;
// null for a filter without a chip.
FxChip *PolaroidEditPanel::fxChip(const QString &filter) const {
    for (FxChip *c : m_chips->findChildren<FxChip *>(QStringLiteral("fx-") + filter))
        if (!c->property("zdStale").toBool())
            return c;
    return nullptr;
}

ChipShell *PolaroidEditPanel::frameChip(bool frame) const {
    for (ChipShell *c : m_chips->findChildren<ChipShell *>(frame ? QStringLiteral("frame-on") : QStringLiteral("frame-off")))
        if (!c->property("zdStale").toBool())
            return c;
    return nullptr;
}

// The preview carries the choice alone, the commit also the caption, so text typed but not yet
// stored goes out together with the pick. Picking "sepia" previews only the filter, then commits
// the filter and the caption. The field's text is noted before committedFieldText() is read, and
// cancelled() is asked again because the host's preview callback has run in between.
void PolaroidEditPanel::commitChoice(PolaroidEditValues values) {
    if (!cancelled() && m_inputs.onPreview)
        m_inputs.onPreview(values);
    noteCommitted(field()->text());
    values.caption = committedFieldText();
    if (!cancelled() && m_inputs.onCommit)
        m_inputs.onCommit(values);
}

void PolaroidEditPanel::pickFrame(bool frameOn) {
    // Picking the current choice again neither rebuilds nor commits.
    if (frameOn == m_frameOn)
        return;
    // build() reads the member to mark the selected chip, so it is set first; the host is told
    // last, when the panel already shows the new state.
    m_frameOn = frameOn;
    build();
    commitChoice(PolaroidEditValues{.frameOn = frameOn});
}

void PolaroidEditPanel::pickFilter(const QString &filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    build();
    commitChoice(PolaroidEditValues{.filter = filter});
}

void PolaroidEditPanel::commitFieldText(const QString &text) {
    // Carries the caption alone; frame and filter stay empty and so count as unchanged.
    if (m_inputs.onCommit)
        m_inputs.onCommit(PolaroidEditValues{.caption = text});
}

void PolaroidEditPanel::reportCancel() {
    if (m_inputs.onCancel)
        m_inputs.onCancel();
}

} // namespace zd
