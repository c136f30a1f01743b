#pragma once
// The two owners of the create-vault form: the whole-window first-run screen for a user who
// has no vault yet (the form, "Create and start writing" and a menu of other ways to start),
// and the form shell shown by `showCreateVaultForm`, a movable dialog on wide windows or a
// full-window page on narrow ones.
#include "views/onboarding/create_vault_form_host.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace zd {

class BusySpinner;

// A way into a vault other than creating one. Actions left empty are not offered.
struct FirstRunCreateVaultConfig {
    QString root;
    CreateVaultAction onCreate;
    std::function<void()> onOpenExisting;
    std::function<void()> onSyncCloud;
    std::function<void()> onSyncHub;
    std::function<void()> onOpenExample;
    std::function<void()> onImportAll;
};

struct OtherWayToStart {
    char32_t icon;
    QString label;
    std::function<void()> action;
    QString identifier;
};

class FirstRunCreateVaultScreen : public QWidget {
    Q_OBJECT
public:
    explicit FirstRunCreateVaultScreen(FirstRunCreateVaultConfig config,
                                       CreateVaultFormFactory factory = defaultCreateVaultFormFactory(),
                                       QWidget *parent = nullptr);
    ~FirstRunCreateVaultScreen() override;

    CreateVaultForm *form() const { return m_form; }
    std::vector<OtherWayToStart> otherWays() const;
    QCoro::Task<void> submit();
    QCoro::Task<void> showOtherWays();
    void rebuild();

private:
    FirstRunCreateVaultConfig m_config;
    QPointer<CreateVaultForm> m_form;
    QPushButton *m_create = nullptr;
    BusySpinner *m_spinner = nullptr;
    QPushButton *m_importAll = nullptr;
    QWidget *m_otherLine = nullptr;
    QPushButton *m_other = nullptr;
};

struct CreateVaultFormShellConfig {
    QString root;
    std::optional<QString> lockedPath;
    CreateVaultAction onSubmit;
    bool asPage = false;
};

class CreateVaultFormShell : public QWidget {
    Q_OBJECT
public:
    // `onClose` hears the request the shell closes with (none: cancelled); the shell then
    // closes the dialog or page that shows it.
    CreateVaultFormShell(CreateVaultFormShellConfig config, CreateVaultFormFactory factory,
                         std::function<void(std::optional<CreateVaultRequest>)> onClose, QWidget *parent = nullptr);
    ~CreateVaultFormShell() override;

    CreateVaultForm *form() const { return m_form; }
    bool asPage() const { return m_config.asPage; }
    QCoro::Task<void> submit();
    void cancel();
    void rebuild();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void close(std::optional<CreateVaultRequest> request);

    CreateVaultFormShellConfig m_config;
    std::function<void(std::optional<CreateVaultRequest>)> m_onClose;
    QPointer<CreateVaultForm> m_form;
    QPushButton *m_submit = nullptr;
    BusySpinner *m_spinner = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_closeButton = nullptr;
    bool m_closed = false;
};

// Shows the create-vault form over `context`'s window: a movable dialog (a tap outside does
// nothing, Escape closes it) when the window is at least 600 wide, else a full-window page.
// Completes with the request the form was closed with, or none (also without a factory).
QCoro::Task<std::optional<CreateVaultRequest>>
showCreateVaultForm(QWidget *context, QString root, CreateVaultAction onSubmit,
                    std::optional<QString> lockedPath = std::nullopt,
                    CreateVaultFormFactory factory = defaultCreateVaultFormFactory());


} // namespace zd
