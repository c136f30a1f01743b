// The create-vault fields' feedback slots filled with the password views of views/vault.
#include "views/vault_onboarding/new_password_feedback.h"

#include "views/vault/new_password_fields.h"

#include <QLineEdit>

namespace zd {

NewPasswordFeedback makeNewPasswordFeedback(QWidget *parent) {
    NewPasswordFeedback out;
    auto *strength = new PasswordStrengthIndicator(parent);
    out.strength = strength;
    out.setStrength = [strength](const QString &password, bool common) { strength->setPassword(password, common); };
    out.commonNotice = new PasswordCommonNotice(parent);
    auto *match = new PasswordMatchIndicator(parent);
    out.match = match;
    out.setMatch = [match](const QString &password, const QString &confirmation) {
        match->setTexts(password, confirmation);
    };
    auto *hint = new PasswordHintField(parent);
    out.hint = hint;
    out.hintEdit = hint->field();
    out.setHintWarning = [hint](bool shown) { hint->setWarningShown(shown); };
    out.setHintReadOnly = [hint](bool readOnly) { hint->setReadOnly(readOnly); };
    return out;
}

} // namespace zd
