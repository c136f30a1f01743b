/*
 * Gathers what a thumbnail is drawn from into one record and builds renderers from it. The
 * preparation checks the document's shape, takes its blocks over, reads header texts and tags,
 * then loads the attachments side by side and decodes them on workers. Style values come last: an
 * override in the document's meta wins over the style passed in. Later, buildRenderer lays the
 * options of one particular build over the record and hands it to a renderer.
 */
#include "views/thumbnails/thumbnail_render_inputs.h"
#include "theme/colors.h"

#include "core/header/header_style.h"
#include "models/note/note_tag_resolver.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A font setting with this text means that no font was chosen; resolveFontFamily turns it into
// none.
const QString kThumbInputsSystemDefaultFont = QStringLiteral("系统默认");

QString thumbInputsQ(const std::string &s) { return QString::fromStdString(s); }

// Points into the document, so it is valid only while the document lives unchanged. A missing
// level or one of the wrong type gives null, which the readers below take as "no override".
const Json *thumbInputsOverrideOf(const Json &document) {
    if (!document.is_object())
        return nullptr;
    const auto meta = document.find("meta");
    if (meta == document.end() || !meta->is_object())
        return nullptr;
    const auto ov = meta->find("style_override");
    if (ov == meta->end() || !ov->is_object())
        return nullptr;
    return &*ov;
}

