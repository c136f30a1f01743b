#pragma once
// A vault for history tests: seals text per note ("box:" + note id + ":" + base64), so that
// a file read under another note's key fails as a wrong key would; notes can be marked as
// locked by their own password and as existing.
#include "core/history/history_vault.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <coroutine>
#include <deque>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <map>
#include <string>

namespace zd::test {

// Holds coroutines that pass through it while closed, until opened.
class Gate {
public:
    auto pass() {
        struct Awaiter {
            Gate &gate;
            bool await_ready() const { return !gate.closed; }
            void await_suspend(std::coroutine_handle<> h) { gate.waiting.push_back(h); }
            void await_resume() const {}
        };
        return Awaiter{*this};
    }
    void open() {
        closed = false;
        while (!waiting.empty()) {
            const auto h = waiting.front();
            waiting.pop_front();
            h.resume();
        }
    }
    bool closed = false;
    std::deque<std::coroutine_handle<>> waiting;
};

class TestHistoryVault : public HistoryVault {
public:
    explicit TestHistoryVault(QString root) : m_root(std::move(root)) {}

    QString rootPath() const override { return m_root; }
    QCoro::Task<void> writeSealedForNote(QString noteId, QString path, QByteArray utf8) override {
        if (refuseWrites)
            throw StateError(QStringLiteral("Vault not unlocked: write prohibited"));
        co_await writes.pass();
        writeFileAtomic(path, seal(noteId, utf8).toUtf8());
    }
    QCoro::Task<QString> decryptForNote(QString noteId, QString box) override {
        co_await reads.pass();
        if (lockedNotes.contains(noteId))
            throw StateError(QStringLiteral("Note password required"));
        const QString prefix = QStringLiteral("box:") + noteId + QLatin1Char(':');
        if (!box.startsWith(prefix))
            throw StateError(QStringLiteral("decryption failed"));
        co_return QString::fromUtf8(QByteArray::fromBase64(box.mid(prefix.size()).toLatin1()));
    }
    QCoro::Task<bool> noteExists(QString noteId) override { co_return existingNotes.contains(noteId); }

    static QString seal(const QString &noteId, const QByteArray &text) {
        return QStringLiteral("box:") + noteId + QLatin1Char(':') + QString::fromLatin1(text.toBase64());
    }

    QSet<QString> lockedNotes;
    QSet<QString> existingNotes;
    bool refuseWrites = false;
    Gate writes;
    // Holds every read while closed.
    Gate reads;

private:
    QString m_root;
};

inline QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void putFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Every file under the folder: relative path → bytes.
inline std::map<QString, QByteArray> filesUnder(const QString &root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[QDir(root).relativeFilePath(p)] = fileBytes(p);
    }
    return out;
}

} // namespace zd::test

#include <ostream>
// Readable QStrings in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
