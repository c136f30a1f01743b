#include "views/sync/webdav_address.h"

#include "core/settings/vault_paths.h"
#include "l10n/localization_scope.h"

#include <QUrl>

namespace zd {

TypedWebdavAddress correctWebdavAddress(const QString &typed) {
    const SanitizedUrl fixed = sanitizeFullwidthUrl(typed.trimmed());
    return TypedWebdavAddress{fixed.text, fixed.changed};
}

QString webdavAddressCorrectedText() {
    return S::current().sync_view_auto_corrected_fullwidth_characters_in();
}

std::optional<QString> webdavAddressProblem(const QString &address) {
    const QUrl parsed(address, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.authority().isEmpty() && !parsed.host().isEmpty())
        return std::nullopt;
    return S::current().sync_view_invalid_url_format_please_check();
}

} // namespace zd
