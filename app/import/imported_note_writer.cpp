/*
 * Turns imported text into a block document and stores it as a new note. Markdown goes through the
 * block converter, while plain text, or Markdown whose conversion throws, becomes simple
 * paragraphs. The note is first created in memory, then its document is built, and both are
 * persisted together before the id is handed back.
 */
#include "import/imported_note_writer.h"

#include "core/md_blocks/block_json.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "core/tags/tag_service.h"
#include "services/notes/note_creation_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/json_object_builder.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace zd {

InitialDoc plainTextDoc(const QString &text) {
    Json blocks = Json::object();
    QStringList root;
    QStringList chunks = mdblocks::MarkdownToBlocks::plainTextChunks(text);
    // Text without chunks still gets one empty paragraph, so the root names at least one block.
    if (chunks.isEmpty())
        chunks.append(QString());
    for (const QString &chunk : chunks) {
        Json paragraph = mdblocks::BlockJsonUtils::createParagraph(chunk);
        // The id is copied out first, because the paragraph is moved into the object two lines
        // below.
        const QString id = QString::fromStdString(paragraph.at("id").get<std::string>());
        root.append(id);
        blocks[id.toStdString()] = std::move(paragraph);
    }
    return InitialDoc{SharedJson(std::move(blocks)), root};
}

InitialDoc importedMarkdownDoc(const QString &markdown, bool plainText, bool *degraded) {
    if (degraded)
        *degraded = false;
    if (plainText)
        return plainTextDoc(markdown);
    try {
        mdblocks::MarkdownToBlocks::Options options;
        options.applyInputLimits = false;
        mdblocks::MarkdownBlocksResult converted = mdblocks::MarkdownToBlocks::convert(markdown, options);
        if (converted.markdownDegraded && degraded)
            *degraded = true;
        // Top-level blocks in reading order, then the blocks nested inside them, each once and
        // moved out of the result; the object is built in one pass (the ordered object's own
        // lookups walk its members).
        JsonObjectBuilder blocks(converted.blocks.size());
        // Holds the ids whose blocks have been moved out. A root of a, b, a with blocks a, b and c
        // appends a and b, skips the second a, and leaves c to the next loop. Without the set, the
        // repeat would append an emptied block under the same id. A root id that has no block is
        // passed over.
        QSet<QString> placed;
        placed.reserve(converted.root.size());
        for (const QString &id : std::as_const(converted.root))
            if (const auto it = converted.blocks.find(id); it != converted.blocks.end() && !placed.contains(id)) {
                placed.insert(id);
                blocks.append(id.toStdString(), std::move(it->second));
            }
        for (auto &[id, block] : converted.blocks)
            if (!placed.contains(id))
                blocks.append(id.toStdString(), std::move(block));
        return InitialDoc{SharedJson(blocks.take()), converted.root};
    } catch (const std::exception &e) {
        // The source text was not changed by the attempt, so the fallback starts again from all of
        // it and nothing of a half-built document is kept.
        qWarning().noquote() << "[NotesImport] Markdown conversion failed, imported as plain text:" << errorMessage(e);
        if (degraded)
            *degraded = true;
        return plainTextDoc(markdown);
    }
}

// The text, callback, tag names and title are taken by value, so the coroutine owns them while it
// is suspended. The store and the tag service are references and must outlive the task.
QCoro::Task<QString> writeImportedNotePrimaryJson(EncryptedRepo &store, TagService &tags, QString text,
                                                  std::function<void()> onDegraded, bool plainText, QStringList tagNames,
                                                  QString title) {
    EncryptedRepo &repo = store;
    if (!repo.isUnlocked())
        throw StateError(QStringLiteral("Vault not unlocked"));
    const QStringList tagIds = tags.tagIdsForNewNote(tagNames);
    NoteCreationService &creation = NoteCreationService::instance();
    // An empty master key: the store wraps the note key under its own.
    auto creating = creation.createInMemory(QStringLiteral("note"), QByteArray(), tagIds, title, repo.rootPath());
    const NoteCreationResult created = co_await creating;
    bool degraded = false;
    NotePersistOptions options;
    options.initialDoc = importedMarkdownDoc(text, plainText, &degraded);
    // An empty callback is allowed and skipped, as calling it would throw. The call comes before
    // the write, so it does not tell that the note was stored.
    if (degraded && onDegraded)
        onDegraded();
    co_await creation.persistToStorage(created, std::move(options));
    // Reached after the write has finished; an exception from it leaves through the await, and the
    // caller gets no id.
    co_return created.record.id;
}

} // namespace zd
