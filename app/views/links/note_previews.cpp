/*
 * Turns a link target or note title into what can be shown of that note: picker rows, embed text,
 * a short Markdown preview, its id or its tags. Each lookup first resolves the name against the
 * vault index. The three content lookups then fetch a cached password if the note needs one and
 * start a coroutine that reads the stored JSON document, falling back to the plain text under
 * conditions that differ between them. Results arrive through `done`, possibly before the call
 * returns. Read and render exceptions are logged and become empty values, so later steps test for
 * emptiness. The replaceable password source is the only shared mutable state.
 */
#include "views/links/note_previews.h"

#include "core/diagnostics/diagnostic_log.h"
#include "export/renderers/markdown_renderer.h"
#include "l10n/localization_scope.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"

#include <QHash>
#include <nlohmann/json.hpp>
#include <QRegularExpression>

#include <exception>

namespace zd {

namespace {

// A text field of a JSON object; empty when missing or not a text.
QString npText(const Json &object, const char *key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    // The type check comes before `get`, which throws on a mismatch; a number or null under the
    // key therefore reads as empty, the same as a missing key.
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// The first non-empty text among the keys of the objects, in order.
QString npFirstText(std::initializer_list<std::pair<const Json *, const char *>> places) {
    // The pointers are dereferenced unchecked, so they must not be null; they may point at a
    // non-object, which npText reads as empty. An empty string counts as missing, so a later key
    // can still supply the value.
    for (const auto &[object, key] : places) {
        const QString value = npText(*object, key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Keeps "stored as false" apart from "not stored", which lets a caller chain fallbacks without a
// real false being overridden by the next place.
std::optional<bool> npBool(const Json &object, const char *key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// The dots come on top of the limit: 81 characters cut at 80 give 83, while exactly 80 stay
// unchanged. The count is in UTF-16 units, as QString measures size.
QString npCut(const QString &text, int n) { return text.size() > n ? text.left(n) + QStringLiteral("...") : text; }
QString npOneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }
bool npBlank(const QString &text) { return text.trimmed().isEmpty(); }

// Accepts a count stored either as the list itself or as a number: an array of three rows and the
// integer 3 both give 3. Other types give 0.
int npCount(const Json &object, const char *key) {
    // The key must be known to exist before the lookup below, because `operator[]` on a const JSON
    // object has no defined result for a missing key. The same pattern of `contains` before `[]`
    // recurs in the block walks.
    if (!object.is_object() || !object.contains(key))
        return 0;
    const Json &v = object[key];
    if (v.is_array())
        return int(v.size());
    if (v.is_number_integer())
        return int(v.get<qint64>());
    return 0;
}

// Derives the id from the text alone, since Markdown blocks carry no id of their own. Two blocks
// with equal text get equal ids, editing a block changes its id, and with at most five hash
// characters kept, different texts can collide too.
QString npMarkdownBlockId(const QString &text) {
    QString hash = QString::number(qHash(text), 36);
    hash.remove(QLatin1Char('-'));
    return QStringLiteral("md") + hash.left(5);
}

// Holds copies of the index fields the lookups need, so a coroutine can keep using them after a
// wait without referring back to the index record.
struct NpResolved {
    QString noteId;
    QString title;
    bool hasNp = false;
    QStringList tags;
};

// The index record a title or alias names: titles first, then aliases (case and outer
// spaces ignored); trashed notes never.
std::optional<NpResolved> npResolve(EncryptedRepo *store, const QString &name) {
    if (!store)
        return std::nullopt;
    const QString key = name.toLower().trimmed();
    if (key.isEmpty())
        return std::nullopt;
    const auto &records = store->index().items();
    // Two full passes rather than one, so that a title match late in the index still beats an
    // alias match early in it. Within a pass the first record in index order wins when several
    // share the name.
    for (int pass = 0; pass < 2; ++pass)
        for (const IndexRecord &record : records) {
            if (record.trashed)
                continue;
            bool match = false;
            if (pass == 0)
                match = record.title.toLower().trimmed() == key;
            else
                for (const QString &alias : record.aliases)
                    match = match || alias.toLower().trimmed() == key;
            if (match)
                return NpResolved{record.id, record.title, record.hasNp, record.tags};
        }
    return std::nullopt;
}

// A failed read gives the same nullopt as a read that yields no document, so callers cannot tell
// the two apart. The arguments are taken by value because a coroutine keeps its parameters in its
// own frame, while references could dangle once it has suspended.
QCoro::Task<std::optional<SharedJson>> npReadDocument(QString noteId, std::optional<QString> password) {
    try {
        co_return co_await NoteService::instance().tryReadPrimaryJson(noteId, password);
    } catch (const std::exception &e) {
        // A missing or undecryptable note is simply not previewed.
        DiagnosticLog::instance().record(QStringLiteral("[PREVIEW] linked note not read: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// Gives an empty string for a null store, a failed read and an empty note alike; callers treat all
// three as "nothing to show".
QCoro::Task<QString> npReadPlain(EncryptedRepo *store, QString noteId, std::optional<QString> password) {
    if (!store)
        co_return QString();
    try {
        co_return co_await store->notes().readPlain(noteId, password);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[PREVIEW] linked note text not read: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return QString();
}

// Renders the stored document and, given an anchor, keeps the part from that heading on. A failure
// gives an empty string, which queryNoteContentForPreview takes as the cue to try the plain text
// when the note has no password. `stored` is a by-value parameter so that it stays in the frame
// while the renderer is awaited.
QCoro::Task<QString> npRenderPreviewMarkdown(QString noteId, SharedJson stored, QString title, std::optional<QString> anchor) {
    QString markdown;
    try {
        markdown = co_await renderPrimaryJsonToMarkdown(noteId, stored.get(), title);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[PREVIEW] linked note not rendered: %1").arg(QString::fromUtf8(e.what())));
        co_return QString();
    }
    if (anchor && !anchor->isEmpty())
        co_return sliceMarkdownFromHeading(markdown, *anchor);
    co_return markdown;
}

} // namespace

LinkTargetParts splitLinkTarget(const QString &target) {
    // Splits at the first "#" only: "Plan#A#B" gives the note "Plan" and the anchor "A#B". Without
    // a split the target is returned untrimmed, which is fine for npResolve because it trims the
    // name itself.
    const qsizetype i = target.indexOf(QLatin1Char('#'));
    if (i > 0)
        return {target.left(i).trimmed(), target.mid(i + 1).trimmed()};
    return {target, std::nullopt};
}

QString stripFrontMatter(const QString &text) {
    if (!text.startsWith(QLatin1String("---")))
        return text;
    // Starting at 3 lets the newline right after the opening fence count, so an empty front matter
    // ("---" directly followed by "---") is recognised too. Text with no closing fence is returned
    // whole and untrimmed.
    const qsizetype p = text.indexOf(QLatin1String("\n---"), 3);
    if (p <= 0)
        return text;
    // Skips the four characters of "\n---" and the line break after them. In "---\ntitle:
    // x\n---\nBody" the closing fence is found at 12, so the rest starts at 17 with "Body".
    return text.mid(p + 5).trimmed();
}

QString sliceMarkdownFromHeading(const QString &markdown, const QString &heading) {
    static const QRegularExpression line(QStringLiteral("^#{1,6}\\s+(.*)$"));
    const QString wanted = heading.toLower().trimmed();
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto m = line.match(lines[i]);
        // The slice runs from the matching heading to the end of the text; a later heading of the
        // same level does not end it. The first match wins when headings repeat.
        if (m.hasMatch() && m.captured(1).toLower().trimmed() == wanted)
            return lines.mid(i).join(QLatin1Char('\n'));
    }
    return markdown;
}

QString previewFromHeadingLine(const QString &text, const QString &anchor) {
    static const QRegularExpression line(QStringLiteral("^#{1,6}\\s*(.*)$"));
    // Only the letter case is evened out here, while the heading text is also trimmed, so the
    // anchor has to arrive without outer spaces.
    const QString wanted = anchor.toLower();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString trimmedStart = lines[i];
        while (!trimmedStart.isEmpty() && trimmedStart.front().isSpace())
            trimmedStart.remove(0, 1);
        if (!trimmedStart.startsWith(QLatin1Char('#')))
            continue;
        const auto m = line.match(trimmedStart);
        // The result is joined from the original lines, not from `trimmedStart`, so the heading
        // keeps its indentation.
        if (m.hasMatch() && m.captured(1).trimmed().toLower() == wanted)
            return lines.mid(i).join(QLatin1Char('\n'));
    }
    return text;
}

QString cutPreviewText(const QString &text) { return npCut(text, kNotePreviewMaxChars); }

std::vector<NoteBlockInfo> extractBlocksFromPrimaryJson(const Json &stored) {
    std::vector<NoteBlockInfo> out;
    if (!stored.is_object() || !stored.contains("doc"))
        return out;
    const Json &doc = stored["doc"];
    if (!doc.is_object() || !doc.contains("root") || !doc["root"].is_array() || !doc.contains("blocks") ||
        !doc["blocks"].is_object())
        return out;
    const Json &blocks = doc["blocks"];
    // One empty object for the whole walk, so `attrs` below can bind by reference either way and
    // be searched without a null check.
    const Json emptyObject = Json::object();
    // "root" gives the order and the selection: a block that is in "blocks" but not listed here
    // produces no row. Ids that are not strings or name no block object are skipped without ending
    // the walk.
    for (const Json &idValue : doc["root"]) {
        if (!idValue.is_string())
            continue;
        const std::string id = idValue.get<std::string>();
        const auto found = blocks.find(id);
        if (found == blocks.end() || !found->is_object())
            continue;
        const Json &block = *found;
        if (block.contains("type") && !block["type"].is_string())
            break; // malformed: the walk ends here
        if (block.contains("content") && !block["content"].is_object())
            break;
        const QString type = npText(block, "type");
        if (type == u"raw")
            continue;
        // In a block without "content" the fields are looked up on the block itself. A missing
        // "type" is allowed as well and ends in the last branch as "unknown".
        const Json &content = block.contains("content") ? block["content"] : block;
        const Json &attrs = block.contains("attrs") && block["attrs"].is_object() ? block["attrs"] : emptyObject;
        NoteBlockInfo info;
        info.id = QString::fromStdString(id);
        const QString text = npText(content, "text");
        if (type == u"paragraph") {
            if (npBlank(text))
                continue;
            info.preview = npOneLine(npCut(text, 80));
            info.kind = QStringLiteral("paragraph");
        } else if (type == u"heading") {
            if (npBlank(text))
                continue;
            // The level is taken from attrs, then from content, else 1; a level of 3 gives the
            // kind "heading3". The Markdown parser below reports plain "heading" instead, so code
            // that tests the kind has to accept both forms.
            int level = 1;
            if (attrs.contains("level") && attrs["level"].is_number_integer())
                level = attrs["level"].get<int>();
            else if (content.contains("level") && content["level"].is_number_integer())
                level = content["level"].get<int>();
            info.preview = npOneLine(npCut(text, 80));
            // Kept uncut, unlike the preview, because a heading anchor is compared with the whole
            // heading text and one ending in "..." would not match.
            info.headingText = npOneLine(text);
            info.kind = QStringLiteral("heading%1").arg(level);
        } else if (type == u"code_block") {
            const QString code = npFirstText({{&content, "code"}, {&content, "text"}});
            const QString language = npFirstText({{&content, "language"}, {&attrs, "language"}});
            // The limit of 60 applies to the code alone, the label comes on top of it. Code blocks
            // are not skipped for being empty: with the language "cpp" and no code the row reads
            // "[cpp] ".
            info.preview = npOneLine((language.isEmpty() ? S::current().linkblocks_code() : QStringLiteral("[%1] ").arg(language)) +
                                     npCut(code, 60));
            info.kind = QStringLiteral("code");
        } else if (type == u"list_item" || type == u"listItem") {
            if (npBlank(text))
                continue;
            const QString listType = npFirstText({{&attrs, "list_type"}, {&attrs, "listType"}});
            // An ordered item shows "1. " whatever its place in the list, as no position is worked
            // out here.
            info.preview = npOneLine((listType == u"ordered" ? QStringLiteral("1. ") : QStringLiteral("• ")) + npCut(text, 70));
            info.kind = QStringLiteral("list");
        } else if (type == u"todo_item" || type == u"task") {
            if (npBlank(text))
                continue;
            // A false in attrs wins over a true in content; content is consulted only if attrs
            // holds no boolean, and with neither the task counts as open.
            const bool checked = npBool(attrs, "checked").value_or(npBool(content, "checked").value_or(false));
            info.preview = npOneLine((checked ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + npCut(text, 70));
            info.kind = QStringLiteral("task");
        } else if (type == u"blockquote") {
            if (npBlank(text))
                continue;
            info.preview = npOneLine(QStringLiteral("❝ ") + npCut(text, 70));
            info.kind = QStringLiteral("blockquote");
        } else if (type == u"hr") {
            info.preview = QString(11, QChar(0x2500)) + QLatin1Char(' ') + S::current().linkblocks_divider();
            info.kind = QStringLiteral("hr");
        } else if (type == u"math_block") {
            const QString latex = npFirstText({{&content, "latex"}, {&content, "text"}});
            if (npBlank(latex))
                continue;
            info.preview = npOneLine(QStringLiteral("∑ ") + npCut(latex, 60));
            info.kind = QStringLiteral("math");
        } else if (type == u"embed") {
            const QString target = npFirstText({{&attrs, "target"}, {&content, "target"}});
            if (target.isEmpty())
                continue;
            info.preview = S::current().linkblocks_embed(target);
            info.kind = QStringLiteral("embed");
        } else if (type == u"ref_block") {
            const QString title = npFirstText({{&content, "target_title"}, {&content, "target"}, {&attrs, "target_title"},
                                               {&attrs, "targetTitle"}, {&attrs, "target"}});
            if (title.isEmpty())
                continue;
            const QString mode = npFirstText({{&content, "ref_mode"}, {&attrs, "ref_mode"}, {&attrs, "refMode"}});
            info.preview = mode == u"embed" ? S::current().linkblocks_ref_embed(title) : S::current().linkblocks_ref(title);
            info.kind = QStringLiteral("ref_block");
        } else if (type == u"asset" || type == u"asset_block") {
            // The mime type alone separates images from attachments, so an asset without one is
            // listed as an attachment. Its label falls back to the resource id.
            const QString mime = npFirstText({{&content, "mime"}, {&attrs, "mime"}});
            const QString label = npFirstText({{&content, "label"}, {&content, "text"}, {&attrs, "label"}});
            if (mime.startsWith(QLatin1String("image/"))) {
                info.preview = QStringLiteral("🖼 ") + (label.isEmpty() ? S::current().linkblocks_image() : label);
                info.kind = QStringLiteral("image");
            } else {
                const QString resource = npFirstText({{&content, "resource_id"}, {&attrs, "resource_id"}, {&attrs, "resourceId"}});
                info.preview = QStringLiteral("📎 ") + (label.isEmpty() ? resource : label);
                info.kind = QStringLiteral("attachment");
            }
        } else if (type == u"image") {
            const QString alt = npText(content, "alt");
            const QString src = npText(content, "src");
            info.preview = QStringLiteral("🖼 ") + (!alt.isEmpty() ? alt : !src.isEmpty() ? src : S::current().linkblocks_image());
            info.kind = QStringLiteral("image");
        } else if (type == u"table") {
            const int rows = npCount(content, "rows");
            // The presence of "columns" decides, not its value: if it is there but neither a list
            // nor an integer, the count is 0 and "cols" is not tried.
            const int cols = content.contains("columns") ? npCount(content, "columns") : npCount(content, "cols");
            info.preview = S::current().preview_table(rows, cols);
            info.kind = QStringLiteral("table");
        } else if (type == u"collapsible") {
            QString summary = npFirstText({{&content, "summary"}, {&content, "title"}});
            if (summary.isEmpty())
                summary = S::current().linkblocks_collapsed();
            info.preview = QStringLiteral("▶ ") + summary;
            info.kind = QStringLiteral("collapsible");
        } else {
            // Types without a branch of their own still get a row if they carry text, under their
            // own type name as the kind.
            if (text.isEmpty())
                continue;
            info.preview = npOneLine(npCut(text, 80));
            info.kind = type.isEmpty() ? QStringLiteral("unknown") : type;
        }
        // Catches what the branches let through: an unlisted type whose text is only spaces passes
        // the isEmpty test above and is dropped here.
        if (npBlank(info.preview))
            continue;
        out.push_back(std::move(info));
    }
    return out;
}

QString extractTextFromPrimaryJson(const Json &document, const std::optional<QString> &headingAnchor) {
    if (!document.is_object() || !document.contains("doc") || !document["doc"].is_object())
        return QString();
    const Json &doc = document["doc"];
    std::vector<const Json *> blocks;
    if (doc.contains("blocks")) {
        const Json &b = doc["blocks"];
        if (b.is_object() || b.is_array())
            for (const Json &block : b)
                blocks.push_back(&block);
    }
    // Without an anchor collecting starts at once. With one, nothing is collected until the
    // heading is met, so an anchor that matches no heading gives an empty result and not the whole
    // note.
    bool started = !headingAnchor || headingAnchor->isEmpty();
    const QString anchor = headingAnchor ? headingAnchor->toLower() : QString();
    QString out;
    for (const Json *block : blocks) {
        if (!block->is_object())
            continue;
        // Blocks are taken in the container's own iteration order, whether it is an object or an
        // array. Only "text" and "code" are read, so a block holding neither adds nothing.
        const QString type = block->contains("type") && (*block)["type"].is_string() ? fromStd((*block)["type"].get<std::string>()) : QString();
        std::optional<QString> text;
        if (block->contains("content") && (*block)["content"].is_object()) {
            const Json &content = (*block)["content"];
            if (content.contains("text") && content["text"].is_string())
                text = fromStd(content["text"].get<std::string>());
            else if (content.contains("code") && content["code"].is_string())
                text = fromStd(content["code"].get<std::string>());
        }
        // This runs before the append below, so the matching heading is itself the first line of
        // the result.
        if (!started && type == QLatin1String("heading") && text && text->trimmed().toLower() == anchor)
            started = true;
        if (!started || !text || text->isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += *text;
        // Tested after a whole block has been added, so a block is not cut in the middle and the
        // result can exceed 600: 590 characters plus a block of 300 give 891 with the line break,
        // then the loop stops.
        if (out.size() > 600)
            break;
    }
    return out;
}


QString extractAnchoredTextFromPrimaryJson(const Json &document, const std::optional<QString> &anchor) {
    QString key = anchor.value_or(QString());
    // The "^" is dropped and not remembered, so "^abc" and "abc" act alike: first as a block id,
    // then as a heading. A lone "^" leaves an empty key and gives the whole note's text.
    if (key.startsWith(QLatin1Char('^')))
        key = key.mid(1);
    if (key.isEmpty())
        return extractTextFromPrimaryJson(document);
    const Json *blocks = nullptr;
    if (document.is_object()) {
        const auto doc = document.find("doc");
        if (doc != document.end() && doc->is_object()) {
            const auto b = doc->find("blocks");
            if (b != doc->end() && b->is_object())
                blocks = &*b;
        }
    }
    if (blocks) {
        // Ids are compared exactly, including letter case, unlike headings. Only the object form
        // of "blocks" can be searched by id; with an array the key goes straight to the heading
        // search.
        const auto block = blocks->find(key.toStdString());
        if (block != blocks->end() && block->is_object()) {
            const auto content = block->find("content");
            if (content != block->end() && content->is_object()) {
                const QString text = npFirstText({{&*content, "text"}, {&*content, "code"}, {&*content, "latex"}});
                // A block that exists but has only blank text does not end the search; the key is
                // then tried as a heading name.
                if (!npBlank(text))
                    return text;
            }
        }
    }
    return extractTextFromPrimaryJson(document, key);
}

// A line-by-line state machine: `buffer` gathers the current block, `type` its kind and `inCode`
// whether a fence is open. For "# A\ntext\n- x\n- y" it gives three rows: heading "A", paragraph
// "text" and one list holding both items.
std::vector<NoteBlockInfo> parseBlocksFromMarkdown(const QString &markdown) {
    static const QRegularExpression listLine(QStringLiteral("^(?:[-*] |\\d+\\.\\s)"));
    std::vector<NoteBlockInfo> out;
    QString buffer;
    QString type;
    bool inCode = false;
    // Emits the gathered block and resets the state. A blank buffer emits nothing, so it can be
    // called at each boundary without checking whether a block is open.
    auto endBlock = [&] {
        const QString trimmed = buffer.trimmed();
        if (!trimmed.isEmpty()) {
            NoteBlockInfo info;
            info.id = npMarkdownBlockId(trimmed);
            info.preview = npOneLine(npCut(trimmed, 80));
            info.kind = type.isEmpty() ? QStringLiteral("paragraph") : type;
            if (type == u"heading")
                info.headingText = npOneLine(trimmed);
            out.push_back(std::move(info));
        }
        buffer.clear();
        type.clear();
    };
    auto write = [&](const QString &line) { buffer += line + QLatin1Char('\n'); };
    for (const QString &line : stripFrontMatter(markdown).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Fences are tested before everything else, so that "# x" or an empty line inside code
        // neither becomes a heading nor splits the block. The fence lines stay part of the code
        // block's text.
        if (trimmed.startsWith(QLatin1String("```"))) {
            if (!inCode) {
                endBlock();
                type = QStringLiteral("code");
                write(line);
                inCode = true;
            } else {
                write(line);
                endBlock();
                inCode = false;
            }
        } else if (inCode) {
            write(line);
        } else if (trimmed.isEmpty()) {
            // An empty line closes paragraphs and lists alike, so items separated by empty lines
            // become separate rows.
            endBlock();
        } else if (line.startsWith(QLatin1Char('#'))) {
            endBlock();
            type = QStringLiteral("heading");
            qsizetype i = 0;
            while (i < line.size() && line.at(i) == QLatin1Char('#'))
                ++i;
            while (i < line.size() && line.at(i).isSpace())
                ++i;
            write(line.mid(i));
            endBlock();
        } else if (listLine.match(trimmed).hasMatch()) {
            // Consecutive items share one block; only a change from another kind closes what came
            // before. The pattern is matched on the trimmed line, so indented items join the list
            // too.
            if (type != u"list") {
                endBlock();
                type = QStringLiteral("list");
            }
            write(line);
        } else {
            // The type is set only when none is open, so a plain line directly after a list item
            // is added to that list as its continuation.
            if (type.isEmpty())
                type = QStringLiteral("paragraph");
            write(line);
        }
    }
    // Emits the last block when the text ends without an empty line; an unclosed fence comes out
    // here as code.
    endBlock();
    return out;
}

// Returns a reference to one function-local static, so assigning to it changes the source for all
// later lookups. The content lookups call it only for notes with `hasNp` set, and the target must
// not be an empty function, since it is called unchecked.
std::function<std::optional<QString>(const QString &)> &NotePreviews::cachedPassword() {
    static std::function<std::optional<QString>(const QString &)> source = [](const QString &noteId) {
        return FileService::instance().getCachedNpPassword(noteId);
    };
    return source;
}

void NotePreviews::fetchNoteBlocks(EncryptedRepo *store, const QString &title,
                                   std::function<void(std::optional<std::vector<NoteBlockInfo>>)> done) {
    const std::optional<NpResolved> note = npResolve(store, title);
    if (!note) {
        done(std::vector<NoteBlockInfo>{});
        return;
    }
    const std::optional<QString> password = note->hasNp ? cachedPassword()(note->noteId) : std::nullopt;
    // The lambda captures nothing and takes everything as parameters: those are moved or copied
    // into the coroutine frame, whereas captures would vanish with the temporary lambda at the
    // first suspension. The returned task is dropped, so the outcome is reported through `done`
    // alone. The other two content lookups follow the same pattern.
    [](EncryptedRepo *store, NpResolved note, std::optional<QString> password,
       std::function<void(std::optional<std::vector<NoteBlockInfo>>)> done) -> QCoro::Task<void> {
        QCoro::Task<std::optional<SharedJson>> reading = npReadDocument(note.noteId, password);
        const std::optional<SharedJson> stored = co_await reading;
        if (stored) {
            std::vector<NoteBlockInfo> blocks = extractBlocksFromPrimaryJson(stored->get());
            // A document that yields no rows is treated like an unread one, so the plain text gets
            // a chance.
            if (!blocks.empty()) {
                done(std::move(blocks));
                co_return;
            }
        }
        // Checked after the document read, whereas the embed and preview lookups check before it.
        // The caller gets an empty list with no sign that the note is locked. With a cached
        // password the plain text is still tried below, which the other two lookups do only for
        // notes without one.
        if (note.hasNp && !password) {
            done(std::vector<NoteBlockInfo>{});
            co_return;
        }
        QCoro::Task<QString> plain = npReadPlain(store, note.noteId, password);
        const QString text = co_await plain;
        done(parseBlocksFromMarkdown(text));
    }(store, *note, password, std::move(done));
}

void NotePreviews::getEmbedContent(EncryptedRepo *store, const QString &target,
                                   std::function<void(std::optional<EmbedContent>)> done) {
    const LinkTargetParts parts = splitLinkTarget(target);
    std::optional<QString> anchor = parts.anchor;
    // "Plan#" gives an empty anchor, which is made equal to having none.
    if (anchor && anchor->isEmpty())
        anchor.reset();
    const std::optional<NpResolved> note = npResolve(store, parts.note);
    if (!note) {
        done(std::nullopt);
        return;
    }
    const std::optional<QString> password = note->hasNp ? cachedPassword()(note->noteId) : std::nullopt;
    [](EncryptedRepo *store, NpResolved note, std::optional<QString> password, std::optional<QString> anchor,
       std::function<void(std::optional<EmbedContent>)> done) -> QCoro::Task<void> {
        EmbedContent out;
        // The title comes from the index record, so a link written with an alias shows the note's
        // real title.
        out.title = note.title;
        if (note.hasNp && !password) {
            out.isLocked = true;
            done(std::move(out));
            co_return;
        }
        QCoro::Task<std::optional<SharedJson>> reading = npReadDocument(note.noteId, password);
        const std::optional<SharedJson> stored = co_await reading;
        QString text;
        if (stored) {
            text = extractAnchoredTextFromPrimaryJson(stored->get(), anchor);
        } else if (note.hasNp) {
            // The cached note password did not open it: shown as locked, never retried here.
            out.isLocked = true;
            done(std::move(out));
            co_return;
        }
        // Reached with empty text when the document was not read, holds no text, or has no block
        // or heading matching the anchor. The plain text is then taken whole, without applying the
        // anchor.
        if (text.isEmpty() && !note.hasNp) {
            QCoro::Task<QString> plain = npReadPlain(store, note.noteId, password);
            text = co_await plain;
        }
        out.content = stripFrontMatter(text);
        done(std::move(out));
    }(store, *note, password, anchor, std::move(done));
}

void NotePreviews::queryNoteContentForPreview(EncryptedRepo *store, const QString &target,
                                              std::function<void(std::optional<QString>)> done) {
    const LinkTargetParts parts = splitLinkTarget(target);
    std::optional<QString> anchor = parts.anchor;
    // Block ids are not looked up in this path: "^abc" is searched as a heading called "abc", and
    // if there is none the preview shows the start of the note.
    if (anchor && anchor->startsWith(QLatin1Char('^')))
        anchor = anchor->mid(1);
    const std::optional<NpResolved> note = npResolve(store, parts.note);
    if (!note) {
        done(std::nullopt);
        return;
    }
    const std::optional<QString> password = note->hasNp ? cachedPassword()(note->noteId) : std::nullopt;
    [](EncryptedRepo *store, NpResolved note, std::optional<QString> password, std::optional<QString> anchor,
       std::function<void(std::optional<QString>)> done) -> QCoro::Task<void> {
        // The locked message is handed over as ordinary preview text, so the caller cannot tell it
        // from note content; nullopt is kept for an unknown note or one with nothing to show.
        const QString locked = S::current().linkpreview_locked();
        if (note.hasNp && !password) {
            done(locked);
            co_return;
        }
        QCoro::Task<std::optional<SharedJson>> reading = npReadDocument(note.noteId, password);
        const std::optional<SharedJson> stored = co_await reading;
        QString text;
        if (stored) {
            QCoro::Task<QString> rendering = npRenderPreviewMarkdown(note.noteId, *stored, note.title, anchor);
            text = co_await rendering;
        } else if (note.hasNp) {
            done(locked);
            co_return;
        }
        if (text.isEmpty() && !note.hasNp) {
            QCoro::Task<QString> plain = npReadPlain(store, note.noteId, password);
            text = co_await plain;
        }
        if (text.isEmpty()) {
            done(std::nullopt);
            co_return;
        }
        // Front matter goes before the heading search and the cut, so it does not use up the 500
        // characters of the preview.
        text = stripFrontMatter(text);
        if (anchor && !anchor->isEmpty())
            text = previewFromHeadingLine(text, *anchor);
        done(cutPreviewText(text));
    }(store, *note, password, anchor, std::move(done));
}

LinkedNoteLoader NotePreviews::linkedNoteLoader(std::function<EncryptedRepo *()> store) {
    return [store = std::move(store)](const QString &target, std::function<void(LinkedNoteAnswer)> done) {
        // The store is asked for at each load, so the loader follows a vault that changes. A
        // missing getter or a null store resolves to no note and gives an answer without content;
        // `error` is left unset in each case.
        getEmbedContent(store ? store() : nullptr, target, [done = std::move(done)](std::optional<EmbedContent> content) {
            done(LinkedNoteAnswer{std::move(content), std::nullopt});
        });
    };
}

std::optional<QString> NotePreviews::resolveNoteId(EncryptedRepo *store, const QString &title) {
    // The name is looked up whole, without splitting off an anchor, so a caller holding
    // "Plan#Goals" has to pass only the note part.
    const std::optional<NpResolved> note = npResolve(store, title);
    return note ? std::optional<QString>(note->noteId) : std::nullopt;
}

QStringList NotePreviews::queryNoteTagsForPreview(EncryptedRepo *store, const QString &target) {
    const std::optional<NpResolved> note = npResolve(store, splitLinkTarget(target).note);
    return note ? note->tags.mid(0, 8) : QStringList();
}

} // namespace zd
