// The images of a generated deck and the notes each slide draws on: the source images the
// model is shown under aliases, and the turning of its aliases and note references into
// real image and note ids.
#include "services/slides/slides_generation_service.h"

#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

QString mediaQ(const std::string &text) { return QString::fromStdString(text); }
std::string mediaS(const QString &text) { return text.toStdString(); }

// An absent key, a value of another type and a non-object parent all give an empty string, so
// callers can look into model output or stored documents without checking types first.
// get<std::string> would throw on a number or null.
QString mediaTextOf(const Json &object, const char *key) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return mediaQ(it->get<std::string>());
}

// buildSourceDigest spells out the same prefix and index itself, so the two must change together.
// The first note is nr_0.
QString refOf(int index) { return QStringLiteral("nr_") + QString::number(index); }

} // namespace

// Walks the ids in doc.root in reading order and looks each one up in doc.blocks, so a block that
// root does not list is not seen. The ids are taken by value because the coroutine suspends while
// documents are read.
QCoro::Task<QList<SlidesSourceImage>> SlidesGenerationService::collectSourceImages(QStringList noteIds) {
    QList<SlidesSourceImage> images;
    if (!m_vault.readPrimaryJson)
        co_return images;
    for (const QString &noteId : noteIds) {
        // Checked before the read, so no further document is loaded once the deck has its full
        // number of images.
        if (images.size() >= kMaxImages)
            break;
        std::optional<OwnedJson> stored;
        try {
            stored = co_await m_vault.readPrimaryJson(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[slides] a source note's document could not be read, its images are skipped:"
                                 << errorMessage(e);
            continue;
        }
        if (!stored || !(*stored)->is_object())
            continue;
        const Json &storedJson = **stored;
        const auto doc = storedJson.find("doc");
        if (doc == storedJson.end() || !doc->is_object())
            continue;
        const auto root = doc->find("root");
        const auto blocks = doc->find("blocks");
        // Both parts are needed: root gives the order, blocks the content. A document lacking
        // either gives no images, and the next note is tried.
        if (root == doc->end() || !root->is_array() || blocks == doc->end() || !blocks->is_object())
            continue;
        // Both start afresh for each note, so one note's images cannot use up another's share and
        // a heading does not carry over into the next note.
        int fromNote = 0;
        QString heading;
        for (const Json &idValue : *root) {
            if (fromNote >= kMaxImagesPerNote || images.size() >= kMaxImages)
                break;
            if (!idValue.is_string())
                continue;
            const auto block = blocks->find(idValue.get<std::string>());
            if (block == blocks->end() || !block->is_object())
                continue;
            const QString type = mediaTextOf(*block, "type");
            const auto content = block->find("content");
            if (type == QLatin1String("heading")) {
                const QString text = content != block->end() ? mediaTextOf(*content, "text").trimmed() : QString();
                // A blank heading keeps the previous one, so later images are still described by
                // the last heading that had text.
                if (!text.isEmpty())
                    heading = text;
            } else if (type == QLatin1String("image") && content != block->end() && content->is_object()) {
                const QString resourceId = mediaTextOf(*content, "resource_id");
                if (resourceId.isEmpty())
                    continue;
                // The hint is the image's alt text followed by the nearest heading above it: alt
                // "Chart" under "Sales" gives "Chart — Sales". With neither, it stays empty and
                // buildImageDigest writes its own wording.
                QStringList hint;
                const QString alt = mediaTextOf(*content, "alt").trimmed();
                if (!alt.isEmpty())
                    hint << alt;
                if (!heading.isEmpty())
                    hint << heading;
                // The number is the list's size before the append, so aliases run on without gaps
                // across notes: after two images from the first note, the second note's first
                // image is img_2. A block without a resource id was skipped above and uses no
                // number.
                images << SlidesSourceImage{QStringLiteral("img_") + QString::number(images.size()),
                                            hint.join(QStringLiteral(" — ")), noteId, resourceId};
                ++fromNote;
            }
        }
    }
    co_return images;
}

// The nr_ references are worked out from positions in noteIds, so this must be the same list, in
// the same order, as the one given to buildSourceDigest. Otherwise an image would be credited to a
// different note.
QString SlidesGenerationService::buildImageDigest(const QList<SlidesSourceImage> &images, const QStringList &noteIds,
                                                  bool chinese) {
    if (images.isEmpty())
        return QString();
    QHash<QString, QString> refs;
    // The first position wins for a repeated id: with notes A, B, A, the images of A are listed
    // under nr_0, not nr_2.
    for (int i = 0; i < noteIds.size(); ++i)
        if (!refs.contains(noteIds[i]))
            refs.insert(noteIds[i], refOf(i));
    QStringList lines;
    for (const SlidesSourceImage &image : images)
        lines << QStringLiteral("- ") + image.alias + QStringLiteral("（") +
                     (chinese ? QStringLiteral("来自") : QStringLiteral("from")) + QStringLiteral(" ") +
                     refs.value(image.noteId, QStringLiteral("?")) + QStringLiteral("）: ") +
                     (image.hint.isEmpty() ? (chinese ? QStringLiteral("无说明") : QStringLiteral("no caption")) : image.hint);
    // The keys named in this text (image_ref, caption, fit) are the ones resolveMediaRefs reads
    // back from the answer, so a renamed key must be changed in both places and in both languages.
    if (chinese)
        return QStringLiteral("\n\n可用图片（只能用下列代号引用，禁止编造图片或使用其他 id）：\n") + lines.join(u'\n') +
               QStringLiteral("\n适合配图的页面（尤其是 image_text 与 cover 版式）加上 media 对象："
                              "{\"image_ref\": \"img_0\", \"caption\": \"一句图注\", \"fit\": \"contain\"}。没有合适图片时省略 media。");
    return QStringLiteral("\n\nAvailable images (reference ONLY by these aliases; never invent images or use other ids):\n") +
           lines.join(u'\n') +
           QStringLiteral("\nSlides that benefit from an image (especially the image_text and cover layouts) carry a media object: "
                          "{\"image_ref\": \"img_0\", \"caption\": \"one-line caption\", \"fit\": \"contain\"}. "
                          "Omit media when no image fits.");
}

// Replaces the references in place with real note ids. Afterwards each slide that is an object
// holds an array under source_note_ids, empty if nothing in it could be matched.
void SlidesGenerationService::resolveSlideProvenance(Json &deck, const QStringList &noteIds) {
    auto slides = deck.find("slides");
    if (slides == deck.end() || !slides->is_array())
        return;
    QHash<QString, QString> byRef;
    for (int i = 0; i < noteIds.size(); ++i)
        byRef.insert(refOf(i), noteIds[i]);
    // A real note id in the answer is accepted too, but only if it belongs to the notes this deck
    // was given.
    const QSet<QString> selected(noteIds.begin(), noteIds.end());
    bool anySource = false;
    for (Json &slide : *slides) {
        if (!slide.is_object())
            continue;
        QStringList resolved;
        if (auto ids = slide.find("source_note_ids"); ids != slide.end() && ids->is_array()) {
            for (const Json &entry : *ids) {
                // A non-string entry is compared by its JSON text, so a number 3 is looked up as
                // "3" instead of raising an exception.
                const QString text = entry.is_string() ? mediaQ(entry.get<std::string>()) : mediaQ(entry.dump());
                QString id;
                if (byRef.contains(text))
                    id = byRef.value(text);
                else if (selected.contains(text))
                    id = text;
                // Unknown references and repeats drop out here: with two notes, ["nr_0", "nr_0",
                // "nr_9"] leaves just the first note's id.
                if (!id.isEmpty() && !resolved.contains(id))
                    resolved << id;
            }
        }
        anySource = anySource || !resolved.isEmpty();
        Json list = Json::array();
        for (const QString &id : resolved)
            list.push_back(mediaS(id));
        slide["source_note_ids"] = std::move(list);
    }
    // One matched reference anywhere in the deck is enough to keep the slides as they are,
    // including those whose own list came out empty.
    if (anySource || noteIds.isEmpty())
        return;
    // With no usable reference at all, the slides share the first three notes as their sources;
    // mid copes with a shorter list.
    Json fallback = Json::array();
    for (const QString &id : noteIds.mid(0, 3))
        fallback.push_back(mediaS(id));
    for (Json &slide : *slides)
        if (slide.is_object())
            slide["source_note_ids"] = fallback;
}

// Swaps each image alias for the real resource id and returns, by slide key, the note that owns
// the image. materializeDeckMedia needs that note to read the attachment. This has to run before
// postProcessDeckJson, which removes a media object that has no valid resource_id, and one holding
// just an image_ref has none.
QHash<QString, QString> SlidesGenerationService::resolveMediaRefs(Json &deck, const Json &outline,
                                                                  const QList<SlidesSourceImage> &images) {
    QHash<QString, QString> refs;
    auto slides = deck.find("slides");
    if (slides == deck.end() || !slides->is_array())
        return refs;
    QHash<QString, SlidesSourceImage> byAlias;
    for (const SlidesSourceImage &image : images)
        byAlias.insert(image.alias, image);
    // The aliases chosen in the outline, by slide id, stand in for slides whose content step left
    // the alias out.
    QHash<QString, QString> outlineAlias;
    if (outline.is_object())
        if (const auto planned = outline.find("slides"); planned != outline.end() && planned->is_array())
            for (const Json &slide : *planned) {
                if (!slide.is_object())
                    continue;
                const auto idIt = slide.find("id");
                // The id is turned into text the same way slideKey does it, so an id of 3 in the
                // outline matches the deck slide with id 3. Outline slides without an id cannot be
                // matched and are passed over.
                const QString id = idIt == slide.end() || idIt->is_null()
                                       ? QString()
                                       : (idIt->is_string() ? mediaQ(idIt->get<std::string>()) : mediaQ(idIt->dump()));
                if (id.isEmpty())
                    continue;
                QString alias;
                if (const auto m = slide.find("media"); m != slide.end() && m->is_object())
                    alias = mediaTextOf(*m, "image_ref");
                // The alias may sit in a media object or directly on the outline slide; the media
                // object goes first.
                if (alias.isEmpty())
                    alias = mediaTextOf(slide, "image_ref");
                if (!alias.isEmpty())
                    outlineAlias.insert(id, alias);
            }
    int index = 0;
    for (Json &slide : *slides) {
        // Counted before the type check, so entries that are not objects also take a position.
        // materializeDeckMedia counts by array index, and the "#2" style keys would drift apart
        // otherwise.
        const int position = index++;
        if (!slide.is_object())
            continue;
        const QString key = slideKey(slide, position);
        QString alias;
        QString caption;
        // Anything but an exact "cover" falls back to "contain".
        QString fit = QStringLiteral("contain");
        const auto media = slide.find("media");
        const bool hasMedia = media != slide.end();
        if (hasMedia && media->is_object()) {
            alias = mediaTextOf(*media, "image_ref");
            caption = mediaTextOf(*media, "caption").trimmed();
            if (mediaTextOf(*media, "fit") == QLatin1String("cover"))
                fit = QStringLiteral("cover");
        }
        // The outline is asked only when the slide names no alias. A slide naming an unknown one
        // does not fall back and loses its media below.
        if (alias.isEmpty())
            alias = outlineAlias.value(key);
        if (const auto found = byAlias.constFind(alias); !alias.isEmpty() && found != byAlias.constEnd()) {
            // Built from nothing instead of edited, so a resource id or other key the model wrote
            // itself does not survive; the id comes from the collected images alone.
            Json replaced = Json::object();
            replaced["resource_id"] = mediaS(found->resourceId);
            if (!caption.isEmpty())
                replaced["caption"] = mediaS(caption);
            replaced["fit"] = mediaS(fit);
            slide["media"] = std::move(replaced);
            refs.insert(key, found->noteId);
        } else if (hasMedia) {
            slide.erase("media");
        }
    }
    return refs;
}

} // namespace zd

