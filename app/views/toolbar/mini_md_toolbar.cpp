/*
 * Lays out one row of editor buttons from inputs handed over at construction and keeps it in step
 * with the editor until it is destroyed. The constructor files each control in m_controls by name
 * and fills two lists of names that go inert, one for a caret in a table cell and one for disabled
 * chrome. controlUsable consults the lists on a press, while refreshFormatting uses them to dim
 * controls and let the mouse pass through. Listeners are attached once the row is built and
 * removed in the destructor. The notifiers are plain pointers, so they must outlive the row.
 */
#include "views/toolbar/mini_md_toolbar.h"

#include "core/commands/command_registry.h"
#include "l10n/localization_scope.h"
#include "ui/common/chrome_controls.h"
#include "views/insert/insert_menu_button.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QTextDocument>
#include <QToolButton>

namespace zd {

namespace {

// Code points from Unicode's private-use area: they show as icons only through a font that maps
// them, which glyphIcon has to supply.
constexpr char32_t kMmtUndo = 0xE166, kMmtRedo = 0xE15A, kMmtPaint = 0xE243, kMmtClear = 0xE239, kMmtStylus = 0xE3C9,
                   kMmtSparkle = 0xE65F, kMmtTextSize = 0xE245, kMmtBold = 0xE238, kMmtItalic = 0xE23F,
                   kMmtUnderline = 0xE249, kMmtStrike = 0xE257, kMmtBullets = 0xE241, kMmtNumbers = 0xE242,
                   kMmtChecklist = 0xE6B1, kMmtFunction = 0xE24A, kMmtMore = 0xE5D3, kMmtSearch = 0xE8B6, kMmtHide = 0xE8F5,
                   kMmtHistory = 0xE889, kMmtOutline = 0xE8DE, kMmtTemplate = 0xE8F1;
// Pixels added by addGap. The layout's own spacing is zero, so groups stand apart while the
// buttons inside a group sit edge to edge.
constexpr int kMmtGap = 6;
constexpr double kMmtDimmed = 0.45;

// Replaces the alpha instead of scaling it: an ink that is already at 0.87 comes back at 0.55 for
// an argument of 0.55, not at 0.48.
QColor mmtWithAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QIcon mmtIcon(char32_t glyph, const QColor &colour) { return glyphIcon(glyph, 20, colour); }

} // namespace

// Builds from left to right, so the order of these blocks is the order on screen. The name given
// to a control must match the one put in the gate lists, or the gate passes it by. Which optional
// controls exist is decided here and not revisited later.
MiniMdToolbar::MiniMdToolbar(MiniMdToolbarInputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("miniMdToolbar"));
    const bool compact = m_inputs.compact;
    setFixedHeight(compact ? 48 : 44);
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    m_row->setContentsMargins(compact ? QMargins() : QMargins(4, 0, 4, 4));
    const auto &t = S::current();

    // Undo, redo, the painter and clear formatting.
    plainButton(QStringLiteral("undo"), kMmtUndo, t.toolbar_undo(), QStringLiteral("editor.undo"), [this] {
        if (controlUsable(QStringLiteral("undo")) && m_inputs.onUndo)
            m_inputs.onUndo();
    });
    plainButton(QStringLiteral("redo"), kMmtRedo, t.toolbar_redo(), QStringLiteral("editor.redo"), [this] {
        if (controlUsable(QStringLiteral("redo")) && m_inputs.onRedo)
            m_inputs.onRedo();
    });
    // plainButton styles everything as inactive, so the painter is made with an empty tooltip and
    // then styled again with its real state. Its tooltip depends on the armed and locked flags.
    QToolButton *painter = plainButton(QStringLiteral("formatPainter"), kMmtPaint, QString(), QString(), m_inputs.onFormatPainter);
    styleButton(painter, kMmtPaint, formatPainterTooltip(m_inputs.formatPainterActive, m_inputs.formatPainterLocked),
                QString(), m_inputs.formatPainterActive, std::nullopt);
    m_cellGated << QStringLiteral("formatPainter");
    // Without a callback there is no button, and control("clearFormatting") returns null.
    if (m_inputs.onClearFormatting) {
        plainButton(QStringLiteral("clearFormatting"), kMmtClear, t.toolbar_clear_formatting(), QString(),
                    m_inputs.onClearFormatting);
        m_cellGated << QStringLiteral("clearFormatting");
    }
    // A name may be listed although its control was left out, as with clearFormatting. That does
    // no harm, because refreshFormatting walks the controls that exist and controlUsable refuses a
    // missing one first.
    m_chromeGated << QStringLiteral("undo") << QStringLiteral("redo") << QStringLiteral("formatPainter")
                  << QStringLiteral("clearFormatting");

