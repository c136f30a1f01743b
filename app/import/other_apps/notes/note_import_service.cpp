/*
 * Reads notes from a detection's stream one at a time and writes them to a sink. importNotes
 * drives the run and filters out notes that are unreadable, marked to skip or already imported;
 * writeOne turns a remaining note into blocks, attachments and tags. The Run object carries
 * counts, known keys and the index state between them. A failing note is recorded and the run goes
 * on, while an error of the stream or the sink's bookkeeping ends the loop but still passes
 * through the closing steps. Resource ids tie body, attachments, labels and widths together, so a
 * changed id must change in all of them.
 */
#include "import/other_apps/notes/note_import_service.h"

#include "core/md_blocks/block_json.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "services/notes/note_creation_service.h"
#include "utils/errors.h"
#include "utils/json_object_builder.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <utility>

namespace zd {

using mdblocks::BlockJsonUtils;
using mdblocks::MarkdownBlocksResult;
using mdblocks::MarkdownToBlocks;
using Json = nlohmann::ordered_json;

namespace {

// Switches off the converter's own input limits; writeOne has already cut the body to its limit
// before converting it.
MarkdownBlocksResult convertUnlimited(const QString &markdown) {
    MarkdownToBlocks::Options options;
    options.applyInputLimits = false;
    return MarkdownToBlocks::convert(markdown, options);
}

QString extensionOf(const QString &fileName) { return mdblocks::imageExtensionOf(fileName); }

// A zero timer fires on the next pass of the event loop, so waiting for it lets pending events,
// such as a click on Cancel, be handled.
QCoro::Task<void> yieldOnce() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace

// existingKeys holds the keys known to the sink plus those written in this run, while writtenKeys
// holds only the latter, to be recorded at the end. indexPending is true while notes have been
// written since the last index flush.
struct NoteImportService::Run {
    NoteImportOutcome outcome;
    QSet<QString> existingKeys;
    QStringList writtenKeys;
    bool indexPending = false;
};

NoteImportService::NoteImportService(NoteImportSink &sink, Transcoder transcoder, TagPaths tagPaths)
    : m_sink(sink), m_transcoder(std::move(transcoder)), m_tagPaths(std::move(tagPaths)) {}

// Swaps the last extension: "k1.heic" becomes "k1.jpg", and an id without a dot just gains ".jpg".
QString NoteImportService::jpegResourceId(const QString &resourceId) {
    const qsizetype dot = resourceId.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return resourceId + QStringLiteral(".jpg");
    return resourceId.left(dot) + QStringLiteral(".jpg");
}

QString NoteImportService::dropAttachmentRef(const QString &markdown, const QString &resourceId,
                                             const QString &fileName) {
    // The id is escaped because it goes into a pattern, where a plain dot would match any
    // character.
    const QString url = QRegularExpression::escape(QStringLiteral("att://") + resourceId);
    auto replaceAll = [&](const QString &text, const QRegularExpression &pattern) {
        QString out;
        qsizetype last = 0;
        auto it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(text).mid(last, m.capturedStart() - last);
            const QString label = m.captured(1);
            out += label.isEmpty() ? fileName : label;
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
        return out;
    };
    const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(") + url + QStringLiteral("\\)"));
    const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\(") + url + QStringLiteral("\\)"));
    // Images go first. The link pattern also matches an image reference from its bracket on and
    // would leave the "!" standing in the text.
    return replaceAll(replaceAll(markdown, image), link);
}

// Puts the plain text paragraphs in front of the converted markdown. Without plain text the
// markdown result is returned as it is.
MarkdownBlocksResult NoteImportService::bodyBlocks(const QString &plainText, const QString &markdown) {
    MarkdownBlocksResult converted = convertUnlimited(markdown);
    if (plainText.isEmpty())
        return converted;
    const QStringList chunks = MarkdownToBlocks::plainTextChunks(plainText);
    if (chunks.isEmpty())
        return converted;
    QStringList root;
    for (const QString &chunk : chunks) {
        Json block = BlockJsonUtils::createParagraph(chunk);
        const QString id = QString::fromStdString(block.value("id", std::string()));
        root.append(id);
        converted.blocks[id] = std::move(block);
    }
    // Blank markdown adds nothing to the root, so no leftover block follows the plain text.
    if (!markdown.trimmed().isEmpty())
        root += converted.root;
    converted.root = root;
    return converted;
}

// Finds attachments the body does not mention and appends a reference for each, so that they stay
// reachable from the note. Returns how many distinct ids were added: with k1, k2 and k2 attached
// and only k1 in the body, the result is 1.
int NoteImportService::appendUnreferencedAttachments(MarkdownBlocksResult &result,
                                                     const QList<ResolvedAttachment> &attachments) {
    if (attachments.isEmpty())
        return 0;
    Json map = Json::object();
    for (const auto &[id, block] : result.blocks)
        map[id.toStdString()] = block;
    // Searching the serialised blocks finds an id wherever a block type keeps it, without knowing
    // the layout of each type.
    const QString text = QString::fromStdString(map.dump());
    QStringList unreferenced;
    for (const ResolvedAttachment &a : attachments)
        if (!text.contains(a.resourceId) && !unreferenced.contains(a.resourceId))
            unreferenced.append(a.resourceId);
    if (unreferenced.isEmpty())
        return 0;
    QStringList refs;
    for (const QString &id : unreferenced)
        refs.append(QStringLiteral("![](att://") + id + QStringLiteral(")"));
    // Blank lines between the references keep them apart as separate paragraphs for the converter.
    MarkdownBlocksResult extra = convertUnlimited(refs.join(QStringLiteral("\n\n")));
    result.root += extra.root;
    for (auto &[id, block] : extra.blocks)
        result.blocks[id] = std::move(block);
    return int(unreferenced.size());
}

// Gives asset blocks without visible text a file name to show. A name that is already there is
// kept, and an id without a label is passed over.
void NoteImportService::labelUnnamedAssets(BlockMap &blocks, const QHash<QString, QString> &labels) {
    for (auto &[id, block] : blocks) {
        if (!block.is_object() || block.value("type", std::string()) != "asset")
            continue;
        auto content = block.find("content");
        auto attrs = block.find("attrs");
        if (content == block.end() || attrs == block.end() || !content->is_object() || !attrs->is_object())
            continue;
        const auto text = content->find("text");
        if (text != content->end() && text->is_string() &&
            !QString::fromStdString(text->get<std::string>()).trimmed().isEmpty())
            continue;
        // Asset blocks keep the resource id in attrs, while image blocks keep it in content, as
        // applyImageWidths expects.
        const auto rid = attrs->find("resource_id");
        if (rid == attrs->end() || !rid->is_string())
            continue;
        const QString label = labels.value(QString::fromStdString(rid->get<std::string>()));
        if (label.isEmpty())
            continue;
        (*content)["text"] = label.toStdString();
        (*content)["spans"] = Json::array();
    }
}

void NoteImportService::applyImageWidths(BlockMap &blocks, const QHash<QString, int> &widths) {
    if (widths.isEmpty())
        return;
    for (auto &[id, block] : blocks) {
        if (!block.is_object() || block.value("type", std::string()) != "image")
            continue;
        const auto content = block.find("content");
        if (content == block.end() || !content->is_object())
            continue;
        const auto rid = content->find("resource_id");
        if (rid == content->end() || !rid->is_string())
            continue;
        const auto width = widths.constFind(QString::fromStdString(rid->get<std::string>()));
        if (width == widths.cend())
            continue;
        // Existing attributes are kept and only the width is set; a block without an attrs object
        // gets a new one.
        auto attrs = block.find("attrs");
        if (attrs != block.end() && attrs->is_object())
            (*attrs)["width"] = *width;
        else
            block["attrs"] = Json{{"width", *width}};
    }
}

// Returns the id of the written note. An exception from the tag function or the sink goes up to
// importNotes, which records the note as failed; warnings counted before that point stay in the
// outcome.
QCoro::Task<QString> NoteImportService::writeOne(Run &run, const ImportedNote &note, bool nestFolders,
                                                 const QString &rootLabel) {
    QString working = note.markdown();
    QList<ResolvedAttachment> resolved;
    QHash<QString, QString> labels;
    QHash<QString, int> widths;
    qint64 bytesAccepted = 0;
    for (const ImportedAttachment &attachment : note.attachments()) {
        QByteArray bytes;
        bool readOk = true;
        try {
            QCoro::Task<QByteArray> reading = attachment.readBytes();
            bytes = co_await reading;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] attachment" << attachment.fileName << "of" << note.title()
                                 << "could not be read:" << errorMessage(e);
            // Only this attachment is lost: its references turn into text and the rest of the note
            // is still imported.
            readOk = false;
        }
        if (!readOk) {
            addImportWarning(run.outcome.warnings, ImportWarning::attachmentsUnreadable);
            working = dropAttachmentRef(working, attachment.resourceId, attachment.fileName);
            continue;
        }
        // A file of exactly the limit is kept. The check comes before transcoding, so it applies
        // to the size in the export.
        if (bytes.size() > kMaxAttachmentBytes) {
            addImportWarning(run.outcome.warnings, ImportWarning::attachmentsTooLarge);
            working = dropAttachmentRef(working, attachment.resourceId, attachment.fileName);
            continue;
        }
        QString resourceId = attachment.resourceId;
        const QString ext = extensionOf(attachment.fileName);
        if ((ext == QLatin1String("heic") || ext == QLatin1String("heif")) && m_transcoder) {
            QCoro::Task<std::optional<QByteArray>> transcoding = m_transcoder(attachment.fileName, bytes);
            const std::optional<QByteArray> jpeg = co_await transcoding;
            // Without a usable JPEG the original bytes and id are kept.
            if (jpeg && !jpeg->isEmpty()) {
                const QString newId = jpegResourceId(resourceId);
                // The body must follow the new id. Otherwise the picture would count as
                // unreferenced and be appended at the end, while the old reference pointed to
                // nothing.
                working.replace(QStringLiteral("att://") + resourceId, QStringLiteral("att://") + newId);
                resourceId = newId;
                bytes = *jpeg;
            }
        }
        // Labels and widths are stored under the final id, since the blocks carry that one. The
        // note's own width table is still asked with the original id, the only one the source
        // knew.
        labels.insert(resourceId, attachment.fileName);
        const auto width = note.imageWidths().constFind(attachment.resourceId);
        if (width != note.imageWidths().cend())
            widths.insert(resourceId, *width);
        // Held back in a local and added to the outcome only once the note is written, so failed
        // notes do not count.
        bytesAccepted += bytes.size();
        ResolvedAttachment kept;
        kept.resourceId = resourceId;
        kept.fileName = attachment.fileName;
        kept.bytes = std::move(bytes);
        resolved.append(std::move(kept));
    }

