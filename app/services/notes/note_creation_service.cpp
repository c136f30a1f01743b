/*
 * Creates notes in two steps: createInMemory draws the id and the key and builds the index record
 * and entry, and persistToStorage then builds the document, has the store seal and save it, and
 * adds the record to the index. Each attempt runs through runPersist, which lists it as in flight
 * and keeps a failed one for retryFailedPersist. A PersistStage shared between attempts remembers
 * which steps are done, so a retry goes on from there. Plain text is turned into blocks by two
 * routes, as JSON values or directly as text, and both must give the same structure.
 */
#include "services/notes/note_creation_service.h"

#include "core/crypto/crypto.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_store.h"
#include "services/notes/signal_service.h"
#include "utils/json_object_builder.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Random (version 4) UUIDs in lower-case text, drawn from one buffer of the crypto library's
// randomness and written as text directly (a long note takes one per line).
std::vector<std::string> newUuids(qsizetype count) {
    static const char hex[] = "0123456789abcdef";
    // Sixteen bytes for each id, so id number i is made from the bytes starting at i * 16.
    const QByteArray random = crypto::randomBytes(static_cast<int>(count * 16));
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(random.constData() + i * 16);
        // Filled with dashes at the start, so the places at 8, 13, 18 and 23 that the loop steps
        // over already hold theirs.
        std::string id(36, '-');
        std::size_t at = 0;
        for (int b = 0; b < 16; ++b) {
            unsigned char v = bytes[b];
            // Bytes 6 and 8 carry the version and variant bits of a version 4 UUID: 0xab becomes
            // 0x4b in byte 6, and 0xff becomes 0xbf in byte 8.
            if (b == 6)
                v = static_cast<unsigned char>((v & 0x0f) | 0x40);
            else if (b == 8)
                v = static_cast<unsigned char>((v & 0x3f) | 0x80);
            if (b == 4 || b == 6 || b == 8 || b == 10)
                ++at; // the dash
            id[at++] = hex[v >> 4];
            id[at++] = hex[v & 0x0f];
        }
        out.push_back(std::move(id));
    }
    return out;
}

// Fills whole 32-bit words, so `n` must be a multiple of 4 or the last bytes stay unset. The note
// key asks for 32 bytes, which is 8 words.
QByteArray secureRandom(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(out.data()), n / 4);
    return out;
}

// The member order here (id, type, content, attrs) is written out by hand in appendBlockText as
// well, so the two must change together.
Json block(std::string id, const char *type, const QString &text, Json attrs) {
    Json content = objectWithRoom(2);
    content["text"] = toStd(text);
    content["spans"] = Json::array();
    Json b = objectWithRoom(4);
    b["id"] = std::move(id);
    b["type"] = type;
    b["content"] = std::move(content);
    b["attrs"] = std::move(attrs);
    return b;
}

} // namespace

NoteCreationService &NoteCreationService::instance() {
    // The store's provider is installed before the service exists, so its methods can reach the
    // store from the first call on. The service is not deleted, and so outlives static objects at
    // exit.
    static NoteCreationService *service = [] {
        EncryptedRepoNoteStore::install();
        return new NoteCreationService();
    }();
    return *service;
}

