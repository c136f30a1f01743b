#pragma once
// The diagnostics log: the last error lines of the process with personal data masked,
// and, while a vault is open and "storageLogEnabled" is on, the storage log
// "logs/storage.log" in the vault folder where the storage layers note what they write.
// Logging never raises.
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace zd {

class DiagnosticLog {
public:
    static constexpr int kMaxEntries = 50;
    static constexpr qint64 kRotateBytes = 4'194'304;

    static DiagnosticLog &instance();

    // Adds "[time] " + the redacted message to the entries, and to the file when enabled.
    void record(const QString &message);

    // Appends a storage event line to the file when the file log is enabled.
    void recordStorage(const QString &action, const QString &result,
                       const std::optional<QString> &noteId = std::nullopt,
                       const std::optional<QString> &caller = std::nullopt,
                       const std::optional<QString> &detail = std::nullopt);

    // Masks paths, long hexadecimal and base64 runs, and e-mail addresses.
    static QString redact(const QString &text);

    // Starts the file log of a vault folder; the log is enabled only when the file opens.
    void initFileLog(const QString &baseFolder, bool enabled);
    void setFileLogEnabled(bool enabled);
    void disposeFileLog();

    bool fileLogEnabled() const { return m_enabled; }
    std::optional<QString> logFilePath() const { return m_file; }
    QStringList entries() const;

    // Writes every queued file line now. Appends otherwise run on the event loop.
    void flushAppends();

    // The local time stamp the lines start with.
    static QString timeStamp();

    DiagnosticLog() = default;
    DiagnosticLog(const DiagnosticLog &) = delete;
    DiagnosticLog &operator=(const DiagnosticLog &) = delete;

private:
    struct PendingLine {
        QString file;
        QString line;
    };
    void openLogFile();
    void appendToFile(const QString &line);
    void scheduleDrain();
    void writeLine(const QString &file, const QString &line);
    void rotate(const QString &file);

    QStringList m_entries;
    std::optional<QString> m_file;
    std::optional<QString> m_baseFolder;
    bool m_enabled = false;
    qint64 m_fileSize = 0;
    std::deque<PendingLine> m_pending;
    bool m_drainScheduled = false;
    quint64 m_generation = 0;
};

// Short stable fingerprints for log lines: the first 8 hex digits of SHA-256.
QString redactId(const QString &text);
QString redactUrl(const QString &text);
QString redactSecret(const QString &text);

} // namespace zd
