#pragma once
// Connecting outside AI clients to the agent API: where Cursor and Claude Code keep their
// configuration, the relay program's server entry, the merge of that entry into a client's
// configuration file, and the skill prompt texts the application carries.
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

class AiClientConfig {
public:
    static constexpr const char *kServerName = "daveruz";
    static constexpr const char *kRelayName = "daveruz-mcp";

    // The environment's HOME, else USERPROFILE, else empty.
    static QString home();
    // Empty when `home` is empty: without a home folder there is nowhere to write.
    static QString cursorConfigPath(const QString &home);
    static QString claudeCodeConfigPath(const QString &home);

    // The relay's absolute path when it lies beside the executable in `executableDir`, else
    // its bare name, found on the user's search path.
    static QString relayCommand(const QString &executableDir);
    // The server entry as JSON text: the relay, no arguments, and an environment that makes
    // the relay read the token from the keychain and reach the agent API on this machine's
    // loopback address at `port`. The token itself is never written.
    static QString serverEntryJson(const QString &command, int port);

    // Sets the entry "daveruz" of the top-level object "mcpServers" in the file at `path`,
    // keeping every other server and key. The new content goes to `path` + ".tmp", created
    // owner-only (0600) before anything is written, flushed to disk and renamed over the
    // file. Raises IoError or FormatError (a file that is not a JSON object, or whose
    // "mcpServers" is not one, is left as it was). Blocking: run it on a worker.
    static void mergeServerEntry(const QString &path, const QString &entryJson);
    // The same on a worker thread.
    static QCoro::Task<void> mergeServerEntryAsync(QString path, QString entryJson);

    // The prompt text of a skill asset ("assets/skills/...txt"): a file at that path beside
    // the executable, else in the current folder, else the copy built into the library.
    // Raises IoError when none can be read.
    static QString loadSkillText(const QString &assetPath, const QString &executableDir);
};

} // namespace zd
