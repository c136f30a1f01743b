/*
 * Shows the page style controls of a note: a row of scopes, a lock notice, a bar of segments, a
 * summary line and the controls of the chosen segment. PageTab sends clicks to its PageTabModel,
 * whose onChanged callback leads back to rebuild(); the widgets follow the model and do not decide
 * the state themselves. The shell around the content is built once and restyled, so its small
 * animations can run on across rebuilds, while the segment's content is made anew. m_builtSegment,
 * the segment last built, tells the first build from later ones and a change of segment from a
 * mere edit.
 */
#include "views/toolbox/page_tab/page_tab.h"

#include "config/picker_config.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/toolbox/page_tab/page_tab_parts.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

using namespace page_tab_parts;

namespace {

constexpr char32_t kIconClose = 0xE5CD;

// The last part of a scope button's object name, as in "scope_note"; a value outside the enum
// gives an empty string.
QString scopeKey(StyleScope scope) {
    switch (scope) {
    case StyleScope::global:
        return QStringLiteral("global");
    case StyleScope::kind:
        return QStringLiteral("kind");
    case StyleScope::note:
        return QStringLiteral("note");
    }
    return {};
}

// The label and tooltip of a segment's button. An index without a case of its own gets the
// decoration label.
QString segmentLabel(int segment) {
    const auto &s = S::current();
    switch (segment) {
    case kSegmentPresets:
        return s.page_segment_presets();
    case kSegmentHeader:
        return s.page_segment_header();
    case kSegmentPaper:
        return s.page_segment_paper();
    case kSegmentText:
        return s.page_segment_text();
    default:
        return s.page_segment_decoration();
    }
}

// The kind's name in the current language, used in the tooltip of the kind scope.
QString kindDisplayName(NoteKind kind) {
    const auto &s = S::current();
    switch (kind) {
    case NoteKind::Note:
        return s.header_kind_note();
    case NoteKind::Task:
        return s.header_kind_task();
    case NoteKind::Project:
        return s.header_kind_project();
    case NoteKind::Meeting:
        return s.header_kind_meeting();
    case NoteKind::Reference:
        return s.header_kind_reference();
    case NoteKind::Journal:
        return s.header_kind_journal();
    }
    return {};
}

// The old segment's last look, laid over the new content while it fades out. Taps pass through
// to the new content underneath.
class FadeOverlay : public QWidget {
public:
    FadeOverlay(QPixmap before, QWidget *parent) : QWidget(parent), m_before(std::move(before)) {
        setObjectName(QStringLiteral("segmentFadeOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps Qt from filling the widget before paintEvent, which would hide the new content
        // behind the fading picture.
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Sets the strength of the picture, from 1 for the old look in full to 0 for gone, and asks
    // for a repaint.
    void setOpacity(double opacity) {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_before);
    }

private:
    QPixmap m_before;
    double m_opacity = 1.0;
};

// A scope's underline, centred under its label at the button's foot.
void placeUnderline(QToolButton *button) {
    // The line is found by the name given to it in the constructor; a button without one is left
    // alone.
    auto *line = button->findChild<QFrame *>(QStringLiteral("scopeUnderline"));
    if (!line)
        return;
    // The length lives in a property as a double, so the animation can store fractions. In an 80
    // px button a length of 20 gives x 30, and with the fixed height of 24 the line lies at y 22.
    // A length that rounds to 0 hides it.
    const int width = static_cast<int>(std::lround(line->property("length").toDouble()));
    line->setGeometry((button->width() - width) / 2, button->height() - 2, width, 2);
    line->setVisible(width > 0);
}

// Starts `animation` from `from` towards `to`, unless it is already heading there or is there.
void steer(QVariantAnimation *animation, double from, double to) {
    // Rebuilds call this often, with the same goal each time; restarting a running animation would
    // stretch it out at every edit.
    if (animation->state() == QAbstractAnimation::Running && animation->endValue().toDouble() == to)
        return;
    // Stopped before its ends are changed. As `from` is the look at this moment, a move that is
    // turned round half-way goes back from there: a highlight at 0.6 fades from 0.6 to 0 and does
    // not jump to 1 first.
    animation->stop();
    if (from == to)
        return;
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

} // namespace

PageTab::PageTab(PageTabInputs inputs, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageTab"));
    // Takes focus by click and by Tab, so that the segment shortcuts in keyPressEvent can reach
    // the tab.
    setFocusPolicy(Qt::StrongFocus);
    // Made before the widgets, whose handlers and styling use it.
    m_model = std::make_unique<PageTabModel>(std::move(inputs));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scopeRow = new QHBoxLayout;
    scopeRow->setContentsMargins(16, 6, 16, 0);
    scopeRow->addStretch();
    // scopeButton() uses the enum's integer value as an index into m_scopes, so the order of this
    // list has to agree with it.
    for (StyleScope scope : {StyleScope::global, StyleScope::kind, StyleScope::note}) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("scope_") + scopeKey(scope));
        b->setAutoRaise(true);
        b->setFixedHeight(24);
        b->setCursor(Qt::PointingHandCursor);
        auto *line = new QFrame(b);
        line->setObjectName(QStringLiteral("scopeUnderline"));
        // The current length of the underline, which the animation writes and moveScopeUnderline()
        // reads back as its starting point.
        line->setProperty("length", 0.0);
        line->hide();
        // Owned by the button and found again by its name, so the tab needs no list of animations.
        auto *grow = new QVariantAnimation(b);
        grow->setObjectName(QStringLiteral("underlineAnimation"));
        grow->setDuration(kScopeUnderlineMs);
        connect(grow, &QVariantAnimation::valueChanged, line, [b, line](const QVariant &v) {
            line->setProperty("length", v.toDouble());
            placeUnderline(b);
        });
        // The underline is placed by hand and not by a layout, so eventFilter() has to centre it
        // again when the button's size changes.
        b->installEventFilter(this);
        // A click on the scope already chosen stops here and does not reach the model.
        connect(b, &QToolButton::clicked, this, [this, scope] {
            if (m_model->scope() != scope)
                m_model->selectScope(scope);
        });
        scopeRow->addWidget(b);
        m_scopes << b;
    }
    scopeRow->addStretch();
    column->addLayout(scopeRow);

