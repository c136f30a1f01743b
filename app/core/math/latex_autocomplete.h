#pragma once
// Command completion after a backslash in the formula dialog: a fixed table of LaTeX
// commands searched by the letters typed so far.
#include <QList>
#include <QString>

namespace zd {

struct AutocompleteEntry {
    QString command;     // with its leading backslash, e.g. "\frac"
    QString preview;     // short Unicode rendition for the list
    QString insertText;  // replaces the typed command; may hold slots
    QString description; // English label, the same in every language

    bool operator==(const AutocompleteEntry &) const = default;
};

class LatexAutocompleteService {
public:
    // Every entry of the table, in suggestion order.
    static const QList<AutocompleteEntry> &entries();
    // Entries whose command (without its backslash) starts with `prefix`, ignoring case,
    // in table order and uncapped. An empty prefix gives nothing.
    static QList<AutocompleteEntry> suggest(const QString &prefix);
};

} // namespace zd
