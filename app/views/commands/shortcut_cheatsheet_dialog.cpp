/*
 * Keeps a list of key combinations in step with three settings: the search text, the key form and
 * which categories are open. ShortcutCheatsheetDialogState holds those settings; each change goes
 * through one of its methods, which stores the value and calls the dialog's rebuild(). That in
 * turn asks the state for the filtered commands and their rows, and swaps the scroll area's
 * content for a new widget. The header, search row and scroll area are made once in the dialog's
 * constructor and must exist before the first syncSwitch() and rebuild(). showShortcutCheatsheet()
 * puts the sheet in a frame on a route and waits for it to close.
 */
#include "views/commands/shortcut_cheatsheet_dialog.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/commands/commands_ui_support.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace zd {

namespace {

// Upper limit of the width that sizeHint() asks for; a narrower window gets its own width less 32.
constexpr int kSheetMaxWidth = 520;
// Share of the window's height the sheet may take before its list scrolls: 600 of a window 800
// high.
constexpr double kMaxHeightShare = 0.75;
// Code points from the private use area, which only have a picture in the icon font; they are
// drawn through commands_ui::glyphLabel() or after a check with drawableGlyph().
constexpr char32_t kKeyboardGlyph = 0xE312;
constexpr char32_t kCloseGlyph = 0xE5CD;
constexpr char32_t kSheetSearchGlyph = 0xEF7A;
constexpr char32_t kExpandedGlyph = 0xE5CF;
constexpr char32_t kCollapsedGlyph = 0xE5CC;

// One section of the sheet. The name is not shown to the user: it ends the object names of the
// section's widgets and stands in a style sheet selector, so it has to stay a plain identifier.
struct CategoryEntry {
    CommandCategory category;
    const char *name;
    char32_t glyph;
};

// The order here is the order of the sections on the sheet. The array's length is fixed by
// kCommandCategoryCount: one entry too many does not compile, but one too few leaves a last entry
// with a null name and glyph 0.
constexpr std::array<CategoryEntry, kCommandCategoryCount> kCategories{{
    {CommandCategory::file, "file", 0xE674},
    {CommandCategory::edit, "edit", 0xF097},
    {CommandCategory::format, "format", 0xE243},
    {CommandCategory::insert, "insert", 0xE146},
    {CommandCategory::navigate, "navigate", 0xE87A},
    {CommandCategory::view, "view", 0xE8F4},
    {CommandCategory::tag, "tag", 0xE893},
    {CommandCategory::vault, "vault", 0xE2C7},
    {CommandCategory::help, "help", 0xE8FD},
}};

// The combination of a command in a form, as the sheet lists and searches it.
std::optional<QString> combinationIn(const CommandDef &command, bool isMac) { return command.formatShortcut(isMac); }

// The keys of "Ctrl+Shift+E"; a trailing "+" is the plus key itself.
QStringList keysOf(const QString &formatted) {
    QString rest = formatted;
    bool plusKey = false;
    // "Ctrl++" loses its last two characters, splits to "Ctrl" and gets "+" back as a key of its
    // own. Splitting it directly would drop the plus key, because empty parts are skipped.
    if (rest.endsWith(QLatin1String("++"))) {
        rest.chop(2);
        plusKey = true;
    } else if (rest == QLatin1String("+")) {
        // A lone "+" would split into nothing, so it is returned before the split.
        return {rest};
    }
    // "Ctrl+Shift+E" gives three keys; an empty text gives an empty list and so no key caps.
    QStringList keys = rest.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (plusKey)
        keys << QStringLiteral("+");
    return keys;
}

// A header row that flips its category when pressed anywhere.
class SectionHeader : public QFrame {
public:
    // The callback must hold a function, since the tap calls it without a check.
    SectionHeader(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Only a left release inside the header counts, so a press can still be called off by
        // dragging away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            event->accept();
            // After the event: the tap rebuilds the list this header is in.
            QTimer::singleShot(0, this, [tap = m_onTap] { tap(); });
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }

private:
    // Copied into the queued call, so the running function does not depend on this member. The
    // header is that timer's context object: if it is destroyed first, the tap is dropped.
    std::function<void()> m_onTap;
};

// The size and weight are set on the font and only the colours in the style sheet, so the two do
// not compete. The transparent background lets the box or header behind the text show through.
QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(colour)));
    return label;
}