// Writes no note file: the caller gets the entry, the record and the plain note key, and passes
// them to persistToStorage. The key in the result is what the file is sealed with later, while the
// record holds it only wrapped.
QCoro::Task<NoteCreationResult> NoteCreationService::createInMemory(QString kind, QByteArray masterKey,
                                                                    QStringList tagIds, QString title,
                                                                    QString vaultRoot, NoteCreateOptions options) {
    const QString id = newUuid();
    QByteArray dek = secureRandom(32);
    const qint64 created = options.createdMs.value_or(QDateTime::currentMSecsSinceEpoch());
    // A creation time given alone also serves as the update time, so an imported note does not
    // look edited at the moment of its import.
    const qint64 updated = options.updatedMs.value_or(created);
    const Wrapped wrap = co_await NoteStore::to().wrapDek(masterKey, dek);

    IndexRecord record;
    record.id = id;
    record.kind = kind;
    record.title = title;
    record.tags = tagIds;
    record.created = created;
    record.updated = updated;
    record.mkWrap = wrap;
    record.origin = options.origin.value_or(QString());
    record.importKey = options.importKey.value_or(QString());

    auto meta = std::make_shared<NoteMeta>(title);
    meta->tags = tagIds;
    meta->kind = migrateKind(kind);
    meta->enc = true;
    meta->alg = QStringLiteral("aes-gcm");
    meta->createdMs = created;
    meta->updatedMs = updated;
    meta->origin = options.origin;
    meta->importKey = options.importKey;

    // Only the folder of this path is used when the note is saved: persistStep writes the id with
    // ".json.enc" beside it, not this ".md.enc" name.
    const QString file = QDir(vaultRoot).filePath(QStringLiteral("notes/") + id + QStringLiteral(".md.enc"));
    auto entry = std::make_shared<NoteEntry>(file, meta, QString(), QDateTime::fromMSecsSinceEpoch(updated));
    co_return NoteCreationResult{entry, record, dek};
}

// The same id stands in the root list, as the key in the block map and inside the block; the three
// must agree for the block to be found.
Json NoteCreationService::emptyParagraphDoc() {
    const std::string id = toStd(newUuid());
    Json doc = objectWithRoom(2);
    doc["root"] = Json::array({id});
    Json blocks = Json::object();
    blocks[id] = block(id, "paragraph", QString(), Json::object());
    doc["blocks"] = std::move(blocks);
    return doc;
}

