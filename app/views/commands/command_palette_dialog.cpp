/*
 * Builds the command palette: a search field, a list of commands and a message for no match, shown
 * as a dialog over a window. Each text change goes to the state, which asks the registry for
 * commands, ranks them and calls back into the dialog to rebuild the model's rows, the highlight
 * and the size. Keys reach the state through an event filter on the field, while clicks come in
 * through the list. Both end in executeCommand(), which closes the dialog first and runs the
 * handler later. The model and delegate hold no logic of their own about AI setup; they ask the
 * state's static helpers.
 */
#include "views/commands/command_palette_dialog.h"

#include "core/commands/command_keys.h"

#include "core/ai/ai_service.h"
#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/errors.h"
#include "views/commands/commands_ui_support.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

constexpr int kMaxWidth = 560;
constexpr int kMaxHeight = 480;
constexpr int kRowHeight = 48;
constexpr int kHeaderHeight = 28;
constexpr int kGapHeight = 8;
constexpr int kListPadding = 4;
constexpr int kSearchRowHeight = 56;
constexpr char32_t kSearchGlyph = 0xEF7A;
constexpr char32_t kRecentGlyph = 0xE8B3;
constexpr char32_t kAllGlyph = 0xE5C3;

using Kind = CommandPaletteListModel::Kind;
using Row = CommandPaletteListModel::Row;

// Both the delegate's size hint and the list's own height sum use this, so a row is counted as
// high as it is laid out.
int heightOf(Kind kind) {
    switch (kind) {
    case Kind::header: return kHeaderHeight;
    case Kind::gap: return kGapHeight;
    case Kind::command: break;
    }
    return kRowHeight;
}

// Characters without case pass the last test on both sides, so a digit after a letter counts as a
// start, as the 2 in "tab2" does, and so does each character of a script that has no upper and
// lower case.
bool isWordStart(QStringView candidate, qsizetype i) {
    if (i == 0)
        return true;
    const QChar before = candidate[i - 1];
    if (before == u'.' || before == u'_' || before == u' ')
        return true;
    const QChar here = candidate[i];
    return before.toLower() == before && here.toUpper() == here;
}