    m_lockRow = new QWidget(this);
    m_lockRow->setObjectName(QStringLiteral("layoutLockRow"));
    auto *lockLayout = new QHBoxLayout(m_lockRow);
    lockLayout->setContentsMargins(16, 8, 16, 0);
    lockLayout->setSpacing(8);
    auto *lockIcon = new QLabel(MaterialIcons::text(0xE897), m_lockRow);
    lockIcon->setObjectName(QStringLiteral("lockIcon"));
    lockIcon->setFont(MaterialIcons::font(15));
    lockLayout->addWidget(lockIcon, 0, Qt::AlignTop);
    auto *lockText = new QLabel(S::current().page_layout_locked(), m_lockRow);
    lockText->setObjectName(QStringLiteral("lockText"));
    lockText->setWordWrap(true);
    lockLayout->addWidget(lockText, 1);
    auto *relayout = new QPushButton(S::current().page_layout_relayout(), m_lockRow);
    relayout->setObjectName(QStringLiteral("relayoutButton"));
    relayout->setMinimumHeight(44);
    relayout->setCursor(Qt::PointingHandCursor);
    // The notice stays visible or goes by what the model says at the next rebuild; the click
    // itself hides nothing.
    connect(relayout, &QPushButton::clicked, this, [this] { m_model->relayoutLockedNote(); });
    lockLayout->addWidget(relayout);
    column->addWidget(m_lockRow);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("segmentBar"));
    bar->setFixedHeight(32);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(2, 2, 2, 2);
    barRow->setSpacing(0);
    // Makes a button for each segment index and hides those the tab does not offer. Leaving them
    // out would shift m_segments, whose positions are used as segment numbers throughout.
    for (int i = 0; i < kPageSegmentCount; ++i) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("segment_%1").arg(i));
        b->setText(segmentLabel(i));
        b->setToolTip(segmentLabel(i));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setVisible(PageTabModel::segmentShown(i));
        // The strength of the highlight, 0 to 1. Each animation step stores it here and has
        // styleSegmentButton() turn it into a background.
        b->setProperty("highlight", 0.0);
        auto *fade = new QVariantAnimation(b);
        fade->setObjectName(QStringLiteral("highlightAnimation"));
        fade->setDuration(kSegmentHighlightMs);
        connect(fade, &QVariantAnimation::valueChanged, b, [this, b, i](const QVariant &v) {
            b->setProperty("highlight", v.toDouble());
            styleSegmentButton(i);
        });
        connect(b, &QToolButton::clicked, this, [this, i] { m_model->selectSegment(i); });
        barRow->addWidget(b);
        m_segments << b;
    }
    auto *barWrap = new QHBoxLayout;
    barWrap->setContentsMargins(16, 8, 16, 0);
    barWrap->addWidget(bar);
    column->addLayout(barWrap);

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(16, 8, 16, 16);
    summaryRow->setSpacing(0);
    // What a chip opens, by position. The order has to match that of `texts` in restyleShell(),
    // which fills the chips by the same index.
    const int summaryTargets[] = {kSegmentPresets, kSegmentHeader, kSegmentPaper, kSegmentText};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto *sep = new QLabel(QStringLiteral("  |  "), this);
            summaryRow->addWidget(sep);
            m_summarySeparators << sep;
        }
        auto *chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("summary_%1").arg(i));
        chip->setAutoRaise(true);
        // The text's own width is ignored, so with equal stretch the chips share the row evenly
        // and a long preset name cannot widen the toolbox.
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const int target = summaryTargets[i];
        // A chip opens the segment that edits its part, where the tab has that segment.
        const bool jumps = PageTabModel::segmentShown(target);
        chip->setEnabled(jumps);
        if (jumps)
            chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QToolButton::clicked, this, [this, target] { m_model->selectSegment(target); });
        summaryRow->addWidget(chip, 1);
        m_summary << chip;
    }
    column->addLayout(summaryRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageTabContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    // Set once the widgets exist, since rebuild() touches them all; the first build is then called
    // by hand.
    m_model->onChanged = [this] { rebuild(); };
    rebuild();
}

