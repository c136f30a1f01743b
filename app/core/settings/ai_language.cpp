/*
 * Maps locale names to the language wanted for AI answers. Each code is first cut to its bare
 * language part and then looked up in the shipped table, with English as the fallback.
 */
#include "core/settings/ai_language.h"

#include <QLocale>
#include <QRegularExpression>

namespace zd {
namespace {

const AppLanguage *shipped(const QString &part) {
    // Membership in the table decides, not the entry's `shipped` field; French is outside it and
    // gives null.
    for (const AppLanguage &l : kShippedAppLanguages)
        if (part == QLatin1String(l.code))
            return &l;
    return nullptr;
}

} // namespace

QString languagePart(const QString &code) {
    QString part = code.trimmed().toLower();
    // In "pt-BR" the cut is at 2, leaving "pt"; without a separator the whole code stays.
    const qsizetype cut = part.indexOf(QRegularExpression(QStringLiteral("[_-]")));
    if (cut >= 0)
        part.truncate(cut);
    if (part == QLatin1String("iw"))
        return QStringLiteral("he");
    if (part == QLatin1String("in"))
        return QStringLiteral("id");
    if (part == QLatin1String("ji"))
        return QStringLiteral("yi");
    return part;
}

QString firstShippedLocale(const QStringList &locales) {
    for (const QString &locale : locales)
        if (shipped(languagePart(locale)))
            return locale;
    return QStringLiteral("en");
}

QString aiOutputLanguageCode(const QString &code) {
    const QString part = languagePart(code);
    return shipped(part) ? part : QStringLiteral("en");
}

QString effectiveAiReplyLanguageCode(const AppSettings &settings) {
    QString setting = settings.locale.trimmed();
    if (setting.isEmpty() || setting == QLatin1String("system"))
        setting = QLocale::system().name();
    return aiOutputLanguageCode(setting);
}

QString effectiveAiLanguageCode(const AppSettings &settings) {
    return effectiveAiReplyLanguageCode(settings) == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
}

std::optional<QString> aiOutputLanguageName(const QString &code) {
    const QString part = languagePart(code);
    // None also covers unshipped languages below, so callers cannot tell the two cases apart.
    if (part == QLatin1String("zh") || part == QLatin1String("en"))
        return std::nullopt;
    if (const AppLanguage *l = shipped(part))
        return QString::fromUtf8(l->englishName);
    return std::nullopt;
}

std::optional<QString> aiReplyLanguageName(const AppSettings &settings) {
    return aiOutputLanguageName(effectiveAiReplyLanguageCode(settings));
}

} // namespace zd
