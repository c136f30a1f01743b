#pragma once
// What the create-vault screens need of the create-vault form: its view, whether it is busy,
// and its submit sequence, which validates the input, builds the request and hands it to the
// owner's creation callback. The screens own one form each, made through a factory, and
// redraw when it changes.
#include "services/vault/create_vault_steps.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

// The owner's creation: none when the vault was made; a message for the form otherwise.
using CreateVaultAction = std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest request)>;

enum class CreateVaultFormLook { firstRun, dialog };

struct CreateVaultFormSpec {
    QString root;                      // default parent folder of the new vault
    std::optional<QString> lockedPath; // a fixed vault folder chosen elsewhere
    CreateVaultFormLook look = CreateVaultFormLook::dialog;
    QColor accent;
    QColor background;
    // Enter in the last field runs the owner's submit.
    std::function<QCoro::Task<void>()> onSubmit;
};

class CreateVaultForm : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CreateVaultForm() override = default;

    virtual QWidget *view() const = 0;
    virtual bool busy() const = 0;
    // Runs the form's checks and `onCreate`; the request when the vault was made. In the
    // sandbox the form first asks for a folder through the system picker.
    virtual QCoro::Task<std::optional<CreateVaultRequest>> submit(CreateVaultAction onCreate) = 0;
    // The form ends; a creation still running completes without effect on it.
    virtual void dispose() = 0;

signals:
    void changed();
};

using CreateVaultFormFactory = std::function<CreateVaultForm *(const CreateVaultFormSpec &spec, QWidget *parent)>;

// The create-vault form: its controller and its fields.
CreateVaultFormFactory defaultCreateVaultFormFactory();

} // namespace zd
