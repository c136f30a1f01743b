/*
 * Builds, lays out and paints the metadata row of a note header: a fold toggle, a kind icon, tag
 * chips and a strip of action buttons. The row and the strip hold no note data; each rebuild drops
 * the old buttons and creates new ones from the view model, callbacks and hover flags of one
 * shared state object, which they keep by reference and which must outlive them. The strip reports
 * pointer enter and leave to that state, and its next rebuild reads the flags to choose its
 * buttons. After a form or data change, rebuild has to run before the layout means anything, since
 * the layout measures whatever buttons exist.
 */
#include "views/header/header_meta_row.h"

#include "views/header/note_header_state.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"

#include <QApplication>
#include <QDateTime>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zd {

namespace {

// Glyphs of the icon font.
constexpr char32_t kHmrNoteGlyph = 0xE873;      // description
constexpr char32_t kHmrTaskGlyph = 0xE2E6;      // task_alt
constexpr char32_t kHmrProjectGlyph = 0xE2C7;   // folder
constexpr char32_t kHmrMeetingGlyph = 0xF233;   // groups
constexpr char32_t kHmrReferenceGlyph = 0xEA19; // menu_book
constexpr char32_t kHmrJournalGlyph = 0xE666;   // auto_stories
constexpr char32_t kHmrTagGlyph = 0xF05B;       // sell
constexpr char32_t kHmrChevronGlyph = 0xE5CC;   // chevron_right
constexpr char32_t kHmrLockGlyph = 0xE897;      // lock
constexpr char32_t kHmrPinGlyph = 0xF10D;       // push_pin
constexpr char32_t kHmrEyeGlyph = 0xE8F4;       // visibility
constexpr char32_t kHmrEyeOffGlyph = 0xE8F5;    // visibility_off
constexpr char32_t kHmrAlarmGlyph = 0xE855;     // alarm
constexpr char32_t kHmrAlarmOnGlyph = 0xE858;   // alarm_on
constexpr char32_t kHmrCalendarGlyph = 0xE935;  // calendar_today
constexpr char32_t kHmrBacklinkGlyph = 0xE157;  // link
constexpr char32_t kHmrMoreGlyph = 0xE5D3;      // more_horiz

// Replaces the alpha instead of scaling it. Callers that want to fade an already translucent
// colour multiply first: a base alpha of 0.8 passed as base.alphaF() * 0.6 gives 0.48. Clamping
// keeps the value in the range setAlphaF accepts.
QColor hmrAlpha(QColor color, double alpha) {
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

// Tooltip of the date button. The wording mentions an action only when a date can be picked, so it
// agrees with whether the button reacts to a press. Without a creation time the text is empty.
QString hmrCreatedText(const NoteHeaderComponentState &state) {
    const auto &v = state.viewModel().values;
    if (!v.createdMs)
        return QString();
    const QString date = dateText(QDateTime::fromMSecsSinceEpoch(*v.createdMs));
    return state.callbacks().onPickDate ? S::current().createdAtWithAction(date) : S::current().createdAtReadOnly(date);
}

} // namespace

// The switch lists the kinds without a default label; a value outside them, such as one cast from
// a stored number, falls through to the final return and reads as a plain note. Keep this switch
// and headerKindGlyph in step when a kind is added.
QString headerKindDisplayName(NoteKind kind) {
    switch (kind) {
    case NoteKind::Note:
        return S::current().header_kind_note();
    case NoteKind::Task:
        return S::current().header_kind_task();
    case NoteKind::Project:
        return S::current().header_kind_project();
    case NoteKind::Meeting:
        return S::current().header_kind_meeting();
    case NoteKind::Reference:
        return S::current().header_kind_reference();
    case NoteKind::Journal:
        return S::current().header_kind_journal();
    }
    return S::current().header_kind_note();
}

// Same fallback as the display name: an unlisted kind gets the note glyph, so icon and tooltip
// still agree.
char32_t headerKindGlyph(NoteKind kind) {
    switch (kind) {
    case NoteKind::Note:
        return kHmrNoteGlyph;
    case NoteKind::Task:
        return kHmrTaskGlyph;
    case NoteKind::Project:
        return kHmrProjectGlyph;
    case NoteKind::Meeting:
        return kHmrMeetingGlyph;
    case NoteKind::Reference:
        return kHmrReferenceGlyph;
    case NoteKind::Journal:
        return kHmrJournalGlyph;
    }
    return kHmrNoteGlyph;
}

// ---------------------------------------------------------------- glyph button

HeaderGlyphButton::HeaderGlyphButton(Look look, QString tooltip, std::function<void()> onPress, QWidget *parent)
    : QAbstractButton(parent), m_look(std::move(look)), m_onPress(std::move(onPress)) {
    setToolTip(tooltip);
    // A press must not pull the keyboard focus away from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent relies on that to
    // draw and remove its hover wash.
    setAttribute(Qt::WA_Hover);
    // Callers that pass no handler and connect to clicked themselves also have to set the hand
    // cursor themselves, as the tag chips do.
    setCursor(m_onPress ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_look.text.isEmpty())
        setText(m_look.text);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPress)
            m_onPress();
    });
    // Gives the button its natural size at once, before a parent places it. The look has to be
    // stored by now, because sizeHint reads it.
    resize(sizeHint());
}