// Paints the rows: a header's glyph and text, a command's icon box, label and key cap or note.
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    PaletteRowDelegate(const ColorScheme &scheme, QObject *parent) : QStyledItemDelegate(parent), m_scheme(scheme) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        return QSize(100, heightOf(Kind(index.data(CommandPaletteListModel::KindRole).toInt())));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto kind = Kind(index.data(CommandPaletteListModel::KindRole).toInt());
        if (kind == Kind::gap)
            return;
        // Gaps have returned before this point; each later way out must call restore(), or the
        // font and pen leak into the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        const QColor on = m_scheme.onSurface;
        const auto glyph = char32_t(index.data(CommandPaletteListModel::GlyphRole).toUInt());
        // A code point of 0 means the row has no icon. Without a drawable glyph the space or box
        // for it stays, so the text keeps its column.
        const std::optional<char32_t> drawable = glyph ? commands_ui::drawableGlyph(glyph) : std::nullopt;
        if (kind == Kind::header) {
            const QColor ink = commands_ui::withAlpha(on, 0.5);
            p->setPen(ink);
            int x = r.left() + 8;
            if (drawable) {
                p->setFont(MaterialIcons::font(14));
                p->drawText(QRect(x, r.top(), 16, r.height()), Qt::AlignCenter, MaterialIcons::text(*drawable));
            }
            // Applied with or without a glyph, so that header texts line up.
            x += 22;
            QFont f = option.font;
            f.setPixelSize(11);
            f.setWeight(QFont::DemiBold);
            p->setFont(f);
            p->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        const bool enabled = index.data(CommandPaletteListModel::EnabledRole).toBool();
        const bool highlighted = index.data(CommandPaletteListModel::HighlightedRole).toBool();
        if (highlighted) {
            QPainterPath path;
            // Two pixels come off the top and bottom, so a 48 px row gets a 44 px highlight and
            // neighbouring rows stay apart.
            path.addRoundedRect(QRectF(r).adjusted(0, 2, 0, -2), 8, 8);
            p->fillPath(path, commands_ui::withAlpha(m_scheme.primary, m_scheme.isDark() ? 0.2 : 0.1));
        }
        const QRect box(r.left() + 8, r.center().y() - 14, 28, 28);
        QPainterPath boxPath;
        boxPath.addRoundedRect(QRectF(box), 6, 6);
        p->fillPath(boxPath, commands_ui::withAlpha(on, 0.06));
        if (drawable) {
            p->setPen(commands_ui::withAlpha(on, enabled ? 0.7 : 0.3));
            p->setFont(MaterialIcons::font(18));
            p->drawText(box, Qt::AlignCenter, MaterialIcons::text(*drawable));
        }
        // The free right edge. The note or key cap is drawn against it and moves it left; the
        // label gets what remains. A note 80 px wide moves it by 92, the last 12 being space.
        int right = r.right() - 8;
        const QString note = index.data(CommandPaletteListModel::NoteRole).toString();
        const QString shortcut = index.data(CommandPaletteListModel::ShortcutRole).toString();
        if (!note.isEmpty()) {
            QFont f = option.font;
            f.setPixelSize(11);
            p->setFont(f);
            p->setPen(commands_ui::withAlpha(on, 0.6));
            const int w = QFontMetrics(f).horizontalAdvance(note);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, note);
            right -= w + 12;
        } else if (!shortcut.isEmpty()) {
            QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            f.setPixelSize(11);
            p->setFont(f);
            // The 12 is 6 px of padding on either side of the text: 50 px of text makes a cap of
            // 62 and moves the label's edge by 74.
            const int w = QFontMetrics(f).horizontalAdvance(shortcut) + 12;
            const QRect cap(right - w, r.center().y() - 11, w, 22);
            QPainterPath capPath;
            capPath.addRoundedRect(QRectF(cap), 4, 4);
            p->fillPath(capPath, commands_ui::withAlpha(on, 0.06));
            p->setPen(QPen(commands_ui::withAlpha(m_scheme.outlineVariant.value_or(m_scheme.outline), 0.5), 1));
            p->drawPath(capPath);
            p->setPen(commands_ui::withAlpha(on, 0.7));
            p->drawText(cap, Qt::AlignCenter, shortcut);
            right -= w + 12;
        }
        QFont f = option.font;
        f.setPixelSize(14);
        // Set before the label is measured, because the medium weight runs wider and the text must
        // be shortened for the font it is drawn in.
        f.setWeight(highlighted ? QFont::Medium : QFont::Normal);
        p->setFont(f);
        p->setPen(enabled ? on : commands_ui::withAlpha(on, 0.4));
        const int x = box.right() + 12;
        // In a very narrow row the note or cap can take more than there is, so the width is held
        // at 0 instead of going negative.
        const QString label = QFontMetrics(f).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         std::max(0, right - x));
        p->drawText(QRect(x, r.top(), std::max(0, right - x), r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        p->restore();
    }

private:
    // A copy, because the scheme passed in is a local of the dialog's constructor and is gone
    // before the first paint.
    ColorScheme m_scheme;
};

// The list reports the height of all its rows, so the palette shrinks to its content.
class PaletteListView : public QListView {
public:
    using QListView::QListView;
    // Opens up the protected viewport margins. sizeHint() adds kListPadding twice, so the padding
    // passed here has to be that same constant.
    void setVerticalPadding(int padding) { setViewportMargins(0, padding, 0, padding); }
    // Walks the model on each call, so it follows whatever setRows() last stored. Three commands
    // give 8 + 3 * 48 = 152.
    QSize sizeHint() const override {
        int h = 2 * kListPadding;
        if (const QAbstractItemModel *m = model())
            for (int i = 0; i < m->rowCount(); ++i)
                h += heightOf(Kind(m->index(i, 0).data(CommandPaletteListModel::KindRole).toInt()));
        return QSize(kMaxWidth, h);
    }
};

} // namespace

