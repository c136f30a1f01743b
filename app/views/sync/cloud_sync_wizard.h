#pragma once
// The wizard that brings a vault another device already syncs onto this device: the server
// (or a shared sync folder) and its credentials, one or several vaults found there, and the
// local folder of the copy. It only collects and checks these choices and hands them back;
// the caller stores the password, downloads the vault and opens it. On the server it creates
// at most the root folder "QuenVaults" during the connection test.
#include "core/sync/cloud_registry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace zd {

class UrlInputField;

struct CloudSyncExtraVault {
    QString localPath;
    sync::VaultMetadata vault;
};

struct CloudSyncWizardResult {
    QString provider = QStringLiteral("webdav");
    QString url;
    QString username;
    QString password;
    // The shared sync folder of a "local_folder" result.
    std::optional<QString> localFolderPath;
    sync::VaultMetadata vault;
    QString localPath;
    bool skipCertVerification = false;
    QList<CloudSyncExtraVault> extraVaults;
};

struct CloudSyncWizardInputs {
    QString vaultsRoot;
    bool skipCredentials = false;
    std::optional<QString> initialUrl;
    std::optional<QString> initialUser;
    std::optional<QString> initialPassword;
    bool isMobile = false;
    bool allowMultiSelect = false;
};

// The wizard's state and operations; the screens read it and call its operations. Every
// change emits `changed`; a finish or Cancel emits `closed`. Answers that arrive after
// `dispose` are dropped.
class CloudSyncWizardDialogState : public QObject {
    Q_OBJECT
public:
    explicit CloudSyncWizardDialogState(CloudSyncWizardInputs inputs, QObject *parent = nullptr);

    const CloudSyncWizardInputs &inputs() const { return m_inputs; }

    int step = 0;
    int totalSteps = 3;
    QString provider = QStringLiteral("webdav");
    QString url;
    QString user;
    QString password;
    // The shared folder of the "External Folder" service.
    QString sharedFolder;
    bool obscurePassword = true;
    bool testing = false;
    std::optional<QString> credentialError;
    bool skipCertVerification = false;
    std::optional<QList<sync::VaultMetadata>> vaults;
    bool loadingVaults = false;
    std::optional<QString> loadError;
    std::optional<sync::VaultMetadata> selectedVault;
    QList<sync::VaultMetadata> selectedVaults;
    QString path;
    std::optional<QString> pathError;

    // Schedules the first load when the credential step is skipped.
    void initState();
    // The address trimmed and with full-width characters corrected (written back, toast once
    // per correction).
    QString sanitizeUrl();
    std::optional<QString> missingFields();
    // The folder "QuenVaults" directly below the folder the address names.
    static QString syncRootFor(const QString &address);

    QCoro::Task<void> testAndProceed();
    QCoro::Task<void> loadVaults();
    void tapVault(const sync::VaultMetadata &vault);
    bool isSelected(const sync::VaultMetadata &vault) const;
    // Forward from the vault step in the single flow: proposes the folder and moves on.
    void next();
    void back();
    void cancel();
    void validatePath();
    void setPath(const QString &text);
    void handleFinish();
    void handleFinishMulti();
    void setProvider(const QString &value);
    void dispose();
    bool disposed() const { return m_disposed; }

signals:
    void changed();
    void closed(std::optional<zd::CloudSyncWizardResult> result);
    void toast(QString text, int durationMs);

private:
    CloudSyncWizardResult baseResult() const;
    QCoro::Task<void> listSharedFolder();
    void notify();

    CloudSyncWizardInputs m_inputs;
    bool m_disposed = false;
};

// The wizard's screens over one state.
class CloudSyncWizardDialog : public QWidget {
    Q_OBJECT
public:
    explicit CloudSyncWizardDialog(CloudSyncWizardInputs inputs, QWidget *parent = nullptr);
    ~CloudSyncWizardDialog() override;

    CloudSyncWizardDialogState &state() { return *m_state; }
    // The folder chooser (the platform's by default): start folder in, chosen folder out
    // (empty when cancelled).
    std::function<QString(QWidget *, QString)> chooseFolder;

signals:
    void finished(std::optional<zd::CloudSyncWizardResult> result);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildTiles();
    void pickFolder(QLineEdit *field, bool shared);

    CloudSyncWizardDialogState *m_state = nullptr;
    bool m_started = false;
    QLabel *m_counter = nullptr;
    QStackedWidget *m_pages = nullptr;
    QComboBox *m_service = nullptr;
    QWidget *m_webdavFields = nullptr;
    QWidget *m_folderBox = nullptr;
    UrlInputField *m_url = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_sharedFolder = nullptr;
    QPushButton *m_eye = nullptr;
    QCheckBox *m_skipCert = nullptr;
    QLabel *m_credentialError = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_loadErrorBox = nullptr;
    QLabel *m_loadError = nullptr;
    QWidget *m_emptyBox = nullptr;
    QWidget *m_listBox = nullptr;
    QLabel *m_prompt = nullptr;
    QVBoxLayout *m_tiles = nullptr;
    QLabel *m_banner = nullptr;
    QLineEdit *m_path = nullptr;
    QLabel *m_pathError = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_forward = nullptr;
    QString m_tilesKey;
};

// Shows the wizard over `context`'s window (neither a click outside nor Escape closes it);
// none when the user cancels.
QCoro::Task<std::optional<CloudSyncWizardResult>> showCloudSyncWizard(QWidget *context, bool allowMultiSelect,
                                                                      QString vaultsRoot,
                                                                      std::optional<QString> initialPassword,
                                                                      std::optional<QString> initialUrl,
                                                                      std::optional<QString> initialUser,
                                                                      bool skipCredentials);

} // namespace zd

Q_DECLARE_METATYPE(std::optional<zd::CloudSyncWizardResult>)
