#pragma once
// The open-source notices of what this build ships. The build gathers them into the asset
// "assets/licenses/open_source_notices.json" once the program is linked: the Debian packages
// of the libraries it links and of the system files it copies (the native notices), and the
// npm packages whose files it copies with their runtime dependencies (the package registry).
// Nothing here is a constant table: a component the build does not ship has no notice.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// One notice as the toolkit's licence registry holds it: the packages it covers and its text.
struct LicenseEntry {
    QStringList packages;
    QString text;
};

// The notice of one component that is not an npm package.
struct NativeLicense {
    QString name;
    QString description;
    QString version;
    // The licence identifier, expression or word ("Various").
    QString license;
    QString licenseText;
    QString url;

    LicenseEntry toEntry() const { return {{name}, licenseText}; }
};

// One package of the registry the build generates.
struct NoticePackage {
    QString name;
    // The name the application shows for a package it ships directly ("MathJax").
    std::optional<QString> title;
    QString description;
    QStringList dependencies;
    QStringList devDependencies;
    std::optional<QString> homepage;
    std::optional<QString> repository;
    std::optional<QString> version;
    std::optional<QString> licenseText;

    LicenseEntry toEntry() const { return {{title.value_or(name)}, licenseText.value_or(QString())}; }
};

struct NoticeRegistry {
    QList<NoticePackage> packages;
    // The packages the application takes directly, in their listed order.
    QStringList direct;
};

struct OpenSourceNotices {
    QList<NativeLicense> natives;
    NoticeRegistry registry;
};

// Reads the gathered file's text. Raises FormatError when it is not the file's form.
OpenSourceNotices parseOpenSourceNotices(const QByteArray &text);

// Where the notices are read from: the folder ZD_ASSETS_DIR names, else beside the program,
// else one folder above it; empty when none holds the file.
QString openSourceNoticesPath();
// Tests read a file of their own; an empty path returns to the lookup above.
void setOpenSourceNoticesPathForTesting(const QString &path);

// The shipped notices, read afresh on each call; a missing or damaged file is logged and
// gives none.
OpenSourceNotices shippedOpenSourceNotices();
// The native notices of the shipped file, in its order.
QList<NativeLicense> bundledNativeLicenses();

// Every shipped notice as licence entries: the native ones, then the registry's packages.
QList<LicenseEntry> openSourceLicenseEntries(const OpenSourceNotices &notices);

} // namespace zd