PageTab::~PageTab() {
    // The callback holds `this`. Clearing it keeps the model from calling rebuild() on a tab that
    // is being destroyed.
    if (m_model)
        m_model->onChanged = nullptr;
}

// No rebuild is asked for here: the redraw comes through the model's onChanged.
void PageTab::setInputs(PageTabInputs inputs) { m_model->setInputs(std::move(inputs)); }

// An index outside the list gives null here and in the two functions below, not a failed
// assertion.
QToolButton *PageTab::scopeButton(StyleScope scope) const { return m_scopes.value(static_cast<int>(scope)); }
QToolButton *PageTab::segmentButton(int segment) const { return m_segments.value(segment); }
QToolButton *PageTab::summaryChip(int index) const { return m_summary.value(index); }
QWidget *PageTab::content() const { return m_content; }

// Shortens names of more than 14 characters to 12 and two dots, and rounds the size: "Times New
// Roman", 15 characters, at 12.5 becomes "Times New Ro.. · 13". A name of exactly 14 stays whole.
QString PageTab::summaryFontText(const QString &font, double size) {
    const QString name = font.size() > 14 ? font.left(12) + QStringLiteral("..") : font;
    return name + QStringLiteral(" · ") + QString::number(static_cast<int>(std::lround(size)));
}

// A colour without a name in the picker's paper list is shown as custom.
QString PageTab::findColorName(const QString &hex) {
    return PickerConfig::paperDisplayName(hex).value_or(S::current().page_color_custom());
}


