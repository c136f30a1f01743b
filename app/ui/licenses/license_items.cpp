/*
 * Turns the shipped notices into one list of entries and searches it. buildItems walks the
 * dependency graph with collectRuntimeNames, drops packages the walk did not reach, labels the
 * rest from their licence text, and puts the sorted result behind the toolkit and native entries.
 * LicenseItemIndex then answers queries with positions in that list, so an index fits just the
 * list, in the same order, that it was built from.
 */
#include "ui/licenses/license_items.h"

#include "l10n/localization_scope.h"

#include <QHash>
#include <algorithm>
#include <deque>

namespace zd {

QSet<QString> collectRuntimeNames(const NoticeRegistry &registry) {
    QHash<QString, QList<const NoticePackage *>> byName;
    for (const NoticePackage &p : registry.packages)
        byName[p.name].append(&p);
    // A name with no package in the registry still ends up in the result; it simply adds no
    // dependencies. Packages that share a name are all followed.
    std::deque<QString> queue(registry.direct.begin(), registry.direct.end());
    QSet<QString> names;
    while (!queue.empty()) {
        const QString name = queue.front();
        queue.pop_front();
        // Two packages can queue the same name before it is visited: if a and b both need c, c is
        // queued twice and the second is dropped here. This also ends dependency cycles.
        if (names.contains(name))
            continue;
        names.insert(name);
        for (const NoticePackage *p : byName.value(name))
            for (const QString &dep : p->dependencies)
                if (!names.contains(dep))
                    queue.push_back(dep);
    }
    return names;
}

// The first match wins, so the order of the tests is part of the result.
QString detectLicenseType(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return QStringLiteral("Unknown");
    const QString t = text->toLower();
    const auto has = [&t](const char *needle) { return t.contains(QLatin1String(needle)); };
    if (has("apache license") || has("apache-2.0") || has("apache 2.0"))
        return QStringLiteral("Apache 2.0");
    if (has("mit license") || has("mit "))
        return QStringLiteral("MIT");
    if (has("bsd 2-clause") || has("bsd-2-clause"))
        return QStringLiteral("BSD-2");
    // The bare "bsd" also matches a two-clause name, so BSD-2 has to be tested before this.
    if (has("bsd 3-clause") || has("bsd-3-clause") || has("bsd"))
        return QStringLiteral("BSD-3");
    if (has("mozilla public license"))
        return QStringLiteral("MPL 2.0");
    if (has("open font license") || has("ofl"))
        return QStringLiteral("OFL 1.1");
    if (has("isc license") || t.startsWith(QLatin1String("isc ")))
        return QStringLiteral("ISC");
    // Has to come before the GPL test: "lgpl" contains "gpl", and the lesser licence's name
    // contains "general public license".
    if (has("lesser general public") || has("lgpl"))
        return QStringLiteral("LGPL");
    if (has("general public license") || has("gpl"))
        return QStringLiteral("GPL");
    return QStringLiteral("Custom");
}

QList<LicenseItem> buildItems(const OpenSourceNotices &notices) {
    const QSet<QString> runtime = collectRuntimeNames(notices.registry);
    const QSet<QString> direct(notices.registry.direct.begin(), notices.registry.direct.end());
    QList<LicenseItem> registryItems;
    for (const NoticePackage &p : notices.registry.packages) {
        if (!runtime.contains(p.name))
            continue;
        LicenseItem item;
        item.name = p.title.value_or(p.name);
        item.description = p.description;
        item.version = p.version.value_or(QString());
        item.licenseText = p.licenseText.value_or(QString());
        item.licenseType = detectLicenseType(p.licenseText);
        item.homepage = p.homepage ? p.homepage : p.repository;
        item.isDirect = direct.contains(p.name);
        registryItems.append(std::move(item));
    }
    // Names compare by character code, so capitals come before small letters. Entries that tie
    // keep their registry order.
    std::stable_sort(registryItems.begin(), registryItems.end(), [](const LicenseItem &a, const LicenseItem &b) {
        if (a.isDirect != b.isDirect)
            return a.isDirect;
        return a.name < b.name;
    });

    QList<LicenseItem> out;
    LicenseItem toolkit;
    toolkit.name = S::current().licenses_toolkit_name();
    toolkit.description = S::current().licenses_toolkit_description();
    toolkit.licenseType = QStringLiteral("BSD-3");
    toolkit.homepage = QStringLiteral("https://www.qt.io");
    toolkit.isDirect = toolkit.isNative = toolkit.isToolkit = true;
    out.append(std::move(toolkit));
    for (const NativeLicense &n : notices.natives) {
        LicenseItem item;
        item.name = n.name;
        item.description = n.description;
        item.version = n.version;
        // A native notice brings its own label, which is taken as it is and not detected from the
        // text.
        item.licenseType = n.license;
        item.licenseText = n.licenseText;
        // An empty address leaves homepage unset, because the detail pane shows its link row
        // whenever the optional holds a value.
        if (!n.url.isEmpty())
            item.homepage = n.url;
        item.isDirect = item.isNative = true;
        out.append(std::move(item));
    }
    out += registryItems;
    return out;
}

QList<LicenseItem> buildItems() { return buildItems(shippedOpenSourceNotices()); }

LicenseItemIndex::LicenseItemIndex(const QList<LicenseItem> &items) {
    m_haystacks.reserve(items.size());
    // The three fields apart by a character no query holds, so a match never spans two.
    for (const LicenseItem &item : items)
        m_haystacks.append(item.name.toLower() + QChar(0x1F) + item.description.toLower() + QChar(0x1F) +
                           item.licenseType.toLower());
}

QList<int> LicenseItemIndex::filter(const QString &query) const {
    QList<int> out;
    out.reserve(m_haystacks.size());
    const QString needle = query.toLower();
    for (int i = 0; i < m_haystacks.size(); ++i)
        if (needle.isEmpty() || m_haystacks[i].contains(needle))
            out.append(i);
    return out;
}

} // namespace zd