// The one source of the text font, used for eliding, measuring and painting alike. If these
// differed, text would be cut off or leave a gap.
QFont HeaderGlyphButton::textFont() const {
    QFont font = QApplication::font();
    if (m_look.fontFamily && !m_look.fontFamily->isEmpty())
        font.setFamily(*m_look.fontFamily);
    // Pixel sizes are whole and must be above zero, so the size is rounded and held at 1 or more:
    // 11.5 becomes 12.
    font.setPixelSize(std::max(1, int(std::lround(m_look.textSize))));
    font.setWeight(QFont::Weight(m_look.textWeight));
    if (m_look.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_look.letterSpacing);
    return font;
}

// Text as drawn: capitals first, then elided, because capitals are usually wider and have to be
// measured in that form. A maxWidth of zero or less means no limit.
QString HeaderGlyphButton::shownText() const {
    const QString text = m_look.upperCase ? m_look.text.toUpper() : m_look.text;
    if (text.isEmpty() || m_look.maxWidth <= 0)
        return text;
    const QFontMetricsF fm(textFont());
    // Sums what the text cannot use. With maxWidth 120, padX 5, a dot and no glyph, that is 10 +
    // 10 = 20, leaving 100 px before the text is elided.
    double fixed = 2.0 * m_look.padX;
    if (m_look.glyph)
        fixed += m_look.glyphSize + 4;
    if (m_look.dot)
        fixed += 6 + 4;
    return fm.elidedText(text, Qt::ElideRight, std::max(0.0, m_look.maxWidth - fixed));
}

// Adds up the same pieces that paintEvent draws from left to right, so a change to a gap or pad
// belongs in both. A bare 14 px glyph with 4 px padding gives 22 by 22.
QSize HeaderGlyphButton::sizeHint() const {
    double w = 2.0 * m_look.padX;
    double h = 0;
    if (m_look.dot)
        w += 6 + 4;
    if (m_look.glyph) {
        w += m_look.glyphSize;
        h = std::max<double>(h, m_look.glyphSize);
    }
    const QString text = shownText();
    if (!text.isEmpty()) {
        const QFontMetricsF fm(textFont());
        if (m_look.glyph)
            w += 3;
        w += fm.horizontalAdvance(text);
        h = std::max(h, fm.height());
    }
    if (m_look.maxWidth > 0)
        w = std::min<double>(w, m_look.maxWidth);
    // Rounds up, since rounding down a fractional text width would clip the last letter.
    return QSize(int(std::ceil(w)), int(std::ceil(h + 2.0 * m_look.padY)));
}

void HeaderGlyphButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_look.pill) {
        QPainterPath path;
        // The radius is half the height up to 10 px: a box 18 px high gets 9 and fully round ends,
        // while one 30 px high stays at 10.
        path.addRoundedRect(box, std::min(10.0, box.height() / 2), std::min(10.0, box.height() / 2));
        p.fillPath(path, *m_look.pill);
    }
    // Drawn over the pill but under dot, glyph and text, so the content keeps its full ink.
    // Buttons without m_onPress get no wash.
    if (underMouse() && m_onPress) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.fillPath(path, hmrAlpha(m_look.ink, 0.06));
    }
    double x = m_look.padX;
    const double cy = box.height() / 2;
    if (m_look.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_look.dot);
        p.drawEllipse(QPointF(x + 3, cy), 3, 3);
        x += 6 + 4;
    }
    if (m_look.glyph) {
        p.setPen(m_look.ink);
        p.setFont(MaterialIcons::font(m_look.glyphSize, m_look.filled));
        const QRectF g(x, cy - m_look.glyphSize / 2.0, m_look.glyphSize, m_look.glyphSize);
        // Rotation counts quarter turns about the glyph's own centre; a value of 1 turns the
        // right-pointing chevron down. Restoring the painter afterwards keeps the text that
        // follows upright.
        p.save();
        p.translate(g.center());
        p.rotate(90.0 * m_look.rotation);
        p.translate(-g.center());
        p.drawText(g, Qt::AlignCenter, MaterialIcons::text(*m_look.glyph));
        p.restore();
        x += m_look.glyphSize + 3;
    }
    const QString text = shownText();
    if (!text.isEmpty()) {
        p.setPen(m_look.ink);
        p.setFont(textFont());
        // The extra pixel of width is slack, so a fractional text width is not clipped at the
        // right edge.
        p.drawText(QRectF(x, 0, box.width() - x - m_look.padX + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

// ---------------------------------------------------------------- actions area

HeaderActionsArea::HeaderActionsArea(NoteHeaderComponentState &state, QWidget *parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("headerActionsArea"));
    setAttribute(Qt::WA_Hover);
}

std::vector<HeaderGlyphButton *> HeaderActionsArea::buttons() const {
    std::vector<HeaderGlyphButton *> out;
    for (const auto &b : m_buttons)
        if (b)
            out.push_back(b);
    return out;
}

// Returns null when the current state does not call for that button, for example "headerQuickPin"
// while the pointer is elsewhere or the note is already pinned. Callers must check.
HeaderGlyphButton *HeaderActionsArea::button(const QString &objectName) const {
    for (const auto &b : m_buttons)
        if (b && b->objectName() == objectName)
            return b;
    return nullptr;
}

// Builds the strip for the current state in three tiers: status buttons show with the metadata,
// the date also needs the pointer on the header or the strip, and the quick buttons need it on the
// strip itself. A quick button and its status twin test opposite values of one flag, so they
// cannot appear together.
void HeaderActionsArea::rebuild(const QColor &base) {
    for (auto &b : m_buttons) {
        if (!b)
            continue;
        // A button may be rebuilt away from inside its own press.
        b->hide();
        b->deleteLater();
    }
    // The old buttons live on until the event loop deletes them; emptying the list now keeps
    // lookups and placing from finding them.
    m_buttons.clear();
    const auto &v = m_state.viewModel().values;
    const NoteHeaderCallbacks &c = m_state.callbacks();
    const bool narrow = m_state.narrowWindow();
    const bool shown = m_state.shouldShowMetadata();
    const auto &t = S::current();
    // Creates one glyph-only button and appends it, so the order of calls below is the order from
    // left to right. Narrow windows get a larger target: 15 + 2 * 5 = 25 px instead of 14 + 2 * 4
    // = 22.
    auto icon = [&](const char *name, char32_t glyph, const QColor &colour, std::function<void()> press,
                    const QString &tip, bool filled = false) {
        HeaderGlyphButton::Look look;
        look.glyph = glyph;
        look.filled = filled;
        look.glyphSize = narrow ? 15 : 14;
        look.padX = look.padY = narrow ? 5 : 4;
        look.ink = colour;
        auto *b = new HeaderGlyphButton(look, tip, std::move(press), this);
        b->setObjectName(QString::fromLatin1(name));
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        b->show();
        m_buttons.emplace_back(b);
        return b;
    };
    // Keeps an empty callback empty. Wrapping it would make the button look pressable, and the
    // press would throw std::bad_function_call. The callback is copied, so the button does not
    // depend on the reference into the state.
    auto fire = [](const std::function<void()> &f) -> std::function<void()> {
        if (!f)
            return nullptr;
        return [f] { f(); };
    };
    const QColor ink50 = m_state.iconInk(base, 0.5);
    // In a narrow window one button that opens a sheet stands in for the whole strip, hence the
    // early return.
    if (narrow && shown) {
        // The button is left out if the sheet would have nothing to offer. A creation date alone
        // is enough to keep it; backlinks count only if there are some and a tap is handled.
        const bool nothing = !c.onToggleLock && !c.onSetReminder && !c.onTogglePin && !c.onToggleHidden && !v.createdMs &&
                             (v.backlinkCount == 0 || !c.onBacklinkBadgeTap);
        if (!nothing) {
            // The press can come after the state is gone, so it goes through a guarded pointer
            // instead of the reference.
            QPointer<NoteHeaderComponentState> state(&m_state);
            icon("headerMore", kHmrMoreGlyph, ink50, [state] {
                if (state)
                    state->showNarrowActionsSheet(state);
            }, t.header_more());
        }
        place();
        return;
    }
    // Either flag counts, so the date and badge stay while the pointer is on the strip, whatever
    // the header's own flag says.
    const bool hovered = m_state.headerHovered() || m_state.actionsHovered();
    const bool showDate = shown && hovered;
    const bool showQuick = shown && m_state.actionsHovered();
    if (v.createdMs && showDate) {
        HeaderGlyphButton::Look look;
        look.glyph = kHmrCalendarGlyph;
        look.glyphSize = 14;
        look.padX = 6;
        look.padY = 4;
        look.ink = ink50;
        auto *b = new HeaderGlyphButton(look, hmrCreatedText(m_state), fire(c.onPickDate), this);
        b->setObjectName(QStringLiteral("headerDate"));
        b->show();
        m_buttons.emplace_back(b);
    }
    if (showQuick && !v.hasNp && c.onToggleLock)
        icon("headerQuickLock", kHmrLockGlyph, ink50, fire(c.onToggleLock), t.header_lock_note());
    if (showQuick && !v.pinned && c.onTogglePin)
        icon("headerQuickPin", kHmrPinGlyph, ink50, fire(c.onTogglePin), t.header_pin_note());
    if (showQuick && !v.hidden && c.onToggleHidden)
        icon("headerQuickHide", kHmrEyeGlyph, ink50, fire(c.onToggleHidden), t.header_visible());
    if (showQuick && !v.hasReminder && c.onSetReminder)
        icon("headerQuickReminder", kHmrAlarmGlyph, ink50, fire(c.onSetReminder), t.header_remind_me());
    // Unlike the other buttons, the badge depends on hover and a count above zero, not on whether
    // the metadata is shown.
    if (v.backlinkCount > 0 && hovered) {
        const QColor paper = m_state.paperColor();
        const QColor pill = hmrAlpha(base, 0.08);
        // The pill is only 8% opaque, so the count really sits on pill blended over paper; its ink
        // is worked out from that blend.
        const QColor under = alphaBlend(pill, paper);
        HeaderGlyphButton::Look look;
        look.glyph = kHmrBacklinkGlyph;
        look.glyphSize = 12;
        look.text = QString::number(v.backlinkCount);
        look.textSize = 11;
        look.textWeight = 500;
        look.fontFamily = v.fontFamily;
        look.ink = m_state.textInk(base, 0.6, under);
        look.pill = pill;
        look.padX = 6;
        look.padY = 3;
        // The translated tooltip takes an int, so a larger count is capped there, while the badge
        // text prints the full 64-bit number.
        auto *b = new HeaderGlyphButton(look, t.header_backlinks(int(std::min<qint64>(v.backlinkCount, INT_MAX))),
                                        fire(c.onBacklinkBadgeTap), this);
        b->setObjectName(QStringLiteral("headerBacklinkBadge"));
        b->show();
        m_buttons.emplace_back(b);
    }
    // The lock, pin and hidden indicators appear even without a callback and then simply do not
    // react.
    if (shown && v.hasNp)
        icon("headerStatusLock", kHmrLockGlyph, m_state.iconInk(base, 0.6), fire(c.onToggleLock), t.header_locked_status(),
             true);
    if (shown && v.pinned)
        icon("headerStatusPin", kHmrPinGlyph, m_state.iconInk(base, 0.7), fire(c.onTogglePin), t.header_unpin_note(), true);
    if (shown && v.hidden)
        icon("headerStatusHidden", kHmrEyeOffGlyph, m_state.iconInk(base, 0.6), fire(c.onToggleHidden), t.header_hidden());
    // The reminder indicator is stricter than the other three: without a handler it is not built.
    if (shown && v.hasReminder && c.onSetReminder)
        icon("headerStatusReminder", kHmrAlarmOnGlyph, m_state.iconInk(base, 0.7), fire(c.onSetReminder),
             t.header_edit_reminder());
    place();
}

// Widths add up and the tallest button sets the height: three 22 px buttons give 66 by 22, and an
// empty strip gives 24 by 22.
QSize HeaderActionsArea::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const auto &b : m_buttons) {
        if (!b)
            continue;
        const QSize s = b->sizeHint();
        w += s.width();
        h = std::max(h, s.height());
    }
    // Keeps a spot for the pointer to reach while the area is empty.
    return QSize(std::max(w, 24), std::max(h, 22));
}

