/*
 * Lays out a text field above four groups of chips, for shape, font, text position and ink, and
 * reports edits to the host as previews and commits. The constructor fills in defaults for missing
 * inputs, makes the field and then lets build() create the chips. The four pick methods share
 * pick(), which stores the choice, rebuilds all chips and sends first a preview, then a commit
 * that includes the text. Shape and position depend on each other, because the arc position is
 * offered only for circle shapes, so a new shape also changes the position chips.
 */
#include "views/decoration/stamp_edit_panel.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_panel.h"
#include "views/decoration/decoration_panel_chips.h"
#include "views/decoration/decoration_panel_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr int kChipGap = 6;
constexpr int kMargin = 12;

// Only a missing value takes the fallback; a string that is present but empty is kept.
QString orDefault(const std::optional<QString> &v, const QString &fallback) { return v ? *v : fallback; }

// Rows of chips `perRow` to a row, 6 apart.
QWidget *chipRows(const QList<QWidget *> &chips, int perRow, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kChipGap);
    QHBoxLayout *row = nullptr;
    for (int i = 0; i < chips.size(); ++i) {
        // Eight shapes at six to a row give rows of six and two. The row joins the box's layout
        // before any chip is added, so chips made without a parent become children of the box.
        if (i % perRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(kChipGap);
            column->addLayout(row);
        }
        row->addWidget(chips[i]);
    }
    // A perRow of 100 stands for a single row, which gets no stretch, so that no empty space
    // competes with its chips for the width. Otherwise the stretch keeps a short last row to the
    // left.
    if (row && perRow < 100)
        row->addStretch(1);
    return box;
}

} // namespace

const QStringList &StampEditPanel::shapes() {
    // The keys give the order of the chips and are part of their object names. "none" is a shape
    // that can be picked like the others, not a missing value.
    static const QStringList v{QStringLiteral("circle"),  QStringLiteral("oval"),      QStringLiteral("rounded_rect"),
                               QStringLiteral("hexagon"), QStringLiteral("shield"),    QStringLiteral("starburst"),
                               QStringLiteral("square"),  QStringLiteral("none")};
    return v;
}
const QStringList &StampEditPanel::fonts() {
    static const QStringList v{QStringLiteral("condensed"), QStringLiteral("serif"), QStringLiteral("mono")};
    return v;
}
const QStringList &StampEditPanel::positions() {
    static const QStringList v{QStringLiteral("center"), QStringLiteral("arc")};
    return v;
}
const QStringList &StampEditPanel::inks() {
    static const QStringList v{QStringLiteral("relief"), QStringLiteral("intaglio")};
    return v;
}

QString StampEditPanel::shapeLabel(const QString &s) {
    const auto &t = S::current();
    if (s == QLatin1String("oval"))
        return t.decoration_stamp_shape_oval();
    if (s == QLatin1String("rounded_rect"))
        return t.decoration_stamp_shape_rounded();
    if (s == QLatin1String("hexagon"))
        return t.decoration_stamp_shape_hexagon();
    if (s == QLatin1String("shield"))
        return t.decoration_stamp_shape_shield();
    if (s == QLatin1String("starburst"))
        return t.decoration_stamp_shape_seal();
    if (s == QLatin1String("square"))
        return t.decoration_stamp_shape_square();
    if (s == QLatin1String("none"))
        return t.decoration_stamp_shape_none();
    // "circle" and any key not listed above end here, matching the constructor's default shape.
    return t.decoration_stamp_shape_circle();
}

QString StampEditPanel::fontLabel(const QString &f) {
    const auto &t = S::current();
    if (f == QLatin1String("serif"))
        return t.decoration_stamp_font_serif();
    if (f == QLatin1String("mono"))
        return t.decoration_stamp_font_type();
    // "condensed" has no test of its own; it shares this label with unknown keys.
    return t.decoration_stamp_font_bold();
}

QString StampEditPanel::posLabel(const QString &p) {
    return p == QLatin1String("arc") ? S::current().decoration_stamp_pos_arc() : S::current().decoration_stamp_pos_center();
}

QString StampEditPanel::inkLabel(const QString &i) {
    return i == QLatin1String("intaglio") ? S::current().decoration_stamp_ink_intaglio()
                                          : S::current().decoration_stamp_ink_relief();
}

// Gives the font in which a font chip draws its "Ag" sample. The pixel size is the same for all,
// so the samples differ only in family and weight; "condensed" and unknown keys take the last
// branch.
QFont StampEditPanel::specimenStyle(const QString &f) {
    QFont font;
    if (f == QLatin1String("serif")) {
        font.setFamily(QStringLiteral("serif"));
        font.setWeight(QFont::Bold);
    } else if (f == QLatin1String("mono")) {
        font.setFamily(QStringLiteral("monospace"));
        font.setWeight(QFont::ExtraBold);
    } else {
        font.setFamily(QStringLiteral("daveruznotesSans"));
        font.setWeight(QFont::Black);
    }
    font.setPixelSize(15);
    return font;
}