// ── the list model ──

void CommandPaletteListModel::setRows(QList<Row> rows) {
    // A full reset, since a new query can change the number, kinds and heights of the rows at
    // once. The highlighted id is left as it was; rebuild() sets it straight after.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The highlight is held by id, not by row, so a command that stands among the recent ones and
// again in the full list is lit in both places. The row lit before is not tracked, hence the
// signal covers all rows; an empty model has no range to report.
void CommandPaletteListModel::setHighlightedCommand(const QString &id) {
    m_highlightedId = id;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {HighlightedRole});
}

// Expects an index of 0 or more, since recent rows carry -1 as well. With two recent commands,
// rows 0 to 4 are header, two commands, gap and header, so result 0 is found at row 5.
int CommandPaletteListModel::listRowOfResult(int resultIndex) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == Kind::command && m_rows[i].resultIndex == resultIndex)
            return i;
    return -1;
}

// The list is flat: a valid parent is one of its rows, and rows have no children.
int CommandPaletteListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant CommandPaletteListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    const bool command = r.kind == Kind::command;
    switch (role) {
    case Qt::DisplayRole: return command ? CommandPaletteDialogState::getLabel(r.command.labelKey) : r.text;
    case KindRole: return int(r.kind);
    case GlyphRole: return uint(r.glyph);
    case ResultIndexRole: return r.resultIndex;
    default: break;
    }
    // Headers and gaps carry a default command, so they answer the command roles below with an
    // invalid value, which reads as false or empty.
    if (!command)
        return {};
    switch (role) {
    case CommandIdRole: return r.command.id;
    case HandlerIdRole: return CommandPaletteDialogState::handlerIdOf(r.command);
    // Asked at each read and not stored with the row, so a handler bound or dropped meanwhile
    // shows at the next repaint. A command that still needs AI setup counts as enabled when the
    // settings handler is bound.
    case EnabledRole: return CommandRegistry::instance().hasHandler(CommandPaletteDialogState::handlerIdOf(r.command));
    case HighlightedRole: return !m_highlightedId.isEmpty() && r.command.id == m_highlightedId;
    case NoteRole:
        return CommandPaletteDialogState::needsAiSetup(r.command) ? S::current().commands_palette_connect_ai() : QString();
    // The shortcut gives way to the note, so a row never reports both.
    case ShortcutRole:
        if (CommandPaletteDialogState::needsAiSetup(r.command))
            return QString();
        return r.command.formattedShortcut().value_or(QString());
    default: return {};
    }
}

// ── the state ──

CommandPaletteDialogState::CommandPaletteDialogState(CommandPaletteDialog *dialog) : QObject(dialog), m_dialog(dialog) {}

CommandPaletteDialogState::~CommandPaletteDialogState() = default;

// The results, the recents flag and the selected index must all be set before rebuild(), which
// reads them to make the rows and uses the index to look up the highlighted result. The signal
// comes last, when the view already matches the state.
void CommandPaletteDialogState::loadResults() {
    // Trimmed, so a field holding only spaces counts as nothing typed.
    const QString query = m_dialog->m_search ? m_dialog->m_search->text().trimmed() : QString();
    if (!query.isEmpty()) {
        m_showRecents = false;
        m_results = searchAllCommands(query);
    } else {
        m_results = CommandRegistry::instance().allCommands();
        // With no recent commands the section and both headers are left out, and the list is just
        // the commands.
        m_showRecents = !CommandRegistry::instance().recentCommands().isEmpty();
    }
    m_selectedIndex = 0;
    m_dialog->rebuild();
    emit changed();
}

void CommandPaletteDialogState::onSearchChanged() { loadResults(); }

