/*
 * Repairs a typed server address and judges whether it can be used, with the localized text for
 * either outcome. One function corrects plain text, another a live input field.
 */
#include "views/sync/webdav_address.h"

#include "core/settings/vault_paths.h"
#include "l10n/localization_scope.h"
#include "views/chrome/url_input_field.h"

#include <QLineEdit>
#include <QUrl>

#include <algorithm>

namespace zd {

TypedWebdavAddress correctWebdavAddress(const QString &typed) {
    // Trimming comes first, so blanks at the ends alone don't count as a correction.
    const SanitizedUrl fixed = sanitizeFullwidthUrl(typed.trimmed());
    return TypedWebdavAddress{fixed.text, fixed.changed};
}

bool correctTypedWebdavAddress(UrlInputField &field) {
    QLineEdit *edit = field.lineEdit();
    const SanitizedUrl fixed = sanitizeFullwidthUrl(edit->text());
    if (!fixed.changed)
        return false;
    // setText moves the cursor to the end, so its place is remembered and put back, limited to the
    // new length.
    const int cursor = edit->cursorPosition();
    edit->setText(fixed.text);
    edit->setCursorPosition(std::min(cursor, int(edit->text().size())));
    return true;
}

QString webdavAddressCorrectedText() {
    return S::current().sync_view_auto_corrected_fullwidth_characters_in();
}

std::optional<QString> webdavAddressProblem(const QString &address) {
    // Strict mode rejects malformed characters that the tolerant mode would quietly repair.
    const QUrl parsed(address, QUrl::StrictMode);
    // Only HTTP and HTTPS servers; a second scheme where the host belongs ("https://ftp://x")
    // is refused as well.
    if (!address.isEmpty() && UrlInputField::isValidFullUrl(address) && parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.authority().isEmpty() && !parsed.host().isEmpty())
        return std::nullopt;
    return S::current().sync_view_invalid_url_format_please_check();
}

} // namespace zd
