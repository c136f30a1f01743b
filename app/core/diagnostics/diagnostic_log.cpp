/*
 * Keeps a short list of masked messages in memory and, when a log folder is set and enabled, a
 * rotating file of log lines. Both recording methods hand finished lines to a queue, which one
 * call on the event loop drains, so the caller does not wait for the disk. Each queued line
 * carries its target path, so it still reaches the right file after the log has been switched or
 * dropped. The running size is taken when the path is adopted, grows with each write and decides
 * when the file is rotated. The free functions at the end turn ids, URLs and secrets into
 * fingerprints for use in such lines.
 */
#include "core/diagnostics/diagnostic_log.h"

#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace zd {

namespace {

// ECMAScript's \s: ASCII blanks plus the Unicode space separators and line breaks.
#define ZD_JS_SPACE "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

struct RedactionRule {
    QRegularExpression pattern;
    QString replacement;
};

// Built once, on first use, and applied in list order, each rule to the output of the one before.
// A path match ends at white space or a double quote, so "open C:/data/a.txt failed" becomes "open
// <path> failed".
const std::vector<RedactionRule> &redactionRules() {
    static const std::vector<RedactionRule> rules = {
        {QRegularExpression(QStringLiteral("[A-Za-z]:[/\\\\][^" ZD_JS_SPACE "\"]+")), QStringLiteral("<path>")},
        {QRegularExpression(QStringLiteral("/(?:Users|home|tmp|var|mnt|opt)/[^" ZD_JS_SPACE "\"]+")),
         QStringLiteral("<path>")},
        {QRegularExpression(QStringLiteral("\\b[0-9a-fA-F]{32,}\\b")), QStringLiteral("<redacted>")},
        {QRegularExpression(QStringLiteral("\\b[A-Za-z0-9+/=]{40,}\\b")), QStringLiteral("<redacted>")},
        {QRegularExpression(QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")),
         QStringLiteral("<email>")},
    };
    return rules;
}

#undef ZD_JS_SPACE

// Keeps 8 of the 64 hex digits, that is 32 bits: equal texts give equal marks, but equal marks do
// not prove equal texts.
QString fingerprint(const QString &text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(8));
}

QString shortNoteId(const std::optional<QString> &noteId) {
    if (!noteId)
        return QStringLiteral("-");
    return noteId->size() <= 8 ? *noteId : noteId->left(8);
}

} // namespace

DiagnosticLog &DiagnosticLog::instance() {
    static DiagnosticLog log;
    return log;
}

