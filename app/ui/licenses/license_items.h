#pragma once
// The entries of the licences page and their search, apart from the page's widgets.
#include "core/oss/open_source_notices.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zd {

struct LicenseItem {
    QString name;
    QString description;
    QString version;
    // The short label of the badge ("MIT", "Apache 2.0", …).
    QString licenseType;
    QString licenseText;
    std::optional<QString> homepage;
    // A direct dependency or one of the fixed entries: bold in the list, sorted first.
    bool isDirect = false;
    // Not from the package registry: marked with a dot.
    bool isNative = false;
    // The toolkit's entry, whose detail offers the toolkit's own licence page.
    bool isToolkit = false;
};

// The registry's packages used at run time: the direct ones and, breadth first, what they
// depend on (never what they need only to be developed).
QSet<QString> collectRuntimeNames(const NoticeRegistry &registry);
// The page's entries: the toolkit, the native notices, then the registry's run-time
// packages (direct ones first, each group by name).
QList<LicenseItem> buildItems(const OpenSourceNotices &notices);
// buildItems of the notices this build ships.
QList<LicenseItem> buildItems();
// The badge label read from a licence text; "Unknown" for none.
QString detectLicenseType(const std::optional<QString> &text);

// The search over the entries: each entry's name, description and licence label, lower-cased
// once, so that a key stroke only compares.
class LicenseItemIndex {
public:
    explicit LicenseItemIndex(const QList<LicenseItem> &items);
    // The positions of the entries that contain `query` (any case), in page order; every
    // position for an empty query.
    QList<int> filter(const QString &query) const;

private:
    QList<QString> m_haystacks;
};

} // namespace zd
