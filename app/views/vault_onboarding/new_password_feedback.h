#pragma once
// The feedback views under a new password that the create-vault fields place in their
// column: the strength meter, the common-password notice, the match indicator and the hint
// field. The password views' library makes them; the fields only position them and pass
// the current texts. A slot left empty is simply not shown.
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace zd {

struct NewPasswordFeedback {
    QWidget *strength = nullptr;
    std::function<void(const QString &password, bool isCommon)> setStrength;
    QWidget *commonNotice = nullptr;
    QWidget *match = nullptr;
    std::function<void(const QString &password, const QString &confirmation)> setMatch;
    // The hint field (its text edit, the too-similar warning and read-only while busy).
    QWidget *hint = nullptr;
    QLineEdit *hintEdit = nullptr;
    std::function<void(bool shown)> setHintWarning;
    std::function<void(bool readOnly)> setHintReadOnly;
};

using NewPasswordFeedbackFactory = std::function<NewPasswordFeedback(QWidget *parent)>;

// The views of the password forms' library when it is part of the build; else empty slots.
NewPasswordFeedback makeNewPasswordFeedback(QWidget *parent);

} // namespace zd