// Brings the lasting widgets in line with the model: which scopes are offered, what is current,
// the lock notice, and the inks of the present paper. It runs in each rebuild before
// m_builtSegment is updated, because a negative value there marks the first build, when underline
// and highlight are set at once and do not slide in.
void PageTab::restyleShell() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const auto &s = S::current();
    const QList<StyleScope> available = m_model->availableScopes();
    for (StyleScope scope : {StyleScope::global, StyleScope::kind, StyleScope::note}) {
        QToolButton *b = scopeButton(scope);
        b->setVisible(available.contains(scope));
        const bool current = m_model->scope() == scope;
        b->setText(scope == StyleScope::global ? s.page_scope_global()
                   : scope == StyleScope::kind ? s.page_scope_kind()
                                               : s.page_scope_note());
        b->setToolTip(scope == StyleScope::global ? s.page_scope_global_tip()
                      : scope == StyleScope::kind ? s.page_scope_kind_tip(kindDisplayName(m_model->inputs().kind))
                                                  : s.page_scope_note_tip());
        b->setProperty("current", current);
        // The transparent bottom border keeps 2 px free for the underline, which is a separate
        // widget lying over the button.
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:0 12px;font-size:12.5pt;color:%1;font-weight:%2;"
                                        "border-bottom:2px solid transparent;}")
                             .arg(css(current ? accent : colorWithOpacity(ink, ink.alphaF() * 0.45)),
                                  current ? QStringLiteral("600") : QStringLiteral("400")));
        // Found by object name and used without a test, so the names here and in the constructor
        // have to change together.
        b->findChild<QFrame *>(QStringLiteral("scopeUnderline"))
            ->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(accent)));
        moveScopeUnderline(b, current, m_builtSegment < 0);
    }
    m_lockRow->setVisible(m_model->showsLayoutLock());
    m_lockRow->findChild<QLabel *>(QStringLiteral("lockIcon"))
        ->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.55))));
    m_lockRow->findChild<QLabel *>(QStringLiteral("lockText"))->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    m_lockRow->findChild<QPushButton *>(QStringLiteral("relayoutButton"))
        ->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0 10px;font-size:12.5pt;"
                                       "font-weight:600;color:%1;}")
                            .arg(css(colorWithOpacity(ink, 0.9))));
    // The bar is reached as the parent of its buttons, and the rule names it by id so that the
    // buttons inside do not take on its background.
    m_segments.first()->parentWidget()->setStyleSheet(
        QStringLiteral("#segmentBar{background:%1;border-radius:8px;}").arg(css(colorWithOpacity(ink, 0.04))));
    for (int i = 0; i < m_segments.size(); ++i) {
        const bool current = m_model->segment() == i;
        m_segments[i]->setProperty("current", current);
        // Goes before the styling below, which reads the highlight this sets: in the instant case
        // no animation step would come to apply it.
        moveSegmentHighlight(i, current, m_builtSegment < 0);
        styleSegmentButton(i);
    }
    const PageStyleValues &v = m_model->values();
    // What the chips say, in their order: preset, header style, paper with its colour, font with
    // its size. A dash stands for values that match no preset.
    const QString texts[] = {
        m_model->findActivePresetName().value_or(QStringLiteral("—")),
        PageTabState::getHeaderStyleLabel(m_model->headerStyle()),
        paperStyleLabel(v.paperStyle) + QStringLiteral(" · ") + findColorName(v.paperColorHex),
        summaryFontText(v.selectedFont, v.fontSize),
    };
    const QString chipStyle = QStringLiteral("QToolButton{border:none;font-size:11pt;color:%1;}QToolButton:hover{color:%2;}")
                                  .arg(css(colorWithOpacity(ink, 0.4)), css(colorWithOpacity(ink, 0.65)));
    for (int i = 0; i < m_summary.size(); ++i) {
        m_summary[i]->setText(texts[i]);
        m_summary[i]->setStyleSheet(chipStyle);
    }
    for (QLabel *sep : m_summarySeparators)
        sep->setStyleSheet(QStringLiteral("color:%1;font-size:11pt;").arg(css(colorWithOpacity(ink, 0.4))));
    setStyleSheet(QStringLiteral("#pageTabContent, #pageTabContent > QWidget > QWidget{background:transparent;}"));
}

