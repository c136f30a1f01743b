/*
 * Turns a JSON array of tag entries into tags, parent links, fields and styles through the tag
 * service. applyTagSpecs() takes the entries one by one: it cleans the name, ensures the tag,
 * links its parents, checks the remaining members, writes the node's fields and lastly hands the
 * entry to applyStyle(). Members of the wrong JSON type throw a FormatError and end the run, while
 * a refused parent becomes a warning and a failed style is only logged. The outcome gathers one
 * result per named entry along with the created and existing counts.
 */
#include "core/tags/tag_ensure_applier.h"

#include "core/tags/tag_service.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace zd {

namespace {

constexpr qsizetype kNameCap = 100;

// U+FEFF, the byte order mark, is not a space to QChar, so it is tested separately.
bool isTrimmable(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

FormatError wrongType(const char *key, const char *kind) {
    return FormatError(QStringLiteral("Tag entry \"") + QString::fromLatin1(key) + QStringLiteral("\" must be ") +
                       QString::fromLatin1(kind));
}

// The member as a text; none when absent or null, a type error for another kind.
std::optional<QString> textMember(const Json &entry, const char *key) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw wrongType(key, "a string");
    return fromStd(it->get<std::string>());
}

// Names match exactly, case included; anything else gives none rather than an error.
std::optional<PillVariant> variantNamed(const QString &name) {
    static constexpr std::array<std::pair<const char *, PillVariant>, 6> kNames{{
        {"filled", PillVariant::filled},
        {"outlined", PillVariant::outlined},
        {"soft", PillVariant::soft},
        {"ghost", PillVariant::ghost},
        {"glass", PillVariant::glass},
        {"gradient", PillVariant::gradient},
    }};
    for (const auto &[text, variant] : kNames)
        if (name == QLatin1String(text))
            return variant;
    return std::nullopt;
}

// A style object takes precedence, and color and variant are then not read. The parameters are
// held by value because the frame must keep them alive across the awaits.
QCoro::Task<void> applyStyle(TagService &service, QString tagId, Json entry, TagSpecApplyOptions options) {
    const auto style = entry.find("style");
    if (style != entry.end() && style->is_object()) {
        TagStyle parsed = TagStyle::fromJson(*style);
        co_await service.setStyle(tagId, parsed);
        co_return;
    }
    const std::optional<QString> colorText = textMember(entry, "color");
    const std::optional<QString> variantText = textMember(entry, "variant");
    std::optional<QString> color;
    // A resolver is called even when the entry has no color, so it may supply one. Without it,
    // only texts starting with # are accepted and other color names are dropped.
    if (options.resolveColorHex)
        color = options.resolveColorHex(colorText);
    else if (colorText && colorText->startsWith(QLatin1Char('#')))
        color = colorText;
    if (!color && !variantText)
        co_return;
    // Starting from the stored style lets an entry that names only a color or a variant change
    // just that part.
    const TagStyle current = service.getStyle(tagId);
    TagStyle::Changes changes;
    changes.colorHex = color;
    changes.variant = variantText ? variantNamed(*variantText) : std::nullopt;
    TagStyle next = current.copyWith(changes);
    co_await service.setStyle(tagId, next);
}

} // namespace

QString cleanTagSpecName(const QString &text) {
    static const QRegularExpression htmlTags(QStringLiteral("<[^>]+>"));
    // The cap comes first and the later steps only shorten the text, so a result never exceeds 100
    // UTF-16 units. Trimming follows the removal of markup because that can expose spaces: "<b>
    // Work </b>" ends as "Work".
    QString out = text.size() > kNameCap ? text.left(kNameCap) : text;
    out.remove(htmlTags);
    qsizetype b = 0, e = out.size();
    while (b < e && isTrimmable(out[b]))
        ++b;
    while (e > b && isTrimmable(out[e - 1]))
        --e;
    return out.mid(b, e - b);
}