    // Handwriting stays usable while it is on, so it can always be switched off.
    if (m_inputs.handwriteAvailable) {
        addGap();
        QToolButton *pen = plainButton(QStringLiteral("handwrite"), kMmtStylus, t.toolbar_handwrite(), QString(),
                                       m_inputs.onToggleHandwrite);
        // The second styling gives the pen its filled look while pen mode is on, which plainButton
        // cannot do.
        styleButton(pen, kMmtStylus, t.toolbar_handwrite(), QString(), m_inputs.penModeActive, std::nullopt);
        if (!m_inputs.penModeActive)
            m_chromeGated << QStringLiteral("handwrite");
    }

    if (m_inputs.aiAvailable) {
        addGap();
        // The entries come from a callback, so aiEntries runs when the menu asks for them and not
        // while the row is being built.
        auto *ai = new FrostedMenuButton(
            mmtIcon(kMmtSparkle, m_inputs.aiHighlighted ? m_inputs.ink : muted()), t.toolbar_ai_assistant(),
            m_inputs.surface, m_inputs.ink, [this] { return aiEntries(); },
            [this](const QVariant &v) {
                if (m_inputs.onAiSelected)
                    m_inputs.onAiSelected(v.toString());
            },
            240, 20, {}, this);
        ai->setObjectName(QStringLiteral("toolbar_ai"));
        // Without a focus policy of its own the button leaves the keyboard focus, and with it the
        // caret, in the editor when it is pressed. The other controls made here follow the same
        // rule.
        ai->setFocusPolicy(Qt::NoFocus);
        m_controls.insert(QStringLiteral("ai"), ai);
        m_row->addWidget(ai);
        m_chromeGated << QStringLiteral("ai");
    }

    addGap();
    // The level to mark is read from the notifier when the entries are requested, so it follows
    // the caret without a rebuild. With no notifier, headingEntries gets no level and marks normal
    // text.
    auto *heading = new FrostedMenuButton(
        mmtIcon(kMmtTextSize, m_inputs.ink), t.toolbar_heading(), m_inputs.surface, m_inputs.ink,
        [this] {
            return headingEntries(m_inputs.activeFormatting ? m_inputs.activeFormatting->value().headingLevel
                                                            : std::nullopt);
        },
        [this](const QVariant &v) {
            // The entry's value is the heading level from 1 to 6, or 0 for normal text.
            if (m_inputs.onHeading)
                m_inputs.onHeading(v.toInt());
        },
        180, 20, {}, this);
    heading->setObjectName(QStringLiteral("toolbar_heading"));
    heading->setFocusPolicy(Qt::NoFocus);
    m_controls.insert(QStringLiteral("heading"), heading);
    m_row->addWidget(heading);
    m_cellGated << QStringLiteral("heading");

    addGap();
    // These four are gated with the chrome but not by the table cell, so inline styles remain
    // usable while headings and lists are inert there.
    plainButton(QStringLiteral("bold"), kMmtBold, t.toolbar_bold(), QStringLiteral("editor.toggleBold"), m_inputs.onBold);
    plainButton(QStringLiteral("italic"), kMmtItalic, t.toolbar_italic(), QStringLiteral("editor.toggleItalic"),
                m_inputs.onItalic);
    plainButton(QStringLiteral("underline"), kMmtUnderline, t.toolbar_underline(), QString(), m_inputs.onUnderline);
    plainButton(QStringLiteral("strike"), kMmtStrike, t.toolbar_strikethrough(), QString(), m_inputs.onStrike);