void PageTab::rebuild() {
    // Only a change of segment cross-fades; any other rebuild (a value edited) swaps at once.
    const bool fades = m_builtSegment >= 0 && m_builtSegment != m_model->segment() && m_scroll->widget() &&
                       m_scroll->isVisible();
    // Taken before anything is restyled or ended. If a fade is still running, the picture holds
    // its half-mixed state, and the new fade goes on from what the user sees.
    const QPixmap before = fades ? m_scroll->viewport()->grab() : QPixmap();
    // Clears the last fade's overlay and effect before the content they belong to is replaced.
    endSegmentFade();
    restyleShell();
    QWidget *segment = nullptr;
    switch (m_model->segment()) {
    case kSegmentPaper:
        segment = buildPaperSegment();
        segment->setObjectName(QStringLiteral("paperSegment"));
        break;
    case kSegmentText:
        segment = buildTextSegment();
        segment->setObjectName(QStringLiteral("textSegment"));
        break;
    case kSegmentDecoration:
        segment = buildDecorationSegment();
        segment->setObjectName(QStringLiteral("decorationSegment"));
        break;
    case kSegmentHeader:
        segment = buildHeaderSegment();
        segment->setObjectName(QStringLiteral("headerSegment"));
        break;
    default:
        segment = buildPresetsSegment();
        segment->setObjectName(QStringLiteral("presetsSegment"));
        break;
    }
    // The old content may hold the control whose signal is running: it goes after this turn.
    if (QWidget *old = m_scroll->takeWidget()) {
        // Taken out beforehand because setWidget() deletes the widget it replaces on the spot.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(segment);
    m_content = segment;
    // Updated last, after the fade test and restyleShell() have compared it with the model.
    m_builtSegment = m_model->segment();
    // The picture is null unless this rebuild fades, in which case the new content simply stands.
    if (!before.isNull()) {
        m_fadeOverlay = new FadeOverlay(before, m_scroll->viewport());
        startSegmentFade(segment);
    }
}

// Lays the old picture over the new content and runs both towards the final look: the picture
// fades out while the content, starting at 0, fades in.
void PageTab::startSegmentFade(QWidget *incoming) {
    m_fadeOverlay->setGeometry(m_scroll->viewport()->rect());
    m_fadeOverlay->show();
    m_fadeOverlay->raise();
    auto *effect = new QGraphicsOpacityEffect(incoming);
    effect->setOpacity(0.0);
    incoming->setGraphicsEffect(effect);
    // One animation serves all fades. Its handlers look up the current content and overlay at each
    // step and capture neither, as both are replaced from fade to fade.
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setObjectName(QStringLiteral("segmentFade"));
        m_fade->setDuration(kSegmentFadeMs);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // The two curves overlap, so the content does not go dim in between: half-way, the new
            // one is at 1 - 0.5 cubed = 0.875, and the old one, at 1 - 0.5 cubed, is at 0.875 too.
            const double t = v.toDouble();
            if (m_content)
                if (auto *in = qobject_cast<QGraphicsOpacityEffect *>(m_content->graphicsEffect()))
                    in->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
            if (auto *out = static_cast<FadeOverlay *>(m_fadeOverlay.data()))
                out->setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
        });
        connect(m_fade, &QVariantAnimation::finished, this, [this] { endSegmentFade(); });
    }
    m_fade->start();
}

// Ends a fade in its final state, whether it ran out or a rebuild cuts it short; with no fade
// running it does nothing.
void PageTab::endSegmentFade() {
    if (m_fade)
        m_fade->stop();
    delete m_fadeOverlay.data();
    // Without the effect the content is drawn directly again and not through an off-screen
    // picture.
    if (m_content && m_content->graphicsEffect())
        m_content->setGraphicsEffect(nullptr);
}

// Grows the underline of the current scope and shrinks the others, from the length they have now.
// The instant path has to place the line itself, because no animation step will.
void PageTab::moveScopeUnderline(QToolButton *button, bool current, bool instant) {
    auto *line = button->findChild<QFrame *>(QStringLiteral("scopeUnderline"));
    auto *grow = button->findChild<QVariantAnimation *>(QStringLiteral("underlineAnimation"));
    const double target = current ? kScopeUnderlineWidth : 0.0;
    if (instant) {
        grow->stop();
        line->setProperty("length", target);
        placeUnderline(button);
        return;
    }
    steer(grow, line->property("length").toDouble(), target);
}

