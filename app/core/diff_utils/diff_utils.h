#pragma once
// The text of a note's block document and the line diff of two texts, for the history's
// comparison of two versions. Everything here is a pure function of its arguments, except
// that the display labels follow the current interface language (S::current()).
#include "utils/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace zd {

enum class DiffType { unchanged, added, removed };

// One line of a diff: its text without the line break, and whether it is in both texts, only
// in the newer one or only in the older one.
struct DiffLineData {
    QString text;
    DiffType type;
    bool operator==(const DiffLineData &) const = default;
};

// The text of a stored note document ("qxnote.primary" or "qxnote.draft", the block document
// under "doc"), one block after another, every piece ending in "\n".
// With `forDisplay`, each block reads as a reader knows it: "#" marks of headings, bullets,
// check boxes, fenced code and math, and a bracketed label for blocks without text of their
// own ("[Image: alt]", "[Table]" and its rows, ...). Without it only what the author wrote
// is kept: the text of text blocks, code, formulas and the words inside tables, collapsible
// blocks, canvases and decks, followed by the non-blank lines of `inkText` (recognised
// handwriting the caller read).
// Never throws: a document without a "doc" or "blocks" map, one without any text and one
// holding a value of the wrong type give a bracketed notice in display mode
// ("[Empty document]", "[Error: ...]") and "" otherwise.
QString extractTextFromDraft(const Json &document, bool forDisplay = false, const QStringList &inkText = {});

// Every line of both texts (split on "\n" alone), in order, marked unchanged when it belongs
// to the longest common subsequence of their lines, else added (newer only) or removed (older
// only). Within a changed stretch the added lines come before the removed ones. Two empty
// texts give one unchanged empty line. Time grows with the line counts times the number of
// changed lines, memory with the line counts alone.
QList<DiffLineData> computeLcsDiff(const QString &older, const QString &newer);

// The number of added and of removed lines: (added, removed).
std::pair<int, int> computeDiffStats(const QList<DiffLineData> &lines);

} // namespace zd
