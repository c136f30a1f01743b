/*
 * Builds the unlock form and runs one attempt at a time through it. The button and Enter both end
 * in submit(), which refuses while locked(), then either hands the password to the host or starts
 * check(), a coroutine that waits for the host's answer. Handlers change a few state members (the
 * error text, the busy and success flags, the failure count, the countdown) and then call
 * refresh(), which derives the look of the widgets from them. Callbacks that may outlive the form
 * hold a weak reference to m_alive and test it before touching a member.
 */
#include "views/vault/vault_unlock_core.h"
#include "utils/lifetime.h"
#include "l10n/localization_scope.h"

#include "core/diagnostics/diagnostic_log.h"
#include "theme/status_color.h"
#include "utils/errors.h"
#include "views/vault/new_password_fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

// The accent goes in through the palette's ButtonText role alone, so the other colours of the flat
// button stay those of the style.
QPushButton *textButton(const QString &text, const QString &name, const QColor &accent, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, accent);
    button->setPalette(p);
    return button;
}
} // namespace

// The initialisers read m_options and not the moved-from parameter, and they rely on the
// declaration order in the class: m_options comes before the tracker and the countdown, m_field
// before m_shake, m_unlock before its content and label. Reordering those members would use them
// before they are set.
VaultUnlockCore::VaultUnlockCore(VaultUnlockCoreOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)),
      m_capsLock(m_options.capsLockQuery ? CapsLockTracker(m_options.capsLockQuery) : CapsLockTracker()),
      m_keyTap(nullptr), m_countdown(m_options.clock), m_field(new PasswordLineEdit),
      m_shake(new ShakeBox(m_field,
                           {{0, -10, 1}, {-10, 10, 2}, {10, -6, 2}, {-6, 4, 2}, {4, 0, 1}},
                           QEasingCurve::OutCubic, this)),
      m_capsRow(new StatusRow(PasswordGlyph::warning, S::current().vault_view_caps_lock_is_on(), this)),
      m_errorRow(new StatusRow(PasswordGlyph::error, QString(), this)), m_hintRow(new StatusRow(PasswordGlyph::lightBulb, QString(), this)),
      m_unlock(new QPushButton(this)), m_unlockContent(new QStackedWidget(m_unlock)),
      m_unlockText(new QLabel(m_unlockContent)) {
    setObjectName(QStringLiteral("vaultUnlockCore"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *title = new QLabel(S::current().vault_view_unlock_vault(), this);
    title->setObjectName(QStringLiteral("unlockTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    if (!m_options.vaultName.isEmpty()) {
        auto *name = new QLabel(m_options.vaultName, this);
        name->setObjectName(QStringLiteral("vaultName"));
        name->setAlignment(Qt::AlignCenter);
        column->addWidget(name);
    }
    if (m_options.sourceLabel && !m_options.sourceLabel->trimmed().isEmpty()) {
        auto *source = new QLabel(m_options.sourceLabel->trimmed(), this);
        source->setObjectName(QStringLiteral("sourceLabel"));
        source->setAlignment(Qt::AlignCenter);
        source->setWordWrap(true);
        column->addWidget(source);
    }

    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setPlaceholderText(S::current().vault_view_vault_password());
    m_field->setMinimumHeight(40);
    column->addWidget(m_shake);
    // textEdited is emitted for typing but not for clear() or setText(). So the refusal stays
    // readable after check() empties the field and goes away with the next key the user types.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        if (m_errorText) {
            m_errorText.reset();
            refresh();
        }
    });
    connect(m_field, &QLineEdit::returnPressed, this, &VaultUnlockCore::submit);

    const ColorScheme scheme = schemeOf(this);
    m_capsRow->setObjectName(QStringLiteral("capsLockRow"));
    m_capsRow->setColor(readableWarning(3.0), readableWarning(4.5));
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    m_errorRow->setColor(scheme.error, scheme.error);
    m_hintRow->setObjectName(QStringLiteral("hintRow"));
    m_hintRow->setColor(scheme.onSurfaceVariant, scheme.onSurfaceVariant);
    column->addWidget(m_capsRow);
    column->addWidget(m_errorRow);
    column->addWidget(m_hintRow);

    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    m_unlock->setFixedHeight(50);
    m_unlock->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // While checking and after success the button keeps the accent; during a countdown it
    // takes the usual disabled look.
    const auto rgba = [](QColor color, double alpha) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
    };
    // The [cooling="true"] rule matches the dynamic property that refresh() sets on the button.
    // The two-argument arg() fills %1 and %2 in one pass.
    m_unlock->setStyleSheet(QStringLiteral("#unlockButton { background: %1; color: white; border: none; border-radius: 12px; }"
                                           "#unlockButton[cooling=\"true\"] { background: %2; }")
                                .arg(m_options.accentColor.name(), rgba(scheme.onSurface, 0.12)));
    m_cooldownInk = rgba(scheme.onSurface, 0.38);
    m_unlockText->setObjectName(QStringLiteral("unlockLabel"));
    m_unlockText->setAlignment(Qt::AlignCenter);
    m_unlockText->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The content lies on top of the button and would swallow clicks. Making the stack transparent
    // for the mouse covers its pages too, the ring and the tick included.
    m_unlockContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *ringBox = new QWidget(m_unlockContent);
    auto *ringLayout = new QHBoxLayout(ringBox);
    ringLayout->addWidget(new ProgressRing(20, ringBox), 0, Qt::AlignCenter);
    auto *tick = new SymbolIcon(PasswordGlyph::success, 24, m_unlockContent);
    tick->setObjectName(QStringLiteral("unlockSucceeded"));
    tick->setColor(Qt::white);
    // The order of the pages is a contract with refresh(), which selects them by index: 0 is the
    // label, 1 the ring, 2 the tick.
    m_unlockContent->addWidget(m_unlockText);
    m_unlockContent->addWidget(ringBox);
    m_unlockContent->addWidget(tick);
    auto *inside = new QHBoxLayout(m_unlock);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_unlockContent);
    QPalette white = m_unlockText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_unlockText->setPalette(white);
    connect(m_unlock, &QPushButton::clicked, this, &VaultUnlockCore::submit);
    column->addWidget(m_unlock);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    // The button exists only when the host gave a callback; otherwise m_biometric stays null and
    // refresh() skips it. The recovery button follows the same rule and also needs hasRecoveryKey.
    if (m_options.onBiometric) {
        m_biometric = textButton(S::current().vault_view_try_biometric_again(), QStringLiteral("biometricButton"), m_options.accentColor, this);
        connect(m_biometric, &QPushButton::clicked, this, [this] { m_options.onBiometric(); });
        actions->addWidget(m_biometric);
    }
    if (m_options.hasRecoveryKey && m_options.onUseRecoveryKey) {
        m_recovery = textButton(S::current().vault_view_enter_recovery_key(), QStringLiteral("recoveryKeyButton"), m_options.accentColor, this);
        connect(m_recovery, &QPushButton::clicked, this, [this] { m_options.onUseRecoveryKey(); });
        actions->addWidget(m_recovery);
    }
    m_cancel = textButton(S::current().vault_view_cancel(), QStringLiteral("cancelButton"), m_options.accentColor, this);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_options.onCancel)
            m_options.onCancel();
    });
    actions->addWidget(m_cancel);
    actions->addStretch();
    column->addLayout(actions);

    // Every key of the application reaches the caps-lock tracker; none is consumed.
    m_keyTap = new ApplicationKeyTap(
        [this](const CapsKeyEvent &event) {
            if (m_capsLock.handleKeyEvent(event))
                refresh();
        },
        this);
    std::weak_ptr<bool> alive = m_alive;
    m_capsLock.start([this, alive] {
        if (stillAlive(alive))
            refresh();
    });

    // Failures from before this form count on. With 4 restored, the next refusal is number 5 and
    // gets the wait of a fifth failure, and a restored count of 3 or more shows the hint at once.
    // A wait still running is resumed with its remaining seconds.
    if (m_options.initialThrottleState) {
        m_failCount = m_options.initialThrottleState->failures;
        const qint64 seconds = m_options.initialThrottleState->wholeSecondsRemaining();
        if (seconds > 0)
            startCooldown(seconds);
    }
    // Must come after the widgets are made, because refresh() uses m_cancel without a null check.
    // It also paints the first number of a resumed countdown, since the tick callback first runs a
    // second later.
    refresh();
}

