#pragma once
// Creates one new note of the open vault from imported Markdown or plain text.
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace zd {

struct InitialDoc;

// The initial document of a plain-text note: one paragraph per chunk of text between blank
// lines, or one empty paragraph.
InitialDoc plainTextDoc(const QString &text);

// Markdown (or plain text with `plainText`) into a block document: the blocks in reading
// order and the root. `degraded` is set when the Markdown came in as plain paragraphs.
InitialDoc importedMarkdownDoc(const QString &markdown, bool plainText, bool *degraded);

// Answers the new note's id. Raises StateError "EncryptedRepo not initialized. ..." without a
// store and "Vault not unlocked" while it is locked, before anything is written; a Markdown
// conversion that fails or degrades gives plain paragraphs and calls `onDegraded` once.
QCoro::Task<QString> writeImportedNotePrimaryJson(QString text, std::function<void()> onDegraded, bool plainText,
                                                  QStringList tags, QString title);

} // namespace zd
