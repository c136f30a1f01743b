#pragma once
// Writes the notes of a recognised export into the vault: per note it reads and checks the
// attachments, keeps bodies within the note length, turns the Markdown into blocks, repairs
// what the conversion lost (attachments nothing references, asset labels, image widths),
// files the note under its tags, skips notes imported before and counts every compromise.
#include "import/other_apps/notes/imported_note.h"
#include "import/other_apps/notes/note_import_sink.h"
#include "import/other_apps/notes/note_import_source.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <unordered_map>

namespace zd {

namespace mdblocks {
struct MarkdownBlocksResult;
}

struct NoteImportFailure {
    QString title;
    QString reason; // "unreadable", or the text of the error that stopped the note
};

struct NoteImportOutcome {
    QStringList noteIds;
    QStringList titles;
    int skippedExisting = 0;
    QList<NoteImportFailure> failures;
    ImportWarningCounts warnings;
    qint64 attachmentBytes = 0;
    bool cancelled = false;
};

class NoteImportService {
public:
    // An attachment larger than this is left out; this size itself is accepted.
    static constexpr qint64 kMaxAttachmentBytes = 209'715'200;
    // Plain text and body are each cut to this many UTF-16 code units.
    static constexpr qsizetype kMaxBodyUnits = 8'388'608;
    // The index is saved after every this many written notes.
    static constexpr int kIndexBatch = 50;

    // JPEG bytes for a picture that needs transcoding, or nothing.
    using Transcoder = std::function<QCoro::Task<std::optional<QByteArray>>(QString fileName, QByteArray bytes)>;
    // Slash-separated tag paths to the tag names to put on a note (creates the hierarchy).
    using TagPaths = std::function<QCoro::Task<QStringList>(QStringList paths)>;
    using ProgressFn = std::function<void(int index, int count, const QString &title)>;

    NoteImportService(NoteImportSink &sink, Transcoder transcoder, TagPaths tagPaths);

    QCoro::Task<NoteImportOutcome> importNotes(NoteImportDetectionPtr detection, std::function<bool()> isCancelled,
                                               bool nestFolders, ProgressFn onProgress, QString rootLabel);

    // The document of one note: paragraphs of the plain text first, then the Markdown's blocks.
    static mdblocks::MarkdownBlocksResult bodyBlocks(const QString &plainText, const QString &markdown);
    // Appends an image block for every attachment the block map does not mention; answers how many.
    static int appendUnreferencedAttachments(mdblocks::MarkdownBlocksResult &result,
                                             const QList<ResolvedAttachment> &attachments);
    using BlockMap = std::unordered_map<QString, nlohmann::ordered_json>;
    // Asset blocks without text get the attachment's file name.
    static void labelUnnamedAssets(BlockMap &blocks, const QHash<QString, QString> &labels);
    static void applyImageWidths(BlockMap &blocks, const QHash<QString, int> &widths);
    // Image references and links to the attachment become their text (or the file name).
    static QString dropAttachmentRef(const QString &markdown, const QString &resourceId, const QString &fileName);
    // The resource id with its extension replaced by ".jpg" (appended when it has none).
    static QString jpegResourceId(const QString &resourceId);

private:
    struct Run;
    QCoro::Task<QString> writeOne(Run &run, const ImportedNote &note, bool nestFolders, const QString &rootLabel);

    NoteImportSink &m_sink;
    Transcoder m_transcoder;
    TagPaths m_tagPaths;
};

} // namespace zd