// A line one pixel high in the text colour at 8 percent, so it follows light and dark themes
// without a colour of its own.
QFrame *divider(const ColorScheme &scheme, QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none").arg(cssColor(commands_ui::withAlpha(scheme.onSurface, 0.08))));
    return line;
}

} // namespace

// ── the state ──

ShortcutCheatsheetDialogState::ShortcutCheatsheetDialogState(ShortcutCheatsheetDialog *dialog)
    : QObject(dialog), m_dialog(dialog) {
    // Every section starts open, which is also what isExpanded() assumes for a category not in the
    // map. Nothing is rebuilt here: the dialog is still initialising its members and has no scroll
    // area yet.
    for (const CategoryEntry &entry : kCategories)
        m_expandedCategories.insert(entry.category, true);
}

void ShortcutCheatsheetDialogState::setSearchQuery(const QString &query) {
    m_searchQuery = query;
    m_dialog->rebuild();
}

// Does its work even when the form stays the same. The two buttons are checkable and not
// exclusive, so a click on the selected one unchecks it, and syncSwitch() has to check it again.
void ShortcutCheatsheetDialogState::setIsMac(bool isMac) {
    m_isMac = isMac;
    m_dialog->syncSwitch();
    m_dialog->rebuild();
}

// Reached from a section header through a queued call, because the rebuild replaces the very
// header that was pressed.
void ShortcutCheatsheetDialogState::toggleCategory(CommandCategory category) {
    m_expandedCategories.insert(category, !isExpanded(category));
    m_dialog->rebuild();
}

// Applies the two filters in turn, the key form and then the search, and keeps the registry's
// order. Both sides of each comparison are lowercased, so "shift" finds "Ctrl+Shift+E".
QList<CommandDef> ShortcutCheatsheetDialogState::getFilteredCommands(CommandCategory category) const {
    QList<CommandDef> kept;
    const QString query = m_searchQuery.toLower();
    for (const CommandDef &command : CommandRegistry::instance().byCategory(category)) {
        // The macOS form accepts the general combination when a command has no macOS one. The
        // other form has no such fallback: a command with only a macOS combination is left out of
        // it.
        const bool has = m_isMac ? (command.macShortcut || command.shortcut) : bool(command.shortcut);
        if (!has)
            continue;
        if (!query.isEmpty()) {
            // The label and the combination are compared as the sheet shows them, so a search
            // finds what the user can read in the current language and form.
            bool match = getLabel(command.labelKey).toLower().contains(query) ||
                         combinationIn(command, m_isMac).value_or(QString()).toLower().contains(query);
            // The keywords are tried only while nothing has matched, and the loop ends at the
            // first hit.
            for (int i = 0; !match && i < command.keywords.size(); ++i)
                match = command.keywords[i].toLower().contains(query);
            if (!match)
                continue;
        }
        kept << command;
    }
    return kept;
}

// The switch has no default branch, which lets a compiler warn when a new category has no label
// here.
QString ShortcutCheatsheetDialogState::getCategoryLabel(CommandCategory category) {
    const AppLocalizations &t = S::current();
    switch (category) {
    case CommandCategory::file: return t.commands_category_file();
    case CommandCategory::edit: return t.commands_category_edit();
    case CommandCategory::format: return t.commands_category_format();
    case CommandCategory::insert: return t.commands_category_insert();
    case CommandCategory::navigate: return t.commands_category_navigate();
    case CommandCategory::view: return t.commands_category_view();
    case CommandCategory::tag: return t.commands_category_tag();
    case CommandCategory::vault: return t.commands_category_vault();
    case CommandCategory::help: return t.commands_category_help();
    }
    // Reached only by a value the switch does not list. It takes the part after the first dot, so
    // a text like "a.file" would give "file".
    return toString(category).section(QLatin1Char('.'), 1);
}

