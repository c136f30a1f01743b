#pragma once
// A WebDAV server address as a person types it into a set-up form (the cloud sync wizard, the
// Vault Center's quick set-up): trimmed, with the full-width punctuation an input method gives
// ("：", "／", "．", ...) turned into its ASCII character, and checked before any request.
#include <QString>

#include <optional>

namespace zd {

struct TypedWebdavAddress {
    QString text;           // trimmed and corrected
    bool corrected = false; // a full-width character was replaced
};

TypedWebdavAddress correctWebdavAddress(const QString &typed);
// The notice shown when a correction was made.
QString webdavAddressCorrectedText();
// None for an address with a scheme and a server; otherwise the message to show.
std::optional<QString> webdavAddressProblem(const QString &address);

} // namespace zd