// One greedy pass from left to right: each query character takes the first place where it fits,
// and later places are not tried. A hit gives 10, plus 15 at a word start. For "tc" in
// "tab.close", t and c each earn 25, and the length difference costs (9 - 2) / 3 = 2, which makes
// 48.
int CommandPaletteDialogState::fuzzyMatch(QStringView candidate, QStringView query) {
    if (query.isEmpty() || candidate.isEmpty())
        return 0;
    int score = 0;
    qsizetype at = 0;
    int streak = 0;
    bool previousMatched = false;
    const qsizetype n = candidate.size();
    for (qsizetype i = 0; i < n && at < query.size(); ++i) {
        if (candidate[i] == query[at]) {
            if (previousMatched) {
                // Hits in a row are worth 15, 20, 25 and so on, so unbroken text beats scattered
                // letters. "tab" in "tab.close" gives 25 + 15 + 20 - 2 = 58.
                streak += 5;
                score += 10 + streak;
            } else {
                score += 10;
                streak = 0;
            }
            if (isWordStart(candidate, i))
                score += 15;
            previousMatched = true;
            ++at;
        } else {
            previousMatched = false;
            streak = 0;
        }
    }
    // Part of the query was never found, so the points gathered so far do not count.
    if (at < query.size())
        return 0;
    score -= int((candidate.size() - query.size()) / 3);
    // The length cost can eat up a weak match: one hit inside a word of a 31-character candidate
    // is 10 - 10 = 0. Holding it at 1 keeps 0 for "no match".
    return std::max(score, 1);
}

// A command scores the best of its id, label and keywords, not their sum. Ids get 100 extra and
// keywords 50, so an equally good match ranks id, keyword, label. For "tab", the id "tab.close"
// gets 58 + 100 = 158. Both sides are lowercased here because fuzzyMatch() compares characters
// exactly.
QList<CommandSearchResult> CommandPaletteDialogState::rankCommands(const QString &query) {
    const QString q = query.toLower().trimmed();
    QList<CommandSearchResult> kept;
    if (q.isEmpty())
        return kept;
    for (const CommandDef &command : CommandRegistry::instance().allCommands()) {
        const QString id = command.id.toLower();
        int idScore = 0;
        // An exact id takes a flat 1000 in place of a computed score, to put it ahead of ordinary
        // partial matches.
        if (id == q) {
            idScore = 1000;
        } else if (const int s = fuzzyMatch(id, q); s > 0) {
            idScore = s + 100;
        }
        const int labelScore = fuzzyMatch(getLabel(command.labelKey).toLower(), q);
        int best = std::max(labelScore, idScore);
        for (const QString &keyword : command.keywords) {
            const int s = fuzzyMatch(keyword.toLower(), q);
            // The test for s > 0 matters: without it a keyword that does not match would still
            // bring 50 and keep the command in the list.
            if (s > 0 && s + 50 > best)
                best = s + 50;
        }
        if (best > 0)
            kept.append({command, best});
    }
    // Stable, so commands with equal scores stay in the registry's order and do not swap places
    // between searches.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CommandSearchResult &a, const CommandSearchResult &b) { return a.score > b.score; });
    return kept;
}

QList<CommandDef> CommandPaletteDialogState::searchAllCommands(const QString &query) {
    // rankCommands() returns an empty list both for an empty query and for no match, so the empty
    // query is told apart here.
    if (query.toLower().trimmed().isEmpty())
        return CommandRegistry::instance().allCommands();
    QList<CommandDef> commands;
    for (const CommandSearchResult &r : rankCommands(query))
        commands << r.command;
    return commands;
}

QString CommandPaletteDialogState::getLabel(const QString &labelKey) { return commands_ui::commandLabelText(labelKey); }

bool CommandPaletteDialogState::aiReady() { return AiService::instance().provider() != nullptr; }

bool CommandPaletteDialogState::needsAiSetup(const CommandDef &command) { return command.requiresAi && !aiReady(); }