namespace {

// A line of plain text as a block: its type, text and attributes (none: an empty object).
struct LineBlock {
    const char *type = "paragraph";
    QString text;
    std::optional<Json> attrs;
};

// Must hold each character that a pattern in classifyLine can start with after blanks. One too
// many only costs a try of the patterns, but one missing would turn its lines into paragraphs.
bool isMarker(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
           c == QLatin1Char('>') || c.isDigit();
}

// Only a line starting (after blanks) with a marker or a digit can be anything but a
// paragraph; the others skip the patterns.
bool startsMarked(const QString &line) {
    qsizetype lead = 0;
    while (lead < line.size() && line.at(lead).isSpace())
        ++lead;
    return lead < line.size() && isMarker(line.at(lead));
}

// Tries the patterns from special to general, and each must match the whole line. "#tag" stays a
// paragraph because a heading needs a blank after its marks, and so does a line with seven of
// them.
LineBlock classifyLine(const QString &line) {
    static const QRegularExpression todo(QRegularExpression::anchoredPattern(QStringLiteral("(\\s*)- \\[([ xX])\\]\\s+(.*)")));
    static const QRegularExpression heading(QRegularExpression::anchoredPattern(QStringLiteral("(#{1,6})\\s+(.*)")));
    static const QRegularExpression ordered(QRegularExpression::anchoredPattern(QStringLiteral("(\\s*)(\\d+)\\.\\s+(.*)")));
    static const QRegularExpression bullet(QRegularExpression::anchoredPattern(QStringLiteral("(\\s*)[-*+]\\s+(.*)")));
    static const QRegularExpression quote(QRegularExpression::anchoredPattern(QStringLiteral(">\\s*(.*)")));
    if (!startsMarked(line))
        return LineBlock{"paragraph", line, std::nullopt};
    const QString trimmed = line.trimmed();
    QRegularExpressionMatch m;
    // Must come before the bullet pattern, which matches these lines too and would leave "[x]" in
    // the text. For "    - [X] milk" the result is indent 2, checked, with the text "milk".
    if ((m = todo.match(line)).hasMatch()) {
        Json attrs = objectWithRoom(2);
        attrs["checked"] = m.captured(2).trimmed().toLower() == QLatin1String("x");
        attrs["indent"] = m.captured(1).size() / 2;
        return LineBlock{"todo_item", m.captured(3), std::move(attrs)};
    }
    // Headings and quotes are matched on the trimmed line as they keep no indent; the list
    // patterns need the leading blanks to count it.
    if ((m = heading.match(trimmed)).hasMatch()) {
        Json attrs = Json::object();
        attrs["level"] = m.captured(1).size();
        return LineBlock{"heading", m.captured(2), std::move(attrs)};
    }
    // Two leading blanks make one level, rounded down, so three give indent 1. The number itself
    // is not kept: "7. tea" becomes an ordered item with the text "tea".
    if ((m = ordered.match(line)).hasMatch()) {
        Json attrs = objectWithRoom(2);
        attrs["list_type"] = "ordered";
        attrs["indent"] = m.captured(1).size() / 2;
        return LineBlock{"list_item", m.captured(3), std::move(attrs)};
    }
    if ((m = bullet.match(line)).hasMatch()) {
        Json attrs = objectWithRoom(2);
        attrs["list_type"] = "unordered";
        attrs["indent"] = m.captured(1).size() / 2;
        return LineBlock{"list_item", m.captured(2), std::move(attrs)};
    }
    if ((m = quote.match(trimmed)).hasMatch())
        return LineBlock{"blockquote", m.captured(1), std::nullopt};
    // A marker that fits no pattern, such as "-5 degrees", leaves the line as it was, blanks
    // included.
    return LineBlock{"paragraph", line, std::nullopt};
}

// Appends one block's member of the block map, as dumpJson writes the block `block` makes.
void appendBlockText(QByteArray &out, const std::string &id, const char *type, std::string_view text,
                     const std::optional<Json> &attrs) {
    // The id and the type are written without escaping, so they must hold no quotes, backslashes
    // or control characters. Ids from newUuids are hex digits and dashes, and the types are
    // literals; the free text goes through appendJsonString.
    out.append('"').append(id.data(), static_cast<qsizetype>(id.size())).append(R"(":{"id":")");
    out.append(id.data(), static_cast<qsizetype>(id.size())).append(R"(","type":")").append(type);
    out.append(R"(","content":{"text":)");
    appendJsonString(out, text);
    out.append(R"(,"spans":[]},"attrs":)");
    if (attrs)
        appendJson(out, *attrs);
    else
        out.append("{}");
    out.append('}');
}

// The texts of the "root" and "blocks" members that buildNewNoteDocument makes of
// plainTextToBlocks(text), with fresh block ids, written without building the blocks: a
// pasted or imported note can hold a hundred thousand lines. Lines are read in UTF-8; a line
// whose first character after ASCII blanks is a marker, a digit or not ASCII is classified
// as plainTextToBlocks does. A long text is written in parts on worker threads; the members'
// texts are the pieces joined in order.
struct PlainTextDocTexts {
    std::vector<QByteArray> root;
    std::vector<QByteArray> blocks;
};

// The members of the lines in [p, end) (`ids` holds one id per line) without the brackets,
// each after a comma unless `first`.
void appendLines(const char *p, const char *const end, const std::string *ids, std::size_t count, bool first,
                 QByteArray &root, QByteArray &blocks) {
    // Each root entry takes 39 bytes: 36 for the id, two quotes and a comma. The figure for the
    // blocks is only an estimate, and the array still grows when lines need more.
    root.reserve(static_cast<qsizetype>(count) * 39 + 1);
    blocks.reserve((end - p) + static_cast<qsizetype>(count) * 160 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // At the end of the bytes the search finds nothing and the line is empty, so a text ending
        // in a newline gets a last empty paragraph, as it does from split in plainTextToBlocks.
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!eol)
            eol = end;
        const std::string_view line(p, static_cast<std::size_t>(eol - p));
        p = eol < end ? eol + 1 : end;
        const std::string &id = ids[i];
        // Only the first line of the first part goes without a comma. Later parts start with one,
        // so the pieces can be joined with nothing between them.
        if (i > 0 || !first) {
            root.append(',');
            blocks.append(',');
        }
        root.append('"').append(id.data(), static_cast<qsizetype>(id.size())).append('"');
        std::size_t lead = 0;
        // These are the ASCII characters that startsMarked skips as blanks too; the sets must
        // match for both routes to classify a line alike.
        while (lead < line.size() && (line[lead] == ' ' || (line[lead] >= '\t' && line[lead] <= '\r')))
            ++lead;
        const unsigned char c = lead < line.size() ? static_cast<unsigned char>(line[lead]) : 0;
        // A byte of 0x80 or more may begin a blank outside ASCII, such as a no-break space before
        // "# Title", so those lines go to classifyLine. A blank line gives 0 here and becomes a
        // paragraph.
        if (c < 0x80 && !isMarker(QChar(char16_t(c)))) {
            appendBlockText(blocks, id, "paragraph", line, std::nullopt);
            continue;
        }
        const LineBlock b = classifyLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        appendBlockText(blocks, id, b.type, b.text.toUtf8().toStdString(), b.attrs);
    }
}

// Splits the lines into runs, writes each run into its own pair of arrays and returns them in line
// order. An empty text still counts as one line and gives one empty paragraph.
PlainTextDocTexts plainTextDocTexts(const QString &text) {
    // Texts of this many lines or more are written in parts.
    constexpr qsizetype kSplitLines = 16'384;
    constexpr std::size_t kMaxParts = 4;
    // The parts point into these bytes, so they must stay unchanged until the last worker is done.
    const QByteArray utf8 = text.toUtf8();
    const qsizetype lineCount = utf8.count('\n') + 1;
    // Drawn in one go before the split, so that the workers only read their share and need no
    // random source of their own.
    const std::vector<std::string> ids = newUuids(lineCount);
    // The number of hardware threads can be reported as 0, which the clamp raises to 1; a single
    // part runs on the calling thread alone.
    const std::size_t parts =
        lineCount < kSplitLines ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxParts);
    // Each part's first line and first byte.
    std::vector<std::size_t> firstLine{0};
    std::vector<const char *> firstByte{utf8.constData()};
    const char *const end = utf8.constData() + utf8.size();
    // Rounded up so that the parts cover every line: 20,000 lines in 3 parts give 6,667, 6,667 and
    // 6,666.
    const std::size_t per = (static_cast<std::size_t>(lineCount) + parts - 1) / parts;
    // Steps over `per` newlines to find where the next part starts. `p` is carried from one round
    // to the next, so the bytes are searched once in all. With one part the loop does not run.
    for (const char *p = utf8.constData(); firstLine.size() < parts;) {
        std::size_t line = firstLine.back();
        const std::size_t stop = line + per;
        while (line < stop && p < end) {
            p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            p = p ? p + 1 : end;
            ++line;
        }
        // The text ended before another full run, or no line is left to start a part with; what
        // remains belongs to the last part recorded.
        if (line < stop || line >= ids.size())
            break;
        firstLine.push_back(line);
        firstByte.push_back(p);
    }
    // The closing entries let part k be read as the range from entry k to entry k + 1, the last
    // part included.
    firstLine.push_back(ids.size());
    firstByte.push_back(end);
    PlainTextDocTexts out;
    const std::size_t made = firstLine.size() - 1;
    // Sized before a worker starts: each part then writes only its own element, and the vectors do
    // not move under the others.
    out.root.resize(made);
    out.blocks.resize(made);
    const auto write = [&](std::size_t k) {
        appendLines(firstByte[k], firstByte[k + 1], ids.data() + firstLine[k], firstLine[k + 1] - firstLine[k], k == 0,
                    out.root[k], out.blocks[k]);
    };
    if (made > 1)
        classifyLine(QStringLiteral("- ")); // its patterns are compiled before the workers share them
    std::vector<std::future<void>> rest;
    for (std::size_t k = 1; k < made; ++k)
        rest.push_back(std::async(std::launch::async, write, k));
    // The calling thread writes the first part while the workers write the rest.
    write(0);
    for (auto &part : rest)
        part.get();
    return out;
}

} // namespace

