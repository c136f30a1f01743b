// Built while the password views' library is not part of the tree: the create-vault fields
// then show no strength, match or common-password feedback and offer no hint field.
#include "views/vault_onboarding/new_password_feedback.h"

namespace zd {

NewPasswordFeedback makeNewPasswordFeedback(QWidget *) { return {}; }

} // namespace zd