// The same for a segment's highlight, but the instant path just stores the value: restyleShell()
// styles the button right after.
void PageTab::moveSegmentHighlight(int segment, bool current, bool instant) {
    QToolButton *b = m_segments[segment];
    auto *fade = b->findChild<QVariantAnimation *>(QStringLiteral("highlightAnimation"));
    const double target = current ? 1.0 : 0.0;
    if (instant) {
        fade->stop();
        b->setProperty("highlight", target);
        return;
    }
    steer(fade, b->property("highlight").toDouble(), target);
}

// Text colour and weight switch at once with the segment; the background follows the animated
// highlight. At 0.5 the accent is used at 0.12 * 0.5 = 0.06, and at 0 no background is written.
void PageTab::styleSegmentButton(int segment) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    QToolButton *b = m_segments[segment];
    const bool current = m_model->segment() == segment;
    const double highlight = b->property("highlight").toDouble();
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:6px;margin:2px;font-size:11pt;color:%1;%2%3}")
                         .arg(css(current ? accent : colorWithOpacity(ink, 0.5)),
                              current ? QStringLiteral("font-weight:600;") : QString(),
                              highlight > 0 ? QStringLiteral("background:%1;")
                                                  .arg(css(colorWithOpacity(accent, 0.12 * highlight)))
                                            : QString()));
}

bool PageTab::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize)
        if (auto *b = qobject_cast<QToolButton *>(watched); b && m_scopes.contains(b))
            placeUnderline(b);
    // The event is watched, not consumed, so the button still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// The mark beside a title that says the current scope sets this field itself, with a button that
// clears it. Without such a value it returns the same named box, hidden and empty, so callers need
// no null test.
QWidget *PageTab::buildOverrideIndicator(const QString &key) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("override_") + key);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(2);
    if (!m_model->fieldOverridden(key)) {
        box->hide();
        return box;
    }
    // The colour tells the note scope from the other scopes.
    const QColor color = m_model->scope() == StyleScope::note ? QColor(0xE0, 0x8A, 0x00) : QColor(0x4F, 0x6F, 0xD8);
    auto *bar = new QFrame(box);
    bar->setFixedSize(3, 12);
    bar->setStyleSheet(QStringLiteral("background:%1;border-radius:1.5px;").arg(css(color)));
    row->addWidget(bar);
    QToolButton *clear = iconButton(kIconClose, 11, color, box);
    clear->setObjectName(QStringLiteral("clear_") + key);
    clear->setToolTip(S::current().page_clear_override());
    // Clearing can rebuild the content that holds this very button; rebuild() puts off deleting it
    // until the click has been handled. The key is captured by copy for the same lifetime reason.
    connect(clear, &QToolButton::clicked, this, [this, key] { m_model->clearFieldInCurrentScope(key); });
    row->addWidget(clear);
    return box;
}

// A section title with the override mark of field `key` beside it. The row comes back without a
// parent, so the segment that uses it has to give it one.
QWidget *PageTab::titleRow(const QString &title, const QString &key) {
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sectionTitle(title, m_model->inkColor(), w));
    QWidget *indicator = buildOverrideIndicator(key);
    indicator->setParent(w);
    row->addWidget(indicator);
    row->addStretch();
    return w;
}

// ── keys ──

bool PageTab::handleSegmentShortcut(QKeyEvent *event) {
    // Ctrl is needed, and digits from the keypad are left to others.
    if (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::KeypadModifier))
        return false;
    const int key = event->key();
    if (key < Qt::Key_1 || key > Qt::Key_5)
        return false;
    // Keys count from 1 and segments from 0: Ctrl+3 opens segment 2.
    const int target = key - Qt::Key_1;
    // The open segment and one the tab does not show are refused, so the key press goes on as if
    // it were no shortcut.
    if (target == m_model->segment() || !PageTabModel::segmentShown(target))
        return false;
    m_model->selectSegment(target);
    return true;
}

// A shortcut that changed the segment is accepted and stops here; other keys take the usual way
// through QWidget, which lets the parent have them.
void PageTab::keyPressEvent(QKeyEvent *event) {
    if (handleSegmentShortcut(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zd
