#pragma once
// Creates one new note of the open vault from imported Markdown or plain text.
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace zd {

class EncryptedRepo;
class TagService;
struct InitialDoc;

// The initial document of a plain-text note: one paragraph per chunk of text between blank
// lines, or one empty paragraph.
InitialDoc plainTextDoc(const QString &text);

// Markdown (or plain text with `plainText`) into a block document: the blocks in reading
// order and the root. `degraded` is set when the Markdown came in as plain paragraphs.
InitialDoc importedMarkdownDoc(const QString &markdown, bool plainText, bool *degraded);

// Answers the new note's id, written into `store` with its tags named through `tags`. Raises
// StateError "Vault not unlocked" while the store is locked, before anything is written; a Markdown
// conversion that fails or degrades gives plain paragraphs and calls `onDegraded` once.
QCoro::Task<QString> writeImportedNotePrimaryJson(EncryptedRepo &store, TagService &tags, QString text,
                                                  std::function<void()> onDegraded, bool plainText, QStringList tagNames,
                                                  QString title);

} // namespace zd
