#pragma once
// The user guide's texts as the build embeds them: the page's own texts, the catalogue of
// the 21 sections (icon, title, subtitle and search keywords per guide language) and each
// section's body as a list of blocks. English ("en") and Chinese ("zh") only.
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <memory>

namespace zd {

// The section ids in display order.
inline constexpr std::array<const char *, 21> kGuideSectionOrder{
    "interface", "writing", "tags",   "reminders", "advanced", "sections", "canvas",
    "ink_canvas", "page_ink", "decoration", "graph", "search",  "vault",    "security",
    "sync",      "nearby",  "export", "import",    "ai",       "note_style", "shortcuts",
};
bool isGuideSectionId(const QString &id);

// One entry of the catalogue in one language.
struct GuideSectionInfo {
    QString id;
    char32_t icon = 0;
    QString title;
    QString subtitle;
    QStringList keywords;
};

class GuideContent {
public:
    // The resource the build embeds, read once. A missing or damaged resource is logged and
    // reads as an empty guide.
    static const GuideContent &bundled();
    // Raises FormatError when the text is not a guide document.
    static GuideContent fromJson(const QByteArray &json);

    // "zh" gives Chinese, anything else English.
    static QString languageKey(bool chinese) { return chinese ? QStringLiteral("zh") : QStringLiteral("en"); }

    // A text of the page; the key itself when the content lacks it.
    QString pageText(bool chinese, const char *key) const;
    // The catalogue in display order.
    QList<GuideSectionInfo> sectionInfos(bool chinese) const;
    // The blocks of a section's body (an empty list for an unknown id).
    const nlohmann::json &blocks(const QString &sectionId, bool chinese) const;

private:
    std::shared_ptr<const nlohmann::json> m_root = std::make_shared<const nlohmann::json>(nlohmann::json::object());
};

} // namespace zd
