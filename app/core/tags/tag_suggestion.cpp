/*
 * Converts tag suggestions and tag domains to and from JSON and keeps the open vault's domains in
 * memory. The record helpers treat a missing field and a null one alike and throw FormatError for
 * a wrong type. TagDomainService needs loadForVault() first, which stores the file access that
 * setDomains() later saves through. Load and save run as coroutines, and both log their errors
 * without passing them on.
 */
#include "core/tags/tag_suggestion.h"

#include "core/tags/tag_files.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Being noreturn, it lets the readers below go straight on to the conversion after a failed type
// check.
[[noreturn]] void recordError(const char *key, const char *what) {
    throw FormatError(QStringLiteral("Tag record: \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(what)));
}

// The pointer leads into `obj`, so it is good only while `obj` lives unchanged. A value that is no
// object has no fields here, as find() then returns end().
const Json *recordField(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> recordText(const Json &obj, const char *key) {
    const Json *v = recordField(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        recordError(key, "a text");
    return fromStd(v->get<std::string>());
}

std::optional<qint64> recordInt(const Json &obj, const char *key) {
    const Json *v = recordField(obj, key);
    if (!v)
        return std::nullopt;
    // A number with a fraction part is refused even when whole: 5 passes, 5.0 throws. recordReal()
    // takes both.
    if (!v->is_number_integer())
        recordError(key, "an integer");
    return v->get<qint64>();
}

std::optional<double> recordReal(const Json &obj, const char *key) {
    const Json *v = recordField(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        recordError(key, "a number");
    return v->get<double>();
}

// The position of a name is the value of its enumerator, for writing and for reading, so this
// array and the next must keep the order of their enums.
constexpr std::array<const char *, 5> kSuggestionStateNames{"proposed", "accepted", "rejected", "expired",
                                                            "superseded"};
constexpr std::array<const char *, 3> kDomainSourceNames{"ai", "rule", "user"};

// An absent or unknown name gives 0, the first enumerator: "proposed" for a state, "ai" for a
// source. Case counts, so "Accepted" also reads as proposed.
template <size_t N>
int indexOfName(const std::optional<QString> &name, const std::array<const char *, N> &names) {
    if (name)
        for (size_t i = 0; i < N; ++i)
            if (*name == QLatin1String(names[i]))
                return int(i);
    return 0;
}

// An absent text leaves the key out, whereas TagDomain::toJson() writes null for its optional
// fields. recordField() reads both as absent.
void putText(Json &j, const char *key, const std::optional<QString> &v) {
    if (v)
        j[key] = toStd(*v);
}

} // namespace

QString tagSuggestionStateName(TagSuggestionState s) {
    return QString::fromLatin1(kSuggestionStateNames[size_t(s)]);
}

Json TagSuggestion::toJson() const {
    Json j = Json::object();
    j["tag_id"] = toStd(tagId);
    putText(j, "suggested_name", suggestedName);
    j["confidence"] = confidence;
    putText(j, "source", source);
    putText(j, "evidence", evidence);
    j["state"] = kSuggestionStateNames[size_t(state)];
    j["proposed_at"] = proposedAt;
    if (decidedAt)
        j["decided_at"] = *decidedAt;
    putText(j, "superseded_by", supersededBy);
    putText(j, "tag_name", tagName);
    putText(j, "reason", reason);
    return j;
}

TagSuggestion TagSuggestion::fromJson(const Json &obj, qint64 nowMs) {
    TagSuggestion s;
    s.tagId = recordText(obj, "tag_id").value_or(QString());
    s.tagName = recordText(obj, "tag_name");
    s.reason = recordText(obj, "reason");
    s.suggestedName = recordText(obj, "suggested_name");
    // Records with only "tag_name" and "reason" still fill the main fields: a tag_name of "Work"
    // also becomes the suggested name, and below, the reason becomes the evidence. An explicit
    // value wins over either.
    if (!s.suggestedName)
        s.suggestedName = s.tagName;
    s.confidence = recordReal(obj, "confidence").value_or(0);
    s.source = recordText(obj, "source");
    s.evidence = recordText(obj, "evidence");
    if (!s.evidence)
        s.evidence = s.reason;
    s.state = TagSuggestionState(indexOfName(recordText(obj, "state"), kSuggestionStateNames));
    s.proposedAt = recordInt(obj, "proposed_at").value_or(nowMs);
    s.decidedAt = recordInt(obj, "decided_at");
    s.supersededBy = recordText(obj, "superseded_by");
    return s;
}

Json TagDomain::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["label"] = toStd(label);
    j["labelEn"] = toStd(labelEn);
    j["iconName"] = iconName ? Json(toStd(*iconName)) : Json(nullptr);
    j["colorLight"] = colorLight ? Json(*colorLight) : Json(nullptr);
    j["colorDark"] = colorDark ? Json(*colorDark) : Json(nullptr);
    j["tagIds"] = toJsonArray(tagIds);
    j["source"] = kDomainSourceNames[size_t(source)];
    j["confidence"] = confidence;
    j["sortOrder"] = sortOrder;
    return j;
}

TagDomain TagDomain::fromJson(const Json &obj) {
    TagDomain d;
    d.id = recordText(obj, "id").value_or(QString());
    d.label = recordText(obj, "label").value_or(QString());
    d.labelEn = recordText(obj, "labelEn").value_or(QString());
    d.iconName = recordText(obj, "iconName");
    d.colorLight = recordInt(obj, "colorLight");
    d.colorDark = recordInt(obj, "colorDark");
    if (const Json *ids = recordField(obj, "tagIds")) {
        if (!ids->is_array())
            recordError("tagIds", "a list");
        // One entry that is not a text rejects the whole domain, and with it the whole load in
        // loadForVault().
        for (const Json &e : *ids) {
            if (!e.is_string())
                recordError("tagIds", "a list of texts");
            d.tagIds.append(fromStd(e.get<std::string>()));
        }
    }
    d.source = DomainSource(indexOfName(recordText(obj, "source"), kDomainSourceNames));
    // This default and the next repeat the member initialisers of TagDomain; keep them in step.
    d.confidence = recordReal(obj, "confidence").value_or(0.8);
    d.sortOrder = recordInt(obj, "sortOrder").value_or(999);
    return d;
}

// ---- domain service -----------------------------------------------------------------------------

TagDomainService &TagDomainService::instance() {
    static TagDomainService service;
    return service;
}

void TagDomainService::unload() {
    // Makes a load still waiting for its file drop the result, so domains of a closed vault cannot
    // reappear.
    ++m_generation;
    m_domains.clear();
    m_writer = {};
    m_reader = {};
}

QCoro::Task<void> TagDomainService::loadForVault(Writer writer, Reader reader) {
    // Each load takes a new number and compares it after the wait. If unload() or another load ran
    // meanwhile, the numbers differ and the late result is dropped.
    const quint64 generation = ++m_generation;
    m_writer = std::move(writer);
    m_reader = std::move(reader);
    m_domains.clear();
    if (!m_reader)
        co_return;
    try {
        const std::optional<Json> doc = co_await readTagCacheObject(m_reader, TagFileKeys::domains);
        if (generation != m_generation || !doc)
            co_return;
        qint64 version = 1;
        if (const Json *v = recordField(*doc, "version")) {
            if (!v->is_number_integer())
                recordError("version", "an integer");
            version = v->get<qint64>();
        }
        // A file without a version counts as version 1; a lower one leaves the list empty.
        if (version < 1)
            co_return;
        // Collected apart from m_domains, so that a bad record halfway through throws before
        // anything is stored and the list stays empty, not half filled. Entries that are no
        // objects are skipped.
        QList<TagDomain> read;
        if (const Json *list = recordField(*doc, "domains")) {
            if (!list->is_array())
                recordError("domains", "a list");
            for (const Json &e : *list)
                if (e.is_object())
                    read.append(TagDomain::fromJson(e));
        }
        m_domains = std::move(read);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[TagDomainService] Load error: ") + errorMessage(e);
    }
}

QCoro::Task<void> TagDomainService::setDomains(QList<TagDomain> domains) {
    // The new list applies in memory before the save, so domains() returns it even if writing
    // fails or there is no writer.
    m_domains = std::move(domains);
    if (m_writer) {
        Json doc = Json::object();
        doc["version"] = 1;
        Json list = Json::array();
        for (const TagDomain &d : m_domains)
            list.push_back(d.toJson());
        doc["domains"] = std::move(list);
        // Local time of the save; loadForVault() does not read it back.
        doc["lastClassifiedAt"] = toStd(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
        try {
            const QString json = dumpJsonString(doc);
            co_await m_writer(TagFileKeys::domains, json);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[TagDomainService] Save error: ") + errorMessage(e);
        }
    }
    // Reached after a failed save as well, since the list in memory has changed either way.
    emit changed();
}

QList<TagDomain> TagDomainService::domains() const {
    // Sorts a copy, so the stored and saved order stays as given. The stable sort keeps ties in
    // that order: sort orders 999, 1, 999 come out as 1, then the two 999 entries as stored.
    QList<TagDomain> out = m_domains;
    std::stable_sort(out.begin(), out.end(),
                     [](const TagDomain &a, const TagDomain &b) { return a.sortOrder < b.sortOrder; });
    return out;
}

} // namespace zd