// Each line becomes one block, empty lines too, and "a\nb" gives two. A change in how lines or
// blocks are made here must also be made in appendLines and appendBlockText.
Json NoteCreationService::plainTextToBlocks(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const std::vector<std::string> ids = newUuids(lines.size());
    Json root = Json::array();
    root.get_ref<Json::array_t &>().reserve(ids.size());
    // Block ids are random version 4 UUIDs, distinct: appended without a look for repeats.
    JsonObjectBuilder blocks(ids.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::string &id = ids[static_cast<std::size_t>(i)];
        LineBlock b = classifyLine(lines.at(i));
        root.push_back(id);
        blocks.append(id, block(id, b.type, b.text, b.attrs ? std::move(*b.attrs) : Json::object()));
    }
    Json doc = objectWithRoom(2);
    doc["root"] = std::move(root);
    doc["blocks"] = blocks.take();
    return doc;
}

Json NoteCreationService::buildNewNoteDocument(const IndexRecord &record, const Json &docBody,
                                               const std::optional<SharedJson> &metaOverrides) {
    // Copies the body first, because the other overload moves its root and blocks out.
    return buildNewNoteDocument(record, Json(docBody), metaOverrides);
}

Json NoteCreationService::buildNewNoteDocument(const IndexRecord &record, Json &&docBody,
                                               const std::optional<SharedJson> &metaOverrides) {
    Json meta = Json::object();
    meta["title"] = toStd(record.title);
    meta["created_at"] = record.created;
    meta["updated_at"] = record.updated;
    meta["status"] = "active";
    meta["pinned"] = false;
    meta["kind"] = toStd(record.kind);
    meta["sort_hints"] = Json::object();
    meta["flags"] = Json::object();
    if (!record.origin.isEmpty())
        meta["origin"] = toStd(record.origin);
    if (!record.importKey.isEmpty())
        meta["import_key"] = toStd(record.importKey);
    // Applied after the record's values, so an override replaces a member of the same name, such
    // as the title, and otherwise adds a new one.
    if (metaOverrides && metaOverrides->get().is_object())
        for (const auto &[k, v] : metaOverrides->get().items())
            meta[k] = v;

    // persistStep writes these three members by hand for plain text, with the same names, order
    // and payload kind, so a change here is needed there too.
    Json doc = objectWithRoom(3);
    doc["payload_kind"] = "blocks_v2_primary";
    // Missing members become empty ones. A null body, which persistStep passes for plain text, is
    // accepted for the same reason.
    doc["root"] = docBody.contains("root") ? std::move(docBody["root"]) : Json::array();
    doc["blocks"] = docBody.contains("blocks") ? std::move(docBody["blocks"]) : Json::object();

    // The record's tags are written as confirmed assignments by the user, dated with the note's
    // creation time rather than the current time.
    Json assignments = Json::array();
    for (const QString &tag : record.tags) {
        Json a = Json::object();
        a["tag_id"] = toStd(tag);
        a["kind"] = "static";
        a["source"] = "user";
        a["confirmed"] = true;
        a["created_at"] = record.created;
        assignments.push_back(std::move(a));
    }
    Json policy = Json::object();
    policy["dynamic_enabled"] = true;
    policy["allow_multi_parent"] = false;
    Json tags = Json::object();
    tags["assignments"] = std::move(assignments);
    tags["policy"] = std::move(policy);
    tags["styles"] = Json::object();

    Json lock = Json::object();
    lock["required"] = false;
    lock["title_visible"] = true;
    lock["cache_policy"] = "session";
    Json security = Json::object();
    security["secondary_lock"] = std::move(lock);
    security["access"] = Json::object();
    security["rules_version"] = 1;

    Json resources = Json::object();
    resources["registry_version"] = 1;
    resources["items"] = Json::object();
    resources["inline_refs"] = Json::array();
    resources["attachments"] = Json::array();

    Json refs = Json::object();
    refs["declared"] = Json::object();

    Json top = objectWithRoom(9);
    top["format"] = "qxnote.primary";
    top["schema_version"] = 2;
    top["note_id"] = toStd(record.id);
    top["meta"] = std::move(meta);
    top["doc"] = std::move(doc);
    top["security"] = std::move(security);
    top["resources"] = std::move(resources);
    top["refs"] = std::move(refs);
    top["tags"] = std::move(tags);
    return top;
}