// Sets the buttons edge to edge, as their padding already separates the glyphs, and centres each
// vertically. Before the strip has a height, the hinted one is used.
void HeaderActionsArea::place() {
    int x = 0;
    const int h = height() > 0 ? height() : sizeHint().height();
    for (const auto &b : m_buttons) {
        if (!b)
            continue;
        const QSize s = b->sizeHint();
        b->setGeometry(x, (h - s.height()) / 2, s.width(), s.height());
        x += s.width();
    }
    // The hint depends on the buttons just placed, so an enclosing layout has to be told that it
    // may have changed.
    updateGeometry();
}

void HeaderActionsArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void HeaderActionsArea::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    m_state.setActionsHovered(true);
}

// Qt sends no leave event when the pointer moves onto a child, so the flag stays set while the
// pointer is over one of the strip's buttons.
void HeaderActionsArea::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    m_state.setActionsHovered(false);
}

// ---------------------------------------------------------------- metadata row

HeaderMetaRow::HeaderMetaRow(NoteHeaderComponentState &state, QWidget *parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("headerMetaRow"));
    // Created once for the life of the row, whatever the form; the centred form merely hides it.
    // The other controls stay null until the first rebuild.
    m_actions = new HeaderActionsArea(state, this);
}

// Stores the form without touching existing controls. Chips and placeholder keep the old look
// until rebuild runs, so call that next.
void HeaderMetaRow::setForm(Form form) { m_form = form; }