namespace zd {

// Re-encoded bytes are JPEG whatever the source was called, so the old extension is ignored in
// that case.
std::pair<QString, QString> deckImageExtAndMime(const QString &fileName, bool reencodedAsJpeg) {
    if (reencodedAsJpeg)
        return {QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The text after the last dot, in lower case: "a.b.JPG" gives "jpg". A name with no dot, or
    // ending in one, such as "photo.", counts as "png".
    const QString ext = dot < 0 || dot == fileName.size() - 1 ? QStringLiteral("png") : fileName.mid(dot + 1).toLower();
    static const QHash<QString, QString> types{{QStringLiteral("png"), QStringLiteral("image/png")},
                                               {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
                                               {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
                                               {QStringLiteral("gif"), QStringLiteral("image/gif")},
                                               {QStringLiteral("webp"), QStringLiteral("image/webp")},
                                               {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
                                               {QStringLiteral("heic"), QStringLiteral("image/heic")}};
    return {ext, types.value(ext, QStringLiteral("image/png"))};
}

// Copies each referenced image into the deck's own note and points the slide at the copy. A
// failure costs that slide its picture and the rest of the deck goes on. The deck is held by
// reference across suspensions, so the caller must keep it alive and unchanged until the task
// ends.
QCoro::Task<void> SlidesGenerationService::materializeDeckMedia(Json &deck, QString deckNoteId,
                                                                QHash<QString, QString> mediaRefs) {
    if (mediaRefs.isEmpty() || !deck.is_object())
        co_return;
    auto slides = deck.find("slides");
    if (slides == deck.end() || !slides->is_array())
        co_return;
    int n = 0;
    for (std::size_t index = 0; index < slides->size(); ++index) {
        Json &slide = (*slides)[index];
        if (!slide.is_object())
            continue;
        // The key is computed again from the slide's id or position, so neither may have changed
        // since resolveMediaRefs filled the map.
        const auto ref = mediaRefs.constFind(slideKey(slide, int(index)));
        if (ref == mediaRefs.constEnd())
            continue;
        const auto media = slide.find("media");
        if (media == slide.end() || !media->is_object())
            continue;
        const QString resourceId = mediaTextOf(*media, "resource_id");
        if (resourceId.isEmpty()) {
            slide.erase("media");
            continue;
        }
        // Reading, compressing and saving are all needed for a copy. Without one of them the media
        // is removed, since its resource id still refers to the source note's attachment.
        if (!m_vault.readAttachment || !m_vault.compressImage || !m_vault.saveDeckAttachment) {
            qWarning().noquote() << "[slides] no vault to copy deck images into; the slide's image is dropped";
            slide.erase("media");
            continue;
        }
        SlidesVaultAccess::Compressed compressed;
        try {
            const QByteArray original = co_await m_vault.readAttachment(ref.value(), resourceId);
            compressed = co_await m_vault.compressImage(original, 1920, 85);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[slides] a deck image could not be read or compressed, the slide shows none:"
                                 << errorMessage(e);
            slide.erase("media");
            continue;
        }
        const auto [ext, mime] = deckImageExtAndMime(resourceId, compressed.reencodedAsJpeg);
        // The fallback clock is scaled from milliseconds to microseconds so that both branches
        // give the same unit.
        const qint64 now = m_vault.nowMicros ? m_vault.nowMicros() : QDateTime::currentMSecsSinceEpoch() * 1000;
        // The counter keeps names apart when two images get the same time:
        // deck_1700000000000000_0.jpg, then deck_1700000000000000_1.jpg. It moves on even if the
        // save fails.
        const QString name = QStringLiteral("deck_") + QString::number(now) + u'_' + QString::number(n) + u'.' + ext;
        ++n;
        std::optional<QString> saved;
        try {
            saved = co_await m_vault.saveDeckAttachment(compressed.bytes, name, deckNoteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[slides] a deck image could not be saved, the slide shows none:" << errorMessage(e);
        }
        Json &target = (*slides)[index];
        // An exception above leaves saved unset, so a throw, a missing id and an empty id all end
        // in the same removal.
        if (!saved || saved->isEmpty()) {
            target.erase("media");
            continue;
        }
        // Only now does the slide refer to the copy; caption and fit stay as resolveMediaRefs set
        // them.
        target["media"]["resource_id"] = mediaS(*saved);
        target["media"]["mime"] = mediaS(mime);
    }
}

} // namespace zd