    addGap();
    auto *list = new FrostedMenuButton(
        mmtIcon(kMmtBullets, mmtWithAlpha(m_inputs.ink, 0.7)), t.toolbar_list(), m_inputs.surface, m_inputs.ink,
        [] { return listEntries(); },
        [this](const QVariant &v) {
            const QString id = v.toString();
            // The chosen action is copied before it is called. If the call makes the host replace
            // this toolbar, the function being run still exists. An id that matches nothing gives
            // an empty action, which is then skipped.
            const MiniMdToolbarInputs::Action action = id == QLatin1String("bullet")    ? m_inputs.onBullet
                                   : id == QLatin1String("ordered") ? m_inputs.onOrdered
                                   : id == QLatin1String("task")    ? m_inputs.onTask
                                                                    : MiniMdToolbarInputs::Action();
            if (action)
                action();
        },
        180, 20, {}, this);
    list->setObjectName(QStringLiteral("toolbar_list"));
    list->setFocusPolicy(Qt::NoFocus);
    m_controls.insert(QStringLiteral("list"), list);
    m_row->addWidget(list);
    m_cellGated << QStringLiteral("list");

    addGap();
    // An open panel is shown by drawing the icon in full ink, without the filled background that
    // the active state would bring. A closed one passes no colour and falls back to muted.
    plainButton(QStringLiteral("symbols"), kMmtFunction, t.toolbar_symbols_formula(), QString(),
                m_inputs.onToggleSymbolPanel,
                m_inputs.symbolPanelOpen ? std::optional<QColor>(m_inputs.ink) : std::nullopt);
    m_cellGated << QStringLiteral("symbols");

    addGap();
    if (m_inputs.insertButton) {
        // The button belongs to the host and is only borrowed here. Qt hides a widget when its
        // parent changes, so show() has to follow setParent().
        m_inputs.insertButton->setParent(this);
        m_inputs.insertButton->show();
        m_controls.insert(QStringLiteral("insert"), m_inputs.insertButton);
        m_row->addWidget(m_inputs.insertButton);
    }
    auto *more = new FrostedMenuButton(
        mmtIcon(kMmtMore, mmtWithAlpha(m_inputs.ink, 0.7)), t.toolbar_more(), m_inputs.surface, m_inputs.ink,
        [this] { return moreEntries(); },
        [this](const QVariant &v) {
            const QString id = v.toString();
            // These ids are the ones moreEntries puts into its entries, so a new entry there needs
            // a branch here as well. As with the list menu, the action is a copy that survives the
            // toolbar being replaced during the call.
            const MiniMdToolbarInputs::Action action = id == QLatin1String("find")           ? m_inputs.onFind
                                   : id == QLatin1String("history")      ? m_inputs.onHistory
                                   : id == QLatin1String("outline")      ? m_inputs.onToggleOutline
                                   : id == QLatin1String("template")     ? m_inputs.onTemplate
                                   : id == QLatin1String("hide_toolbar") ? m_inputs.onHideToolbar
                                                                         : MiniMdToolbarInputs::Action();
            if (action)
                action();
        },
        220, 20, {}, this);
    more->setObjectName(QStringLiteral("toolbar_more"));
    more->setFocusPolicy(Qt::NoFocus);
    m_controls.insert(QStringLiteral("more"), more);
    m_row->addWidget(more);
    // Together with the names added above, this makes the whole row inert when the chrome is
    // disabled, apart from the handwriting button while pen mode is on.
    m_chromeGated << QStringLiteral("heading") << QStringLiteral("bold") << QStringLiteral("italic")
                  << QStringLiteral("underline") << QStringLiteral("strike") << QStringLiteral("list")
                  << QStringLiteral("symbols") << QStringLiteral("insert") << QStringLiteral("more");
    // Takes up the spare width, so the controls stay packed at the leading edge.
    m_row->addStretch(1);

    // What changes without a rebuild: the undo state and the formatting at the caret.
    if (m_inputs.isWysiwyg && m_inputs.wysUndoState)
        m_undoListener = m_inputs.wysUndoState->addListener([this] { refreshUndo(); });
    // The source editor's history reports undo and redo separately, and either signal refreshes
    // both buttons. With `this` as the context object, Qt drops the connections when the toolbar
    // goes.
    if (!m_inputs.isWysiwyg && m_inputs.sourceUndoHistory) {
        m_sourceConnections.push_back(
            connect(m_inputs.sourceUndoHistory, &QTextDocument::undoAvailable, this, [this] { refreshUndo(); }));
        m_sourceConnections.push_back(
            connect(m_inputs.sourceUndoHistory, &QTextDocument::redoAvailable, this, [this] { refreshUndo(); }));
    }
    if (m_inputs.activeFormatting)
        m_formattingListener = m_inputs.activeFormatting->addListener([this] { refreshFormatting(); });
    // Sets the first look from the current values, without waiting for a notification. Both calls
    // find their buttons through m_controls, so they come after the row is complete.
    refreshUndo();
    refreshFormatting();
}

