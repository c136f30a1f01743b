#include "views/sync/webdav_address.h"

#include "core/settings/vault_paths.h"
#include "l10n/localization_scope.h"

#include <QUrl>

namespace zd {

namespace {

QString pick(const QString &english, const QString &german, const QString &chinese) {
    return S::hasCurrent() ? S::pick(english, german, chinese) : english;
}

} // namespace

TypedWebdavAddress correctWebdavAddress(const QString &typed) {
    const SanitizedUrl fixed = sanitizeFullwidthUrl(typed.trimmed());
    return TypedWebdavAddress{fixed.text, fixed.changed};
}

QString webdavAddressCorrectedText() {
    return pick(QStringLiteral("Auto-corrected fullwidth characters in URL"),
                QStringLiteral("Vollbreite Zeichen in der URL automatisch korrigiert"),
                QStringLiteral("已自动修正 URL 中的全角符号"));
}

std::optional<QString> webdavAddressProblem(const QString &address) {
    const QUrl parsed(address, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.authority().isEmpty() && !parsed.host().isEmpty())
        return std::nullopt;
    return pick(QStringLiteral("Invalid URL format, please check your input"),
                QStringLiteral("Ungültiges URL-Format. Prüfe deine Eingabe."),
                QStringLiteral("URL 格式无效，请检查输入"));
}

} // namespace zd
