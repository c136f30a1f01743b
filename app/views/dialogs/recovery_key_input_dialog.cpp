/*
 * Takes a typed recovery key, tests it and, unless only a check was requested, sets a new vault
 * password and a fresh recovery key. Edits update the validity flag; verify() runs one attempt()
 * at a time and turns its answer into closing, an error text or a cooldown. refresh() derives the
 * widgets from the member fields, so a changed field becomes visible only after it runs. The
 * awaited steps can outlast the dialog: each coroutine keeps a copy of the shared `m_alive` flag
 * and tests it before touching members again.
 */
#include "views/dialogs/recovery_key_input_dialog.h"

#include "core/crypto/crypto.h"
#include "l10n/localization_scope.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "services/vault/unlock_throttle.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_setup_dialog.h"
#include "views/vault/password_form_parts.h"

#include <QBoxLayout>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace zd {

namespace {

constexpr char32_t kTileKeyGlyph = 0xE73C;

QString wrongKeyText() {
    return S::current().dialog_incorrect_password_please_try_again();
}


QString tintRgba(const QColor &c, double alpha) {
    return QStringLiteral("tintRgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// A small spinning ring in the text colour, shown in the verify button while a check runs.
class BusyRing : public QWidget {
public:
    explicit BusyRing(QWidget *parent) : QWidget(parent) {
        setFixedSize(18, 18);
        // The ring lies on top of the button, so mouse events must pass through to it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(30);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // 12 degrees every 30 ms makes a full turn in 30 steps, about 900 ms. The remainder
            // keeps the angle below 360: 348 + 12 gives 0.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the ring is visible, so an idle dialog causes no repaints.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::ButtonText));
        pen.setWidthF(2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negative start
        // turns the ring clockwise. 270 degrees leave a quarter open, and the inset of 2 keeps the
        // 2 wide pen inside the 18 by 18 widget.
        p.drawArc(QRectF(2, 2, 14, 14), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

// ---------------------------------------------------------------- key field

RecoveryKeyEdit::RecoveryKeyEdit(QWidget *parent) : QPlainTextEdit(parent) {}

bool RecoveryKeyEdit::canInsertFromMimeData(const QMimeData *source) const {
    return source && source->hasText();
}

// Pasted and dropped text arrives here, typed characters do not. Text that would exceed the limit
// is refused whole and never cut, which leaves the field and its selection as they were.
void RecoveryKeyEdit::insertFromMimeData(const QMimeData *source) {
    if (!source || !source->hasText())
        return;
    const QString text = source->text();
    // The insertion replaces the selection, so those characters do not count. With 50 characters
    // present, 20 of them selected, pasting 25 gives 50 - 20 + 25 = 55 to compare with the limit.
    const qsizetype selected = textCursor().selectedText().size();
    if (text.size() > kMaxLength || toPlainText().size() - selected + text.size() > kMaxLength) {
        emit refusedTooLong();
        return;
    }
    insertPlainText(text);
}

// ---------------------------------------------------------------- dialog

RecoveryAttemptCounter unlockThrottleAttemptCounter() {
    // Reading and recording a failure share this mapping, so both report failures and remaining
    // milliseconds the same way.
    const auto toState = [](const ThrottleState &s) { return RecoveryAttemptState{s.failures, s.remainingMs}; };
    RecoveryAttemptCounter counter;
    counter.getState = [toState](QString key) -> QCoro::Task<RecoveryAttemptState> {
        QCoro::Task<ThrottleState> reading = UnlockThrottle::instance().getState(std::move(key));
        const ThrottleState state = co_await reading;
        co_return toState(state);
    };
    counter.recordFail = [toState](QString key) -> QCoro::Task<RecoveryAttemptState> {
        QCoro::Task<ThrottleState> recording = UnlockThrottle::instance().recordFail(std::move(key));
        const ThrottleState state = co_await recording;
        co_return toState(state);
    };
    counter.recordSuccess = [](QString key) -> QCoro::Task<void> {
        QCoro::Task<void> clearing = UnlockThrottle::instance().recordSuccess(std::move(key));
        co_await clearing;
    };
    return counter;
}

// The default way to ask for the new password. A cancelled dialog is not an error: attempt() takes
// a missing or empty password as a wish to stay open.
AskNewVaultPassword masterPasswordDialogForNewPassword() {
    return [](QWidget *parent) -> QCoro::Task<NewVaultPassword> {
        QCoro::Task<MasterPasswordResult> asking =
            showMasterPasswordDialog(parent, MasterPasswordMode::setNewMaster, MasterPasswordOptions{});
        const MasterPasswordResult result = co_await asking;
        co_return NewVaultPassword{result.password, result.hint};
    };
}

// The prefix makes the key differ from a hash of the path alone. The path is used exactly as
// given, so callers must spell it the same way each time to reach the same count.
QString RecoveryKeyInputDialog::throttleKey(const QString &vaultPath) {
    const QString text = QStringLiteral("recovery:") + vaultPath;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    return crypto::sha256Hex(bytes);
}

RecoveryKeyInputDialog::RecoveryKeyInputDialog(EncryptedRepo *repo, QString vaultPath, RecoveryKeyInputOptions options,
                                               QWidget *parent)
    : QDialog(parent), m_repo(repo), m_vaultPath(std::move(vaultPath)), m_options(std::move(options)) {
    // An incomplete counter is replaced as a whole, not filled in callback by callback. This must
    // come before loadThrottleState() below, which already reads from it.
    if (!m_options.attempts.isComplete())
        m_options.attempts = unlockThrottleAttemptCounter();
    if (!m_options.askNewPassword)
        m_options.askNewPassword = masterPasswordDialogForNewPassword();
    setObjectName(QStringLiteral("recoveryKeyInputDialog"));
    setModal(true);
    setWindowTitle(S::current().dialog_enter_recovery_key());
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor muted = palette().color(QPalette::PlaceholderText);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("titleIcon"));
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    if (MaterialIcons::available()) {
        tile->setFont(MaterialIcons::font(20));
        tile->setText(QString::fromUcs4(&kTileKeyGlyph, 1));
    }
    tile->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;")
                            .arg(tintRgba(primary, 0.12), primary.name()));
    titleRow->addWidget(tile);
    auto *title = new QLabel(S::current().dialog_enter_recovery_key(), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    outer->addLayout(titleRow);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *middle = new QWidget(scroll);
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *description = new QLabel(
        m_options.description.value_or(S::current().dialog_enter_the_recovery_key_you()), middle);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    QPalette mutedPalette = description->palette();
    mutedPalette.setColor(QPalette::WindowText, muted);
    description->setPalette(mutedPalette);
    column->addWidget(description);

    m_edit = new RecoveryKeyEdit(middle);
    m_edit->setObjectName(QStringLiteral("recovery_key_field"));
    m_edit->setPlaceholderText(S::current().dialog_recovery_key_placeholder());
    // Tab moves on to the next widget instead of typing a tab character into the key.
    m_edit->setTabChangesFocus(true);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_edit->setFont(mono);
    const int lines = 3;
    // Exactly three text lines plus frame and document margins. With a line spacing of 18, a frame
    // of 1 and a margin of 4 this is 54 + 2 + 8 = 64.
    m_edit->setFixedHeight(QFontMetrics(mono).lineSpacing() * lines + 2 * m_edit->frameWidth() +
                           static_cast<int>(m_edit->document()->documentMargin() * 2));
    column->addWidget(m_edit);
    // onKeyChanged() ends in refresh(), which uses labels and buttons created further down, so
    // nothing may put text into the field before the constructor has built them.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { onKeyChanged(); });
    connect(m_edit, &RecoveryKeyEdit::refusedTooLong, this, [this] {
        m_errorText = S::current().dialog_this_text_is_too_long();
        refresh();
    });

    m_checksum = new QLabel(middle);
    m_checksum->setObjectName(QStringLiteral("recovery_checksum"));
    column->addWidget(m_checksum);

    m_error = new QLabel(middle);
    m_error->setObjectName(QStringLiteral("recovery_error"));
    m_error->setWordWrap(true);
    // The theme is judged by the window colour: a lightness below half counts as dark.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor errorContainer = dark ? QColor(0x8C, 0x1D, 0x18) : QColor(0xF9, 0xDE, 0xDC);
    m_error->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 8px;")
                               .arg(tintRgba(errorContainer, dark ? 0.3 : 0.5)));
    column->addWidget(m_error);

    m_tips = new QLabel(S::current().dialog_please_check_your_input_method(), middle);
    m_tips->setObjectName(QStringLiteral("recovery_tips"));
    m_tips->setWordWrap(true);
    QFont small = m_tips->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_tips->setFont(small);
    column->addWidget(m_tips);
    column->addStretch(1);
    scroll->setWidget(middle);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(S::current().dialog_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("recovery_cancel"));
    // Neither button may become the automatic default, or Enter could press it.
    m_cancel->setAutoDefault(false);
    actions->addWidget(m_cancel);
    m_verify = new QPushButton(this);
    m_verify->setObjectName(QStringLiteral("recovery_verify"));
    m_verify->setAutoDefault(false);
    m_verify->setMinimumHeight(36);
    // The button gets a layout of its own so that the ring sits centred on its face; refresh()
    // empties the button's text while the ring shows.
    auto *verifyLayout = new QHBoxLayout(m_verify);
    verifyLayout->setContentsMargins(0, 0, 0, 0);
    m_ring = new BusyRing(m_verify);
    m_ring->setObjectName(QStringLiteral("recovery_progress"));
    verifyLayout->addWidget(m_ring, 0, Qt::AlignCenter);
    actions->addWidget(m_verify);
    outer->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_verify, &QPushButton::clicked, this, [this] { verify(); });

    // Puts the widgets into a consistent first state, since the stored count arrives later:
    // loadThrottleState() is started here without being awaited.
    refresh();
    loadThrottleState();
}

// Coroutines still waiting hold the same flag and see that the dialog has gone. The timer has to
// be cancelled because its callback captures `this`.
RecoveryKeyInputDialog::~RecoveryKeyInputDialog() {
    *m_alive = false;
    if (m_cooldownTimer)
        clock().cancelTimer(m_cooldownTimer);
}

Clock &RecoveryKeyInputDialog::clock() const {
    return m_options.clock ? *m_options.clock : Clock::system();
}

QCoro::Task<void> RecoveryKeyInputDialog::loadThrottleState() {
    // Copied before the wait, because after it `this` may no longer exist and the member could not
    // be read.
    const std::shared_ptr<bool> alive = m_alive;
    RecoveryAttemptState state;
    try {
        if (!m_options.attempts.isComplete())
            throw StateError(QStringLiteral("no attempt counter"));
        state = co_await m_options.attempts.getState(throttleKey(m_vaultPath));
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Recovery] reading the attempt count failed: ") + errorMessage(e));
    }
    if (!*alive)
        co_return;
    m_throttleLoaded = true;
    m_failCount = state.failures;
    // Whole seconds, rounded down: 2500 ms left start a cooldown of 2, and less than 1000 ms
    // starts none.
    const qint64 seconds = state.remainingMs > 0 ? state.remainingMs / 1000 : 0;
    if (seconds > 0)
        startCooldown(seconds);
    refresh();
}

void RecoveryKeyInputDialog::onKeyChanged() {
    const bool valid = RecoveryKey::isValid(m_edit->toPlainText());
    // The error is cleared only when validity flips. After a wrong key, the first edit that breaks
    // the checksum removes the message; further edits that stay invalid leave a newer message
    // standing.
    if (valid != m_keyValid) {
        m_keyValid = valid;
        m_errorText.reset();
    }
    refresh();
}

// Replaces any running countdown, so at most one timer is pending. With 0 seconds it merely stops
// the current one; a timer id of 0 means none.
void RecoveryKeyInputDialog::startCooldown(qint64 seconds) {
    m_cooldownSeconds = seconds;
    if (m_cooldownTimer)
        clock().cancelTimer(m_cooldownTimer);
    m_cooldownTimer = 0;
    if (seconds > 0)
        m_cooldownTimer = clock().startTimer(1000, [this] { tick(); });
    refresh();
}

void RecoveryKeyInputDialog::tick() {
    // The timer that led here has fired, so its id is dropped before anything could try to cancel
    // it. Each tick starts the next: from 3 the count goes to 2, 1 and 0, and at 0 no new timer is
    // started.
    m_cooldownTimer = 0;
    m_cooldownSeconds -= 1;
    if (m_cooldownSeconds <= 0)
        m_cooldownSeconds = 0;
    else
        m_cooldownTimer = clock().startTimer(1000, [this] { tick(); });
    refresh();
}

void RecoveryKeyInputDialog::refresh() {
    // Dashes and white space do not count as content, so a field holding only " - " shows no
    // checksum verdict.
    QString compact = m_edit->toPlainText();
    compact.remove(QLatin1Char('-'));
    bool hasContent = false;
    for (const QChar c : compact)
        if (!c.isSpace()) {
            hasContent = true;
            break;
        }
    m_checksum->setVisible(hasContent);
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor success = StatusColor::successBase(dark ? Brightness::dark : Brightness::light);
    const QColor danger = dark ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
    m_checksum->setText(m_keyValid ? S::current().dialog_checksum_valid() : S::current().dialog_checksum_mismatch_please_check_input());
    QPalette p = m_checksum->palette();
    p.setColor(QPalette::WindowText, m_keyValid ? success : danger);
    m_checksum->setPalette(p);

    m_error->setVisible(m_errorText.has_value());
    m_error->setText(m_errorText.value_or(QString()));
    // The advice about the input method appears from the third failure on.
    m_tips->setVisible(m_failCount >= 3);

    m_edit->setReadOnly(m_verifying);
    m_edit->setEnabled(!m_verifying);
    m_cancel->setEnabled(!m_verifying);
    m_ring->setVisible(m_verifying);
    if (m_verifying)
        m_verify->setText(QString());
    else if (m_cooldownSeconds > 0)
        m_verify->setText(cooldownButtonText(m_cooldownSeconds));
    else
        // Doubled: a single ampersand on a button marks a shortcut and is not shown.
        m_verify->setText(S::current().dialog_verify_reset_password().replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The same three conditions as the guard in verify(); keep the two in step, or an enabled
    // button would do nothing when clicked.
    m_verify->setEnabled(m_keyValid && !m_verifying && m_cooldownSeconds < 1);
}

// Cancel, Escape and the window's close button all come through here. During an attempt they are
// ignored, so the user cannot leave in the middle of a password change.
void RecoveryKeyInputDialog::reject() {
    if (m_verifying)
        return;
    QDialog::reject();
}

void RecoveryKeyInputDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Placed at each showing, so that the parent window's current size and position count.
    place();
}

void RecoveryKeyInputDialog::place() {
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window)
        return;
    const QRect area = window->geometry();
    // In a narrow window the dialog covers the whole window instead of floating in it.
    m_compact = area.width() < RecoveryKeySetupDialog::kCompactBelowWidth;
    if (m_compact) {
        setGeometry(area);
        return;
    }
    // At most 480 wide, 40 from the window's sides and 24 from its top and bottom.
    const int width = std::min(480, area.width() - 80);
    // In a window 1000 by 600 the width is min(480, 920) = 480, and a hint of 700 is cut to 552. A
    // small hint is raised to 320, but the window's limit is applied last and wins.
    const int height = std::min(std::max(sizeHint().height(), 320), area.height() - 48);
    resize(width, height);
    // Uses the size after resizing, which the layout's minimum may have made larger than asked
    // for.
    move(area.center() - QPoint(this->width() / 2, this->height() / 2));
}

void RecoveryKeyInputDialog::keyPressEvent(QKeyEvent *event) {
    // Enter belongs to the field (a new line); it never submits.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Escape still reaches reject() this way and is subject to its guard.
    QDialog::keyPressEvent(event);
}

QCoro::Task<void> RecoveryKeyInputDialog::verify() {
    if (!m_keyValid || m_verifying || m_cooldownSeconds >= 1)
        co_return;
    // Set before the first wait, so a second click during the attempt stops at the guard above.
    m_verifying = true;
    m_errorText.reset();
    refresh();
    const std::shared_ptr<bool> alive = m_alive;
    Attempt outcome = Attempt::gone;
    std::optional<QString> failure;
    try {
        // The text is handed over by value, so attempt() does not depend on the field while it
        // waits.
        outcome = co_await attempt(m_edit->toPlainText().trimmed());
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Nothing belonging to the dialog may be touched before this test.
    if (!*alive)
        co_return;
    // An error does not prove that nothing changed: making the new recovery key can fail after the
    // password has been replaced. The dialog stays open with the error's text.
    if (failure) {
        m_verifying = false;
        m_errorText = failure;
        refresh();
    } else if (outcome == Attempt::accepted) {
        // `m_verifying` stays set while closing, so done() is called directly and no further
        // attempt can start.
        done(QDialog::Accepted);
    } else if (outcome == Attempt::wrongKey) {
        m_verifying = false;
        m_errorText = wrongKeyText();
        // attempt() has already raised the count, so this failure is included in the choice of the
        // wait.
        const qint64 wait = failureCooldownSeconds(m_failCount);
        if (wait > 0)
            startCooldown(wait);
        refresh();
    } else if (outcome == Attempt::stayOpen) {
        // The new password was not given. The typed key stays in the field, with neither an error
        // nor a counted failure.
        m_verifying = false;
        refresh();
    }
}

// The steps of one attempt; every early end answers what the dialog does next, errors are
// raised. Kept free of try blocks: the dialog's handler above catches.
QCoro::Task<RecoveryKeyInputDialog::Attempt> RecoveryKeyInputDialog::attempt(QString key) {
    const std::shared_ptr<bool> alive = m_alive;
    // The callbacks are copied out of the dialog, so they and whatever they captured stay alive if
    // it is destroyed during a wait.
    const auto options = std::make_shared<const RecoveryKeyInputOptions>(m_options);
    const QString throttle = throttleKey(m_vaultPath);
    QPointer<EncryptedRepo> repo = m_repo;
    // Checked before the key is tried, so no guess is made that could not be counted.
    if (!options->attempts.isComplete())
        throw StateError(S::current().dialog_recovery_attempts_cannot_be_counted());
    bool right = false;
    std::optional<crypto::SecretKey> mk;
    // With `verifyOnly` the caller judges the key and the repo is not needed at all. Otherwise,
    // unwrapping the master key is itself the test: no value means a wrong key.
    if (options->verifyOnly) {
        right = co_await options->verifyOnly(key);
    } else {
        if (!repo)
            throw StateError(S::current().dialog_vault_not_unlocked());
        mk = co_await repo->unwrapMkWithRecoveryKey(key);
        right = mk.has_value();
    }
    if (!right) {
        // Counted before anything else, so a dialog closed meanwhile still leaves the record.
        if (*alive)
            ++m_failCount;
        (void)co_await options->attempts.recordFail(throttle);
        co_return *alive ? Attempt::wrongKey : Attempt::gone;
    }
    // Clears the record as soon as the key proves right, so cancelling the new password afterwards
    // does not bring the old failures back.
    co_await options->attempts.recordSuccess(throttle);
    if (!*alive)
        co_return Attempt::gone;
    if (options->verifyOnly)
        co_return Attempt::accepted;
    if (!options->askNewPassword)
        throw StateError(S::current().dialog_no_new_password_can_be());
    const NewVaultPassword answer = co_await options->askNewPassword(this);
    if (!*alive)
        co_return Attempt::gone;
    if (!answer.password || answer.password->isEmpty())
        co_return Attempt::stayOpen;
    if (!repo)
        throw StateError(S::current().dialog_vault_not_unlocked());
    // The unwrapped master key stands in for the old password, which the user does not have.
    QCoro::Task<void> rekeying = repo->changeMasterPasswordWithMk(*mk, *answer.password);
    co_await rekeying;
    // The master key is not needed past this point, so it is dropped before the remaining waits.
    mk.reset();
    // Reported before the hint and the new recovery key are handled, so the caller learns of the
    // changed password even if a later step fails.
    if (options->onPasswordReset)
        options->onPasswordReset(*answer.password);
    // Without a hint in the answer this step is skipped, and no call is made to change the stored
    // one.
    if (answer.hint) {
        co_await repo->setVaultPasswordHint(answer.hint);
    }
    if (!repo)
        throw StateError(S::current().dialog_vault_not_unlocked());
    const QString replacement = co_await repo->setupRecoveryKey();
    if (!*alive || !repo)
        co_return Attempt::gone;
    // Must follow setupRecoveryKey: the marker is taken from the wrapped key that was just made.
    const std::optional<QString> markerId = recoveryKeyMarkerId(repo->recoveryWrappedMk());
    // The dialog may vanish before the key is shown; the closure then passes a null parent instead
    // of a dangling one.
    QPointer<QWidget> self(this);
    // The callbacks and the call are made apart from the wait: no temporary closure lives
    // across the suspension.
    std::function<QCoro::Task<void>(bool)> mark = [options, markerId](bool confirmed) -> QCoro::Task<void> {
        if (options->onRecoveryKeyMark) {
            co_await options->onRecoveryKeyMark(markerId, confirmed);
        }
    };
    std::function<QCoro::Task<bool>()> show = [options, self, replacement]() -> QCoro::Task<bool> {
        bool confirmed = false;
        if (options->showReplacementKey) {
            confirmed = co_await options->showReplacementKey(self.data(), replacement);
        } else {
            confirmed = co_await showRecoveryKeySetupDialog(self.data(), replacement, true, std::nullopt);
        }
        co_return confirmed;
    };
    QCoro::Task<bool> presenting = presentRecoveryKey(std::move(mark), std::move(show));
    (void)co_await presenting;
    // Whether the user confirmed saving the key does not matter here, since the password has been
    // changed either way; that answer goes to the mark callback.
    co_return *alive ? Attempt::accepted : Attempt::gone;
}

QCoro::Task<bool> showRecoveryKeyInputDialog(QWidget *parent, EncryptedRepo *repo, QString vaultPath,
                                             RecoveryKeyInputOptions options) {
    QPointer<RecoveryKeyInputDialog> dialog(
        new RecoveryKeyInputDialog(repo, std::move(vaultPath), std::move(options), parent));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog can be destroyed with its parent during the wait, which counts as not accepted.
    if (!dialog)
        co_return false;
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> recoverVaultPasswordWithKey(QWidget *parent, EncryptedRepo *repo,
                                                                QString vaultPath, RecoveryKeyInputOptions options) {
    // Shared with the callback below, which the dialog's attempt may still hold and run
    // independently of this function's locals.
    auto password = std::make_shared<std::optional<QString>>();
    auto forward = options.onPasswordReset;
    // Wraps the caller's own callback instead of replacing it: the password is noted first and
    // then passed on.
    options.onPasswordReset = [password, forward](QString next) {
        *password = next;
        if (forward)
            forward(next);
    };
    // Only a missing callback is filled in; without it attempt() would record no mark for the new
    // key.
    if (!options.onRecoveryKeyMark)
        options.onRecoveryKeyMark = [](std::optional<QString> id, bool confirmed) -> QCoro::Task<void> {
            co_await recordRecoveryLaterMark(id, confirmed);
        };
    QCoro::Task<bool> showing = showRecoveryKeyInputDialog(parent, repo, std::move(vaultPath), std::move(options));
    const bool accepted = co_await showing;
    if (!accepted)
        co_return std::nullopt;
    // Still no value when `verifyOnly` was set, since such an attempt is accepted without a
    // password being changed.
    co_return *password;
}

} // namespace zd
