#pragma once
// A WebDAV server address as a person types it into a set-up form (the cloud sync wizard, the
// Vault Center's quick set-up): trimmed, with the full-width punctuation an input method gives
// ("：", "／", "．", ...) turned into its ASCII character, and checked before any request.
#include <QString>

#include <optional>

namespace zd {

class UrlInputField;

struct TypedWebdavAddress {
    QString text;           // trimmed and corrected
    bool corrected = false; // a full-width character was replaced
};

TypedWebdavAddress correctWebdavAddress(const QString &typed);
// Corrects the full-width punctuation in what the user typed into an address field, as an
// edit of its own (so a typed "http：／／" still moves into the scheme); true when it did, and
// the field has then reported the corrected address already.
bool correctTypedWebdavAddress(UrlInputField &field);
// The notice shown when a correction was made.
QString webdavAddressCorrectedText();
// None for an HTTP or HTTPS address with a server; otherwise the message to show.
std::optional<QString> webdavAddressProblem(const QString &address);

} // namespace zd