// The search and the rows both get the label here, so they cannot disagree about a command's text.
QString ShortcutCheatsheetDialogState::getLabel(const QString &labelKey) { return commands_ui::commandLabelText(labelKey); }

QWidget *ShortcutCheatsheetDialogState::buildMacShortcut(const QString &formatted, QWidget *parent) const {
    const ColorScheme scheme = commands_ui::schemeFor(m_dialog);
    auto *cap = new QLabel(formatted, parent);
    cap->setObjectName(QStringLiteral("cheatsheetKeyCap"));
    QFont f = cap->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    cap->setFont(f);
    // The object name in the selector keeps the border and padding to the cap itself. The theme's
    // outline variant is optional, and the plain outline stands in for it.
    cap->setStyleSheet(QStringLiteral("#cheatsheetKeyCap{background:%1;color:%2;border:1px solid %3;border-radius:4px;"
                                      "padding:2px 6px}")
                           .arg(cssColor(scheme.surface), cssColor(scheme.onSurface),
                                cssColor(commands_ui::withAlpha(scheme.outlineVariant.value_or(scheme.outline), 0.5))));
    // The cell is given a fixed width later. The stretch after the cap takes up the spare room, so
    // the cap stays as wide as its text.
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(cap);
    row->addStretch(1);
    return holder;
}

// Splits the combination with keysOf() and gives each key a cap in the system's fixed-width font.
// The flow layout moves caps to a further line when they do not fit the cell.
QWidget *ShortcutCheatsheetDialogState::buildWinShortcut(const QString &formatted, QWidget *parent) const {
    const ColorScheme scheme = commands_ui::schemeFor(m_dialog);
    auto *holder = new QWidget(parent);
    FlowLayout::Style style;
    style.itemGap = 4;
    style.lineGap = 4;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, holder);
    flow->setContentsMargins(0, 0, 0, 0);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    mono.setWeight(QFont::Medium);
    for (const QString &key : keysOf(formatted)) {
        auto *cap = new QLabel(key, holder);
        cap->setObjectName(QStringLiteral("cheatsheetKeyCap"));
        cap->setFont(mono);
        cap->setStyleSheet(QStringLiteral("#cheatsheetKeyCap{background:%1;color:%2;border:1px solid %3;border-radius:4px;"
                                          "padding:1px 5px}")
                               .arg(cssColor(scheme.surface), cssColor(scheme.onSurface),
                                    cssColor(commands_ui::withAlpha(scheme.outlineVariant.value_or(scheme.outline), 0.5))));
        // The cap takes ownership of the effect. An alpha of 26 out of 255 is about 10 percent
        // black, moved down by one pixel.
        auto *shadow = new QGraphicsDropShadowEffect(cap);
        shadow->setColor(QColor(0, 0, 0, 26));
        shadow->setOffset(0, 1);
        shadow->setBlurRadius(1);
        cap->setGraphicsEffect(shadow);
        flow->addWidget(cap);
    }
    return holder;
}

