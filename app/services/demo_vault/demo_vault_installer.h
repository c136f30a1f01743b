#pragma once
// The example vault that ships with the application: a whole encrypted vault folder packed
// as a ZIP asset, unpacked on request into a folder that a marker file names as the
// installed example. The vault session opens a marked folder with the example's built-in
// password without asking.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

// The example vault's own description, as the asset "assets/demo_vault/demo_meta.json" gives it.
struct DemoVaultMeta {
    QString lang;                              // never empty
    QString bundleVersion = QStringLiteral("unknown");
    qint64 noteCount = 0;

    // The record of a metadata text: "lang" must be non-empty text; "bundle_version" text
    // (else "unknown"); "note_count" a number, truncated (else 0). Nothing on any failure.
    static std::optional<DemoVaultMeta> tryParse(const QString &text);
    // The marker's JSON text: "lang", "bundle_version", "note_count" in this order.
    QString toMarkerJson() const;
    bool operator==(const DemoVaultMeta &) const = default;
};

// The example vault's password (it is shown to the user in the user guide).
QString kDemoVaultPassword();
// The language of the example vault of this build: "zh" for the Chinese-market channel,
// "en" for every other one.
QString kDemoVaultLang();
// The example vault's recovery key for the language of this build's bundle.
QString kDemoVaultRecoveryKey();
// The same for a given bundle language: the Chinese bundle has its own key.
QString demoVaultRecoveryKeyFor(const QString &lang);

class DemoVaultInstaller {
public:
    static QString metaAsset() { return QStringLiteral("assets/demo_vault/demo_meta.json"); }
    static QString bundleAsset() { return QStringLiteral("assets/demo_vault/bundle.zip"); }
    static QString markerName() { return QStringLiteral(".builtin_demo"); }

    // Reads an application asset by its name ("assets/..."); nothing when it is missing.
    using AssetReader = std::function<std::optional<QByteArray>(const QString &name)>;

    // The metadata of this build's example bundle, read once per process and kept (nothing
    // kept too when it could not be read); nothing when the build has no usable bundle.
    static QCoro::Task<std::optional<DemoVaultMeta>> loadMeta();
    // The same without waiting: the assets are compiled in, so nothing is ever waited for.
    static std::optional<DemoVaultMeta> metaNow();
    static QCoro::Task<bool> isAvailable();

    // Unpacks the bundle into `parentFolder`/`folderName` and marks it. An existing vault
    // there is reused unless `replace` is set, which deletes the folder first. Nothing when
    // the build has no bundle. Raises IoError for unreadable or unsafe archives and failed
    // writes; the marker is written last, so an interrupted install leaves no marker.
    static QCoro::Task<std::optional<QString>> install(QString folderName, bool replace, QString parentFolder);

    static QCoro::Task<bool> isInstalledDemo(QString folder);
    // The same without waiting, for lists and headers that name a vault: only a file looked at.
    static bool isInstalledDemoNow(const QString &folder) {
        return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(markerName())).isFile();
    }
    // Takes the example's mark off `folder` once its password is the user's own: the folder
    // is then an ordinary private vault, named as such and never replaced by a new install.
    // False (logged) when the marker stays.
    static bool unmark(const QString &folder);
    static QCoro::Task<bool> looksLikeVault(QString folder);
    // The built-in password when `folder` is the installed example vault and the password
    // still opens it; nothing otherwise. Never raises.
    static QCoro::Task<std::optional<QString>> silentUnlockPassword(QString folder);

    // The application's own assets (the resources compiled in) unless a test hands in its
    // own; either way the metadata is read again on the next loadMeta.
    static void setAssetReaderForTesting(AssetReader reader);
    static std::optional<QByteArray> readAsset(const QString &name);
};

} // namespace zd