    // Length limit. A source that read only a prefix of the file counted the note already.
    QString plain = note.plainText();
    // Plain text and markdown are each measured against the limit on their own, but a note is
    // counted as truncated at most once. The cut comes before the search for unreferenced
    // attachments, so files whose references were cut off are still appended.
    bool cut = false;
    if (plain.size() > kMaxBodyUnits) {
        plain.truncate(kMaxBodyUnits);
        cut = true;
    }
    if (working.size() > kMaxBodyUnits) {
        working.truncate(kMaxBodyUnits);
        cut = true;
    }
    if (cut && !note.warnings().contains(QString(ImportWarning::truncated)))
        addImportWarning(run.outcome.warnings, ImportWarning::truncated);

    MarkdownBlocksResult doc = bodyBlocks(plain, working);
    if (doc.markdownDegraded)
        addImportWarning(run.outcome.warnings, ImportWarning::degraded);
    const int moved = appendUnreferencedAttachments(doc, resolved);
    if (moved > 0)
        addImportWarning(run.outcome.warnings, ImportWarning::attachmentsMovedToEnd, moved);
    // Labels and widths are applied after the append, so that the appended blocks receive them
    // too.
    labelUnnamedAssets(doc.blocks, labels);
    applyImageWidths(doc.blocks, widths);

