#pragma once
// The font families the font pickers offer: a fixed catalogue of well-known families grouped
// by script, of which a picker lists those installed on this machine (and the current choice,
// marked missing, when it is not).
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>
#include <vector>

namespace zd {

struct FontCatalogueGroup {
    const char *key;
    QStringList families;
};
// In picker order: "monospace", "cjk_sc", "cjk_jp", "cjk_kr", "western".
const std::vector<FontCatalogueGroup> &fontCatalogue();

// Which families the machine has, asked once per family and process. Families are looked up
// by name in the font database: measuring a sample against a name no font has would take
// the font system's stand-ins (one family shown for another) for installed fonts.
class FontAvailability {
public:
    static FontAvailability &instance();
    bool isInstalled(const QString &family);

private:
    QHash<QString, bool> m_cache;
};

struct FontGroupHeader {
    QString key;
};
struct FontListItem {
    QString family;
    bool installed = true;
};
using FontListEntry = std::variant<FontGroupHeader, FontListItem>;

// A picker's rows: each group's header and its families that pass the search (letter case
// and outer blanks ignored) and are installed, plus the current family marked missing when
// it is not. When the test accepts no family at all it cannot tell, and every family shows.
std::vector<FontListEntry> buildFontListEntries(const QString &currentFamily,
                                                const std::function<bool(const QString &)> &isInstalled,
                                                const QString &search);

} // namespace zd
