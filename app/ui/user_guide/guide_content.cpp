/*
 * Loads the guide's JSON document and answers lookups in it by language and section. fromJson
 * checks only the outer shape, so the accessors test each deeper level themselves and fall back to
 * the key, an empty text or an empty list. Copies of a GuideContent share one immutable tree,
 * which lets blocks() hand out references into it.
 */
#include "ui/user_guide/guide_content.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/errors.h"

#include <QFile>

namespace zd {

namespace {

// Static because blocks() returns a reference to it, which must stay valid after the call.
const nlohmann::json &guideEmptyList() {
    static const nlohmann::json empty = nlohmann::json::array();
    return empty;
}

QString guideText(const nlohmann::json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// Compares exactly and with case, so "Tags" is not a section id.
bool isGuideSectionId(const QString &id) {
    for (const char *known : kGuideSectionOrder)
        if (id == QLatin1String(known))
            return true;
    return false;
}

const GuideContent &GuideContent::bundled() {
    // The initialiser runs once per process, so a failed load is not tried again. The default
    // object left by the catch has an empty JSON object as its root, which the accessors accept.
    static const GuideContent content = [] {
        QFile file(QStringLiteral(":/zd/user_guide/guide_content.json"));
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("the guide's content resource is missing: ") + file.errorString());
            return fromJson(file.readAll());
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[UserGuide] content not loaded: ") + errorMessage(e));
            return GuideContent();
        }
    }();
    return content;
}

GuideContent GuideContent::fromJson(const QByteArray &json) {
    // The last argument turns parse exceptions off; bad input comes back as a discarded value and
    // is rejected below with the other shape errors.
    nlohmann::json root = nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    // The order matters: indexing something that is no object throws, and indexing a missing key
    // on this non-const value would insert a null.
    if (root.is_discarded() || !root.is_object() || !root.contains("page") || !root.contains("sections") ||
        !root.contains("bodies") || !root["sections"].is_array() || !root["bodies"].is_object() ||
        !root["page"].is_object())
        throw FormatError(QStringLiteral("not a user guide document"));
    GuideContent content;
    content.m_root = std::make_shared<const nlohmann::json>(std::move(root));
    return content;
}

QString GuideContent::pageText(bool chinese, const char *key) const {
    const nlohmann::json &page = *m_root;
    const auto p = page.find("page");
    if (p != page.end() && p->is_object()) {
        const auto lang = p->find(languageKey(chinese).toStdString());
        if (lang != p->end() && lang->is_object()) {
            const QString text = guideText(*lang, key);
            // An empty text counts as missing, so the key is shown in its place. The other
            // language is not consulted.
            if (!text.isEmpty())
                return text;
        }
    }
    return QString::fromLatin1(key);
}

QList<GuideSectionInfo> GuideContent::sectionInfos(bool chinese) const {
    QList<GuideSectionInfo> out;
    const auto sections = m_root->find("sections");
    if (sections == m_root->end() || !sections->is_array())
        return out;
    const std::string lang = languageKey(chinese).toStdString();
    for (const nlohmann::json &s : *sections) {
        if (!s.is_object())
            continue;
        // Entries follow the order of the document's array. One that lacks the requested language
        // is still listed, with its id and icon but an empty title.
        GuideSectionInfo info;
        info.id = guideText(s, "id");
        info.icon = char32_t(guideText(s, "icon").toUInt(nullptr, 16));
        const auto entry = s.find(lang);
        if (entry != s.end() && entry->is_object()) {
            info.title = guideText(*entry, "title");
            info.subtitle = guideText(*entry, "subtitle");
            if (const auto k = entry->find("keywords"); k != entry->end() && k->is_array())
                for (const nlohmann::json &word : *k)
                    if (word.is_string())
                        info.keywords.append(QString::fromStdString(word.get<std::string>()));
        }
        out.append(info);
    }
    return out;
}

const nlohmann::json &GuideContent::blocks(const QString &sectionId, bool chinese) const {
    const auto bodies = m_root->find("bodies");
    if (bodies == m_root->end() || !bodies->is_object())
        return guideEmptyList();
    const auto body = bodies->find(sectionId.toStdString());
    if (body == bodies->end() || !body->is_object())
        return guideEmptyList();
    const auto list = body->find(languageKey(chinese).toStdString());
    // The reference points into the shared tree and is valid while some GuideContent still holds
    // that tree.
    return list != body->end() && list->is_array() ? *list : guideEmptyList();
}

} // namespace zd
