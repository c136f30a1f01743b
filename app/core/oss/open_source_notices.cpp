/*
 * Locates the notices file, checks its form and turns it into typed records and licence entries.
 * shippedOpenSourceNotices drives this: it asks openSourceNoticesPath for a file and passes the
 * bytes to parseOpenSourceNotices, which picks the fields through the small readers. These throw
 * on a value of the wrong type; the driver catches that, logs it and returns an empty result. The
 * one state shared between calls is the override path.
 */
#include "core/oss/open_source_notices.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd {

namespace {

const QString kNoticesAsset = QStringLiteral("assets/licenses/open_source_notices.json");

// A local static is built on first use, so it does not depend on the order in which globals are
// initialised; the reference lets the setter write to it.
QString &noticesPathOverride() {
    static QString path;
    return path;
}

// Missing and null both read as empty, so a notice without a version is accepted, but "version": 3
// raises an error that names the key.
QString textOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw FormatError(QStringLiteral("open-source notices: \"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

// Keeps absent apart from empty: without a title the licence entry shows the package name, while a
// title of "" is used as it stands.
std::optional<QString> optionalTextOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return textOf(object, key);
}

QStringList textsOf(const Json &object, const char *key) {
    QStringList out;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw FormatError(QStringLiteral("open-source notices: \"%1\" is not a list").arg(QLatin1String(key)));
    for (const Json &item : *it) {
        if (!item.is_string())
            throw FormatError(QStringLiteral("open-source notices: \"%1\" holds a non-text").arg(QLatin1String(key)));
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

// Stricter than textsOf: a missing list is an error here. Elements are checked before the return,
// so callers can look up keys in them directly. The reference points into the argument, which must
// outlive it.
const Json &objectsOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        throw FormatError(QStringLiteral("open-source notices: \"%1\" is not a list").arg(QLatin1String(key)));
    for (const Json &item : *it)
        if (!item.is_object())
            throw FormatError(QStringLiteral("open-source notices: \"%1\" holds a non-object").arg(QLatin1String(key)));
    return *it;
}

} // namespace

OpenSourceNotices parseOpenSourceNotices(const QByteArray &text) {
    Json root;
    try {
        root = Json::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception &e) {
        throw FormatError(QStringLiteral("open-source notices are not JSON: ") + QString::fromUtf8(e.what()));
    }
    // The key is tested before it is indexed, as operator[] on a mutable object would insert a
    // missing one.
    if (!root.is_object() || !root.contains("registry") || !root["registry"].is_object())
        throw FormatError(QStringLiteral("open-source notices: not the gathered form"));
    OpenSourceNotices out;
    // Filled by position from six texts, so the order must match the fields of NativeLicense; the
    // compiler would not notice a swap.
    for (const Json &n : objectsOf(root, "native"))
        out.natives.append({textOf(n, "name"), textOf(n, "description"), textOf(n, "version"), textOf(n, "license"),
                            textOf(n, "licenseText"), textOf(n, "url")});
    const Json &registry = root["registry"];
    out.registry.direct = textsOf(registry, "direct");
    for (const Json &p : objectsOf(registry, "packages")) {
        NoticePackage package;
        package.name = textOf(p, "name");
        package.title = optionalTextOf(p, "title");
        package.description = textOf(p, "description");
        package.dependencies = textsOf(p, "dependencies");
        package.devDependencies = textsOf(p, "devDependencies");
        package.homepage = optionalTextOf(p, "homepage");
        package.repository = optionalTextOf(p, "repository");
        package.version = optionalTextOf(p, "version");
        package.licenseText = optionalTextOf(p, "licenseText");
        out.registry.packages.append(std::move(package));
    }
    return out;
}

void setOpenSourceNoticesPathForTesting(const QString &path) { noticesPathOverride() = path; }

QString openSourceNoticesPath() {
    // Returned without checking that it exists; a wrong path shows up as a failed open, not as a
    // missing file.
    if (!noticesPathOverride().isEmpty())
        return noticesPathOverride();
    QStringList roots;
    // The variable names the assets folder itself while the asset path starts with "assets/",
    // hence the step up: /opt/x/assets gives /opt/x/assets/../assets/licenses, which cleanPath
    // shortens. The folder must therefore be called "assets".
    if (const QString env = qEnvironmentVariable("ZD_ASSETS_DIR"); !env.isEmpty())
        roots << QDir(env).filePath(QStringLiteral(".."));
    // applicationDirPath needs an application object; without one, only the variable is tried.
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() << QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    for (const QString &root : std::as_const(roots)) {
        const QString candidate = QDir(root).filePath(kNoticesAsset);
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

OpenSourceNotices shippedOpenSourceNotices() {
    const QString path = openSourceNoticesPath();
    if (path.isEmpty()) {
        DiagnosticLog::instance().record(QStringLiteral("[OpenSourceNotices] the notices file is missing: ") + kNoticesAsset);
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DiagnosticLog::instance().record(QStringLiteral("[OpenSourceNotices] cannot read ") + path + QStringLiteral(": ") +
                                         file.errorString());
        return {};
    }
    // The parser fills a local result, so an error halfway yields no notices rather than part of
    // them.
    try {
        return parseOpenSourceNotices(file.readAll());
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[OpenSourceNotices] ") + path + QStringLiteral(": ") + errorMessage(e));
        return {};
    }
}

QList<NativeLicense> bundledNativeLicenses() { return shippedOpenSourceNotices().natives; }

// Nothing is sorted or merged, and a package without a licence text still gets an entry, with
// empty text.
QList<LicenseEntry> openSourceLicenseEntries(const OpenSourceNotices &notices) {
    QList<LicenseEntry> out;
    for (const NativeLicense &n : notices.natives)
        out.append(n.toEntry());
    for (const NoticePackage &p : notices.registry.packages)
        out.append(p.toEntry());
    return out;
}

} // namespace zd
