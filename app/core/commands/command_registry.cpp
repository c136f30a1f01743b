/*
 * Holds command definitions, their handlers and the list of recently run ids, all joined by
 * command id. Definitions and handlers are stored apart, so either may arrive first; a shortcut
 * binding needs both, while execute needs only the handler. Registration order is kept in m_order
 * and decides both how commands are listed and which one wins a shared key combination.
 */
#include "core/commands/command_registry.h"

#include <QHashFunctions>

namespace zd {

QString toString(CommandCategory category) {
    // Indexed by the enum's numeric value, so the names must stay in the enum's order and a new
    // category needs its name at the same position.
    static const char *const names[] = {"file", "edit", "format", "insert", "navigate", "view", "tag", "vault", "help"};
    return QStringLiteral("CommandCategory.") + QLatin1String(names[static_cast<int>(category)]);
}

QString toString(CommandScope scope) {
    return QStringLiteral("CommandScope.") + (scope == CommandScope::global ? QStringLiteral("global") : QStringLiteral("editor"));
}

size_t qHash(const KeyCombination &c, size_t seed) noexcept {
    // Each modifier has its own bit, so Control with Shift gives 3 and Alt with Meta gives 12. The
    // :: is needed because this function's name hides Qt's integer overloads inside the namespace.
    const int flags = (c.control ? 1 : 0) | (c.shift ? 2 : 0) | (c.alt ? 4 : 0) | (c.meta ? 8 : 0);
    return ::qHash(c.key, seed) ^ ::qHash(flags, seed + 1);
}

// Each platform prefers its own combination and falls back to the other, so a command that
// declares only one is still bound everywhere.
std::optional<KeyCombination> CommandDef::platformShortcut() const {
    if (kCommandKeyIsMac)
        return macShortcut ? macShortcut : shortcut;
    return shortcut ? shortcut : macShortcut;
}

QString CommandDef::keyLabel(int key, bool isMac) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return isMac ? QStringLiteral("\u21A9") : QStringLiteral("Enter");
    case Qt::Key_Escape: return isMac ? QStringLiteral("\u238B") : QStringLiteral("Esc");
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return isMac ? QStringLiteral("\u21E5") : QStringLiteral("Tab");
    case Qt::Key_Backspace: return isMac ? QStringLiteral("\u232B") : QStringLiteral("Backspace");
    case Qt::Key_Delete: return isMac ? QStringLiteral("\u2326") : QStringLiteral("Delete");
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Up: return QStringLiteral("\u2191");
    case Qt::Key_Down: return QStringLiteral("\u2193");
    case Qt::Key_Left: return QStringLiteral("\u2190");
    case Qt::Key_Right: return QStringLiteral("\u2192");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_PageUp: return QStringLiteral("PgUp");
    case Qt::Key_PageDown: return QStringLiteral("PgDn");
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_Minus: return QStringLiteral("-");
    case Qt::Key_BracketLeft: return QStringLiteral("[");
    case Qt::Key_BracketRight: return QStringLiteral("]");
    case Qt::Key_Backslash: return QStringLiteral("\\");
    case Qt::Key_Semicolon: return QStringLiteral(";");
    case Qt::Key_Apostrophe: return QStringLiteral("'");
    case Qt::Key_Comma: return QStringLiteral(",");
    case Qt::Key_Period: return QStringLiteral(".");
    case Qt::Key_Slash: return QStringLiteral("/");
    case Qt::Key_QuoteLeft: return QStringLiteral("`");
    default: break;
    }
    // Relies on Qt numbering the function keys consecutively: F5 is four past F1, plus 1 gives
    // "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    // Letters, digits and other printable keys: Qt's key codes are their Latin-1 characters.
    if (key > 0x20 && key < 0x100) {
        const QString label(QChar(static_cast<char16_t>(key)));
        return label.toUpper();
    }
    // Keys without a label, such as F13, give an empty string.
    return QString();
}

std::optional<QString> CommandDef::formatShortcut(bool isMac) const {
    // Takes the platform as a parameter, so either style can be produced on any system. Outside
    // the Mac style only `shortcut` counts.
    const std::optional<KeyCombination> c = isMac ? (macShortcut ? macShortcut : shortcut) : shortcut;
    if (!c)
        return std::nullopt;
    QStringList parts;
    // The modifier order is fixed here, whatever order the definition used: Control, Shift and P
    // read "Ctrl+Shift+P", or the three symbols run together in the Mac style.
    if (c->control)
        parts << (isMac ? QStringLiteral("\u2303") : QStringLiteral("Ctrl"));
    if (c->alt)
        parts << (isMac ? QStringLiteral("\u2325") : QStringLiteral("Alt"));
    if (c->shift)
        parts << (isMac ? QStringLiteral("\u21E7") : QStringLiteral("Shift"));
    if (c->meta)
        parts << (isMac ? QStringLiteral("\u2318") : QStringLiteral("Win"));
    parts << keyLabel(c->key, isMac);
    return parts.join(isMac ? QString() : QStringLiteral("+"));
}

CommandRegistry &CommandRegistry::instance() {
    static CommandRegistry registry;
    return registry;
}