// The flag drops first, so a callback that still arrives finds the form gone. The pause timer sits
// on a clock the form does not own and has to be cancelled on the same clock that check() started
// it on.
VaultUnlockCore::~VaultUnlockCore() {
    *m_alive = false;
    m_capsLock.stop();
    m_countdown.cancel();
    if (m_submitTimer != 0)
        (m_options.clock ? m_options.clock : &Clock::system())->cancelTimer(m_submitTimer);
}

void VaultUnlockCore::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_focusedOnce)
        return;
    // Focus is taken on the first show only, so hiding and showing the form again leaves the focus
    // where the user put it. The request waits for the next turn of the event loop, after the show
    // has been handled.
    m_focusedOnce = true;
    QPointer<VaultUnlockCore> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_field->setFocus(Qt::OtherFocusReason);
    });
}

// The hint appears with the third refusal and stays from then on, because the count never goes
// down here. A hint of blanks alone counts as none.
bool VaultUnlockCore::showHint() const {
    return m_failCount >= 3 && m_options.passwordHint && !m_options.passwordHint->trimmed().isEmpty();
}

QString VaultUnlockCore::unlockLabel() const {
    if (m_validating || m_succeeded)
        return QString();
    return cooldownSeconds() < 1 ? S::current().vault_view_unlock() : cooldownButtonText(cooldownSeconds());
}

QColor VaultUnlockCore::readableWarning(double ratio) const {
    const ColorScheme scheme = schemeOf(this);
    return StatusColor::warning(scheme, m_options.surfaceColor, ratio);
}

