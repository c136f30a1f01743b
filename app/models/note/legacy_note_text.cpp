/*
 * Writes note metadata and body as text with a "key: value" header, reads such text back into an
 * entry, and hashes an entry to detect changes. On reading, splitFrontMatter cuts the header off
 * and parseLegacyNote goes through it line by line, filling a fresh metadata object. Tags are
 * gathered in two forms during that pass and settled only after it, because their migration
 * depends on a time that may stand on a later line. Writing puts its lines in a fixed order, which
 * hashes of the text depend on.
 */
#include "models/note/legacy_note_text.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

QString compact(const Json &j) {
    return dumpJsonString(j);
}

// Strings lose their JSON quotes while other elements keep their JSON text, so [1, "a"] gives 1
// and a.
QString elementText(const Json &e) {
    if (e.is_string())
        return fromStd(e.get<std::string>());
    return dumpJsonString(e);
}

// Nothing means that the value is no JSON array, while an empty list means an array without usable
// text. flatTagsFrom needs that difference: "[]" is a final answer, but "[a, b]" is bracketed
// without being JSON and goes on to the plain split.
std::optional<QStringList> bracketedList(const QString &value) {
    if (!(value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']'))))
        return std::nullopt;
    const auto j = parseJson(value);
    if (!j || !j->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json &e : *j) {
        const QString s = elementText(e).trimmed();
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

// Tries a JSON array first and falls back to splitting at commas, Western or ideographic. The
// fallback drops every bracket, wherever it stands, so "[a, b]" gives "a" and "b"; blank pieces
// are left out, so "a,,b" gives two tags.
QStringList flatTagsFrom(const QString &value) {
    if (auto list = bracketedList(value))
        return *list;
    QString v = value;
    v.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    static const QRegularExpression sep(QStringLiteral("[,\u3001]"));
    QStringList out;
    for (const QString &piece : v.split(sep)) {
        const QString s = piece.trimmed();
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

bool isTrue(const QString &v) {
    return v.toLower() == QLatin1String("true");
}

} // namespace

// The order of the lines and the rules for leaving some out are part of the result: moving a line
// changes every hash taken of this text, even for a note that did not change.
QString serializeLegacyNote(const NoteMeta &meta, const QString &body, const NoteTagResolver &tags) {
    QString out;
    auto line = [&out](const QString &l) { out += l + QLatin1Char('\n'); };
    line(QStringLiteral("---"));
    line(QStringLiteral("title: ") + meta.title);
    if (!meta.aliases.isEmpty())
        line(QStringLiteral("aliases: ") + compact(toJsonArray(meta.aliases)));
    if (meta.tagsV2 && !meta.tagsV2->assignments.isEmpty())
        line(QStringLiteral("tags_v2: ") + compact(meta.tagsV2->toJson()));
    // The display tags go out beside tags_v2, not instead of it. The reader migrates them only
    // when it got no usable tags_v2.
    const QStringList shown = meta.displayTags(tags);
    if (!shown.isEmpty())
        line(QStringLiteral("tags: ") + compact(toJsonArray(shown)));
    if (meta.pinned)
        line(QStringLiteral("pinned: true"));
    if (meta.hidden)
        line(QStringLiteral("hidden: true"));
    if (meta.hasNp)
        line(QStringLiteral("has_np: true"));
    line(QStringLiteral("kind: ") + noteKindName(meta.kind));
    if (meta.createdMs)
        line(QStringLiteral("created: ") + QString::number(*meta.createdMs));
    if (meta.updatedMs)
        line(QStringLiteral("updated: ") + QString::number(*meta.updatedMs));
    if (meta.enc) {
        line(QStringLiteral("enc: true"));
        if (!meta.alg.isEmpty()) line(QStringLiteral("alg: ") + meta.alg);
        if (!meta.salt.isEmpty()) line(QStringLiteral("salt: ") + meta.salt);
        if (!meta.nonce.isEmpty()) line(QStringLiteral("nonce: ") + meta.nonce);
        if (!meta.mac.isEmpty()) line(QStringLiteral("mac: ") + meta.mac);
    }
    if (meta.headerPresetId)
        line(QStringLiteral("header_preset_id: ") + *meta.headerPresetId);
    const std::pair<const char *, const BoxedOptional<QString> *> optional[] = {
        {"subtitle", &meta.subtitle},           {"author_line", &meta.authorLine},
        {"abstract_text", &meta.abstractText},  {"cover_image_id", &meta.coverImageId},
        {"custom_preset_id", &meta.customPresetId}, {"title_align", &meta.titleAlign},
    };
    // An unset field and an empty one both write no line, so they give the same text. The header
    // preset above differs: it is written whenever it is set, even to an empty string.
    for (const auto &[key, value] : optional)
        if (*value && !(*value)->isEmpty())
            line(QLatin1String(key) + QStringLiteral(": ") + **value);
    if (meta.dropCapEnabled)
        line(QStringLiteral("drop_cap_enabled: true"));
    if (meta.pageZoom != 1.0)
        line(QStringLiteral("page_zoom: ") + shortestDoubleText(meta.pageZoom));
    if (meta.styleOverride && !meta.styleOverride->isEmpty())
        line(QStringLiteral("style_override: ") + compact(meta.styleOverride->toJson()));
    line(QStringLiteral("---"));
    line(QString());
    return out + body;
}

// The header ends at the first later line that begins with "---", and the body starts right behind
// those three dashes, its line break included. For "---\ntitle: A\n---\nHi" the break before the
// closing dashes is at 12, so the header is the 8 characters from 4, "title: A", and the body is
// the text from 16, "\nHi".
FrontMatterSplit splitFrontMatter(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const QString t = text.mid(start);
    if (t.startsWith(QLatin1String("---\n")) || t.startsWith(QLatin1String("---\r\n"))) {
        const qsizetype p = t.indexOf(QLatin1String("\n---"), 4);
        if (p >= 0)
            return {t.mid(4, p - 4).trimmed(), t.mid(p + 4)};
    }
    // Without an opening or a closing line the untouched input is the body, with the leading white
    // space that was skipped for the test.
    return {std::nullopt, text};
}

// Header content that can't be used does not stop the note from loading: lines without a key and
// unknown keys are skipped, and a number that does not parse leaves its field as it was. Text
// without a header gives an entry titled "Untitled" whose body is the whole text.
std::unique_ptr<NoteEntry> parseLegacyNote(const QString &file, const QString &text, NoteTagResolver &tags,
                                           qint64 nowMs) {
    const FrontMatterSplit split = splitFrontMatter(text);
    auto meta = std::make_shared<NoteMeta>(QStringLiteral("Untitled"));
    QStringList flatTags;
    std::optional<NoteTags> tagsV2;

    if (split.meta) {
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
        for (const QString &raw : split.meta->split(lineBreak)) {
            // Only the first colon separates, so "title: A: b" keeps "A: b" as its value. A colon
            // at place 0 has no key before it.
            const qsizetype colon = raw.indexOf(QLatin1Char(':'));
            if (colon <= 0)
                continue;
            const QString key = raw.left(colon).trimmed().toLower();
            const QString value = raw.mid(colon + 1).trimmed();
            if (key == QLatin1String("title")) {
                meta->title = value;
            } else if (key == QLatin1String("pinned")) {
                meta->pinned = isTrue(value);
            } else if (key == QLatin1String("hidden")) {
                meta->hidden = isTrue(value);
            } else if (key == QLatin1String("enc")) {
                meta->enc = isTrue(value);
            } else if (key == QLatin1String("is_deck")) {
                meta->isDeck = isTrue(value);
            } else if (key == QLatin1String("drop_cap_enabled")) {
                meta->dropCapEnabled = isTrue(value);
            } else if (key == QLatin1String("hasnp") || key == QLatin1String("has_np")) {
                meta->hasNp = isTrue(value);
            } else if (key == QLatin1String("tags_v2")) {
                // A value that can't be read leaves tagsV2 unset, and the flat tags of the same
                // header are then migrated below in its place.
                if (value.startsWith(QLatin1Char('{'))) {
                    try {
                        const auto j = parseJson(value);
                        if (!j || !j->is_object())
                            throw FormatError(QStringLiteral("not a JSON object"));
                        tagsV2 = NoteTags::fromJson(*j);
                    } catch (const std::exception &e) {
                        qWarning().noquote() << QStringLiteral("[parseLegacyNote] tags_v2 of %1 unreadable: ").arg(file) +
                                                    QString::fromUtf8(e.what());
                    }
                }
            } else if (key == QLatin1String("tags") || key == QLatin1String("~tags")) {
                flatTags = flatTagsFrom(value);
            } else if (key == QLatin1String("aliases")) {
                // Unlike tags, aliases have no comma-separated fallback: a bracketed value that is
                // not a JSON array clears the list, and one without brackets is ignored.
                if (value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']')))
                    meta->aliases = bracketedList(value).value_or(QStringList());
            } else if (key == QLatin1String("kind")) {
                meta->kind = migrateKind(value.toLower());
            } else if (key == QLatin1String("origin")) {
                // An empty origin or import key counts as unset, whereas the text fields further
                // down, such as the subtitle, are set to the empty string.
                meta->origin = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            } else if (key == QLatin1String("import_key")) {
                meta->importKey = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            } else if (key == QLatin1String("alg")) {
                meta->alg = value;
            } else if (key == QLatin1String("salt")) {
                meta->salt = value;
            } else if (key == QLatin1String("nonce")) {
                meta->nonce = value;
            } else if (key == QLatin1String("mac")) {
                meta->mac = value;
            } else if (key == QLatin1String("updatedms") || key == QLatin1String("updated")) {
                bool ok = false;
                const qint64 v = value.toLongLong(&ok);
                if (ok)
                    meta->updatedMs = v;
            } else if (key == QLatin1String("createdms") || key == QLatin1String("created")) {
                bool ok = false;
                const qint64 v = value.toLongLong(&ok);
                if (ok)
                    meta->createdMs = v;
            } else if (key == QLatin1String("header_preset_id")) {
                meta->headerPresetId = value;
            } else if (key == QLatin1String("title_align")) {
                meta->titleAlign = value;
            } else if (key == QLatin1String("subtitle")) {
                meta->subtitle = value;
            } else if (key == QLatin1String("author_line")) {
                meta->authorLine = value;
            } else if (key == QLatin1String("abstract_text")) {
                meta->abstractText = value;
            } else if (key == QLatin1String("cover_image_id")) {
                meta->coverImageId = value;
            } else if (key == QLatin1String("custom_preset_id")) {
                meta->customPresetId = value;
            } else if (key == QLatin1String("page_zoom")) {
                bool ok = false;
                const double v = value.toDouble(&ok);
                if (ok && !std::isnan(v))
                    meta->pageZoom = std::clamp(v, 0.25, 4.0);
            } else if (key == QLatin1String("style_override")) {
                try {
                    const auto j = parseJson(value);
                    if (j && j->is_object())
                        meta->styleOverride = NoteStyleOverride::fromJson(*j);
                } catch (const std::exception &e) {
                    // An unreadable style override leaves the note without one.
                    qWarning().noquote() << QStringLiteral("[parseLegacyNote] style_override of %1 unreadable: %2")
                                                .arg(file, QString::fromUtf8(e.what()));
                }
            }
        }
    }

    // Runs after the loop because the "updated" line may follow the "tags" line. The migrated tags
    // take that time, or nowMs when no valid one was read.
    if (!tagsV2 && !flatTags.isEmpty()) {
        tagsV2 = migrateFromV1Tags(flatTags, meta->updatedMs.value_or(nowMs), tags);
        qInfo().noquote() << QStringLiteral("[parseLegacyNote] Migrated %1 v1 tags to v2").arg(flatTags.size());
    }
    meta->tags = flatTags;
    meta->tagsV2 = tagsV2;
    return std::make_unique<NoteEntry>(file, meta, split.body);
}

