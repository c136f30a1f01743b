#pragma once
// What the open note's editor shows of other notes: the block list of a linked note (the
// link dialog's heading and block picker, the completion after "#"), the text an embed block
// shows and the short Markdown preview of a link target (the hover card). Both resolve the note by title or alias in the
// vault's index, read its stored document (with the note password only when one is cached)
// and never write, unlock or throw: a failure gives an empty list or no preview.
#include "core/links/wiki_completion.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class EncryptedRepo;

// A link target split into its note part and anchor ("Plan#Goals"); a "#" first is part of
// the title. The anchor is trimmed and may be empty ("Plan#").
struct LinkTargetParts {
    QString note;
    std::optional<QString> anchor;
};
LinkTargetParts splitLinkTarget(const QString &target);

// Front matter between a leading "---" and the next "\n---" removed (the result trimmed).
QString stripFrontMatter(const QString &text);
// From the first "# heading" line (one to six "#" in the first column, a space) whose text
// equals the heading (letter case and outer spaces ignored) on; the whole text without one.
QString sliceMarkdownFromHeading(const QString &markdown, const QString &heading);
// The preview's own heading search: leading spaces allowed, no space needed after "#";
// the text unchanged when no heading matches.
QString previewFromHeadingLine(const QString &text, const QString &anchor);
// At most 500 characters, then "...".
QString cutPreviewText(const QString &text);
inline constexpr int kNotePreviewMaxChars = 500;

// The picker rows of a stored note document ({"doc": {"root", "blocks"}}): blocks written
// in either layout (content "code"/"latex"/"label"… or the editor's "text" and attrs) give
// the same rows. Malformed values end the walk with what was gathered.
std::vector<NoteBlockInfo> extractBlocksFromPrimaryJson(const Json &stored);
// The picker rows of a Markdown text: headings, lists, code and paragraphs.
std::vector<NoteBlockInfo> parseBlocksFromMarkdown(const QString &markdown);

// Plain text of a stored note document: its blocks' texts in order, one per line, from
// the heading `headingAnchor` names (all blocks without one), stopping once past 600
// characters.
QString extractTextFromPrimaryJson(const Json &document, const std::optional<QString> &headingAnchor = std::nullopt);
// The text an embed shows of a stored note document: with an anchor "^id" or "id" naming a
// block, that block's own text (untrimmed); else the text from the heading of that name on;
// without an anchor the whole note's text.
QString extractAnchoredTextFromPrimaryJson(const Json &document, const std::optional<QString> &anchor);

// What an embed block shows of another note. `isLocked`: the note has a note password that
// is not unlocked in this session (or did not open the note), so nothing could be shown.
struct EmbedContent {
    QString title;
    QString content;
    bool isLocked = false;
};

// One answer of a note content loader: the note's content, none when no note has the target,
// or the text of a failure.
struct LinkedNoteAnswer {
    std::optional<EmbedContent> content;
    std::optional<QString> error;
};
// Loads what a link target ("Title", "Title#Heading", "Title#^block") names; calls back once,
// possibly before it returns.
using LinkedNoteLoader = std::function<void(const QString &target, std::function<void(LinkedNoteAnswer)> done)>;

class NotePreviews {
public:
    // The reference and embed blocks' loader over the vault the store gives at each call.
    static LinkedNoteLoader linkedNoteLoader(std::function<EncryptedRepo *()> store);
    // The store is read before the first wait; it may be gone afterwards.
    static void fetchNoteBlocks(EncryptedRepo *store, const QString &title,
                                std::function<void(std::optional<std::vector<NoteBlockInfo>>)> done);
    // None when the target names no note.
    static void getEmbedContent(EncryptedRepo *store, const QString &target,
                                std::function<void(std::optional<EmbedContent>)> done);
    static void queryNoteContentForPreview(EncryptedRepo *store, const QString &target,
                                           std::function<void(std::optional<QString>)> done);
    // The id of the note a title or alias names (titles first); none when no note has it.
    static std::optional<QString> resolveNoteId(EncryptedRepo *store, const QString &title);
    // The first 8 tags of the target's note; empty when it names none.
    static QStringList queryNoteTagsForPreview(EncryptedRepo *store, const QString &target);

    // Where a cached note password comes from (tests replace it).
    static std::function<std::optional<QString>(const QString &noteId)> &cachedPassword();
};

} // namespace zd