    // The folder path comes first, then the note's own tags. With root "Work" and folders {"A",
    // "B"} the first path is "Work/A/B"; without nesting it is "Work".
    QStringList paths;
    if (nestFolders && !note.folderPath().isEmpty())
        paths.append(rootLabel + QLatin1Char('/') + note.folderPath().join(QLatin1Char('/')));
    else
        paths.append(rootLabel);
    for (const QString &tag : note.tags()) {
        const QString t = tag.trimmed();
        if (!t.isEmpty())
            paths.append(t);
    }
    QStringList tags;
    // Without a tag function the note is written with no tags. Names are trimmed, and blanks and
    // repeats dropped, keeping the first occurrence in place.
    if (m_tagPaths) {
        QCoro::Task<QStringList> tagging = m_tagPaths(paths);
        const QStringList names = co_await tagging;
        for (const QString &name : names) {
            const QString t = name.trimmed();
            if (!t.isEmpty() && !tags.contains(t))
                tags.append(t);
        }
    }

    // A missing creation time becomes the current time, and a missing update time takes the
    // creation time, so a note with only created = 1000 gets 1000 for both.
    const qint64 created = note.createdMs().value_or(QDateTime::currentMSecsSinceEpoch());
    const qint64 updated = note.updatedMs().value_or(created);

