// The create-vault form (the form controller and its fields) and the vault folder rules the
// open-vault dialog checks with.
#include "views/onboarding/create_vault_form_host.h"
#include "views/onboarding/open_vault_rules.h"

#include "views/vault_onboarding/create_vault_fields.h"
#include "views/vault_onboarding/create_vault_form_controller.h"
#include "services/vault_registry/vault_registry.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QPointer>

namespace zd {

namespace {

// Joins the controller, which runs the submit sequence and knows the busy state, to the fields
// widget that shows it. The two have different owners: the controller is a child of this form, the
// fields are a child of the widget passed as parent. Both are held through QPointer, so a deleted
// one reads as null.
class ControllerForm : public CreateVaultForm {
public:
    ControllerForm(const CreateVaultFormSpec &spec, QWidget *parent) : CreateVaultForm(parent) {
        m_controller = new CreateVaultFormController(spec.root, spec.lockedPath, {}, this);
        CreateVaultFieldsConfig config;
        config.controller = m_controller;
        config.style = spec.look == CreateVaultFormLook::firstRun ? CreateVaultFormStyle::firstRun
                                                                   : CreateVaultFormStyle::dialog;
        config.accentColor = spec.accent;
        config.backgroundColor = spec.background;
        config.onSubmit = spec.onSubmit;
        m_fields = new CreateVaultFields(std::move(config), parent);
        connect(m_controller, &CreateVaultFormController::changed, this, &CreateVaultForm::changed);
    }
    // When the hosting screen has already called dispose(), it runs a second time here, while the
    // controller still exists as this object's child.
    ~ControllerForm() override { dispose(); }

    QWidget *view() const override { return m_fields; }
    bool busy() const override { return m_controller && m_controller->busy(); }

    QCoro::Task<std::optional<CreateVaultRequest>> submit(CreateVaultAction onCreate) override {
        QPointer<CreateVaultFormController> controller(m_controller);
        if (!controller)
            co_return std::nullopt;
        // Stays empty outside the sandbox, and the controller then gets a picker that holds no
        // function.
        FolderPicker picker;
        if (controller->sandboxed())
            picker = [] { return pickSandboxDirectory(); };
        // Nothing of this object is read once the await has suspended, so the form may be
        // destroyed while the creation runs.
        co_return co_await controller->submit(std::move(onCreate), std::move(picker));
    }

    void dispose() override {
        if (m_controller)
            m_controller->dispose();
    }

private:
    QPointer<CreateVaultFormController> m_controller;
    QPointer<CreateVaultFields> m_fields;
};

} // namespace

CreateVaultFormFactory defaultCreateVaultFormFactory() {
    return [](const CreateVaultFormSpec &spec, QWidget *parent) -> CreateVaultForm * {
        // The caller gets a plain pointer but does not own it: the parent deletes the form as its
        // QObject child.
        return new ControllerForm(spec, parent);
    };
}

OpenVaultPathRules defaultOpenVaultPathRules() {
    OpenVaultPathRules rules;
    rules.validateOpenVaultPath = [](const QString &path) { return validateOpenVaultPath(path); };
    rules.isVaultRoot = [](const QString &folder) { return isVaultRoot(folder); };
    rules.readVaultLabel = [](const QString &path) { return vaultDisplayLabel(path, readVaultLabel(path)); };
    return rules;
}

} // namespace zd
