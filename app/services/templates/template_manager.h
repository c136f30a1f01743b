#pragma once
// The note templates: Markdown files with a front-matter header in one templates folder. The
// manager decides which folder is in use (the one the user picked, the open vault's, or the
// default one in the application support folder), copies the built-in templates into a
// folder that lacks them, scans it into full-note templates and snippets, and scans again
// when the folder changes. One per process.
//
// While a vault's own templates folder is in use, the lists hold its templates first and the
// default folder's (the built-in ones) after them, so that a vault whose folder is still
// empty offers templates all the same.
#include "services/templates/template_scan.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QWidget;

namespace zd {
class SettingsService;
}

namespace zd::templates {

// Reads one folder (scanTemplateFolder; tests slow it down to change the folder mid-scan).
using TemplateScanner = std::function<TemplateScan(const QString &root, const QString &lang)>;

// What the caller of the picker does with the chosen template; the picker waits for it.
using TemplateChosen = std::function<QCoro::Task<void>(TemplateItem)>;

// The screens the manager shows, supplied by the interface layer: the folder choice and the
// template picker.
class TemplateScreens {
public:
    virtual ~TemplateScreens() = default;
    // A folder the user chose, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString confirmText, QString initialFolder) = 0;
    // The picker over `manager`'s lists; completes when it has closed.
    virtual QCoro::Task<void> openPicker(class TemplateManager &manager, QWidget *context, QColor ink, QColor surface,
                                         TemplateChosen onChosen) = 0;
};

class TemplateManager : public QObject {
    Q_OBJECT
public:
    // A manager writing its folder choice through `settings`; the process has instance().
    // `supportFolder` is where the default folder "templates" is made (the application
    // support folder when empty); `lang` the templates' language folder (this build's when
    // empty).
    explicit TemplateManager(SettingsService &settings, QString supportFolder = {}, QString lang = {},
                             QObject *parent = nullptr);
    ~TemplateManager() override;

    // Made on first use, over the application's settings file; lives as long as the process.
    static TemplateManager &instance();

    // The screens to show; until they are set, choosing a folder answers "cancelled" and the
    // picker does not open.
    void setScreens(std::unique_ptr<TemplateScreens> screens);

    // The folder in use (none before one is chosen) and its remembered bookmark (always none
    // here: folders are kept by their plain path).
    const std::optional<QString> &templateDir() const { return m_templateDir; }
    const std::optional<QString> &templateDirBookmark() const { return m_templateDirBookmark; }
    bool reloading() const { return m_reloading; }
    // A change came while a scan ran: one more scan follows it.
    bool rescanQueued() const { return m_rescanQueued; }
    // The default folder "templates" in the support folder (not created by this call).
    QString defaultTemplatesHome() const;
    // The folders being watched for changes (empty when nothing is watched).
    QStringList watchedFolders() const;

    // Chooses the folder at start: the remembered folder when it still exists, else the
    // default folder, which it then remembers. Runs once per process.
    QCoro::Task<void> initPersistentTemplateDir(bool watch = true);
    // The vault's templates folder: when it exists it becomes the folder in use (not
    // remembered), is scanned and watched, and the default folder's templates follow its own.
    QCoro::Task<void> loadFromFolder(QString path);
    // Makes `path` the folder in use and scans it; the watch stays where it is.
    QCoro::Task<void> setRootDir(QString path);
    // Makes an existing `path` the folder in use, remembers it, scans and watches it.
    QCoro::Task<void> setTemplateDirAndPersist(QString path);
    // Lets the user choose the folder and makes it the one in use.
    QCoro::Task<void> pickTemplateRoot();
    // True when a folder is set; when none is, asks for one first.
    QCoro::Task<bool> ensureRootOrPick();
    // Copies of the lists as they stand.
    QList<TemplateItem> fullTemplates() const { return m_full; }
    QList<TemplateItem> snippetTemplates() const { return m_snippets; }
    // Scans the folder in use. While a scan runs another call returns at once; a change of the
    // folder or in it during a scan makes one more scan follow it.
    QCoro::Task<void> reload();
    // The template library dialog; `onChosen` gets the template picked in it.
    QCoro::Task<void> openTemplatePicker(QWidget *context, QColor ink, QColor surface, TemplateChosen onChosen);

    // Copies the built-in templates of this language into `folder` where they are missing.
    QCoro::Task<void> installBundledTemplatesIfMissing(QString folder);

    void setScannerForTesting(TemplateScanner scanner) { m_scanner = std::move(scanner); }

signals:
    // A scan replaced the lists.
    void templatesChanged();
    // The scans of one reload have ended (with or without a failure).
    void scanFinished();

private:
    QCoro::Task<Json> loadSettings();
    QCoro::Task<void> saveSettings(Json values);
    // Scans the folder in use after a change of folder: when a scan runs it is followed by one
    // more, and this waits for both.
    QCoro::Task<void> scanFolderInUse();
    QCoro::Task<void> scanLoop();
    void startWatch(const QString &path);
    void watchFolders(const QStringList &folders);
    void onFolderChanged();
    void record(const QString &line) const;

    SettingsService &m_settings;
    QString m_supportFolder;
    QString m_lang;
    std::unique_ptr<TemplateScreens> m_screens;
    std::optional<QString> m_templateDir;
    std::optional<QString> m_templateDirBookmark;
    // The default folder whose templates follow those of the vault folder in use.
    std::optional<QString> m_companionDir;
    QList<TemplateItem> m_full;
    QList<TemplateItem> m_snippets;
    bool m_reloading = false;
    bool m_rescanQueued = false;
    bool m_initialised = false;
    std::optional<QString> m_watchedRoot;
    QFileSystemWatcher *m_watcher = nullptr;
    TemplateScanner m_scanner = scanTemplateFolder;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd::templates