// Enter in the field gets here even when the button is disabled, so the lock is tested here as
// well. The password is taken as typed, without trimming. An empty one shakes the field but does
// not count as a failure. Without onValidate the form hands the password over and keeps its state,
// so it can be submitted again.
void VaultUnlockCore::submit() {
    if (locked())
        return;
    const QString password = m_field->text();
    if (password.isEmpty()) {
        m_errorText = S::current().vault_view_please_enter_vault_password();
        m_shake->shake();
        refresh();
        return;
    }
    if (!m_options.onValidate) {
        if (m_options.onSubmit)
            m_options.onSubmit(password);
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on by itself.
    // The password is passed by value, so the coroutine keeps its own copy across the wait.
    check(password);
}

QCoro::Task<void> VaultUnlockCore::check(QString password) {
    // Set before the wait, so that locked() turns away a second Enter while the check is running.
    m_validating = true;
    m_errorText.reset();
    refresh();
    const std::weak_ptr<bool> alive = m_alive;
    const PasswordCheckOutcome outcome = co_await runPasswordCheck(m_options.onValidate, password, QStringLiteral("[VaultUnlock]"));
    const std::optional<QString> &refusal = outcome.refusal;
    const std::optional<QString> &failure = outcome.failure;
    // The form may have been destroyed during the wait. Up to this line only locals are used; a
    // member may be touched only after the test.
    if (!stillAlive(alive))
        co_return;
    m_validating = false;
    // A check that raised says nothing about the password. It is not counted, starts no wait and
    // leaves the typed text in place for another try.
    if (failure) {
        m_errorText = *failure;
        refresh();
        co_return;
    }
    if (!refusal) {
        // Nothing in this class resets m_succeeded, so after acceptance the form stays locked
        // until the host replaces it. The pause that follows lets the tick be seen before onSubmit
        // runs.
        m_succeeded = true;
        refresh();
        Clock *clock = m_options.clock ? m_options.clock : &Clock::system();
        m_submitTimer = clock->startTimer(300, [this, alive, password] {
            if (!stillAlive(alive))
                return;
            // The timer has fired, so its id is cleared before the host is called. If onSubmit
            // leads to the form's destruction, the destructor then has no spent id to cancel.
            m_submitTimer = 0;
            if (m_options.onSubmit)
                m_options.onSubmit(password);
        });
        co_return;
    }
    ++m_failCount;
    const qint64 wait = failureCooldownSeconds(m_failCount);
    // Refusals 1 and 2 show the text of the check; from the third on, the form's own advice about
    // the input method replaces it, together with the hint.
    m_errorText = m_failCount < 3 ? *refusal : S::current().vault_view_incorrect_password_check_input_method();
    m_shake->shake();
    m_field->clear();
    m_field->setFocus(Qt::OtherFocusReason);
    // The countdown starts before refresh(), so the same pass disables the button and shows the
    // seconds.
    if (wait > 0)
        startCooldown(wait);
    refresh();
}

void VaultUnlockCore::startCooldown(qint64 seconds) {
    const std::weak_ptr<bool> alive = m_alive;
    // Runs after each second, the last one included, and that final refresh() at 0 unlocks the
    // button again.
    m_countdown.start(seconds, [this, alive] {
        if (stillAlive(alive))
            refresh();
    });
}

// Safe to call at any time after construction, since it reads state and changes none of it. A
// running countdown is not "busy": the field stays editable and the other buttons stay usable,
// while locked() holds back only the unlock attempt.
void VaultUnlockCore::refresh() {
    const bool busy = m_validating || m_succeeded;
    m_field->setReadOnly(busy);
    m_capsRow->setVisible(m_capsLock.isOn());
    m_errorRow->setVisible(m_errorText.has_value());
    m_errorRow->setText(m_errorText.value_or(QString()));
    m_hintRow->setVisible(showHint());
    if (showHint())
        m_hintRow->setText(S::current().vault_view_password_hint() + QStringLiteral(": ") + *m_options.passwordHint);

    m_unlock->setEnabled(!locked());
    m_unlock->setProperty("cooling", cooldownSeconds() > 0 && !busy);
    // Qt does not re-evaluate style sheet selectors when a dynamic property changes. Without this
    // unpolish and polish the button would keep its former background.
    m_unlock->style()->unpolish(m_unlock);
    m_unlock->style()->polish(m_unlock);
    m_unlockText->setText(unlockLabel());
    // White on the accent; the label under the button's style sheet does not keep a palette.
    m_unlockText->setStyleSheet(QStringLiteral("color: %1;").arg(cooldownSeconds() > 0 && !busy ? m_cooldownInk
                                                                                                : QStringLiteral("white")));
    m_unlockContent->setCurrentIndex(m_validating ? 1 : m_succeeded ? 2 : 0);
    // The ring and the tick carry no text, so a screen reader gets a spoken state in place of the
    // empty label.
    m_unlock->setAccessibleName(m_validating ? S::current().vault_view_verifying() : m_succeeded ? S::current().vault_view_unlocked() : unlockLabel());

    if (m_biometric)
        m_biometric->setEnabled(!busy);
    if (m_recovery)
        m_recovery->setEnabled(!busy);
    m_cancel->setEnabled(!busy && static_cast<bool>(m_options.onCancel));
}

} // namespace zd
