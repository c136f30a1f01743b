#pragma once
// The view of the create-vault form: password, confirmation, the optional hint, the
// collapsible vault name and location section and the error line. It shows the state of a
// CreateVaultFormController and calls its operations; of its own it keeps only the caps-lock
// tracker and the shake of the password field. Its owner places the submit and cancel
// buttons around it and passes the submit action, which Enter in the confirmation or the
// hint also runs.
#include "core/settings/caps_lock_tracker.h"
#include "views/vault_onboarding/new_password_feedback.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QAction;

namespace zd {

class CreateVaultFormController;

enum class CreateVaultFormStyle { firstRun, dialog };

// Drops refused characters from an edit and says so: `onRejected` runs once per edit that
// held one. The caret moves back by the characters removed before it.
struct NoticingDenyFormatter {
    QRegularExpression pattern;
    std::function<void()> onRejected;

    struct Result {
        QString text;
        int cursor = 0;
        bool rejected = false;
    };
    Result format(const QString &text, int cursor) const;
};

// The password field's offset during a shake at t in [0, 1] of its 400 ms: eased in and out,
// 0 → −10 → 10 → −10 → 10 → 0 over steps weighted 1, 2, 2, 2, 1.
double createVaultShakeOffsetAt(double t);

struct CreateVaultFieldsConfig {
    CreateVaultFormController *controller = nullptr;
    CreateVaultFormStyle style = CreateVaultFormStyle::dialog;
    QColor accentColor = QColor(0xFF5B7553);
    QColor backgroundColor = QColor(Qt::white);
    std::function<QCoro::Task<void>()> onSubmit;
    // How the system is asked for the caps-lock state; the host channel when empty.
    CapsLockTracker::Query capsLockQuery;
    // The folder picker of Browse (parent, start folder); the system's when empty.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, QString startDir)> folderPicker;
    // The feedback views under the password; the password views' library when empty.
    NewPasswordFeedbackFactory feedback;
};

class CreateVaultFields : public QWidget {
    Q_OBJECT
public:
    explicit CreateVaultFields(CreateVaultFieldsConfig config, QWidget *parent = nullptr);
    ~CreateVaultFields() override;

    bool firstRun() const { return m_config.style == CreateVaultFormStyle::firstRun; }
    CreateVaultFormController *controller() const { return m_controller; }
    // Moves the view to another controller (the old one is not disposed).
    void setController(CreateVaultFormController *controller);

    QCoro::Task<void> browse();
    QCoro::Task<void> pickSandboxRoot();

    // The current horizontal offset of the password field, and how many shakes have run.
    double shakeOffset() const { return m_shakeOffset; }
    int shakeRuns() const { return m_shakeRuns; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *buildLocationSection();
    QWidget *buildNameField();
    QWidget *buildPathField();
    void onController();
    void refresh();
    void applyDecoration(QLineEdit *field, bool hasError);
    void runSubmit();
    void nameEdited(const QString &text);
    void handleKeyEvent(QKeyEvent *event);

    CreateVaultFieldsConfig m_config;
    QPointer<CreateVaultFormController> m_controller;
    QMetaObject::Connection m_subscription;
    CapsLockTracker m_capsLock;
    NoticingDenyFormatter m_nameFormatter;
    NewPasswordFeedback m_feedback;
    bool m_started = false;
    int m_lastShakeTick = 0;
    int m_shakeRuns = 0;
    double m_shakeOffset = 0;
    QVariantAnimation *m_shake = nullptr;

    QWidget *m_passwordHost = nullptr;
    QLineEdit *m_password = nullptr;
    QAction *m_passwordEye = nullptr;
    QLabel *m_capsWarning = nullptr;
    QLabel *m_guidance = nullptr;
    QLineEdit *m_confirm = nullptr;
    QAction *m_confirmEye = nullptr;
    QPushButton *m_addHint = nullptr;
    QWidget *m_sandboxRow = nullptr;
    QLabel *m_sandboxText = nullptr;
    QPushButton *m_sandboxChoose = nullptr;
    QWidget *m_moreHeader = nullptr;
    QLabel *m_moreSummary = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_locationFields = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameHelp = nullptr;
    QLineEdit *m_path = nullptr;
    QAction *m_pathStatus = nullptr;
    QPushButton *m_browse = nullptr;
    QLabel *m_pathError = nullptr;
    QWidget *m_createLine = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
};

} // namespace zd