// Accepts a null object, so the result of the lookup above can be passed straight in. A wrong type
// or an empty text counts as not set, and the caller's fallback applies.
std::optional<QString> thumbInputsNonEmptyText(const Json *object, const char *key) {
    if (!object)
        return std::nullopt;
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string())
        return std::nullopt;
    QString text = thumbInputsQ(it->get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A header field: absent or null is none; a text is trimmed (empty is none); any other
// type is an error of the document.
std::optional<QString> thumbInputsHeaderText(const Json &meta, const char *key) {
    const auto it = meta.find(key);
    if (it == meta.end() || it->is_null())
        return std::nullopt;
    // Stricter than the override readers, which pass over a wrong type. The exception leaves the
    // preparation and makes the drawing fail.
    if (!it->is_string())
        throw FormatError(QStringLiteral("meta \"%1\" is not a text").arg(QString::fromLatin1(key)));
    QString text = thumbInputsQ(it->get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Text that is not a colour gives one fixed opaque colour, whichever setting it was read for.
QColor ThumbnailGenerator::parseHex(const QString &text) {
    return parseHexColorText(text).value_or(QColor::fromRgba(0xFFEFF3E8u));
}

// The fallback applies only when the override is absent, empty or not a text. An override that is
// present but not a colour gets parseHex's fixed colour.
QColor ThumbnailGenerator::resolveColorFromOverride(const Json &document, const char *key, const QString &fallbackHex) {
    return parseHex(thumbInputsNonEmptyText(thumbInputsOverrideOf(document), key).value_or(fallbackHex));
}

QString ThumbnailGenerator::resolveStringFromOverride(const Json &document, const char *key, const QString &fallback) {
    return thumbInputsNonEmptyText(thumbInputsOverrideOf(document), key).value_or(fallback);
}

// Reads the "lined" key. Only a true boolean counts: 1 or "true" leaves the fallback in force.
bool ThumbnailGenerator::resolveBoolFromOverride(const Json &document, bool fallback) {
    const Json *ov = thumbInputsOverrideOf(document);
    if (!ov)
        return fallback;
    const auto it = ov->find("lined");
    return it != ov->end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Reads the "line_height" key. Whole numbers are accepted too, so 28 becomes 28.0; a number
// written as text gives the fallback.
double ThumbnailGenerator::resolveDoubleFromOverride(const Json &document, double fallback) {
    const Json *ov = thumbInputsOverrideOf(document);
    if (!ov)
        return fallback;
    const auto it = ov->find("line_height");
    return it != ov->end() && it->is_number() ? it->get<double>() : fallback;
}

// The document's own font wins, then the fallback unless it is empty or stands for the system
// default. None leaves the choice of font to the renderer.
std::optional<QString> ThumbnailGenerator::resolveFontFamily(const Json &document, const std::optional<QString> &fallback) {
    if (std::optional<QString> own = thumbInputsNonEmptyText(thumbInputsOverrideOf(document), "font_family"))
        return own;
    if (fallback && !fallback->isEmpty() && *fallback != kThumbInputsSystemDefaultFont)
        return fallback;
    return std::nullopt;
}

// Tag assignments take precedence; the list in meta is read only when they yield nothing. Tags
// keep the order in which they first occur.
QStringList ThumbnailGenerator::extractTags(const Json &document, const NoteTagResolver *tags) {
    QStringList out;
    QSet<QString> seen;
    // Duplicates are judged by the shown name, so two tag ids with the same name give one entry.
    const auto add = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            out << name;
        }
    };
    if (!document.is_object())
        return out;
    const auto tagsIt = document.find("tags");
    if (tagsIt != document.end() && tagsIt->is_object()) {
        const auto assignments = tagsIt->find("assignments");
        if (assignments != tagsIt->end() && assignments->is_array()) {
            for (const Json &item : *assignments) {
                if (!item.is_object())
                    continue;
                const std::optional<QString> id = thumbInputsNonEmptyText(&item, "tag_id");
                if (!id)
                    continue;
                // The id itself is shown when there is no loaded resolver or the resolver has no
                // name for it.
                std::optional<QString> name;
                if (tags && tags->isLoaded())
                    name = tags->tagName(*id);
                add(name && !name->isEmpty() ? *name : *id);
            }
        }
    }
    if (!out.isEmpty())
        return out;
    const auto meta = document.find("meta");
    if (meta != document.end() && meta->is_object()) {
        const auto list = meta->find("tags");
        if (list != meta->end() && list->is_array())
            for (const Json &item : *list)
                if (item.is_string() && !item.get<std::string>().empty())
                    add(thumbInputsQ(item.get<std::string>()));
    }
    return out;
}

// Looks through the top-level blocks in page order. The limit counts blocks of every kind, not
// pictures: with a limit of 3, the order text, text, image, image yields only the first image. An
// id that occurs twice is returned twice.
QStringList ThumbnailGenerator::collectImageIds(const Json &root, const Json &blocks, int maxCount) {
    QStringList ids;
    if (!root.is_array() || !blocks.is_object())
        return ids;
    int count = 0;
    for (const Json &idValue : root) {
        if (count >= maxCount)
            break;
        if (!idValue.is_string())
            continue;
        const auto block = blocks.find(idValue.get<std::string>());
        if (block == blocks.end() || !block->is_object())
            continue;
        // Counted after the lookup, so root entries without a block record do not use up the
        // limit.
        ++count;
        const auto type = block->find("type");
        if (type == block->end() || !type->is_string())
            continue;
        const std::string t = type->get<std::string>();
        if (t != "asset" && t != "image")
            continue;
        // The id in "content" comes first. "attrs" is consulted only when "content" lacks the key
        // altogether; a value there that is empty or not a text still keeps "attrs" from being
        // read.
        const Json *found = nullptr;
        const auto content = block->find("content");
        if (content != block->end() && content->is_object()) {
            const auto rid = content->find("resource_id");
            if (rid != content->end())
                found = &*rid;
        }
        if (!found) {
            const auto attrs = block->find("attrs");
            if (attrs != block->end() && attrs->is_object()) {
                const auto rid = attrs->find("resource_id");
                if (rid != attrs->end())
                    found = &*rid;
            }
        }
        if (found && found->is_string() && !found->get<std::string>().empty())
            ids << thumbInputsQ(found->get<std::string>());
    }
    return ids;
}

// Blocks until the picture is decoded, which is why decodeImage runs it on a worker. Empty,
// unreadable or unknown data gives none.
std::optional<QImage> ThumbnailGenerator::decodeImageNow(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    // The data must be set before the buffer is opened, because QBuffer ignores setData while
    // open.
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so a photo taken sideways comes out upright
    // and its width and height match what is drawn.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QCoro::Task<std::optional<QImage>> ThumbnailGenerator::decodeImage(QByteArray bytes) {
    // The worker gets its own copy of the bytes and hands back its own image.
    QFuture<std::optional<QImage>> work = QtConcurrent::run([copy = bytes]() { return decodeImageNow(copy); });
    co_return co_await work;
}

// The parameters are values because the coroutine outlives the call. A document without a usable
// block list gives none, while a header field of the wrong type throws. `tags` is the one borrowed
// pointer and is not used after the first wait.
QCoro::Task<std::optional<ThumbnailRenderInputs>>
ThumbnailGenerator::prepareRenderInputs(ThumbnailResourceResolver resolver, QHash<QString, QImage> diagramImages,
                                        QHash<QString, InkLoadResult> ink, Json document, bool sectionsEnabled,
                                        QString title, ThumbnailStyleBase style, const NoteTagResolver *tags,
                                        int imageScanMaxBlocks) {
    if (!document.is_object())
        co_return std::nullopt;
    const auto docIt = document.find("doc");
    if (docIt == document.end() || !docIt->is_object())
        co_return std::nullopt;
    const auto rootIt = docIt->find("root");
    const auto blocksIt = docIt->find("blocks");
    if (rootIt == docIt->end() || !rootIt->is_array() || blocksIt == docIt->end() || !blocksIt->is_object())
        co_return std::nullopt;

    // The record takes the block list and records over from its own copy of the document.
    ThumbnailRenderInputs in;
    // From here on the block list and records must be read from `in`; in the document they are
    // moved from. The later reads use only its meta, tags and note id.
    in.rootIds = std::move(*rootIt);
    in.blocks = std::move(*blocksIt);
    // An empty object stands in for a missing meta, so the lookups below simply find nothing.
    Json meta = Json::object();
    if (const auto m = document.find("meta"); m != document.end() && m->is_object())
        meta = *m;

    const std::optional<QString> coverId = thumbInputsHeaderText(meta, "cover_image_id");
    const std::optional<QString> presetId = thumbInputsHeaderText(meta, "header_preset_id");
    // A missing preset and an unknown one both lead to the default style here. The record still
    // receives the id as written.
    const HeaderStyle headerStyle =
        HeaderStyleExtension::fromId(presetId.value_or(QStringLiteral("defaultStyle"))).value_or(HeaderStyle::defaultStyle);
    // The cover is loaded only when the header style can show one, which saves a read otherwise.
    const bool coverWanted = coverId && HeaderPresetRegistry::getMeta(headerStyle).supportsCover;
    // Used in log messages only; "?" stands for an absent or null id.
    QString label = QStringLiteral("?");
    if (const auto n = document.find("note_id"); n != document.end() && !n->is_null()) {
        if (!n->is_string())
            throw FormatError(QStringLiteral("\"note_id\" is not a text"));
        label = thumbInputsQ(n->get<std::string>());
    }

    // Header texts are read before anything is loaded, so a document of the wrong shape
    // costs no attachment reads.
    in.subtitle = thumbInputsHeaderText(meta, "subtitle");
    in.authorLine = thumbInputsHeaderText(meta, "author_line");
    in.abstractText = thumbInputsHeaderText(meta, "abstract_text");
    in.headerPresetId = presetId;
    in.titleAlign = thumbInputsHeaderText(meta, "title_align");
    // An absent key keeps the record's default. A present value that is not a boolean turns the
    // drop cap off.
    if (const auto d = meta.find("drop_cap_enabled"); d != meta.end())
        in.dropCapEnabled = d->is_boolean() && d->get<bool>();
    // The tags are named before the first wait: the vault (and its tags) may close meanwhile.
    in.tags = extractTags(document, tags);

    // Every load starts at once; bytes are kept in the order the loads finish.
    const QStringList ids = collectImageIds(in.rootIds, in.blocks, imageScanMaxBlocks);
    // Each load shares ownership of the list, so the list lives as long as a load can still write
    // to it.
    auto finished = std::make_shared<QList<std::pair<QString, QByteArray>>>();
    // Catches its own errors, so one failed attachment neither ends the preparation nor stops the
    // other loads.
    const auto loadOne = [](ThumbnailResourceResolver resolve, QString id,
                            std::shared_ptr<QList<std::pair<QString, QByteArray>>> into) -> QCoro::Task<void> {
        try {
            QCoro::Task<std::optional<QByteArray>> load = resolve(id);
            if (std::optional<QByteArray> bytes = co_await std::move(load))
                into->append({id, std::move(*bytes)});
        } catch (const std::exception &e) {
            // A missing attachment leaves its block without a picture; the block still draws.
            qWarning().noquote() << QStringLiteral("[Thumb] attachment %1 could not be read: %2").arg(id, errorMessage(e));
        }
    };
    // QCoro tasks begin to run when they are created, so filling this list already sets the loads
    // going side by side.
    std::vector<QCoro::Task<void>> loads;
    if (resolver) {
        for (const QString &id : ids)
            loads.push_back(loadOne(resolver, id, finished));
    }
    // Declared outside the branch below, because the cover load writes through a pointer to it
    // after that branch has ended.
    std::optional<QByteArray> coverBytes;
    if (coverWanted && resolver) {
        // Has no captures and takes everything as parameters, which are copied into the
        // coroutine's frame. The lambda object is gone at the end of this branch while the load
        // may still be running.
        const auto loadCover = [](ThumbnailResourceResolver resolve, QString id, QString noteLabel,
                                  std::optional<QByteArray> *into) -> QCoro::Task<void> {
            try {
                QCoro::Task<std::optional<QByteArray>> load = resolve(id);
                *into = co_await std::move(load);
                // A resolver that returns none is logged with 0 bytes, the same as an empty
                // attachment.
                qDebug().noquote() << QStringLiteral("[Thumb] cover load noteId=%1 rid=%2 bytes=%3")
                                          .arg(noteLabel, id)
                                          .arg(*into ? into->value().size() : 0);
            } catch (const std::exception &e) {
                qDebug().noquote() << QStringLiteral("[Thumb] cover load THREW noteId=%1 rid=%2: %3")
                                          .arg(noteLabel, id, errorMessage(e));
            }
        };
        loads.push_back(loadCover(resolver, *coverId, label, &coverBytes));
    } else {
        // Also reached when the header style shows no cover or when there is no resolver.
        qDebug().noquote() << QStringLiteral("[Thumb] no cover_image_id for noteId=") + label;
    }
    // The loads already overlap, so waiting for them in turn takes about as long as the slowest.
    // All must be done before the list and the cover bytes are read.
    for (QCoro::Task<void> &load : loads)
        co_await std::move(load);

    // No load writes to the list any more, so references into it hold across the waits. Pictures
    // are decoded one after another, and one that cannot be decoded is left out of the record.
    for (const auto &[id, bytes] : *finished) {
        QCoro::Task<std::optional<QImage>> decode = decodeImage(bytes);
        if (std::optional<QImage> image = co_await std::move(decode))
            in.images.insert(id, std::move(*image));
    }
    if (coverBytes) {
        QCoro::Task<std::optional<QImage>> decode = decodeImage(*coverBytes);
        in.coverImage = co_await std::move(decode);
        qDebug().noquote() << QStringLiteral("[Thumb] cover decode noteId=%1 result=%2")
                                  .arg(label, in.coverImage ? QStringLiteral("%1x%2")
                                                                  .arg(in.coverImage->width())
                                                                  .arg(in.coverImage->height())
                                                            : QStringLiteral("NULL"));
    }

    // Each setting is resolved on its own, so a note may override its paper colour and still take
    // its line style from the passed style.
    in.paperColor = resolveColorFromOverride(document, "paper_color", style.paperHex);
    in.textColor = resolveColorFromOverride(document, "font_color", style.inkHex);
    in.fontFamily = resolveFontFamily(document, style.fontFamily);
    in.paperStyle = resolveStringFromOverride(document, "paper_style", style.paperStyle);
    in.lined = resolveBoolFromOverride(document, style.lined);
    in.lineColor = resolveStringFromOverride(document, "line_color", style.lineColor);
    in.lineStyle = resolveStringFromOverride(document, "line_style", style.lineStyle);
    in.paperLineHeight = resolveDoubleFromOverride(document, style.lineHeight);
    in.title = std::move(title);
    in.inkData = std::move(ink);
    in.diagramImages = std::move(diagramImages);
    in.sectionsEnabled = sectionsEnabled;
    co_return in;
}

// Leaves the caller's record intact, which is what allows trial and measuring layouts before the
// final build. The copy then goes through the overload below.
std::unique_ptr<ThumbnailDocumentRenderer> buildRenderer(const ThumbnailRenderInputs &record,
                                                         const ThumbnailRendererOptions &options) {
    ThumbnailRenderInputs copy = record;
    return buildRenderer(std::move(copy), options);
}

// Consumes the record, so it suits the last build from it.
std::unique_ptr<ThumbnailDocumentRenderer> buildRenderer(ThumbnailRenderInputs &&record,
                                                         const ThumbnailRendererOptions &options) {
    ThumbnailRenderInputs in = std::move(record);
    // These fields are overwritten on every build, so a record used before carries no size,
    // placement or ink from an earlier build into this one.
    in.width = options.width;
    in.height = options.height;
    in.decorationPlacements = options.placements;
    in.decorationFontScale = options.decorationScale;
    in.pageInkStrokes = options.pageInkStrokes;
    in.editorFontSize = options.fontSize;
    in.fontScale = options.fontScale;
    in.insetScale = options.insetScale;
    in.live = options.live;
    in.maxBlocks = options.maxBlocks;
    in.lockedTypeset = options.lockedTypeset;
    // A locked page's typeset decides the font outright and replaces the one resolved from the
    // note's override and style.
    if (options.lockedTypeset)
        in.fontFamily = options.lockedTypeset->fontFamily;
    return std::make_unique<ThumbnailDocumentRenderer>(std::move(in));
}

} // namespace zd