// Only what is added here can change the fingerprint, so a new metadata field that should count as
// a change needs its own line. The hash uses the process's global seed, which normally differs
// from run to run.
quint64 computeNoteFingerprint(const NoteEntry &entry, const NoteTagResolver &tags) {
    const NoteMeta &m = entry.meta();
    QString buf;
    // The length in front keeps neighbouring fields apart: "ab" and "c" give "2:ab1:c", while "a"
    // and "bc" give "1:a2:bc".
    auto add = [&buf](const QString &s) { buf += QString::number(s.size()) + QLatin1Char(':') + s; };
    // The marker begins with a null character, so an unset field feeds the hash differently from
    // an empty one, which adds just "0:".
    auto addOpt = [&](const std::optional<QString> &s) { s ? add(*s) : add(QStringLiteral("\u0000null")); };
    auto addInt = [&](const std::optional<qint64> &v) { addOpt(v ? std::optional<QString>(QString::number(*v)) : std::nullopt); };
    auto addBool = [&](bool b) { add(b ? QStringLiteral("true") : QStringLiteral("false")); };
    add(m.title);
    add(m.displayTags(tags).join(QLatin1Char('|')));
    // For a ".md.enc" file the body does not count, so a change to it alone leaves the fingerprint
    // as it was.
    if (!entry.file().endsWith(QLatin1String(".md.enc")))
        add(entry.body());
    addBool(m.pinned);
    addBool(m.hidden);
    addBool(m.enc);
    add(noteKindName(m.kind));
    addBool(m.hasNp);
    addOpt(m.coverImageId);
    addOpt(m.subtitle);
    addOpt(m.authorLine);
    addOpt(m.abstractText);
    addOpt(m.titleAlign);
    addOpt(m.headerPresetId);
    addOpt(m.customPresetId);
    addBool(m.dropCapEnabled);
    add(shortestDoubleText(m.pageZoom));
    addInt(m.dueDateMs);
    addOpt(m.taskStatus);
    addOpt(m.taskPriority);
    addInt(m.remindAtMs);
    addOpt(m.recurringPattern);
    addOpt(m.styleOverride ? std::optional<QString>(m.styleOverride->toCanonicalString()) : std::nullopt);
    return static_cast<quint64>(qHash(buf, QHashSeed::globalSeed()));
}

} // namespace zd
