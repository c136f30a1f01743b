#pragma once
// The modal panel that follows the join of an existing vault: four steps (connect, verify
// the password, download the vault's information, open it), a failure shown in place with
// an optional retry, and a success view the user dismisses. It computes nothing: every call
// replaces what it shows. One overlay serves every join of the home page.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd {

class DialogRoute;

enum class JoinStep { connect = 0, verify = 1, download = 2, open = 3 };

struct JoinOverlayState {
    enum class Phase { running, done, failed };
    QString vaultName;
    QString sourceLabel;
    JoinStep current = JoinStep::connect;
    Phase phase = Phase::running;
    std::optional<QString> failTitle;
    std::optional<QString> failMessage;
    bool canRetry = false;
};

// What the user answered to a failure or success view: completes once.
class JoinDecision : public QObject {
    Q_OBJECT
public:
    bool completed() const { return m_completed; }
    void complete(bool value);
    bool value() const { return m_value; }
signals:
    void done(bool value);

private:
    bool m_completed = false;
    bool m_value = false;
};

class JoinProgressOverlay : public QObject {
    Q_OBJECT
public:
    JoinProgressOverlay();
    ~JoinProgressOverlay() override;

    void begin(const QString &sourceLabel, const QString &vaultName);
    // Opens the panel over `context`'s window; nothing when it is already up.
    void show(QWidget *context);
    void step(JoinStep step);
    void rename(const QString &vaultName);
    // Shows the failure at `step`; true when the user chose "Retry", false for "Close" or
    // when the panel went away. A gone context answers false at once.
    QCoro::Task<bool> fail(QWidget *context, JoinStep step, QString message, std::optional<QString> title = std::nullopt,
                           bool canRetry = false);
    // Shows the success view until "Start Using" (or the panel goes away).
    QCoro::Task<void> succeed(QWidget *context, QString vaultName);
    void hide();
    void decide(bool value);

    const JoinOverlayState &state() const { return m_state; }
    bool showing() const { return m_showing; }
    // The panel on screen (tests); null when none.
    QWidget *panel() const { return m_panel; }

signals:
    void stateChanged();

private:
    void setState(JoinOverlayState state);
    void rebuild();
    std::shared_ptr<JoinDecision> newDecision();

    JoinOverlayState m_state;
    bool m_showing = false;
    QPointer<DialogRoute> m_route;
    QPointer<QWidget> m_panel;
    std::shared_ptr<JoinDecision> m_decision;
};

// The label of a step's row in the current language.
QString joinStepLabel(JoinStep step, const QString &sourceLabel);

} // namespace zd