// The listeners capture `this`, so one left behind would call into a destroyed toolbar. An id of
// zero means that none was registered.
MiniMdToolbar::~MiniMdToolbar() {
    if (m_undoListener && m_inputs.wysUndoState)
        m_inputs.wysUndoState->removeListener(m_undoListener);
    if (m_formattingListener && m_inputs.activeFormatting)
        m_inputs.activeFormatting->removeListener(m_formattingListener);
    // The insert button is its host's: it leaves with the row only when the host lets it.
    if (m_inputs.insertButton && m_inputs.insertButton->parent() == this)
        m_inputs.insertButton->setParent(nullptr);
}

QColor MiniMdToolbar::muted() const { return mmtWithAlpha(m_inputs.ink, 0.55); }

// The hint about the Escape key needs both flags, so a painter that is armed for a single use
// keeps the plain text. The floating selection toolbar's painter button uses this too.
QString MiniMdToolbar::formatPainterTooltip(bool active, bool locked) {
    const QString text = S::current().toolbar_format_painter();
    return active && locked ? text + QStringLiteral(" (ESC)") : text;
}

// Sets the complete look and can be called repeatedly. An active button takes the full ink and
// ignores `colour`; an inactive one takes `colour`, or muted when there is none.
void MiniMdToolbar::styleButton(QToolButton *b, char32_t glyph, const QString &tooltip, const QString &commandId,
                                bool active, std::optional<QColor> colour) {
    const int edge = m_inputs.compact ? 44 : 36;
    b->setMinimumSize(edge, edge);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    // The shortcut goes into the tooltip only. The accessible name stays the bare label.
    b->setToolTip(commandId.isEmpty() ? tooltip : buildTooltipWithShortcut(tooltip, commandId));
    b->setAccessibleName(tooltip);
    b->setCheckable(false);
    // refreshFormatting compares this property with the new state to skip buttons that already
    // look right.
    b->setProperty("active", active);
    const QColor iconColour = active ? m_inputs.ink : colour.value_or(muted());
    b->setIcon(mmtIcon(glyph, iconColour));
    const QColor hover = mmtWithAlpha(iconColour, 0.06);
    const QColor fill = mmtWithAlpha(iconColour, 0.14);
    // Padding leaves room for the 20 pixel icon: 44 less 2 × 8 is 28 in the compact row, and 36
    // less 2 × 6 is 24 otherwise. The colours are written with their alpha, since both fills are
    // translucent.
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:6px;padding:%1px;margin:0 %2px;%3}"
                                    "QToolButton:hover{background:%4;}")
                         .arg(m_inputs.compact ? 8 : 6)
                         .arg(active ? 1 : 0)
                         .arg(active ? QStringLiteral("background:%1;").arg(fill.name(QColor::HexArgb)) : QString())
                         .arg(hover.name(QColor::HexArgb)));
}

// The glyph, the command id and the tooltip are also stored as properties, so that
// refreshFormatting can restyle the button later without knowing how it was made.
QToolButton *MiniMdToolbar::plainButton(const QString &name, char32_t glyph, const QString &tooltip,
                                        const QString &commandId, std::function<void()> onPress,
                                        std::optional<QColor> colour) {
    auto *b = new QToolButton(this);
    b->setObjectName(QStringLiteral("toolbar_") + name);
    styleButton(b, glyph, tooltip, commandId, false, colour);
    b->setProperty("glyph", uint(glyph));
    b->setProperty("commandId", commandId);
    b->setProperty("plainTooltip", tooltip);
    // The check is repeated at the click because undo and redo are not made transparent to the
    // mouse when nothing can be undone. It also stops clicks that do not come from the mouse.
    connect(b, &QToolButton::clicked, this, [this, name, onPress = std::move(onPress)] {
        if (controlUsable(name) && onPress)
            onPress();
    });
    m_controls.insert(name, b);
    m_row->addWidget(b);
    return b;
}