// The row's enabled look, the click check and the run all take the id from here, so they agree on
// which handler is meant.
QString CommandPaletteDialogState::handlerIdOf(const CommandDef &command) {
    return needsAiSetup(command) ? QString::fromLatin1(kAiSettingsId) : command.id;
}

void CommandPaletteDialogState::executeCommand(const CommandDef &command) {
    // Settled before the pop, because `command` may refer to an entry in the palette's own results
    // or model. The timer then holds only a copy of the id and has qApp as its context, so it does
    // not depend on the palette living on.
    const QString handlerId = handlerIdOf(command);
    DialogRoute::pop(m_dialog);
    // Queued, so that what the command opens or focuses finds the palette gone.
    // A handler that fails is logged and told, as from a key press.
    QTimer::singleShot(0, qApp, [handlerId] { runCommandFromUser(handlerId); });
}

void CommandPaletteDialogState::handleKeyEvent(const QKeyEvent &event) {
    // Auto-repeat is dropped, so holding an arrow key moves the highlight by one row only.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return;
    switch (event.key()) {
    case Qt::Key_Down:
        if (m_results.isEmpty())
            return;
        // Stops at the last result and does not wrap. The index counts results, so the arrows pass
        // over headers, gaps and the recent rows.
        m_selectedIndex = std::min(m_selectedIndex + 1, int(m_results.size()) - 1);
        m_dialog->m_model->setHighlightedCommand(m_results[m_selectedIndex].id);
        emit changed();
        ensureVisible();
        return;
    case Qt::Key_Up:
        if (m_results.isEmpty())
            return;
        m_selectedIndex = std::max(m_selectedIndex - 1, 0);
        m_dialog->m_model->setHighlightedCommand(m_results[m_selectedIndex].id);
        emit changed();
        ensureVisible();
        return;
    // The keypad's Enter does not run a command: it arrives as Key_Enter and falls to the default,
    // and a Return marked as keypad is turned away here.
    case Qt::Key_Return:
        if (event.modifiers() & Qt::KeypadModifier)
            return;
        if (!m_results.isEmpty() && m_selectedIndex >= 0 && m_selectedIndex < m_results.size())
            executeCommand(m_results[m_selectedIndex]);
        return;
    case Qt::Key_Escape:
        DialogRoute::pop(m_dialog);
        return;
    default:
        return;
    }
}

void CommandPaletteDialogState::ensureVisible() {
    QListView *list = m_dialog->m_list;
    // Before the list is shown and laid out, the scroll bar has no useful range to scroll in.
    if (m_results.isEmpty() || !list || !list->isVisible() || list->viewport()->height() <= 0)
        return;
    QScrollBar *bar = list->verticalScrollBar();
    // The target is worked out from the index, not from the row's measured place: index 5 gives 5
    // * 56 = 280, or 200 if the bar ends at 200.
    const int target = std::clamp(m_selectedIndex * kAssumedRowHeight, bar->minimum(), bar->maximum());
    QPropertyAnimation *scroll = m_dialog->m_scroll;
    // Each key press starts afresh from where the list stands now, so quick presses do not make it
    // jump back.
    scroll->stop();
    scroll->setStartValue(bar->value());
    scroll->setEndValue(target);
    scroll->start();
}

// ── the view ──

