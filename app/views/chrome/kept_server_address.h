#pragma once
// The server address kept in the settings, between it and the address field that edits it.
// The kept text is more than an address: the keychain finds the WebDAV password under it
// (trimmed, joined with the user name), and connection profiles are matched against it. The
// field removes trailing slashes when it is left, so an address stored as
// "https://host/dav/" would come back as "https://host/dav" after a mere visit of the field
// and lose its password. Everything that stores a field's address therefore goes through
// `keptServerAddress`: an address that differs from the loaded one only by surrounding blanks
// or trailing slashes keeps the loaded text as it stands. (The servers themselves are reached
// at the address with one "/" appended, so both spellings reach the same place.)
#include <QString>

namespace zd {

// A reported address with the blanks around its host and path removed; empty when they are
// blank ("https://" followed by spaces is no address).
QString trimmedServerAddress(const QString &reported);

// The text to keep for `reported` when the field was loaded with `loaded`.
QString keptServerAddress(const QString &reported, const QString &loaded);

// An address field whose every change is stored at once (the settings dialog). Only valid
// addresses are stored: while the field holds one that is not (another scheme, no host), the
// address from before that edit stays stored, and the field shows its error.
class KeptServerAddress {
public:
    explicit KeptServerAddress(QString loaded);

    // The address to store for what the field reports now.
    QString storedFor(const QString &reported) const;
    // The field was left with `reported`: a valid address becomes the one an invalid edit
    // falls back to.
    void left(const QString &reported);

private:
    QString m_loaded;
    QString m_committed;
};

} // namespace zd