QWidget *ShortcutCheatsheetDialogState::buildShortcutRow(const CommandDef &command, QWidget *parent) const {
    const ColorScheme scheme = commands_ui::schemeFor(m_dialog);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("cheatsheetRow"));
    // Lets a row be traced back to its command without reading the label, which changes with the
    // language.
    row->setProperty("commandId", command.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(16);
    const QString formatted = combinationIn(command, m_isMac).value_or(QString());
    QWidget *cell = m_isMac ? buildMacShortcut(formatted, row) : buildWinShortcut(formatted, row);
    // The same width in every row makes the labels start at the same place, however long the
    // combination is.
    cell->setFixedWidth(kShortcutCellWidth);
    layout->addWidget(cell);
    QLabel *label = textLabel(getLabel(command.labelKey), 14, QFont::Normal, commands_ui::withAlpha(scheme.onSurface, 0.9), row);
    label->setObjectName(QStringLiteral("cheatsheetLabel"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

// ── the view ──

ShortcutCheatsheetDialog::ShortcutCheatsheetDialog(QWidget *parent)
    : QWidget(parent), m_state(new ShortcutCheatsheetDialogState(this)) {
    setObjectName(QStringLiteral("shortcutCheatsheet"));
    // The header and the search row take their colours from this one reading; syncSwitch() and
    // rebuild() read the scheme again at each call.
    const ColorScheme scheme = commands_ui::schemeFor(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 12, 14);
    headerRow->setSpacing(10);
    headerRow->addWidget(commands_ui::glyphLabel(kKeyboardGlyph, 22, scheme.primary, header));
    QLabel *title = textLabel(S::current().commands_cheatsheet_title(), 16, QFont::DemiBold, scheme.onSurface, header);
    title->setObjectName(QStringLiteral("cheatsheetTitle"));
    headerRow->addWidget(title, 1);

    auto *platformSwitch = new QFrame(header);
    platformSwitch->setObjectName(QStringLiteral("cheatsheetSwitch"));
    platformSwitch->setStyleSheet(QStringLiteral("#cheatsheetSwitch{border:1px solid %1;border-radius:6px}")
                                      .arg(cssColor(commands_ui::withAlpha(scheme.outlineVariant.value_or(scheme.outline), 0.6))));
    auto *segments = new QHBoxLayout(platformSwitch);
    segments->setContentsMargins(1, 1, 1, 1);
    segments->setSpacing(0);
    m_win = new QPushButton(S::current().commands_form_win(), platformSwitch);
    m_win->setObjectName(QStringLiteral("cheatsheetWin"));
    m_mac = new QPushButton(S::current().commands_form_mac(), platformSwitch);
    m_mac->setObjectName(QStringLiteral("cheatsheetMac"));
    for (QPushButton *b : {m_win, m_mac}) {
        b->setCheckable(true);
        // Without focus on the buttons, a click leaves the keyboard in the search field, where
        // eventFilter() waits for Escape.
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        segments->addWidget(b);
    }
    connect(m_win, &QPushButton::clicked, this, [this] { m_state->setIsMac(false); });
    connect(m_mac, &QPushButton::clicked, this, [this] { m_state->setIsMac(true); });
    headerRow->addWidget(platformSwitch);

    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("cheatsheetClose"));
    m_close->setToolTip(S::current().commands_key_escape());
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    // When the icon font has no close glyph, the multiplication sign in the normal font takes its
    // place, so the button is not left blank.
    if (const std::optional<char32_t> glyph = commands_ui::drawableGlyph(kCloseGlyph)) {
        m_close->setFont(MaterialIcons::font(20));
        m_close->setText(MaterialIcons::text(*glyph));
    } else {
        m_close->setText(QStringLiteral("\u00D7"));
    }
    m_close->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:transparent;border:none}")
                               .arg(cssColor(commands_ui::withAlpha(scheme.onSurface, 0.7))));
    connect(m_close, &QToolButton::clicked, this, [this] { DialogRoute::pop(this); });
    headerRow->addWidget(m_close);
    column->addWidget(header);
    column->addWidget(divider(scheme, this));

    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(20, 8, 20, 8);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(commands_ui::glyphLabel(kSheetSearchGlyph, 18, commands_ui::withAlpha(scheme.onSurface, 0.5), searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("cheatsheetSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(S::current().commands_cheatsheet_search_hint());
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1}").arg(cssColor(scheme.onSurface)));
    searchLayout->addWidget(m_search, 1);
    column->addWidget(searchRow);
    column->addWidget(divider(scheme, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("cheatsheetScroll"));
    // The content follows the width of the viewport, so long labels wrap; that is why the
    // horizontal scroll bar can be off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_search, &QLineEdit::textChanged, m_state, &ShortcutCheatsheetDialogState::setSearchQuery);
    // The field gets key presses before the sheet does, so Escape has to be caught through a
    // filter on it.
    m_search->installEventFilter(this);
    // These two need the buttons and the scroll area made above, so they come last.
    syncSwitch();
    rebuild();
    // The sheet is not on screen yet while it is being built, so the focus is set once the event
    // loop runs. By then the field may be gone, which the QPointer covers.
    QTimer::singleShot(0, m_search, [search = QPointer<QLineEdit>(m_search)] {
        if (search)
            search->setFocus(Qt::OtherFocusReason);
    });
}

// Asks for the height of the whole list up to the share of the window, and beyond that the list
// scrolls. In a window 800 high the limit is 600: fixed parts of 120 and content of 300 give 422,
// content of 900 gives 600.
QSize ShortcutCheatsheetDialog::sizeHint() const {
    int windowHeight = 800;
    int windowWidth = kSheetMaxWidth + 32;
    // The route's size is used when the sheet is on one; otherwise the defaults above stand for
    // the window.
    if (const DialogRoute *route = DialogRoute::of(this)) {
        windowHeight = route->height();
        windowWidth = route->width();
    }
    int fixed = 0;
    const auto *column = static_cast<const QVBoxLayout *>(layout());
    // The scroll area is left out of the sum because its own hint does not tell the full height of
    // the list; the content widget is asked for that below.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget *w = column->itemAt(i)->widget(); w && w != m_scroll)
            fixed += w->sizeHint().height();
    const int content = m_content ? m_content->sizeHint().height() : 0;
    const int h = std::min(int(windowHeight * kMaxHeightShare), fixed + content + 2);
    // A window 400 wide gives 368. The inner max keeps a very small window from giving a negative
    // width.
    return QSize(std::min(kSheetMaxWidth, std::max(0, windowWidth - 32)), h);
}

bool ShortcutCheatsheetDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Repeats are ignored, so an Escape key still held down from an earlier action does not
        // close the sheet. Returning true keeps the press from reaching the field as well.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
            DialogRoute::pop(this);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Makes the buttons show the state's form, with exactly one of them checked. setChecked() does not
// emit clicked(), so this does not lead back into setIsMac().
void ShortcutCheatsheetDialog::syncSwitch() {
    const ColorScheme scheme = commands_ui::schemeFor(this);
    const bool isMac = m_state->isMac();
    for (QPushButton *b : {m_win, m_mac}) {
        // For the macOS form this is true for m_mac only. For the other form the Windows button
        // compares false with false, which selects it.
        const bool selected = (b == m_mac) == isMac;
        b->setChecked(selected);
        b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:5px;padding:3px 10px;font-size:12px;"
                                        "font-weight:%1;color:%2;background:%3}")
                             .arg(selected ? 600 : 400)
                             .arg(cssColor(selected ? scheme.onPrimaryContainer : commands_ui::withAlpha(scheme.onSurface, 0.6)),
                                  selected ? cssColor(scheme.primaryContainer) : QStringLiteral("transparent")));
    }
}

// Builds the whole list anew and then swaps it in. The new widget has no parent until setWidget()
// takes it over, so the old list stays in place until the new one is complete.
void ShortcutCheatsheetDialog::rebuild() {
    const ColorScheme scheme = commands_ui::schemeFor(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("cheatsheetContent"));
    content->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 8, 16, 8);
    sections->setSpacing(4);
    // The old message is deleted with the old content, so the pointer is cleared before it could
    // outlive it.
    m_empty = nullptr;
    int shown = 0;
    for (const CategoryEntry &entry : kCategories) {
        const QList<CommandDef> commands = m_state->getFilteredCommands(entry.category);
        // A section without a matching command gets no header either.
        if (commands.isEmpty())
            continue;
        ++shown;
        const QString name = QString::fromLatin1(entry.name);
        const bool expanded = m_state->isExpanded(entry.category);
        const CommandCategory category = entry.category;
        auto *header = new SectionHeader(
            [self = QPointer<ShortcutCheatsheetDialog>(this), category] {
                if (self)
                    self->m_state->toggleCategory(category);
            },
            content);
        header->setObjectName(QStringLiteral("cheatsheetHeader_") + name);
        header->setProperty("expanded", expanded);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(4, 8, 8, 6);
        headerRow->setSpacing(6);
        const QColor muted = commands_ui::withAlpha(scheme.onSurface, 0.6);
        headerRow->addWidget(commands_ui::glyphLabel(expanded ? kExpandedGlyph : kCollapsedGlyph, 18, muted, header));
        headerRow->addWidget(commands_ui::glyphLabel(entry.glyph, 18, scheme.primary, header));
        QLabel *heading = textLabel(ShortcutCheatsheetDialogState::getCategoryLabel(category), 14, QFont::DemiBold,
                                    scheme.onSurface, header);
        heading->setObjectName(QStringLiteral("cheatsheetHeading_") + name);
        headerRow->addWidget(heading, 1);
        // Counts the commands left after filtering, and stays visible on a closed section.
        QLabel *count = textLabel(QString::number(commands.size()), 12, QFont::Normal, muted, header);
        count->setObjectName(QStringLiteral("cheatsheetCount_") + name);
        headerRow->addWidget(count);
        sections->addWidget(header);
        // A closed section shows just its header, also during a search; matches do not open it.
        if (!expanded)
            continue;
        auto *box = new QFrame(content);
        box->setObjectName(QStringLiteral("cheatsheetBox_") + name);
        const QColor boxColour = commands_ui::withAlpha(scheme.surfaceContainerHigh.value_or(scheme.surface), scheme.isDark() ? 0.3 : 0.5);
        box->setStyleSheet(QStringLiteral("#cheatsheetBox_%1{background:%2;border-radius:8px}").arg(name, cssColor(boxColour)));
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (int i = 0; i < commands.size(); ++i) {
            // The divider goes between rows, so n commands get n - 1 lines and none at the edges
            // of the box.
            if (i > 0) {
                auto *inset = new QWidget(box);
                auto *insetRow = new QHBoxLayout(inset);
                insetRow->setContentsMargins(12, 0, 12, 0);
                insetRow->addWidget(divider(scheme, inset));
                rows->addWidget(inset);
            }
            rows->addWidget(m_state->buildShortcutRow(commands[i], box));
        }
        sections->addWidget(box);
    }
    // Closed sections with matches were counted too, so the message appears only when no section
    // has any.
    if (shown == 0) {
        m_empty = textLabel(S::current().commands_cheatsheet_no_match(), 14, QFont::Normal,
                            commands_ui::withAlpha(scheme.onSurface, 0.5), content);
        m_empty->setObjectName(QStringLiteral("cheatsheetEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setMinimumHeight(80);
        sections->addWidget(m_empty);
    }
    // Takes the spare height when the list is shorter than the viewport, so the sections stay at
    // the top.
    sections->addStretch(1);
    // Read before the old content is taken out, since that changes the scroll bar.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // setWidget() would delete the previous content at once. Taking it out first lets it live
    // until the event loop is reached again.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_content = content;
    m_scroll->setWidget(content);
    // The scroll bar limits the value to its range, so an old position beyond the end of a shorter
    // list does no harm.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // sizeHint() depends on the new content, so the surrounding layout has to ask for it again.
    updateGeometry();
}

// The sheet is made inside the builder because it needs the route as its parent: its colours come
// from there, and sizeHint() and the close button look the route up.
QCoro::Task<void> showShortcutCheatsheet(QWidget *context) {
    const DialogBuilder builder = [](QWidget *route) -> QWidget * {
        auto *sheet = new ShortcutCheatsheetDialog(route);
        const ColorScheme scheme = commands_ui::schemeFor(route);
        return commands_ui::dialogFrame(sheet, route, scheme, route);
    };
    MovableDialogOptions options;
    options.barrierDismissible = true;
    // Made before the wait: g++ 12 destroys temporaries of a co_await expression twice.
    auto dialog = showMovableDialog(context, builder, options);
    co_await std::move(dialog);
}

} // namespace zd