QString DiagnosticLog::timeStamp() {
    // Qt keeps milliseconds only, so the microsecond digits are always zero and left out.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString DiagnosticLog::redact(const QString &text) {
    QString out = text;
    for (const auto &rule : redactionRules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

void DiagnosticLog::record(const QString &message) {
    // The message is masked before it is stored, so the entries and the file get the same redacted
    // line.
    const QString line = QLatin1Char('[') + timeStamp() + QStringLiteral("] ") + redact(message);
    m_entries.append(line);
    // Drops from the front, so the 51st message pushes out the oldest one.
    while (m_entries.size() > kMaxEntries)
        m_entries.removeFirst();
    if (m_enabled)
        appendToFile(line);
}

void DiagnosticLog::recordStorage(const QString &action, const QString &result,
                                  const std::optional<QString> &noteId, const std::optional<QString> &caller,
                                  const std::optional<QString> &detail) {
    // Storage events go to the file alone; with the file log off they leave no trace in the
    // entries.
    if (!m_enabled)
        return;
    QString line = QLatin1Char('[') + timeStamp() + QStringLiteral("] [STORAGE] action=") + action +
                   QStringLiteral(" noteId=") + shortNoteId(noteId) + QStringLiteral(" result=") + result;
    if (caller)
        line += QStringLiteral(" caller=") + *caller;
    if (detail)
        line += QLatin1Char(' ') + *detail;
    appendToFile(line);
}

QStringList DiagnosticLog::entries() const { return m_entries; }

void DiagnosticLog::initFileLog(const QString &baseFolder, bool enabled) {
    disposeFileLog();
    // Kept even when the log starts disabled, because setFileLogEnabled needs the folder to open
    // the file later.
    m_baseFolder = baseFolder;
    if (enabled) {
        openLogFile();
        m_enabled = m_file.has_value();
    }
}

void DiagnosticLog::setFileLogEnabled(bool enabled) {
    // Switching off keeps the path and the size count, so switching on again reuses them. After
    // disposeFileLog there is no folder, and the log stays off.
    if (enabled && !m_file)
        openLogFile();
    m_enabled = enabled && m_file.has_value();
}

// Leaves the queue alone: lines already waiting are still written to the file they were meant for.
void DiagnosticLog::disposeFileLog() {
    m_file.reset();
    m_baseFolder.reset();
    m_enabled = false;
    m_fileSize = 0;
}

void DiagnosticLog::openLogFile() {
    if (!m_baseFolder)
        return;
    const QString logsDir = *m_baseFolder + QStringLiteral("/logs");
    if (!makeOwnerOnlyPath(logsDir)) {
        m_file.reset();
        return;
    }
    const QString path = logsDir + QStringLiteral("/storage.log");
    const QFileInfo info(path);
    // A directory or other non-file under the log's name is refused, which leaves the log
    // disabled.
    if (info.exists() && !info.isFile()) {
        m_file.reset();
        return;
    }
    // Only the path and the current size are noted here; writeLine opens the file anew for each
    // line.
    m_file = path;
    m_fileSize = info.exists() ? info.size() : 0;
}

void DiagnosticLog::appendToFile(const QString &line) {
    if (!m_file)
        return;
    m_pending.push_back({*m_file, line});
    scheduleDrain();
}

void DiagnosticLog::scheduleDrain() {
    // One queued call serves all lines added before it runs.
    if (m_drainScheduled)
        return;
    auto *app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so the lines are written at
    // once.
    if (!app) {
        flushAppends();
        return;
    }
    m_drainScheduled = true;
    QMetaObject::invokeMethod(app, [this] { flushAppends(); }, Qt::QueuedConnection);
}

void DiagnosticLog::flushAppends() {
    // Cleared first, so that a line added after this drain schedules a new one. A queued call that
    // finds the queue already emptied by a direct flush does nothing.
    m_drainScheduled = false;
    while (!m_pending.empty()) {
        const PendingLine next = std::move(m_pending.front());
        m_pending.pop_front();
        writeLine(next.file, next.line);
    }
}

void DiagnosticLog::writeLine(const QString &file, const QString &line) {
    QFile f(file);
    if (!openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    if (f.write(bytes) != bytes.size() || !f.flush())
        return;
    f.close();
    // The size count belongs to the current file, so lines for another file must not change it or
    // trigger a rotation.
    if (!m_file || *m_file != file)
        return; // a line of a log that has been dropped since it was queued
    m_fileSize += bytes.size();
    if (m_fileSize > kRotateBytes)
        rotate(file);
}

void DiagnosticLog::rotate(const QString &file) {
    const QString rotated = file + QStringLiteral(".1");
    const auto appendMarker = [&](const QString &result) {
        const QByteArray marker = (QLatin1Char('[') + timeStamp() +
                                   QStringLiteral("] [STORAGE] action=logRotate noteId=- result=") + result)
                                      .toUtf8() +
                                  '\n';
        QFile f(file);
        if (openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Append) && f.write(marker) == marker.size() && f.flush())
            m_fileSize += marker.size();
    };
    bool moved = true;
    // QFile::rename does not overwrite, so the previous ".1" file has to go first. The link test
    // is needed because exists() follows links and reports false for a dangling one.
    if (QFileInfo::exists(rotated) || QFileInfo(rotated).isSymLink())
        moved = QFile::remove(rotated);
    if (moved)
        moved = QFile::rename(file, rotated);
    if (moved) {
        m_fileSize = 0;
        appendMarker(QStringLiteral("ok detail=prev=") + rotated.mid(rotated.lastIndexOf(QLatin1Char('/')) + 1));
        return;
    }
    // When the move fails, the file is emptied in place to keep its size bounded. If that fails
    // too, the count stays above the limit and the next line tries again.
    QFile f(file);
    if (openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.close();
        m_fileSize = 0;
        appendMarker(QStringLiteral("fallback-truncate detail=rename-failed"));
    }
}

// Surrounding blanks are trimmed before hashing, so " abc " and "abc" give the same mark.
QString redactId(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("(empty)");
    return QLatin1Char('#') + fingerprint(trimmed);
}

QString redactUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("(empty)");
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text that does not parse as a URL with a host is hashed whole.
    if (!url.isValid() || url.host().isEmpty())
        return QLatin1Char('#') + fingerprint(trimmed);
    // Only the scheme stays readable. User info, port and query are left out, and a path other
    // than "/" shows merely as an ellipsis.
    QString out = url.scheme() + QStringLiteral("://#") + fingerprint(url.host());
    const QString path = url.path();
    if (!path.isEmpty() && path != QLatin1String("/"))
        out += QStringLiteral("/\u2026");
    return out;
}

// Not trimmed, unlike the others: a secret of blanks counts as set, and a stray space changes the
// mark.
QString redactSecret(const QString &text) {
    if (text.isEmpty())
        return QStringLiteral("(empty)");
    return QStringLiteral("(set #") + fingerprint(text) + QLatin1Char(')');
}

} // namespace zd