// Saves the file, then inserts the record, then saves the index. In this order the record enters
// the index only after the note's file was written.
QCoro::Task<void> NoteCreationService::persistStep(NoteCreationResult result, NotePersistOptions options,
                                                  std::shared_ptr<PersistStage> stage) {
    try {
        NoteStore &store = NoteStore::to();
        Json body;
        // A ready document wins over plain text, and empty text counts as none, so such a note
        // starts with one empty paragraph.
        const bool fromText = !options.initialDoc && options.initialContent && !options.initialContent->isEmpty();
        if (options.initialDoc) {
            body = Json::object();
            body["root"] = toJsonArray(options.initialDoc->root);
            body["blocks"] = options.initialDoc->blocks.get();
        } else if (!fromText) {
            body = emptyParagraphDoc();
        }
        // A note made of plain text has its block map written as text; the document below
        // then holds no blocks. The store's writer gate looks at a document's version stamp
        // and at its blocks' types and attributes, and the blocks of plain text are of types
        // and attributes this version writes itself, so the gate judges the envelope alone
        // as it would the whole document.
        const Json document = buildNewNoteDocument(result.record, std::move(body), options.metaOverrides);
        QByteArray text;
        if (fromText) {
            const PlainTextDocTexts parts = plainTextDocTexts(*options.initialContent);
            // The pieces are views into `parts` and into literals, so `parts` must live until the
            // text is put together below.
            std::vector<QByteArrayView> pieces{QByteArrayView(R"({"payload_kind":"blocks_v2_primary","root":[)")};
            pieces.insert(pieces.end(), parts.root.begin(), parts.root.end());
            pieces.push_back(R"(],"blocks":{)");
            pieces.insert(pieces.end(), parts.blocks.begin(), parts.blocks.end());
            pieces.push_back("}}");
            // The address names the "doc" value that the pieces stand in for; the rest of the
            // document is written from its members.
            text = dumpJsonReplacing(document, &document.at("doc"), pieces);
        } else {
            text = dumpJson(document);
        }
        // A retry builds the text anew, with fresh block ids for plain text or an empty note.
        // Skipping the write keeps the file, and the ids in it, as the earlier attempt left them.
        if (!stage->fileWritten) {
            const QString dir = QFileInfo(result.entry->file()).absolutePath();
            co_await store.sealAndSaveBytes(result.dek, QDir(dir).filePath(result.record.id + QStringLiteral(".json.enc")),
                                            std::move(text));
            stage->fileWritten = true;
            // The store's writer gate knows what the new file holds, so the first save does
            // not read it back.
            store.recordWrittenDocument(result.record.id, document);
        }
        // Marked as its own step, so that a retry after a failed index save does not insert the
        // record twice.
        if (!stage->recordInserted) {
            store.insertIndexRecord(result.record);
            stage->recordInserted = true;
        }
        // Has no flag in the stage: each attempt that gets this far saves the index again, unless
        // the caller asked to defer it.
        if (!options.deferIndexSave)
            co_await store.saveIndexPublic();
    } catch (const std::exception &e) {
        SignalService::instance().emitSignal(
            SignalType::Error,
            QCoreApplication::translate("NoteCreationService", "Note persist failed: ") + errorMessage(e));
        // The user has been told, but runPersist still needs the error to keep the note for a
        // retry.
        throw;
    }
}