    // The converter's keys are distinct: appended in one pass, not looked up one by one.
    JsonObjectBuilder blocks(doc.blocks.size());
    for (auto &[id, block] : doc.blocks)
        blocks.append(id.toStdString(), std::move(block));
    InitialDoc document{SharedJson(blocks.take()), doc.root};
    ImportedNoteWrite write;
    write.attachments = std::move(resolved);
    write.createdMs = created;
    write.updatedMs = updated;
    write.importKey = note.importKey();
    write.tags = tags;
    write.title = note.title();
    QCoro::Task<QString> writing = m_sink.writeNote(std::move(write), std::move(document));
    const QString id = co_await writing;
    run.outcome.attachmentBytes += bytesAccepted;
    co_return id;
}

// Closing steps run after a normal end, a cancel or an error, and a stored error is rethrown last.
// Notes written before an error therefore stay in the vault, although the caller receives no
// outcome.
QCoro::Task<NoteImportOutcome> NoteImportService::importNotes(NoteImportDetectionPtr detection,
                                                              std::function<bool()> isCancelled, bool nestFolders,
                                                              ProgressFn onProgress, QString rootLabel) {
    Run run;
    const int count = detection->noteCount;
    auto progress = [&](int index, const QString &title) {
        if (onProgress)
            onProgress(index, count, title);
    };
    // Declared outside the try block because the closing steps need both.
    std::unique_ptr<ImportedNoteStream> stream;
    std::exception_ptr failure;
    try {
        run.existingKeys = co_await m_sink.existingImportKeys();
        // Creates the folder tags before the first note. The returned names are not needed, as
        // writeOne resolves each note's path itself, and a failure is only logged.
        if (nestFolders && !detection->folderPaths.isEmpty() && m_tagPaths) {
            QStringList paths;
            for (const QStringList &folder : detection->folderPaths)
                paths.append(rootLabel + QLatin1Char('/') + folder.join(QLatin1Char('/')));
            try {
                QCoro::Task<QStringList> tagging = m_tagPaths(paths);
                co_await tagging;
            } catch (const std::exception &e) {
                qWarning().noquote() << "[NotesImport] folder tags of" << detection->label
                                     << "not created:" << errorMessage(e);
            }
        }
        stream = detection->read();
        int index = 0;
        while (true) {
            // Checked between notes, so a note whose writing has begun is completed first.
            if (isCancelled && isCancelled()) {
                stream->cancel();
                run.outcome.cancelled = true;
                break;
            }
            QCoro::Task<std::optional<ImportedNote>> nextNote = stream->next();
            std::optional<ImportedNote> note = co_await nextNote;
            if (!note)
                break;
            // Counts each note the stream delivers, also those skipped below, so the progress can
            // reach the detection's count.
            const int position = index++;
            progress(position, note->title());
            // Merged before the filters below, so that warnings on a note that is then skipped
            // still show in the result.
            mergeImportWarnings(run.outcome.warnings, note->warnings());
            if (note->warnings().contains(QString(ImportWarning::unreadable))) {
                // The key itself is stored as the reason; failureReason recognises it and picks
                // the matching sentence.
                run.outcome.failures.append(NoteImportFailure{note->title(), QString(ImportWarning::unreadable)});
                continue;
            }
            if (note->skip())
                continue;
            if (run.existingKeys.contains(note->importKey())) {
                ++run.outcome.skippedExisting;
                continue;
            }
            QString written;
            QString error;
            try {
                QCoro::Task<QString> writing = writeOne(run, *note, nestFolders, rootLabel);
                written = co_await writing;
            } catch (const std::exception &e) {
                error = errorMessage(e);
                // An empty error means success further down, so an exception without a message
                // needs a substitute text.
                if (error.isEmpty())
                    error = QStringLiteral("error");
            } catch (...) {
                error = QStringLiteral("unknown error");
            }
            if (!error.isEmpty()) {
                qWarning().noquote() << "[NotesImport] note" << note->title() << "not imported:" << error;
                run.outcome.failures.append(NoteImportFailure{note->title(), error});
            } else {
                // Adding the key at once makes a second note with the same key in this export
                // count as already existing.
                run.existingKeys.insert(note->importKey());
                run.writtenKeys.append(note->importKey());
                run.outcome.noteIds.append(written);
                run.outcome.titles.append(note->title());
                // The index is saved once per kIndexBatch written notes instead of after each one;
                // a remainder is left to the flush after the loop.
                if (run.outcome.noteIds.size() % kIndexBatch == 0) {
                    co_await m_sink.flushIndex();
                    run.indexPending = false;
                } else {
                    run.indexPending = true;
                }
            }
            co_await yieldOnce();
        }
    } catch (...) {
        // The error is kept instead of handled here, because co_await is not allowed inside a
        // handler and the closing steps need it.
        failure = std::current_exception();
    }
    // End of the run, also after Cancel or an error: what was written stays findable.
    if (run.indexPending) {
        try {
            co_await m_sink.flushIndex();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] index save failed:" << errorMessage(e);
            // The first error wins: a failed flush is reported only when nothing went wrong before
            // it.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (!run.outcome.noteIds.isEmpty()) {
        try {
            // Failing to record the keys does not fail the run, since the notes themselves are
            // already written.
            co_await m_sink.recordImportKeys(run.writtenKeys);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] import keys not recorded:" << errorMessage(e);
        }
    }
    // The stream goes before the detection is disposed of, so nothing is still reading from it at
    // that point.
    stream.reset();
    co_await detection->dispose();
    // The closing report has the full count and no title, also when the run ended early.
    progress(count, QString());
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(run.outcome);
}

} // namespace zd