StampEditPanel::StampEditPanel(StampEditPanelInputs inputs, QWidget *parent) : DecorationFieldPanel(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("stampEditPanel"));
    setFixedWidth(kWidth);
    const QString committed = m_inputs.text.value_or(QString());
    // The shape has to be settled before the position: without a stored position, a circle shape
    // starts with "arc" and any other with "center".
    m_shape = orDefault(m_inputs.shape, QStringLiteral("circle"));
    m_font = orDefault(m_inputs.font, QStringLiteral("condensed"));
    m_pos = orDefault(m_inputs.pos, isCircleShape(m_shape) ? QStringLiteral("arc") : QStringLiteral("center"));
    m_ink = orDefault(m_inputs.ink, QStringLiteral("relief"));

    const QColor c = decorationPanelInk(m_inputs.paperColorHex);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(8);

    auto *const edit = new QLineEdit(committed, content);
    // Registered before build() and the timer below, both of which lead to code that uses field().
    adoptField(edit, committed);
    edit->setObjectName(QStringLiteral("stampTextField"));
    edit->setMaxLength(kMaxTextLength);
    edit->setPlaceholderText(S::current().decoration_stamp_text_hint());
    // This is a hint to input methods such as on-screen keyboards; the text itself is passed on as
    // the field holds it.
    edit->setInputMethodHints(Qt::ImhUppercaseOnly);
    QFont ff = edit->font();
    ff.setPixelSize(14);
    ff.setWeight(QFont::Bold);
    ff.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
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
    // Connected after the starting text is set, so opening the panel previews nothing. Only the
    // text is filled in; the empty optionals mean unchanged.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!cancelled() && m_inputs.onPreview)
            m_inputs.onPreview(StampEditValues{.text = text});
    });
    // A press on a chip or between them leaves the keyboard in the field.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(edit);

    m_chips = new QWidget(content);
    m_chips->setAttribute(Qt::WA_TranslucentBackground);
    new QVBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    m_chips->layout()->setSpacing(8);
    column->addWidget(m_chips);
    // The panel has no layout of its own yet, so this first build() leaves the height alone; the
    // builds that follow a pick fix it.
    build();

    auto *frosted = decorationPanelFrost(content, c, decorationPanelColor(m_inputs.paperColorHex), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frosted);

    // After the first frame the field takes the focus with the caret at the end.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        field()->setFocus(Qt::OtherFocusReason);
        field()->setCursorPosition(int(field()->text().size()));
    });
}

StampEditPanel::~StampEditPanel() = default;

// Replaces the paper colour and the callbacks only. Text and choices in the new inputs are
// ignored, so the host can refresh the panel without undoing what the user has picked or typed.
// New chips use the new colour from the next build() on.
void StampEditPanel::setInputs(StampEditPanelInputs inputs) {
    m_inputs.paperColorHex = inputs.paperColorHex;
    m_inputs.onCommit = std::move(inputs.onCommit);
    m_inputs.onPreview = std::move(inputs.onPreview);
    m_inputs.onCancel = std::move(inputs.onCancel);
}

// Replaces all chips rather than updating them, since one pick can change several: a new shape
// decides whether the arc chip can be tapped, what it says and which position is marked.
void StampEditPanel::build() {
    const QColor c = decorationPanelInk(m_inputs.paperColorHex);
    QLayout *column = m_chips->layout();
    // Old chips keep their object names until they are deleted. They are marked before the new
    // ones exist, so that chip() and the loop at the end can tell the two apart.
    for (QWidget *w : m_chips->findChildren<QWidget *>())
        w->setProperty("zdStale", true);
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // The tap that led here may come from one of these chips, and the value it passed by
            // reference to pick() is held in that chip's callback. Deleting at once would destroy
            // both while they are still in use.
            w->deleteLater();
        }
        delete item;
    }
    auto section = [&](const QString &heading, QWidget *chips) {
        auto *box = new QWidget(m_chips);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(new SectionLabel(heading, c, box));
        // The rows were made as children of m_chips and move into the section's box here. Qt hides
        // a widget when its parent changes, one more reason for the explicit show() below.
        chips->setParent(box);
        v->addWidget(chips);
        column->addWidget(box);
    };
    const auto &t = S::current();
    QList<QWidget *> shapeChips;
    for (const QString &s : shapes()) {
        auto *chip = new ChipShell(shapeLabel(s), s == m_shape, c, [this, s] { pickShape(s); }, false);
        chip->setGlyph(s);
        chip->setObjectName(QStringLiteral("shape-") + s);
        shapeChips << chip;
    }
    section(t.decoration_stamp_shape(), chipRows(shapeChips, 6, m_chips));
    QList<QWidget *> fontChips;
    for (const QString &f : fonts()) {
        auto *chip = new ChipShell(fontLabel(f), f == m_font, c, [this, f] { pickFont(f); }, true);
        chip->setSpecimen(QStringLiteral("Ag"), specimenStyle(f));
        chip->setObjectName(QStringLiteral("font-") + f);
        fontChips << chip;
    }
    section(t.decoration_stamp_font(), chipRows(fontChips, 100, m_chips));
    QList<QWidget *> posChips;
    // The marked chip follows shownPos() rather than m_pos, because the stored position may be
    // "arc" while the shape does not allow it.
    const QString shown = shownPos();
    for (const QString &p : positions()) {
        // With a shape such as "hexagon" the arc chip stays in place but gets an empty callback,
        // and its label says that arcs are for circles only.
        const bool disabled = p == QLatin1String("arc") && !isCircleShape(m_shape);
        std::function<void()> tap;
        if (!disabled)
            tap = [this, p] { pickPos(p); };
        auto *chip = new ChipShell(disabled ? t.decoration_stamp_arc_circle_only() : posLabel(p), p == shown, c, std::move(tap), true);
        // The glyph key uses an underscore and the object name a hyphen: "pos_arc" and "pos-arc".
        // chip() depends on the hyphen.
        chip->setGlyphAndLabel(QStringLiteral("pos_") + p);
        chip->setObjectName(QStringLiteral("pos-") + p);
        posChips << chip;
    }
    section(t.decoration_stamp_text_position(), chipRows(posChips, 100, m_chips));
    QList<QWidget *> inkChips;
    for (const QString &i : inks()) {
        auto *chip = new ChipShell(inkLabel(i), i == m_ink, c, [this, i] { pickInk(i); }, true);
        chip->setGlyphAndLabel(QStringLiteral("ink_") + i);
        chip->setObjectName(QStringLiteral("ink-") + i);
        inkChips << chip;
    }
    section(t.decoration_stamp_seal_style(), chipRows(inkChips, 100, m_chips));
    for (QWidget *w : m_chips->findChildren<QWidget *>())
        if (!w->property("zdStale").toBool()) {
            w->installEventFilter(this);
            // Shown now, not at the next turn of the event loop, so the height below counts them.
            w->show();
        }
    // False only during the constructor's call, which comes before the outer layout is made.
    if (layout())
        setFixedHeight(decorationPanelHeight(this, m_chips));
}