void MiniMdToolbar::addGap() { m_row->addSpacing(kMmtGap); }

// The map holds guarded pointers, so a control destroyed elsewhere, such as the host's insert
// button, reads as null instead of dangling.
QToolButton *MiniMdToolbar::control(const QString &name) const { return m_controls.value(name).data(); }

// Tests run from the general to the particular: the control exists, the chrome is enabled, the
// caret is not in a table cell for a cell-gated name, and finally the history for undo and redo.
bool MiniMdToolbar::controlUsable(const QString &name) const {
    QToolButton *b = control(name);
    if (!b)
        return false;
    if (m_inputs.chromeDisabled && m_chromeGated.contains(name))
        return false;
    const bool inCell = m_inputs.activeFormatting && m_inputs.activeFormatting->value().inTableCell;
    if (inCell && m_cellGated.contains(name))
        return false;
    // The mode decides which history counts, and the other one is not looked at. A missing history
    // means not usable.
    if (name == QLatin1String("undo") || name == QLatin1String("redo")) {
        const bool undo = name == QLatin1String("undo");
        if (m_inputs.isWysiwyg)
            return m_inputs.wysUndoState &&
                   (undo ? m_inputs.wysUndoState->value().canUndo : m_inputs.wysUndoState->value().canRedo);
        return m_inputs.sourceUndoHistory &&
               (undo ? m_inputs.sourceUndoHistory->isUndoAvailable() : m_inputs.sourceUndoHistory->isRedoAvailable());
    }
    return true;
}

