/*
 * Decides which spelling of a server address is stored, comparing the reported text with the
 * loaded one after trimming both. For invalid text the class falls back to m_committed, which
 * starts as the loaded address.
 */
#include "views/chrome/kept_server_address.h"

#include "views/chrome/url_input_field.h"

#include <utility>

namespace zd {

QString keptServerAddress(const QString &reported, const QString &loaded) {
    const QString a = UrlInputField::stripTrailingSlashes(reported.trimmed());
    const QString b = UrlInputField::stripTrailingSlashes(loaded.trimmed());
    return !a.isEmpty() && a == b ? loaded : reported;
}

QString trimmedServerAddress(const QString &reported) {
    const auto [scheme, rest] = UrlInputField::splitUrl(reported);
    const QString hostPath = rest.trimmed();
    return hostPath.isEmpty() ? QString() : scheme + QStringLiteral("://") + hostPath;
}

KeptServerAddress::KeptServerAddress(QString loaded) : m_loaded(std::move(loaded)), m_committed(m_loaded) {}

QString KeptServerAddress::storedFor(const QString &reported) const {
    // The fallback is only read here; left alone moves it, so half-typed valid addresses never
    // become the fallback.
    if (!UrlInputField::isValidFullUrl(reported))
        return m_committed;
    return keptServerAddress(reported, m_loaded);
}

void KeptServerAddress::left(const QString &reported) {
    if (UrlInputField::isValidFullUrl(reported))
        m_committed = keptServerAddress(reported, m_loaded);
}

} // namespace zd