QCoro::Task<void> NoteCreationService::persistToStorage(const NoteCreationResult &result, NotePersistOptions options) {
    // A fresh stage means that no step is done yet; a retry passes the stage of the failed attempt
    // instead.
    co_await runPersist(result, std::move(options), std::make_shared<PersistStage>());
}

// Takes its arguments by value, since the work goes on after the caller's objects may be gone.
// Failures are held back until the lists are in order, then raised again.
QCoro::Task<void> NoteCreationService::runPersist(NoteCreationResult result, NotePersistOptions options,
                                                  std::shared_ptr<PersistStage> stage) {
    auto done = std::make_shared<Completion>();
    // Listed before the first suspension, so awaitInflightPersists sees the attempt as soon as it
    // has started.
    m_inflight.append(done);
    // Read before the save, because another vault may be open by the time it fails; a retry
    // compares this path with the store open then.
    const QString storeRoot = NoteStore::current() ? NoteStore::current()->rootPath() : QString();
    std::exception_ptr error;
    try {
        co_await persistStep(result, options, stage);
    } catch (...) {
        error = std::current_exception();
    }
    m_inflight.removeOne(done);
    const QString id = result.record.id;
    if (error) {
        // Updates an existing entry member by member and leaves its `retrying` alone, as a retry
        // that is running now may have set it for others to wait on.
        FailedPersist &kept = m_failed[id];
        kept.result = result;
        kept.options = std::move(options);
        kept.storeRoot = storeRoot;
        kept.stage = stage;
    } else {
        m_failed.remove(id);
    }
    // Completed only after both lists are settled, so a resumed waiter finds the failed note
    // already kept or already forgotten.
    done->complete(error);
    if (error)
        std::rethrow_exception(error);
}

