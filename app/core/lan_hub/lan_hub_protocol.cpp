#include "core/lan_hub/lan_hub_protocol.h"

#include <QCryptographicHash>

namespace zd::lan_hub {

bool isValidLanHubVaultId(const std::optional<QString> &id) {
    if (!id || id->isEmpty() || id->size() > 128)
        return false;
    bool onlyDots = true;
    for (const QChar c : *id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
        if (u != '.')
            onlyDots = false;
    }
    return !onlyDots;
}

bool isSafeLanHubRelPath(const std::optional<QString> &path) {
    if (!path || path->isEmpty() || path->size() > 1024)
        return false;
    for (const QChar c : *path) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == ':' || u < 32 || u == 127)
            return false;
    }
    if (path->startsWith(QLatin1Char('/')))
        return false;
    for (const QStringView segment : QStringView(*path).split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return false;
    return true;
}

bool isSafeLanHubListPath(const std::optional<QString> &path) {
    return !path || path->isEmpty() || isSafeLanHubRelPath(path);
}

QString lanHubIndexTag(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> lanHubUnquoteTag(const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    QString v = value->trimmed();
    if (v.startsWith(QStringLiteral("W/")))
        v = v.mid(2).trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

} // namespace zd::lan_hub
