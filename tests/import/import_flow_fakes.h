/*
 * Lets an import run be tested without a store or a real export. FakeSink takes the place of the
 * note store: it turns the written documents into WrittenNote entries in the order of arrival and
 * keeps keys, index saves and batches in public members that a test reads after the run. On the
 * source side, detectionOf offers a ready list of notes, and FailingStream breaks off with an
 * error partway. Nothing here is locked, so a run and its checks belong on one thread.
 */
#pragma once
// A sink that keeps what the import service writes, and streams for import runs in tests.
#include "import/other_apps/notes/note_import_sink.h"
#include "import/other_apps/notes/note_import_source.h"
#include "services/notes/note_creation_service.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QSet>

namespace zd::test {

struct WrittenNote {
    ImportedNoteWrite note;
    nlohmann::ordered_json blocks;
    QStringList root;

    QString documentText() const { return QString::fromStdString(blocks.dump()); }
    // An unknown id gives a null JSON value instead of an error.
    nlohmann::ordered_json block(const QString &id) const { return blocks.value(id.toStdString(), nlohmann::ordered_json()); }
    nlohmann::ordered_json blockOfType(const char *type) const {
        for (const auto &[id, b] : blocks.items())
            if (b.value("type", std::string()) == type)
                return b;
        // The null pointer converts to JSON null, so a caller can test the result with is_null().
        return nullptr;
    }
    // The summed text length of every block.
    qsizetype textLength() const {
        // Lengths are in UTF-16 units, as QString counts them, so a character outside the basic
        // plane adds 2.
        qsizetype n = 0;
        for (const auto &[id, b] : blocks.items())
            if (b.contains("content") && b["content"].contains("text") && b["content"]["text"].is_string())
                n += QString::fromStdString(b["content"]["text"].get<std::string>()).size();
        return n;
    }
};

class FakeSink : public NoteImportSink {
public:
    QList<WrittenNote> written;
    QSet<QString> existing;
    QStringList recorded;
    QList<int> flushedAfter; // the number of notes written at each index save
    QString failTitle;
    int batches = 0;

    QCoro::Task<QString> writeNote(ImportedNoteWrite note, InitialDoc document) override {
        // Thrown before the append, so a failed note leaves no entry and uses up no id.
        if (note.title == failTitle)
            throw IoError(QStringLiteral("disk full"));
        WrittenNote w;
        w.note = std::move(note);
        w.blocks = document.blocks.get();
        w.root = document.root;
        written.append(std::move(w));
        // The number is the list size after the append: the first note gets id-1.
        co_return QStringLiteral("id-") + QString::number(written.size());
    }
    QCoro::Task<void> runBatch(std::function<QCoro::Task<void>()> action) override {
        ++batches;
        // The callable must outlive its own coroutine, because a coroutine lambda finds its
        // captures in the closure and not in its frame.
        auto run = std::move(action);
        co_await run();
    }
    QCoro::Task<QSet<QString>> existingImportKeys() override { co_return existing; }
    QCoro::Task<void> recordImportKeys(QStringList keys) override {
        recorded += keys;
        co_return;
    }
    QCoro::Task<void> flushIndex() override {
        flushedAfter.append(int(written.size()));
        co_return;
    }
};

inline NoteImportDetectionPtr detectionOf(std::vector<ImportedNote> notes, QString label = QStringLiteral("Evernote")) {
    auto d = std::make_shared<NoteImportDetection>();
    d->sourceId = label.toLower();
    d->label = label;
    // Must stay ahead of the move below, which leaves notes without its elements.
    d->noteCount = int(notes.size());
    auto shared = std::make_shared<std::vector<ImportedNote>>(std::move(notes));
    d->read = [shared] { return std::make_unique<ListNoteStream>(*shared); };
    return d;
}

// Gives `good` notes, then fails as a damaged export does.
class FailingStream : public ImportedNoteStream {
public:
    explicit FailingStream(int good) : m_good(good) {}
    QCoro::Task<std::optional<ImportedNote>> next() override {
        // The count no longer changes once the limit is reached, so later calls throw too. With
        // good = 2 the stream gives N1 and N2, and the third call fails.
        if (m_given >= m_good)
            throw FormatError(QStringLiteral("export ends early"));
        ++m_given;
        co_return ImportedNote(QString::number(m_given), QStringLiteral("x"), QStringLiteral("N") + QString::number(m_given));
    }

private:
    int m_good;
    int m_given = 0;
};

} // namespace zd::test