// Returns at once when nothing is kept for the note. Calls made at the same time share one attempt
// and its outcome.
QCoro::Task<void> NoteCreationService::retryFailedPersist(QString noteId) {
    while (true) {
        // Looked up again after each wait, as the entry may have changed or gone meanwhile. After
        // a retry that succeeded, it is gone and the call returns.
        const auto it = m_failed.constFind(noteId);
        if (it == m_failed.constEnd())
            co_return;
        if (const CompletionPtr running = it->retrying) {
            // Another save retries it now: its outcome is this one's.
            co_await Completion::wait(running);
            if (running->error())
                std::rethrow_exception(running->error());
            continue;
        }
        break;
    }
    FailedPersist &failed = m_failed[noteId];
    const NoteStore *store = NoteStore::current();
    // Retrying into another vault would put the note in the wrong place, so the call fails and the
    // entry stays for later.
    if (!store || store->rootPath() != failed.storeRoot)
        throw StateError(QCoreApplication::translate("NoteCreationService", "The vault of the new note is not open"));
    const CompletionPtr retrying = std::make_shared<Completion>();
    // Set before the first suspension, so that a second call waits for this attempt instead of
    // starting its own.
    failed.retrying = retrying;
    // Copied because a successful runPersist removes the entry, and `failed` would then refer to
    // nothing.
    const NoteCreationResult result = failed.result;
    const NotePersistOptions options = failed.options;
    const std::shared_ptr<PersistStage> stage = failed.stage;
    qInfo().noquote() << QStringLiteral("[NoteCreation] retrying the creation of ") + noteId;
    std::exception_ptr error;
    try {
        co_await runPersist(result, options, stage);
    } catch (...) {
        error = std::current_exception();
    }
    // The entry is still there only if the attempt failed. It is cleared before the completion, so
    // a call made by a resumed waiter starts a new retry instead of getting the old error.
    if (const auto again = m_failed.find(noteId); again != m_failed.end())
        again->retrying.reset();
    retrying->complete(error);
    if (error)
        std::rethrow_exception(error);
}

// A repeated begin returns the completion already there, so one matching end releases the waiters
// of both.
CompletionPtr NoteCreationService::beginOpenBeforePersist(const QString &noteId) {
    if (auto it = m_openBeforePersist.find(noteId); it != m_openBeforePersist.end())
        return *it;
    auto c = std::make_shared<Completion>();
    m_openBeforePersist.insert(noteId, c);
    return c;
}

void NoteCreationService::endOpenBeforePersist(const QString &noteId) {
    // Taken out of the map before completing, so pendingCreation no longer reports the note when
    // its waiters resume. An end without a begin does nothing.
    const CompletionPtr c = m_openBeforePersist.take(noteId);
    if (c)
        c->complete();
}

// Null when no open is pending for the note, which Completion::wait accepts and returns from at
// once.
CompletionPtr NoteCreationService::pendingCreation(const QString &noteId) const {
    return m_openBeforePersist.value(noteId);
}

QCoro::Task<void> NoteCreationService::awaitInflightPersists() {
    // A copy, because runPersist removes entries from the list while this waits. Persists started
    // later are not waited for.
    const QList<CompletionPtr> snapshot = m_inflight;
    std::exception_ptr firstError;
    for (const CompletionPtr &c : snapshot) {
        co_await Completion::wait(c);
        // The rest are still waited for after a failure; the first error in list order is raised
        // at the end.
        if (c->error() && !firstError)
            firstError = c->error();
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace zd