// Dims without disabling the widget. The menu buttons do not pass through plainButton's check, so
// for them the mouse transparency set here is what blocks a press.
void MiniMdToolbar::applyGate(QToolButton *b, bool inert) {
    if (!b)
        return;
    if (!inert) {
        // Qt deletes the effect that was installed, here and when a new one replaces it below, so
        // repeated calls do not pile up effects.
        b->setGraphicsEffect(nullptr);
        b->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(b);
    effect->setOpacity(kMmtDimmed);
    b->setGraphicsEffect(effect);
    b->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void MiniMdToolbar::refreshUndo() {
    for (const char *name : {"undo", "redo"}) {
        QToolButton *b = control(QString::fromLatin1(name));
        if (!b)
            continue;
        const bool usable = controlUsable(QString::fromLatin1(name));
        const char32_t glyph = name[0] == 'u' ? kMmtUndo : kMmtRedo;
        // An unavailable button gets 0.3 of the muted alpha: 0.3 × 0.55 is 0.165 of full strength.
        b->setIcon(mmtIcon(glyph, usable ? muted() : mmtWithAlpha(muted(), 0.3 * muted().alphaF())));
        b->setProperty("usable", usable);
        // Mirrors the arrow for right-to-left layouts. The icon was set afresh just above, so the
        // flip is applied once per refresh and does not undo itself on the next one.
        if (layoutDirection() == Qt::RightToLeft)
            b->setIcon(QIcon(b->icon().pixmap(20, 20).transformed(QTransform().scale(-1, 1))));
    }
}

// Without a notifier the default formatting applies. Inert state is worked out again for each
// control on every call, so leaving a table cell lifts the dimming unless the chrome gate still
// holds.
void MiniMdToolbar::refreshFormatting() {
    const WysActiveFormatting f = m_inputs.activeFormatting ? m_inputs.activeFormatting->value() : WysActiveFormatting();
    const std::pair<const char *, bool> styles[] = {
        {"bold", f.bold}, {"italic", f.italic}, {"underline", f.underline}, {"strike", f.strikethrough}};
    // Restyling rebuilds the icon and the style sheet, so it is skipped when the stored state
    // already matches.
    for (const auto &[name, on] : styles)
        if (QToolButton *b = control(QString::fromLatin1(name)))
            if (b->property("active").toBool() != on)
                styleButton(b, char32_t(b->property("glyph").toUInt()), b->property("plainTooltip").toString(),
                            b->property("commandId").toString(), on, std::nullopt);
    for (const QString &name : m_controls.keys()) {
        const bool inert = (m_inputs.chromeDisabled && m_chromeGated.contains(name)) ||
                           (f.inTableCell && m_cellGated.contains(name));
        applyGate(control(name), inert);
    }
}

std::vector<FrostedMenuEntry> MiniMdToolbar::headingEntries(std::optional<int> currentLevel) {
    const auto &t = S::current();
    struct Row {
        int level;
        QString label;
        int size;
        int weight;
    };
    const std::vector<Row> rows{{1, t.toolbar_heading_1(), 22, 800}, {2, t.toolbar_heading_2(), 19, 700},
                                {3, t.toolbar_heading_3(), 17, 700}, {4, t.toolbar_heading_4(), 16, 700},
                                {5, t.toolbar_heading_5(), 15, 700}, {6, t.toolbar_heading_6(), 14, 600}};
    std::vector<FrostedMenuEntry> out;
    auto entry = [&](const Row &row) {
        FrostedMenuEntry e = FrostedMenuEntry::item(row.label, row.level);
        QFont font;
        font.setPixelSize(row.size);
        font.setWeight(QFont::Weight(row.weight));
        e.labelStyle = font;
        // No level counts as 0, the level of the normal text row, so exactly one row is selected
        // for any level from 0 to 6.
        e.selected = currentLevel.value_or(0) == row.level;
        e.semanticsIdentifier = QStringLiteral("heading-%1").arg(row.level);
        return e;
    };
    for (const Row &row : rows)
        out.push_back(entry(row));
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry({0, t.toolbar_normal_text(), 14, 400}));
    return out;
}

std::vector<FrostedMenuEntry> MiniMdToolbar::listEntries() {
    const auto &t = S::current();
    std::vector<FrostedMenuEntry> out;
    // The ids are matched by the list menu's handler in the constructor. All three tuples have the
    // same type, which the braced list needs in order to be iterated.
    for (const auto &[id, label, icon] : {std::tuple{"bullet", t.toolbar_bullet_list(), kMmtBullets},
                                          std::tuple{"ordered", t.toolbar_numbered_list(), kMmtNumbers},
                                          std::tuple{"task", t.toolbar_checklist(), kMmtChecklist}}) {
        FrostedMenuEntry e = FrostedMenuEntry::item(label, QString::fromLatin1(id));
        e.icon = icon;
        e.semanticsIdentifier = QString::fromLatin1(id);
        out.push_back(std::move(e));
    }
    return out;
}

// Each separator is added only when an entry follows it, so two never meet. In the rich editor
// without history the menu is find, separator, hide; the source mode with everything present gives
// eight items, three of them separators.
std::vector<FrostedMenuEntry> MiniMdToolbar::moreEntries() const {
    const auto &t = S::current();
    std::vector<FrostedMenuEntry> out;
    auto add = [&](const char *id, const QString &label, char32_t icon) {
        FrostedMenuEntry e = FrostedMenuEntry::item(label, QString::fromLatin1(id));
        e.icon = icon;
        e.semanticsIdentifier = QString::fromLatin1(id);
        out.push_back(std::move(e));
    };
    // The shortcut is fixed text here and is not looked up from a command as in styleButton.
    add("find", t.toolbar_find() + QStringLiteral(" (Ctrl+F)"), kMmtSearch);
    if (m_inputs.onHistory) {
        out.push_back(FrostedMenuEntry::separator());
        add("history", t.toolbar_note_history(), kMmtHistory);
    }
    // The outline and the templates are offered in the source mode only. The page style has
    // no effect on the Markdown source, so it is not offered.
    if (!m_inputs.isWysiwyg && (m_inputs.onToggleOutline || m_inputs.onTemplate)) {
        out.push_back(FrostedMenuEntry::separator());
        if (m_inputs.onToggleOutline)
            add("outline", t.toolbar_outline(), kMmtOutline);
        if (m_inputs.onTemplate)
            add("template", t.toolbar_insert_template(), kMmtTemplate);
    }
    out.push_back(FrostedMenuEntry::separator());
    add("hide_toolbar", t.toolbar_hide_toolbar(), kMmtHide);
    return out;
}

// A selection is reported only for the rich editor; in the source mode the callback receives false
// whatever hasSelection says.
std::vector<FrostedMenuEntry> MiniMdToolbar::aiEntries() const {
    return m_inputs.aiEntries ? m_inputs.aiEntries(m_inputs.isWysiwyg && m_inputs.hasSelection)
                              : std::vector<FrostedMenuEntry>{};
}

} // namespace zd
