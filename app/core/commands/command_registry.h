#pragma once
// Every action the user can run by name, from a key combination, the command palette or the
// menu bar is a command: a constant definition with a dotted id ("file.newNote"), a label key,
// a category, a scope and default key combinations. The registry holds the definitions, the
// handlers the screens bind to them and the last commands run; it knows nothing of what a
// command does.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// In the order the cheat sheet lists them.
enum class CommandCategory { file, edit, format, insert, navigate, view, tag, vault, help };
inline constexpr int kCommandCategoryCount = 9;
enum class CommandScope { global, editor };

QString toString(CommandCategory category); // "CommandCategory.file"
QString toString(CommandScope scope);       // "CommandScope.editor"

// One logical key and four modifier flags (meta: the Command key on macOS, the Windows key
// elsewhere). Every combination of the tables ignores Num Lock and fires on key repeat.
struct KeyCombination {
    int key = 0; // a Qt::Key
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    bool operator==(const KeyCombination &) const = default;
};
size_t qHash(const KeyCombination &combination, size_t seed = 0) noexcept;

// Whether this build runs on macOS: its bindings and texts then use the Command form.
#ifdef Q_OS_MACOS
inline constexpr bool kCommandKeyIsMac = true;
#else
inline constexpr bool kCommandKeyIsMac = false;
#endif

struct CommandDef {
    QString id;
    bool excludeFromRecent = false;
    QString labelKey;
    std::optional<QString> descriptionKey;
    CommandCategory category = CommandCategory::file;
    // The name of the command's glyph in the outlined symbol font, and whether it mirrors in
    // right-to-left text.
    const char *icon = "";
    bool iconMirrors = false;
    std::optional<KeyCombination> shortcut;    // the Ctrl form of other platforms
    std::optional<KeyCombination> macShortcut; // the Command form of macOS
    CommandScope scope = CommandScope::global;
    QStringList keywords;
    bool requiresSelection = false;
    bool requiresAi = false;

    // The combination this platform binds: on macOS the Command form, else the Ctrl form;
    // either falls back to the other.
    std::optional<KeyCombination> platformShortcut() const;
    // The display text of a form ("⇧⌘E" on macOS, "Ctrl+Shift+E" elsewhere); none without one.
    std::optional<QString> formatShortcut(bool isMac) const;
    // The display text of this platform's form.
    std::optional<QString> formattedShortcut() const { return formatShortcut(kCommandKeyIsMac); }
    // The display label of one key in a form.
    static QString keyLabel(int key, bool isMac);
};

using CommandHandler = std::function<void()>;

class CommandRegistry {
public:
    static constexpr int kMaxRecent = 10;

    static CommandRegistry &instance();

    // Stores each definition under its id: an id already present keeps its place.
    void registerAll(const QList<CommandDef> &definitions);
    void clear();

    QList<CommandDef> allCommands() const;
    QList<CommandDef> byCategory(CommandCategory category) const;
    std::optional<CommandDef> command(const QString &id) const;
    // Newest first; ids without a definition are skipped.
    QList<CommandDef> recentCommands() const;

    // Replaces an earlier handler of the id; the id need not be registered.
    void bindHandler(const QString &id, CommandHandler handler);
    bool hasHandler(const QString &id) const;
    // Runs the command's handler; false when none is bound. A handler that throws reaches the
    // caller and the command is not recorded as recent (see runCommandFromUser).
    bool execute(const QString &id);
    void recordRecentCommand(const QString &id);

    // Combination → handler, in registration order, for the commands of `scope` (and the global
    // ones too unless `exactScope`), with this platform's combination; commands without a
    // combination or a handler are left out; a later equal combination replaces the handler.
    std::vector<std::pair<KeyCombination, CommandHandler>> buildShortcutBindings(CommandScope scope,
                                                                                 bool exactScope = false) const;
    // The display text of the command's combination in this platform's form; none when the id
    // is unknown or the command has no combination.
    std::optional<QString> getShortcutText(const QString &id) const;

    const QStringList &recentIds() const { return m_recentIds; }

private:
    QStringList m_order;
    QHash<QString, CommandDef> m_commands;
    QHash<QString, CommandHandler> m_handlers;
    QStringList m_recentIds;
};

std::optional<QString> getCommandShortcut(const QString &id);
// "Bold (Ctrl+B)"; the label alone when the command has no combination.
QString buildTooltipWithShortcut(const QString &label, const QString &id);

} // namespace zd
