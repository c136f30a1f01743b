#pragma once
// Turns a section's content blocks into its body: one column of the building blocks, the
// gaps between them, the blocks that hold only for some builds, and the values put into the
// texts ({app_name}, {demo_vault_recovery_key}; "{{" and "}}" are literal braces).
#include "theme/color_scheme.h"

#include <QString>

#include <nlohmann/json.hpp>

class QWidget;

namespace zd {

class GuideContent;

// What a block's `when:` may test: the build's fixed language, handwriting on Android, and
// the distribution channel by name.
struct GuideBuildFacts {
    bool languageLocked = false;
    bool inkAndroid = true;
    QString channel = QStringLiteral("global");

    static GuideBuildFacts current();
    // "language_locked", "ink_android", "channel_<name>", each optionally "not_"-prefixed;
    // an unknown fact never holds.
    bool holds(const QString &fact) const;
};

struct GuidePlaceholders {
    QString demoVaultRecoveryKey;
    QString appName;

    static GuidePlaceholders current(const GuideContent &content);
    QString apply(const QString &text) const;
};

class GuideBodyRenderer {
public:
    static constexpr int kDefaultGap = 8;
    static constexpr int kHeadingGap = 20;

    GuideBodyRenderer(const GuideContent &content, const ColorScheme &scheme, bool dark, bool chinese,
                      GuideBuildFacts facts, GuidePlaceholders placeholders);

    // A column holding the blocks in order; a block it cannot read is logged and left out.
    QWidget *render(const nlohmann::json &blocks) const;

private:
    QWidget *block(const QString &kind, const nlohmann::json &value) const;
    QString text(const nlohmann::json &value) const;

    const GuideContent &m_content;
    ColorScheme m_scheme;
    bool m_dark;
    bool m_chinese;
    GuideBuildFacts m_facts;
    GuidePlaceholders m_placeholders;
};

} // namespace zd