// The section is the prefix that build() uses, one of "shape", "font", "pos" and "ink":
// chip("shape", "oval") looks for "shape-oval". Chips waiting for deletion are skipped, and null
// means that no current chip has that name.
ChipShell *StampEditPanel::chip(const QString &section, const QString &value) const {
    for (ChipShell *c : m_chips->findChildren<ChipShell *>(section + QLatin1Char('-') + value))
        if (!c->property("zdStale").toBool())
            return c;
    return nullptr;
}

// One routine for all four choices: `field` points to the panel's member and `slot` to the
// matching optional in the reported values. Picking "oval" while the shape is "circle" stores it
// in m_shape, previews the shape alone, then commits the shape and the text.
void StampEditPanel::pick(QString StampEditPanel::*field, StampEditValues &values, std::optional<QString> StampEditValues::*slot,
                          const QString &v) {
    // Picking the current value again must not rebuild or send a second commit.
    if (this->*field == v)
        return;
    // Stored before build(), which reads the members to decide which chips are marked.
    this->*field = v;
    build();
    values.*slot = v;
    if (!cancelled() && m_inputs.onPreview)
        m_inputs.onPreview(values);
    // The parameter `field` hides the base class method of that name, hence the qualified call.
    // The text is noted before committedFieldText() is read below, so typed text is stored along
    // with the choice.
    noteCommitted(DecorationFieldPanel::field()->text());
    // The text goes into a copy, which leaves the caller's values with the choice alone.
    // cancelled() is checked again because the host's preview callback has just run.
    StampEditValues commit = values;
    commit.text = committedFieldText();
    if (!cancelled() && m_inputs.onCommit)
        m_inputs.onCommit(commit);
}

// Leaves m_pos as it is: going from a circle with "arc" to a hexagon and back finds "arc" still
// stored.
void StampEditPanel::pickShape(const QString &v) {
    StampEditValues values;
    pick(&StampEditPanel::m_shape, values, &StampEditValues::shape, v);
}

void StampEditPanel::pickFont(const QString &v) {
    StampEditValues values;
    pick(&StampEditPanel::m_font, values, &StampEditValues::font, v);
}

void StampEditPanel::pickPos(const QString &v) {
    // Repeats the rule of the disabled chip for direct calls, so "arc" cannot be newly picked for
    // a shape that is not a circle.
    if (v == QLatin1String("arc") && !isCircleShape(m_shape))
        return;
    StampEditValues values;
    pick(&StampEditPanel::m_pos, values, &StampEditValues::pos, v);
}

void StampEditPanel::pickInk(const QString &v) {
    StampEditValues values;
    pick(&StampEditPanel::m_ink, values, &StampEditValues::ink, v);
}

void StampEditPanel::commitFieldText(const QString &text) {
    // Sends the text alone; the empty optionals leave shape, font, position and ink unchanged.
    if (m_inputs.onCommit)
        m_inputs.onCommit(StampEditValues{.text = text});
}

void StampEditPanel::reportCancel() {
    if (m_inputs.onCancel)
        m_inputs.onCancel();
}

} // namespace zd