void CommandRegistry::registerAll(const QList<CommandDef> &definitions) {
    for (const CommandDef &d : definitions) {
        // Must be tested before the insert below. An id registered again keeps its first place in
        // the order while its definition is replaced, so m_order never holds it twice.
        if (!m_commands.contains(d.id))
            m_order << d.id;
        m_commands.insert(d.id, d);
    }
}

// m_order and m_commands have to be emptied together, because the listing methods look up every
// ordered id without checking that it exists.
void CommandRegistry::clear() {
    m_order.clear();
    m_commands.clear();
    m_handlers.clear();
    m_recentIds.clear();
}

QList<CommandDef> CommandRegistry::allCommands() const {
    QList<CommandDef> list;
    list.reserve(m_order.size());
    for (const QString &id : m_order)
        list << m_commands.value(id);
    return list;
}

QList<CommandDef> CommandRegistry::byCategory(CommandCategory category) const {
    QList<CommandDef> list;
    for (const QString &id : m_order) {
        const CommandDef &d = m_commands[id];
        if (d.category == category)
            list << d;
    }
    return list;
}

std::optional<CommandDef> CommandRegistry::command(const QString &id) const {
    const auto it = m_commands.constFind(id);
    if (it == m_commands.constEnd())
        return std::nullopt;
    return *it;
}

QList<CommandDef> CommandRegistry::recentCommands() const {
    QList<CommandDef> list;
    for (const QString &id : m_recentIds) {
        // An id can be recent without a definition, since execute runs and records handlers that
        // were bound without one; such ids are skipped here.
        if (const auto it = m_commands.constFind(id); it != m_commands.constEnd())
            list << *it;
    }
    return list;
}

void CommandRegistry::bindHandler(const QString &id, CommandHandler handler) { m_handlers.insert(id, std::move(handler)); }

bool CommandRegistry::hasHandler(const QString &id) const { return m_handlers.contains(id); }

bool CommandRegistry::execute(const QString &id) {
    const auto it = m_handlers.constFind(id);
    // A handler may be bound but empty, and calling it would throw, so it counts as having none.
    if (it == m_handlers.constEnd() || !*it)
        return false;
    // A copy: the handler may bind again, or clear the registry, while it runs.
    const CommandHandler handler = *it;
    // An exception leaves from here to the caller, so a command that fails is not recorded as
    // recent.
    handler();
    // Looked up after the run, so it sees whatever the handler left behind. An id with no
    // definition is recorded too.
    const auto def = m_commands.constFind(id);
    if (def == m_commands.constEnd() || !def->excludeFromRecent)
        recordRecentCommand(id);
    return true;
}

void CommandRegistry::recordRecentCommand(const QString &id) {
    // Removing the id first keeps it in the list once: with a, b, c stored, running c gives c, a,
    // b. The loop then drops the oldest entries beyond kMaxRecent.
    m_recentIds.removeOne(id);
    m_recentIds.prepend(id);
    while (m_recentIds.size() > kMaxRecent)
        m_recentIds.removeLast();
}

std::vector<std::pair<KeyCombination, CommandHandler>> CommandRegistry::buildShortcutBindings(CommandScope scope,
                                                                                             bool exactScope) const {
    std::vector<std::pair<KeyCombination, CommandHandler>> bindings;
    // Maps a combination to its index in `bindings`, which keeps the result in registration order
    // with one entry per combination.
    QHash<KeyCombination, size_t> at;
    for (const QString &id : m_order) {
        const CommandDef &d = m_commands[id];
        // For the editor scope this lets editor and global commands through, or editor commands
        // alone with exactScope. For the global scope exactScope changes nothing.
        if (d.scope != scope && (exactScope || d.scope != CommandScope::global))
            continue;
        const std::optional<KeyCombination> combination = d.platformShortcut();
        const auto handler = m_handlers.constFind(id);
        // A command without a handler is passed over before the duplicate check, so it cannot take
        // a combination away from one that has a handler.
        if (!combination || handler == m_handlers.constEnd())
            continue;
        if (const auto existing = at.constFind(*combination); existing != at.constEnd()) {
            // The later command wins but keeps the earlier one's place. If two commands share a
            // combination first stored at index 0, the second overwrites that handler and the list
            // stays one entry long. With the catalogue's order, an editor command thus overrides a
            // window-wide one in an editor layer.
            bindings[*existing].second = *handler;
            continue;
        }
        at.insert(*combination, bindings.size());
        bindings.emplace_back(*combination, *handler);
    }
    return bindings;
}

std::optional<QString> CommandRegistry::getShortcutText(const QString &id) const {
    const auto it = m_commands.constFind(id);
    if (it == m_commands.constEnd())
        return std::nullopt;
    return it->formattedShortcut();
}

std::optional<QString> getCommandShortcut(const QString &id) { return CommandRegistry::instance().getShortcutText(id); }

QString buildTooltipWithShortcut(const QString &label, const QString &id) {
    const std::optional<QString> text = getCommandShortcut(id);
    // With the label "Save" and the shortcut text "Ctrl+S" this gives "Save (Ctrl+S)"; an unknown
    // id leaves the label as it is.
    return text ? label + QStringLiteral(" (") + *text + QLatin1Char(')') : label;
}

} // namespace zd