CommandPaletteDialog::CommandPaletteDialog(QWidget *parent) : QWidget(parent), m_state(new CommandPaletteDialogState(this)) {
    setObjectName(QStringLiteral("commandPalette"));
    const ColorScheme scheme = commands_ui::schemeFor(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *searchRow = new QWidget(this);
    // This fixed height and the divider's single pixel are counted in sizeHint(); change them
    // together.
    searchRow->setFixedHeight(kSearchRowHeight);
    auto *row = new QHBoxLayout(searchRow);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(commands_ui::glyphLabel(kSearchGlyph, 20, commands_ui::withAlpha(scheme.onSurface, 0.5), searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("commandPaletteSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(S::current().commands_palette_search_hint());
    QFont large = m_search->font();
    large.setPixelSize(16);
    m_search->setFont(large);
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::PlaceholderText, commands_ui::withAlpha(scheme.onSurface, 0.4));
    pal.setColor(QPalette::Text, scheme.onSurface);
    m_search->setPalette(pal);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none}"));
    row->addWidget(m_search, 1);
    // Only a hint to look at; the key is handled in handleKeyEvent().
    auto *esc = new QLabel(S::current().commands_key_escape(), searchRow);
    esc->setObjectName(QStringLiteral("commandPaletteEsc"));
    esc->setStyleSheet(QStringLiteral("QLabel{color:%1;border:1px solid %2;border-radius:4px;padding:1px 5px;font-size:10px;"
                                      "background:transparent}")
                           .arg(cssColor(commands_ui::withAlpha(scheme.onSurface, 0.5)),
                                cssColor(commands_ui::withAlpha(scheme.outlineVariant.value_or(scheme.outline), 0.5))));
    row->addWidget(esc, 0, Qt::AlignVCenter);
    column->addWidget(searchRow);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1").arg(cssColor(commands_ui::withAlpha(scheme.onSurface, 0.08))));
    column->addWidget(divider);

    m_model = new CommandPaletteListModel(this);
    // Held by its own type first, since setVerticalPadding() is not part of the QListView that
    // m_list points to.
    auto *list = new PaletteListView(this);
    list->setVerticalPadding(kListPadding);
    m_list = list;
    m_list->setObjectName(QStringLiteral("commandPaletteList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PaletteRowDelegate(scheme, m_list));
    // A click on a row must not take the focus from the field, where the event filter listens for
    // keys.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    // Makes the scroll bar count in pixels, the unit ensureVisible() computes its target in.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection is off because the delegate draws the highlight from
    // HighlightedRole.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows come in three heights; with uniform sizes the view would measure one and use it for
    // all.
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView{background:transparent}"));
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { activateRow(index.row()); });

    m_empty = new QLabel(S::current().commands_palette_no_match(), this);
    m_empty->setObjectName(QStringLiteral("commandPaletteEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // sizeHint() takes this minimum as the body height when nothing matches.
    m_empty->setMinimumHeight(72);
    m_empty->setStyleSheet(QStringLiteral("color:%1;background:transparent")
                               .arg(cssColor(commands_ui::withAlpha(scheme.onSurface, 0.5))));
    column->addWidget(m_empty);

    m_scroll = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scroll->setDuration(100);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);

    // Observes every key that reaches the palette; the field keeps the focus.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, m_state, &CommandPaletteDialogState::onSearchChanged);
    // Has to follow the creation of the model, list, message and animation, as rebuild() uses them
    // all without checks. The field is still empty, so no textChanged would bring the first rows.
    m_state->loadResults();
    // showCommandPalette() puts the palette in its frame only after this constructor returns, so
    // the focus is asked for on the next turn of the event loop.
    QTimer::singleShot(0, m_search, [search = QPointer<QLineEdit>(m_search)] {
        if (search)
            search->setFocus(Qt::OtherFocusReason);
    });
}

CommandPaletteDialog::~CommandPaletteDialog() {
    // The field is a child, deleted only by the base destructor. Without this, its last events
    // would be filtered through a palette already partly destroyed.
    if (m_search)
        m_search->removeEventFilter(this);
}

// Three results give 56 + 1 + 152 = 209; ten would give 545 and are cut to 480, so the list
// scrolls. No match gives 56 + 1 + 72 = 129. The width leaves 32 px of the route free: a route of
// 400 gives 368.
QSize CommandPaletteDialog::sizeHint() const {
    const bool empty = m_model->rowCount() == 0;
    const int body = empty ? m_empty->minimumHeight() : m_list->sizeHint().height();
    const int h = std::min(kMaxHeight, kSearchRowHeight + 1 + body);
    int w = kMaxWidth;
    if (const DialogRoute *route = DialogRoute::of(this))
        w = std::min(w, std::max(0, route->width() - 32));
    return QSize(w, h);
}

bool CommandPaletteDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress)
        m_state->handleKeyEvent(*static_cast<QKeyEvent *>(event));
    // The base's answer is returned whatever the state did with the key, so typed characters still
    // reach the field.
    return QWidget::eventFilter(watched, event);
}

// Turns the state into rows and then fits the dialog around them. Called from loadResults(), once
// the state is complete.
void CommandPaletteDialog::rebuild() {
    QList<Row> rows;
    if (m_state->showRecents()) {
        rows.append(Row{Kind::header, S::current().commands_palette_recent(), kRecentGlyph, {}, -1});
        // Recent rows get the result index -1: they can be clicked, as activateRow() reads the
        // command from the row, but the arrow keys do not count them.
        for (const CommandDef &c : CommandRegistry::instance().recentCommands())
            rows.append(Row{Kind::command, {}, MaterialIcons::codePoint(QString::fromLatin1(c.icon)).value_or(0), c, -1});
        rows.append(Row{Kind::gap, {}, 0, {}, -1});
        rows.append(Row{Kind::header, S::current().commands_palette_all(), kAllGlyph, {}, -1});
    }
    const QList<CommandDef> &results = m_state->results();
    for (int i = 0; i < results.size(); ++i) {
        const CommandDef &c = results[i];
        rows.append(Row{Kind::command, {}, MaterialIcons::codePoint(QString::fromLatin1(c.icon)).value_or(0), c, i});
    }
    const bool empty = results.isEmpty();
    // With no results the recent section goes too, because sizeHint() takes a row count of 0 to
    // mean that the message is showing.
    m_model->setRows(empty ? QList<Row>() : rows);
    m_model->setHighlightedCommand(empty ? QString() : results[m_state->selectedIndex()].id);
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    // Stopped first, or the animation's next step would overwrite the jump to the top.
    m_scroll->stop();
    m_list->verticalScrollBar()->setValue(0);
    // Layouts keep size hints they have already asked for; this makes the body's hint below count
    // the new rows.
    updateGeometry();
    // The route centres its body when it opens; a new size is centred again here.
    DialogRoute *route = DialogRoute::of(this);
    // The body is the frame around the palette, so the frame is what gets resized.
    if (route && route->body() && route->body() != this) {
        QWidget *body = route->body();
        QSize size = body->sizeHint().boundedTo(route->size());
        if (!size.isValid())
            size = QSize(0, 0);
        // In a route of 1000 by 700, a body of 560 by 209 lands at x = 220 and y = 245.
        body->setGeometry(QRect(QPoint((route->width() - size.width()) / 2, (route->height() - size.height()) / 2), size));
    }
}

// Takes a list row, not a result index. Headers and gaps do nothing.
void CommandPaletteDialog::activateRow(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Row &r = m_model->row(row);
    if (r.kind != Kind::command)
        return;
    // A click on a command without a handler leaves the palette open.
    if (!CommandRegistry::instance().hasHandler(CommandPaletteDialogState::handlerIdOf(r.command)))
        return;
    m_state->executeCommand(r.command);
}

QCoro::Task<void> showCommandPalette(QWidget *context) {
    const DialogBuilder builder = [context = QPointer<QWidget>(context)](QWidget *route) -> QWidget * {
        auto *palette = new CommandPaletteDialog(route);
        const ColorScheme scheme = commands_ui::schemeFor(route);
        // The route serves twice: its width decides the look of the frame, and it is the frame's
        // parent.
        return commands_ui::dialogFrame(palette, route, scheme, route);
    };
    FixedDialogOptions options;
    // A click outside closes the palette without running anything.
    options.barrierDismissible = true;
    // Made before the wait: g++ 12 destroys temporaries of a co_await expression twice.
    auto dialog = showFixedDialog(context, builder, options);
    co_await std::move(dialog);
}

} // namespace zd