std::vector<HeaderGlyphButton *> HeaderMetaRow::tagChips() const {
    std::vector<HeaderGlyphButton *> out;
    for (const auto &b : m_tags)
        if (b)
            out.push_back(b);
    return out;
}

// The centred form reports null although the widget exists, so callers do not work with a strip
// that is hidden.
HeaderActionsArea *HeaderMetaRow::actionsArea() const { return m_form == Form::centered ? nullptr : m_actions; }

bool HeaderMetaRow::contentShown() const { return m_state.shouldShowMetadata(); }

// Removes the row's own controls but not the strip, which replaces its buttons itself. Deletion is
// deferred because a press on one of these controls may lead here, and the sender must survive its
// own signal. Clearing each pointer at once keeps the layout from measuring outgoing controls.
void HeaderMetaRow::clearControls() {
    auto drop = [](QPointer<HeaderGlyphButton> &b) {
        if (!b)
            return;
        b->hide();
        b->deleteLater();
        b = nullptr;
    };
    drop(m_fold);
    drop(m_kind);
    for (auto &b : m_tags)
        drop(b);
    m_tags.clear();
    drop(m_overflow);
    drop(m_addTag);
}

// Works in a fixed order: drop the old controls, create new ones, decide what is visible, then lay
// out. The strip must be rebuilt before the layout because its width limits the space for tags.
void HeaderMetaRow::rebuild() {
    clearControls();
    const auto &v = m_state.viewModel().values;
    const NoteHeaderCallbacks &c = m_state.callbacks();
    const bool narrow = m_state.narrowWindow();
    const QColor base = m_state.secondaryInk();
    const auto &t = S::current();
    QPointer<NoteHeaderComponentState> state(&m_state);
    QPointer<HeaderMetaRow> self(this);

    // Fold toggle.
    {
        HeaderGlyphButton::Look look;
        look.glyph = kHmrChevronGlyph;
        look.glyphSize = narrow ? 18 : 14;
        look.padX = look.padY = narrow ? 6 : 2;
        look.ink = m_state.iconInk(base, 0.55);
        look.rotation = m_state.headerMetaPinned() ? 1 : 0;
        std::function<void()> press;
        // Without a callback the toggle is still built, with an arrow cursor and no effect.
        if (c.onHeaderMetaPinnedChanged)
            press = [f = c.onHeaderMetaPinnedChanged] { f(); };
        m_fold = new HeaderGlyphButton(look, m_state.headerMetaPinned() ? t.header_collapse_metadata() : t.header_expand_metadata(),
                                       std::move(press), this);
        m_fold->setObjectName(QStringLiteral("headerFoldToggle"));
    }
    // Kind icon.
    {
        HeaderGlyphButton::Look look;
        look.glyph = headerKindGlyph(v.kind);
        look.glyphSize = narrow ? 18 : 15;
        look.padX = look.padY = narrow ? 5 : 2;
        look.ink = hmrAlpha(base, base.alphaF() * 0.6);
        // The popup needs the button as its anchor, but the button does not exist yet while this
        // handler is being made. Reading m_kind through the row at press time solves that, and the
        // guards cover a row or state that has gone.
        m_kind = new HeaderGlyphButton(look, headerKindDisplayName(v.kind), [state, self] {
            if (state && self && self->m_kind)
                state->showKindPopup(self->m_kind);
        }, this);
        m_kind->setObjectName(QStringLiteral("headerKindIcon"));
    }
    // Makes a press handler that passes the pressed widget on as anchor. It returns null without a
    // callback, so the chip is left unconnected.
    auto tagsPress = [f = c.onTagsClicked](QWidget *anchor) -> std::function<void()> {
        if (!f)
            return nullptr;
        QPointer<QWidget> at(anchor);
        return [f, at] {
            if (at)
                f(at);
        };
    };
    const QStringList &tags = v.tags;
    if (tags.isEmpty()) {
        if (m_form == Form::compact) {
            HeaderGlyphButton::Look look;
            look.text = QStringLiteral("—");
            look.textSize = 10;
            look.ink = m_state.textInk(base, 0.3);
            look.padX = look.padY = 0;
            // The dash is a placeholder with no handler: in the compact form an untagged note
            // offers nothing to press here.
            m_addTag = new HeaderGlyphButton(look, QString(), nullptr, this);
        } else {
            HeaderGlyphButton::Look look;
            look.glyph = kHmrTagGlyph;
            look.glyphSize = narrow ? 18 : 14;
            look.padX = look.padY = narrow ? 5 : 4;
            look.ink = m_state.iconInk(base, 0.35);
            m_addTag = new HeaderGlyphButton(look, t.header_add_tag(), nullptr, this);
            // The press hands over the button itself, where the tag editor is anchored.
            if (c.onTagsClicked) {
                QPointer<HeaderGlyphButton> anchor(m_addTag);
                connect(m_addTag, &QAbstractButton::clicked, this, [f = c.onTagsClicked, anchor] {
                    if (anchor)
                        f(anchor);
                });
                m_addTag->setCursor(Qt::PointingHandCursor);
            }
        }
        // Dash and add button share one member and one name, so visibility and layout treat them
        // alike.
        m_addTag->setObjectName(QStringLiteral("headerAddTag"));
    } else {
        // Compact: at most two chips in capitals; otherwise three (two when narrow). The rest
        // hide behind a "+N" that expands them.
        const bool compact = m_form == Form::compact;
        // The chip is created without a handler and connected afterwards, since the handler needs
        // the finished chip as its anchor.
        const auto addChip = [&](HeaderGlyphButton::Look look, const char *name) {
            auto *chip = new HeaderGlyphButton(look, QString(), nullptr, this);
            chip->setObjectName(QLatin1String(name));
            if (auto press = tagsPress(chip)) {
                connect(chip, &QAbstractButton::clicked, this, press);
                chip->setCursor(Qt::PointingHandCursor);
            }
            m_tags.emplace_back(chip);
        };
        const int limit = compact ? 2 : narrow ? 2 : 3;
        // With five tags in the wide, non-compact form, three chips are shown and the rest become
        // "+2". Once expanded, all five are shown, the remainder is 0 and no "+N" is made.
        const int shownCount = m_state.tagsExpanded() ? int(tags.size()) : std::min<int>(limit, int(tags.size()));
        for (int i = 0; i < shownCount; ++i) {
            HeaderGlyphButton::Look look;
            look.text = tags[i];
            look.dot = m_state.tagDotColor(tags[i]);
            if (compact) {
                look.upperCase = true;
                look.textSize = 10;
                look.textWeight = 600;
                look.letterSpacing = 0.5;
                look.ink = hmrAlpha(base, base.alphaF() * 0.6);
                look.padX = 4;
                look.padY = 2;
            } else {
                look.textSize = narrow ? 11.5 : 11;
                look.ink = hmrAlpha(base, base.alphaF() * 0.7);
                look.padX = narrow ? 5 : 4;
                look.padY = narrow ? 4 : 3;
                // Narrow chips stop at 120 px and elide their text; 0 leaves the width free.
                look.maxWidth = narrow ? 120 : 0;
            }
            addChip(look, compact ? "headerCompactTag" : "headerTagChip");
        }
        const int hidden = int(tags.size()) - shownCount;
        if (hidden > 0) {
            HeaderGlyphButton::Look look;
            look.text = QStringLiteral("+%1").arg(hidden);
            look.textSize = compact ? 10 : 11;
            look.textWeight = 500;
            look.ink = m_state.textInk(base);
            look.padX = compact ? 4 : 6;
            look.padY = compact ? 2 : 3;
            // Names the tags behind the "+N", starting with the first one not shown. The compact
            // form goes without.
            const QString tip = compact ? QString() : tags.mid(shownCount).join(QStringLiteral(", "));
            m_overflow = new HeaderGlyphButton(look, tip, [state] {
                if (state)
                    state->expandTags();
            }, this);
            m_overflow->setObjectName(compact ? QStringLiteral("headerTagCount") : QStringLiteral("headerTagOverflow"));
        }
    }
    m_actions->setVisible(m_form != Form::centered);
    if (m_form != Form::centered)
        m_actions->rebuild(base);
    // Visibility is set without removing anything from the layout: place() measures hidden
    // controls too, so the kind icon and tags keep their space while the metadata is hidden.
    const bool shown = contentShown();
    const bool hoverOnly = m_state.metaHoverOnly();
    for (QWidget *w : {static_cast<QWidget *>(m_kind.data()), static_cast<QWidget *>(m_overflow.data()),
                       static_cast<QWidget *>(m_addTag.data())})
        if (w)
            w->setVisible(shown);
    for (auto &b : m_tags)
        b->setVisible(shown);
    if (m_form != Form::centered)
        m_actions->setVisible(shown);
    // The toggle stays visible without the metadata, except in hover-only mode, where it comes and
    // goes with the rest.
    m_fold->setVisible(!hoverOnly || shown);
    // A rebuild at an unchanged size brings no resize event, so the new controls have to be placed
    // here.
    if (width() > 0)
        place(width(), true);
}