// Null entries give an empty outcome. The frame owns the JSON, so references to its entries stay
// valid across the awaits. When an entry throws, those before it have already been applied.
QCoro::Task<TagSpecApplyOutcome> applyTagSpecs(TagService &service, Json entries, TagSpecApplyOptions options) {
    TagSpecApplyOutcome outcome;
    if (entries.is_null())
        co_return outcome;
    if (!entries.is_array())
        throw FormatError(QStringLiteral("Tag entries must be an array"));
    for (const Json &entry : entries) {
        if (!entry.is_object())
            throw FormatError(QStringLiteral("A tag entry must be an object"));
        const QString name = cleanTagSpecName(textMember(entry, "name").value_or(QString()));
        if (name.isEmpty())
            continue;
        // A live tag found by its name exists too, whatever its id: it is not created.
        const bool existed = service.graph().getNode(name) != nullptr || service.findActiveTagIdByName(name);
        // Has to come after the existence check above, because once the tag is ensured every name
        // would look as if it had been there before.
        const QString id = service.ensureTagSync(name);

        const auto parents = entry.find("parents");
        if (parents != entry.end() && !parents->is_null()) {
            if (!parents->is_array())
                throw wrongType("parents", "an array of strings");
            for (const Json &entry : *parents) {
                if (!entry.is_string())
                    throw wrongType("parents", "an array of strings");
                const QString parentName = cleanTagSpecName(fromStd(entry.get<std::string>()));
                if (parentName.isEmpty())
                    continue;
                // A parent that does not exist yet is made here, but it is not counted or listed
                // in the outcome unless it also has an entry of its own.
                const QString parentId = service.ensureTagSync(parentName);
                std::optional<QString> refused;
                try {
                    co_await service.addParent(id, parentId);
                } catch (const std::exception &e) {
                    // The message is copied because the exception, and the text what() points to,
                    // end with the handler.
                    refused = QString::fromUtf8(e.what());
                }
                if (refused) {
                    const QString warning = QStringLiteral("Skipped parent \"") + parentName + QStringLiteral("\" for \"") +
                                            name + QStringLiteral("\": ") + *refused;
                    qInfo().noquote() << "[TagSpecs] " + warning;
                    outcome.warnings.append(warning);
                }
            }
        }

        const std::optional<QString> description = textMember(entry, "description");
        const auto sortOrder = entry.find("sortOrder");
        if (sortOrder != entry.end() && !sortOrder->is_null() && !sortOrder->is_number())
            throw wrongType("sortOrder", "a number");
        // contains() must come first: on a const object, operator[] requires the key to be
        // present.
        if (entry.contains("style") && !entry["style"].is_null() && !entry["style"].is_object())
            throw wrongType("style", "an object");
        // Both results are discarded; the calls are there for their type check. Here a wrong type
        // ends the run, whereas inside applyStyle() it would be caught below and merely logged.
        textMember(entry, "color");
        textMember(entry, "variant");
        if (TagNode *node = service.graph().getNode(id)) {
            if (description)
                node->description = *description;
            if (sortOrder != entry.end() && sortOrder->is_number()) {
                const double value = sortOrder->get<double>();
                // The bound keeps the cast within qint64 and below 2^53, where doubles hold every
                // whole number exactly. 2.9 becomes 2 and -2.9 becomes -2; values outside the
                // bound leave the old order in place.
                if (std::isfinite(value) && std::fabs(value) < 9e15)
                    node->sortOrder = qint64(std::trunc(value));
            }
        }

        // With keepExistingStyles set, a tag that already has a stored style keeps it whatever the
        // entry says.
        if (!options.keepExistingStyles || !service.tagStyles().contains(id)) {
            // A style that cannot be read or stored leaves the tag as it is.
            try {
                co_await applyStyle(service, id, entry, options);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[TagSpecs] style of " + id + " not applied: " + QString::fromUtf8(e.what());
            }
        }

        Json result;
        result["name"] = toStd(name);
        result["id"] = toStd(id);
        result["action"] = existed ? "existing" : "created";
        outcome.results.append(std::move(result));
        // The conditional yields the counter itself, not a copy. If a new name is listed twice,
        // the first entry counts as created and the second as existing.
        ++(existed ? outcome.existing : outcome.created);
    }
    co_return outcome;
}

} // namespace zd