// Measures and lays out with the same arithmetic, so the height announced beforehand matches the
// result. With apply false it returns the height and moves nothing.
int HeaderMetaRow::place(int width, bool apply) const {
    // The fold toggle, the kind icon, 4 px, the tags flowing in the remaining width (4 px
    // apart both ways), and the actions area at the end.
    int x = 0;
    int lineH = 0;
    auto size = [](QWidget *w) { return w ? w->sizeHint() : QSize(); };
    const QSize fold = size(m_fold);
    const QSize kind = size(m_kind);
    const bool withActions = m_form != Form::centered;
    const QSize actions = withActions ? m_actions->sizeHint() : QSize();
    lineH = std::max({fold.height(), kind.height(), actions.height()});
    std::vector<QWidget *> flow;
    for (const auto &b : m_tags)
        flow.push_back(b);
    if (m_overflow)
        flow.push_back(m_overflow);
    if (m_addTag)
        flow.push_back(m_addTag);
    // With an 18 px toggle and a 19 px kind icon, tags start at 41. In a 300 px row with an empty
    // 24 px strip they end at 272. The max() keeps the end to the right of the start in a very
    // small row.
    const int start = fold.width() + kind.width() + 4;
    const int end = std::max(start + 1, width - actions.width() - 4);
    std::vector<QRect> rects;
    int fx = start;
    int fy = 0;
    int rowH = 0;
    for (QWidget *w : flow) {
        const QSize s = w->sizeHint();
        // A chip 70 px wide at 210 would reach 280, past 272, so it moves to 41 on the next line.
        // The first chip of a line is placed even if too wide; wrapping it would gain no room and
        // leave an empty line.
        if (fx > start && fx + s.width() > end) {
            fx = start;
            fy += rowH + 4;
            rowH = 0;
        }
        rects.emplace_back(fx, fy, s.width(), s.height());
        fx += s.width() + 4;
        rowH = std::max(rowH, s.height());
    }
    const int firstLine = std::max(lineH, rects.empty() ? 0 : rowH);
    // A first line of 22 px and two rows of 20 px give max(22, 24 + 20) = 44.
    const int height = std::max(firstLine, fy + rowH);
    if (!apply)
        return height;
    int offset = 0;
    if (m_form == Form::centered) {
        const int used = rects.empty() ? start : std::max(start, fx - 4);
        offset = std::max(0, (width - used) / 2);
    }
    if (m_fold)
        m_fold->setGeometry(offset + x, (lineH - fold.height()) / 2, fold.width(), fold.height());
    x += fold.width();
    if (m_kind)
        m_kind->setGeometry(offset + x, (lineH - kind.height()) / 2, kind.width(), kind.height());
    for (size_t i = 0; i < flow.size(); ++i) {
        QRect r = rects[i];
        // Chips on the first line are centred against the toggle and icon: a 20 px chip on a 22 px
        // line gets top 1. Later lines keep the top worked out above.
        if (r.y() == 0)
            r.moveTop((std::max(lineH, rowH) - r.height()) / 2);
        flow[i]->setGeometry(r.translated(offset, 0));
    }
    // Sits at the right edge without the offset, which is nonzero only in the centred form, where
    // there is no strip. A change of size makes the strip place its buttons again through its
    // resize event.
    if (withActions)
        m_actions->setGeometry(width - actions.width(), (lineH - actions.height()) / 2, actions.width(), actions.height());
    return height;
}

// For asking the height at a trial width; the controls stay where they are.
int HeaderMetaRow::heightAt(int width) const { return place(width, false); }

// Moves the controls for this width and returns the height they need, but does not resize the row;
// that is left to the caller.
int HeaderMetaRow::layoutAt(int width) { return place(width, true); }

} // namespace zd
