/*
 * Runs one modal password dialog for several tasks, such as unlocking, verifying a current
 * password and setting a new one. The constructor creates only the widgets its mode needs and
 * leaves the other pointers null. submit() validates the input locally, then either closes with
 * the password or starts check(), which awaits the caller's validator, counts refusals and begins
 * waiting periods. Handlers change member state and call refresh(), which derives visibility,
 * texts and enabled states from it. An ending goes through closeWith(), which stores the result
 * before the dialog finishes, and showMasterPasswordDialog() reads it afterwards. Suspended work
 * holds a weak copy of m_alive to notice that the dialog is gone.
 */
#include "views/dialogs/master_password_dialog.h"
#include "utils/lifetime.h"
#include "l10n/localization_scope.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/password_policy.h"
#include "theme/status_color.h"
#include "utils/errors.h"
#include "views/vault/new_password_fields.h"

#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// Writes a colour for a style sheet with the alpha as a fraction: 0xFFFFC107 with 0.1 becomes
// "rgba(255,193,7,0.1)".
QString rgba(const QColor &color, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

// A tinted box: an icon, an optional bold heading and a wrapping text ("boxText").
QFrame *infoBox(const QString &name, char32_t icon, const QString &heading, const QString &text, const QColor &ink,
                const QColor &tint, std::optional<QColor> border, QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    // The object name also serves as the selector, which keeps the background and border off the
    // labels inside. It therefore has to be usable as a style sheet id.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; border: %3; }")
                           .arg(name, rgba(tint, 0.1), border ? QStringLiteral("1px solid ") + rgba(*border, 0.6)
                                                               : QStringLiteral("none")));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto *glyph = new SymbolIcon(icon, 18, box);
    glyph->setColor(ink);
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    if (!heading.isEmpty()) {
        auto *head = new QLabel(heading, box);
        head->setObjectName(QStringLiteral("boxHeading"));
        QFont bold = head->font();
        bold.setWeight(QFont::DemiBold);
        head->setFont(bold);
        QPalette p = head->palette();
        p.setColor(QPalette::WindowText, ink);
        head->setPalette(p);
        column->addWidget(head);
    }
    auto *body = new QLabel(text, box);
    body->setObjectName(QStringLiteral("boxText"));
    body->setWordWrap(true);
    column->addWidget(body);
    // The text column must stay the second item of the row: the constructor fetches item 1 of the
    // box for failed attempts to add a line to it.
    row->addLayout(column, 1);
    return box;
}

// A QDialog presses its default button on Return, and push buttons in it become candidates by
// themselves. Both properties are off here, so Return acts only through the returnPressed handlers
// of the fields.
QPushButton *plainButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// True for the modes that choose a new password. The constructor creates the confirmation field
// and the hint field just for these, so code that asks this first may use both without a null
// test.
bool needConfirm(MasterPasswordMode mode) {
    return mode == MasterPasswordMode::setNotePassword || mode == MasterPasswordMode::setNewMaster;
}
// Decides whether typedPassword() trims. A note password keeps its outer spaces, and so does the
// text typed in the modes that ask for an existing password.
bool normalizesVaultPassword(MasterPasswordMode mode) { return mode == MasterPasswordMode::setNewMaster; }
bool isNotePasswordMode(MasterPasswordMode mode) {
    return mode == MasterPasswordMode::setNotePassword || mode == MasterPasswordMode::unlockNote;
}
bool isUnlockNoteMode(MasterPasswordMode mode) { return mode == MasterPasswordMode::unlockNote; }

// The caps-lock tracker and the countdown are initialised from m_options, so that member has to be
// declared before them in the class; members are initialised in the order of their declaration.
MasterPasswordDialog::MasterPasswordDialog(MasterPasswordMode mode, MasterPasswordOptions options, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_options(std::move(options)),
      m_capsLock(m_options.capsLockQuery ? CapsLockTracker(m_options.capsLockQuery) : CapsLockTracker()),
      m_countdown(m_options.clock), m_password(new PasswordLineEdit),
      m_shake(new ShakeBox(m_password, {{0, -10, 1}, {-10, 10, 2}, {10, -10, 2}, {-10, 10, 2}, {10, 0, 1}},
                           QEasingCurve::InOutCubic)) {
    // The paper colour belongs to the note modes only.
    if (!isNotePasswordMode(m_mode))
        m_options.paperColorHex.reset();
    setObjectName(QStringLiteral("masterPasswordDialog"));
    setModal(true);
    setWindowTitle(title());
    const ColorScheme scheme = schemeOf(this);
    const bool setMode = needConfirm(m_mode);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(12);

    // Title row: the mode's icon on a tile, then the title.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    const char32_t icon = m_mode == MasterPasswordMode::unlockNote                                     ? PasswordGlyph::noteLock
                          : (m_mode == MasterPasswordMode::setNotePassword || m_mode == MasterPasswordMode::setNewMaster)
                              ? PasswordGlyph::lock
                              : PasswordGlyph::lockOpen;
    auto *tile = new SymbolIcon(icon, 20, this);
    tile->setFixedSize(36, 36);
    tile->setObjectName(QStringLiteral("titleIcon"));
    // Amber marks a locked note that brings no paper colour; otherwise the tile uses the scheme's
    // primary colour.
    const bool amber = m_mode == MasterPasswordMode::unlockNote && !m_options.paperColorHex;
    const QColor tileInk = amber ? QColor::fromRgba(0xFFFFA000) : scheme.primary;
    tile->setColor(tileInk);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(rgba(amber ? QColor::fromRgba(0xFFFFC107) : scheme.primary, 0.1)));
    m_titleLabel = new QLabel(title(), this);
    m_titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setWordWrap(true);
    titleRow->addWidget(tile);
    titleRow->addWidget(m_titleLabel, 1);
    outer->addLayout(titleRow);

    // The body scrolls when it is taller than the window allows.
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setMaximumWidth(560);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // A label of blanks only counts as none, and outside these two modes the source is ignored
    // even when it was given.
    const bool hasSource = (m_mode == MasterPasswordMode::unlock || m_mode == MasterPasswordMode::recoverOldMaster)
                           && m_options.sourceLabel && !m_options.sourceLabel->trimmed().isEmpty();
    if (const QString sub = subtitle(); !sub.isEmpty()) {
        auto *label = new QLabel(sub, body);
        label->setObjectName(QStringLiteral("subtitle"));
        label->setWordWrap(true);
        QPalette p = label->palette();
        QColor ink = scheme.onSurface;
        ink.setAlphaF(0.7);
        p.setColor(QPalette::WindowText, ink);
        label->setPalette(p);
        column->addWidget(label);
        // The gap of 12 belongs below the last introductory line: with a source label following,
        // it is added after that one instead.
        column->addSpacing(hasSource ? 0 : 12);
    }
    if (hasSource) {
        auto *label = new QLabel(*m_options.sourceLabel, body);
        label->setObjectName(QStringLiteral("sourceLabel"));
        label->setWordWrap(true);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        label->setFont(small);
        column->addWidget(label);
        column->addSpacing(12);
    }
    if (setMode) {
        const QString text =
            m_mode == MasterPasswordMode::setNotePassword
                ? S::current().dialog_we_cannot_recover_your_note()
                : S::current().dialog_we_cannot_recover_your_vault();
        auto *box = infoBox(QStringLiteral("irrecoverableWarning"), PasswordGlyph::info, S::current().dialog_important(), text,
                            QColor::fromRgba(0xFFFF8F00), QColor::fromRgba(0xFFFFC107), QColor::fromRgba(0xFFFFC107), body);
        column->addWidget(box);
    }

    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(passwordLabel());
    m_password->setAccessibleName(passwordLabel());
    m_password->setMinimumHeight(38);
    // The box was made in the initialiser list, before the body existed, so it gets its parent
    // only now.
    m_shake->setParent(body);
    column->addWidget(m_shake);

    auto *underField = new QHBoxLayout;
    m_capsRow = new StatusRow(PasswordGlyph::warning, S::current().dialog_caps_lock_is_on(), body);
    m_capsRow->setObjectName(QStringLiteral("capsLockRow"));
    m_capsRow->setColor(StatusColor::warning(scheme, scheme.surface, 3.0), StatusColor::warning(scheme, scheme.surface));
    underField->addWidget(m_capsRow);
    underField->addStretch();
    if (setMode) {
        m_strength = new PasswordStrengthIndicator(body);
        m_strength->setObjectName(QStringLiteral("strengthIndicator"));
        underField->addWidget(m_strength);
    }
    column->addLayout(underField);

    // These widgets exist only when a password is being set. In the other modes their pointers
    // stay null, which is why refresh() tests them.
    if (setMode) {
        m_common = new PasswordCommonNotice(body);
        column->addWidget(m_common);
        m_confirm = new PasswordLineEdit(body);
        m_confirm->setObjectName(QStringLiteral("confirmField"));
        m_confirm->setPlaceholderText(S::current().dialog_confirm_password());
        m_confirm->setAccessibleName(S::current().dialog_confirm_password());
        m_confirm->setMinimumHeight(38);
        column->addWidget(m_confirm);
        m_match = new PasswordMatchIndicator(body);
        column->addWidget(m_match);
        m_hint = new PasswordHintField(body);
        column->addWidget(m_hint);
        connect(m_confirm, &QLineEdit::textEdited, this, [this] {
            m_errorText.reset();
            refresh();
        });
        connect(m_confirm, &QLineEdit::textChanged, this, &MasterPasswordDialog::refresh);
        connect(m_confirm, &QLineEdit::returnPressed, this, &MasterPasswordDialog::submit);
        // Editing the hint withdraws the similarity warning, so the next submit judges the new
        // hint from the start and may warn again.
        connect(m_hint, &PasswordHintField::changed, this, [this] {
            if (m_hintWarningShown) {
                m_hintWarningShown = false;
                refresh();
            }
        });
        connect(m_hint, &PasswordHintField::submitted, this, &MasterPasswordDialog::submit);
    }

    m_errorBox = new StatusRow(PasswordGlyph::error, QString(), body);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    m_errorBox->setColor(scheme.error, scheme.error);
    column->addWidget(m_errorBox);

    if (!setMode) {
        const QColor warning = StatusColor::warning(scheme, scheme.surface, 3.0);
        m_inputTips = infoBox(QStringLiteral("inputTips"), PasswordGlyph::keyboard, QString(),
                              S::current().dialog_please_check_your_input_method(), warning,
                              StatusColor::warningBase(scheme), std::nullopt, body);
        column->addWidget(m_inputTips);
        // The button and the box with the hint are created together or not at all, so refresh()
        // tests just the button before it uses both. An empty hint gives neither.
        if (m_options.passwordHint && !m_options.passwordHint->isEmpty()) {
            m_viewHint = plainButton(S::current().dialog_view_password_hint(), QStringLiteral("viewHintButton"), body);
            m_viewHint->setFlat(true);
            connect(m_viewHint, &QPushButton::clicked, this, [this] {
                m_hintRevealed = true;
                refresh();
            });
            column->addWidget(m_viewHint, 0, Qt::AlignLeft);
            m_hintBox = infoBox(QStringLiteral("hintBox"), PasswordGlyph::lock, S::current().dialog_password_hint(), *m_options.passwordHint,
                                scheme.primary, scheme.primary, std::nullopt, body);
            column->addWidget(m_hintBox);
        }
        if (m_mode != MasterPasswordMode::recoverOldMaster) {
            QString text = m_mode == MasterPasswordMode::unlockNote
                               ? S::current().dialog_note_password_unrecoverable_check()
                               : S::current().dialog_we_cannot_recover_your_password();
            auto *box = infoBox(QStringLiteral("tooManyAttempts"), PasswordGlyph::warning, S::current().dialog_too_many_failed_attempts(),
                                text, scheme.error, scheme.error, scheme.error, body);
            // A key without a callback counts as no key, because nothing could be started with it;
            // the recovery button further down asks for both in the same way.
            const bool noRecovery = !m_options.hasRecoveryKey || !m_options.onUseRecoveryKey;
            if ((m_mode == MasterPasswordMode::unlock || m_mode == MasterPasswordMode::enterOldMaster) && noRecovery) {
                auto *line = new QLabel(S::current().dialog_you_have_no_recovery_key(), box);
                line->setObjectName(QStringLiteral("noRecoveryKeyLine"));
                line->setWordWrap(true);
                QFont small = line->font();
                small.setPointSize(11);
                line->setFont(small);
                QPalette p = line->palette();
                p.setColor(QPalette::WindowText, scheme.error);
                line->setPalette(p);
                // Item 1 is the text column that infoBox() adds after the icon, and the cast
                // relies on that order.
                static_cast<QBoxLayout *>(box->layout()->itemAt(1)->layout())->addWidget(line);
            }
            m_tooMany = box;
            column->addWidget(m_tooMany);
        }
    }

    if (setMode) {
        QString tip = S::current().dialog_use_a_phrase_youll_remember();
        if (m_mode == MasterPasswordMode::setNotePassword)
            tip = S::current().dialog_this_password_will_be_required() + QLatin1Char('\n') + tip;
        column->addWidget(infoBox(QStringLiteral("tipBox"), PasswordGlyph::lightBulb, QString(), tip, scheme.onSurfaceVariant,
                                  scheme.surfaceContainerHigh.value_or(scheme.surface), std::nullopt, body));
    }

    if ((m_mode == MasterPasswordMode::unlock || m_mode == MasterPasswordMode::recoverOldMaster)
        && m_options.hasRecoveryKey && m_options.onUseRecoveryKey) {
        m_recovery = plainButton(S::current().dialog_enter_recovery_key(), QStringLiteral("recoveryKeyButton"), body);
        m_recovery->setFlat(true);
        connect(m_recovery, &QPushButton::clicked, this, [this] {
            if (m_busy)
                return;
            // The flag has to be set before closing, since it is all that tells this ending from a
            // cancel: both leave an empty result.
            m_recoveryChosen = true;
            closeWith({});
        });
        column->addWidget(m_recovery, 0, Qt::AlignLeft);
    }
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    m_cancel = plainButton(m_mode == MasterPasswordMode::recoverOldMaster ? S::current().dialog_skip() : S::current().dialog_cancel(),
                           m_mode == MasterPasswordMode::recoverOldMaster ? QStringLiteral("skipButton")
                                                                          : QStringLiteral("cancelButton"),
                           this);
    m_cancel->setFlat(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_busy)
            return;
        // Skipping closes with the third value set to true, so the caller can tell it from a
        // dismissal by reject(), which leaves the result at its defaults.
        if (m_mode == MasterPasswordMode::recoverOldMaster)
            closeWith({std::nullopt, std::nullopt, true});
        else
            reject();
    });
    m_confirmButton = plainButton(QString(), QStringLiteral("confirmButton"), this);
    // The ring is a child of the button and placed by hand rather than by a layout; refresh()
    // shows it while a check is running.
    m_ring = new ProgressRing(18, m_confirmButton);
    m_confirmButton->setMinimumWidth(150);
    m_ring->move(8, 6);
    m_ring->hide();
    connect(m_confirmButton, &QPushButton::clicked, this, &MasterPasswordDialog::submit);
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirmButton);
    outer->addLayout(actions);

    // textEdited fires only for typing, textChanged also for changes made by code. The error is
    // dropped in the first alone, so the clear() after a refused password refreshes the dialog and
    // leaves the message standing.
    connect(m_password, &QLineEdit::textEdited, this, [this] {
            m_errorText.reset();
            refresh();
        });
    connect(m_password, &QLineEdit::textChanged, this, &MasterPasswordDialog::refresh);
    // When a password is being set, Return leads on to the confirmation field, and submitting
    // happens from there or from the hint.
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (needConfirm(m_mode))
            m_confirm->setFocus(Qt::TabFocusReason);
        else
            submit();
    });

    // Set-up: keys to the caps-lock tracker, the tracker, the common list, the stored hint,
    // the stored failures.
    new ApplicationKeyTap(
        [this](const CapsKeyEvent &event) {
            if (m_capsLock.handleKeyEvent(event))
                refresh();
        },
        this);
    // The callback below captures this, so it also takes a weak copy of the token and tests it
    // before touching a member.
    const std::weak_ptr<bool> alive = m_alive;
    m_capsLock.start([this, alive] {
        if (stillAlive(alive))
            refresh();
    });
    if (setMode)
        loadCommonPasswords();
    if (m_hint && m_options.existingHint && !m_options.existingHint->isEmpty())
        m_hint->field()->setText(*m_options.existingHint);
    // Failures from before this dialog was opened are carried over, so reopening it neither resets
    // the count nor shortens a wait still running. With 12 whole seconds left, the countdown
    // starts at 12; with none left, only the count is taken over.
    if (m_options.initialThrottleState) {
        m_failCount = m_options.initialThrottleState->failures;
        if (const qint64 seconds = m_options.initialThrottleState->wholeSecondsRemaining(); seconds > 0)
            startCooldown(seconds);
    }
    resize(460, sizeHint().height());
    // Runs once all widgets exist, since it uses several of them without a null test, and gives
    // each its first visibility and text.
    refresh();
}

// The token turns false first, so a continuation or callback that still arrives finds the dialog
// gone. The tracker and the countdown are stopped next because their callbacks hold a pointer to
// this object.
MasterPasswordDialog::~MasterPasswordDialog() {
    *m_alive = false;
    m_capsLock.stop();
    m_countdown.cancel();
}

QString MasterPasswordDialog::title() const {
    switch (m_mode) {
    case MasterPasswordMode::unlock:
        return S::current().dialog_unlock_vault();
    case MasterPasswordMode::setNotePassword:
        return S::current().dialog_lock_note();
    case MasterPasswordMode::unlockNote:
        return S::current().dialog_unlock_note();
    case MasterPasswordMode::enterOldMaster:
        return S::current().dialog_verify_current_vault_password();
    case MasterPasswordMode::setNewMaster:
        return S::current().dialog_set_new_vault_password();
    case MasterPasswordMode::recoverOldMaster:
        return S::current().dialog_recover_reminders_and_ai_chats();
    }
    return {};
}

// An empty text, as for unlock without a vault name, makes the constructor leave the label out.
QString MasterPasswordDialog::subtitle() const {
    switch (m_mode) {
    case MasterPasswordMode::unlock:
        return m_options.vaultName ? QStringLiteral("\"%1\"").arg(*m_options.vaultName) : QString();
    case MasterPasswordMode::setNotePassword:
        return S::current().dialog_a_quick_access_lock_that();
    case MasterPasswordMode::unlockNote:
        return S::current().dialog_this_note_is_locked();
    case MasterPasswordMode::enterOldMaster:
        return S::current().dialog_please_enter_your_current_vault();
    case MasterPasswordMode::setNewMaster:
        return S::current().dialog_the_new_password_will_be();
    case MasterPasswordMode::recoverOldMaster:
        return S::current().dialog_some_reminders_and_ai_chats();
    }
    return {};
}

QString MasterPasswordDialog::passwordLabel() const {
    if (isNotePasswordMode(m_mode))
        return S::current().dialog_note_password();
    if (m_mode == MasterPasswordMode::recoverOldMaster)
        return S::current().dialog_earlier_vault_password();
    return S::current().dialog_vault_password();
}

// The order sets the priority: a running check hides the remaining wait, and a wait hides the
// mode's own text. The wait text is built anew from the current seconds on each refresh().
QString MasterPasswordDialog::confirmButtonText() const {
    if (m_busy)
        return S::current().dialog_verifying();
    if (cooldownSeconds() > 0)
        return cooldownButtonText(cooldownSeconds());
    switch (m_mode) {
    case MasterPasswordMode::unlock:
    case MasterPasswordMode::unlockNote:
        return S::current().dialog_unlock();
    case MasterPasswordMode::setNotePassword:
        return S::current().dialog_confirm();
    case MasterPasswordMode::enterOldMaster:
        return S::current().dialog_verify();
    case MasterPasswordMode::setNewMaster:
        return S::current().dialog_confirm_change();
    case MasterPasswordMode::recoverOldMaster:
        return S::current().dialog_recover();
    }
    return {};
}

// When a new vault password is set, " abc " becomes "abc"; in the other modes the spaces remain
// part of the password.
QString MasterPasswordDialog::typedPassword(const QString &text) const {
    return normalizesVaultPassword(m_mode) ? text.trimmed() : text;
}

// Returns the message to show, or none when the input may go on. Both fields pass through
// typedPassword() first, so for a new vault password a stray space at the end of one of them is
// not a mismatch.
std::optional<QString> MasterPasswordDialog::validate() const {
    const QString password = typedPassword(m_password->text());
    if (needConfirm(m_mode))
        return newPasswordError(password, typedPassword(m_confirm->text()));
    if (password.isEmpty())
        return S::current().dialog_please_enter_vault_password();
    return std::nullopt;
}

// None stands both for a mode without a hint field and for a hint of blanks only, so an empty
// string is not handed on as a hint.
std::optional<QString> MasterPasswordDialog::trimmedHint() const {
    if (!m_hint)
        return std::nullopt;
    const QString hint = m_hint->field()->text().trimmed();
    return hint.isEmpty() ? std::nullopt : std::optional<QString>(hint);
}

void MasterPasswordDialog::submit() {
    // Disabling the button is not enough, because Return in a field calls this method directly.
    if (m_busy || cooldownSeconds() > 0 || m_closed)
        return;
    if (const std::optional<QString> message = validate()) {
        m_errorText = message;
        m_shake->shake();
        refresh();
        return;
    }
    const QString password = typedPassword(m_password->text());
    if (needConfirm(m_mode)) {
        // A hint close to the password is questioned once rather than forbidden. The first submit
        // sets the flag, shows the warning and stops; a second with the hint unchanged finds the
        // flag set and goes on. The line after the block clears the flag when the hint is no
        // longer similar.
        const bool similar = isHintTooSimilar(password, m_hint->field()->text().trimmed());
        if (similar && !m_hintWarningShown) {
            m_hintWarningShown = true;
            refresh();
            return;
        }
        m_hintWarningShown = similar;
    }
    const std::optional<QString> hint = needConfirm(m_mode) ? trimmedHint() : std::nullopt;
    // With no validator there is nothing to await, so the input is accepted as it stands.
    if (!m_options.onValidate) {
        closeWith({password, hint, false});
        return;
    }
    check(password, hint);
}

// Awaits the caller's validator and sorts its outcome into three cases: failure, acceptance and
// refusal. The arguments are taken by value because the coroutine outlives the call in submit().
QCoro::Task<void> MasterPasswordDialog::check(QString password, std::optional<QString> hint) {
    // While this is set, submit(), reject(), the cancel button and the recovery button do nothing,
    // so the dialog cannot start a second check or be dismissed during this one.
    m_busy = true;
    m_errorText.reset();
    refresh();
    const std::weak_ptr<bool> alive = m_alive;
    const PasswordCheckOutcome outcome = co_await runPasswordCheck(m_options.onValidate, password, QStringLiteral("[MasterPasswordDialog]"));
    const std::optional<QString> &refusal = outcome.refusal;
    const std::optional<QString> &failure = outcome.failure;
    // The dialog may have been destroyed during the wait. The token is a local of the coroutine
    // and can be read even then, so it has to be tested before m_closed or another member.
    if (!stillAlive(alive) || m_closed)
        co_return;
    m_busy = false;
    // A check that failed to run says nothing about the password, so it is not counted as an
    // attempt, and the typed text stays for another try.
    if (failure) {
        m_errorText = *failure;
        refresh();
        co_return;
    }
    if (!refusal) {
        closeWith({password, hint, false});
        co_return;
    }
    // Counted before the message is chosen, so that showInputTips() already sees this refusal.
    ++m_failCount;
    m_errorText = showInputTips() ? S::current().dialog_incorrect_password_check_input_method() : *refusal;
    m_shake->shake();
    m_password->clear();
    m_password->setFocus(Qt::OtherFocusReason);
    // The wait depends on the total count, including failures carried over at the start; a result
    // of 0 means that the next try may follow at once.
    if (const qint64 wait = failureCooldownSeconds(m_failCount); wait > 0)
        startCooldown(wait);
    refresh();
}

// The list may arrive after the user has begun typing, so the refresh at the end judges the text
// already in the field.
QCoro::Task<void> MasterPasswordDialog::loadCommonPasswords() {
    const std::weak_ptr<bool> alive = m_alive;
    co_await CommonPasswordList::instance().ensureLoaded();
    if (stillAlive(alive))
        refresh();
}

// Escape and the window's close button come here through QDialog. During a check the request is
// ignored and the dialog stays open, so the outcome of the check still has a place to go.
void MasterPasswordDialog::reject() {
    if (m_busy)
        return;
    closeWith({});
}

// The first call decides and later ones are ignored. The result is stored before done(), because
// done() emits finished, and the function waiting for that signal reads it. Only a result with a
// password is Accepted; a skip and the choice of the recovery key are both Rejected, so callers
// need the stored result to tell them apart.
void MasterPasswordDialog::closeWith(MasterPasswordResult result) {
    if (m_closed)
        return;
    m_closed = true;
    m_outcome = std::move(result);
    m_countdown.cancel();
    done(m_outcome.password ? QDialog::Accepted : QDialog::Rejected);
}

void MasterPasswordDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    QPointer<MasterPasswordDialog> self(this);
    // The focus is set from the event loop once this show event has been handled, and only for the
    // first showing. The guarded pointer covers a dialog destroyed in between.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_password->setFocus(Qt::OtherFocusReason);
    });
}

// Each callback of the countdown refreshes the dialog, which updates the seconds on the button and
// enables it again when they reach 0. A closed dialog is left alone.
void MasterPasswordDialog::startCooldown(qint64 seconds) {
    const std::weak_ptr<bool> alive = m_alive;
    m_countdown.start(seconds, [this, alive] {
        if (stillAlive(alive) && !m_closed)
            refresh();
    });
}

// Computes what the widgets show from the members and the typed text. It keeps no state of its
// own, so it can be called after any change, and a handler that alters a member without calling it
// leaves the dialog outdated.
void MasterPasswordDialog::refresh() {
    const bool setMode = needConfirm(m_mode);
    const QString text = m_password->text();
    m_password->setReadOnly(m_busy);
    if (m_confirm)
        m_confirm->setReadOnly(m_busy);
    if (m_hint) {
        m_hint->setReadOnly(m_busy);
        m_hint->setWarningShown(m_hintWarningShown);
    }
    m_capsRow->setVisible(m_capsLock.isOn());
    // The common list is consulted only when a password is being chosen; a password that already
    // exists is not judged.
    const bool common = setMode && CommonPasswordList::instance().contains(text);
    if (m_strength) {
        m_strength->setVisible(!text.isEmpty());
        m_strength->setPassword(text, common);
    }
    if (m_common)
        m_common->setVisible(common);
    if (m_match)
        m_match->setTexts(text, m_confirm->text());
    m_errorBox->setVisible(m_errorText.has_value());
    m_errorBox->setText(m_errorText.value_or(QString()));
    if (m_inputTips)
        m_inputTips->setVisible(showInputTips());
    // The stored hint takes two steps: the button appears together with the input tips, and
    // pressing it replaces the button with the box.
    if (m_viewHint) {
        m_viewHint->setVisible(showInputTips() && !m_hintRevealed);
        m_hintBox->setVisible(showInputTips() && m_hintRevealed);
    }
    if (m_tooMany)
        m_tooMany->setVisible(tooManyFailures());
    if (m_recovery)
        m_recovery->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    // The button needs both the end of the check and the end of the wait, matching the test at the
    // top of submit().
    m_confirmButton->setEnabled(!m_busy && cooldownSeconds() == 0);
    m_confirmButton->setText(confirmButtonText());
    m_ring->setVisible(m_busy);
    // A message that appears once the dialog is shown (a refusal's error, the tips, the hint)
    // makes it taller, as far as the screen allows, instead of landing below the visible part
    // of the scrolling body. The scroll area keeps the size hint it gave first, so the body is
    // asked for its own.
    if (isVisible() && m_scroll && m_scroll->widget()) {
        // How much of the body lies outside the visible part; zero or less means that it fits
        // already.
        const int missing = m_scroll->widget()->sizeHint().height() - m_scroll->viewport()->height();
        // Without a screen to ask, the room is just the height needed, so growth is not limited.
        const int room = screen() ? screen()->availableGeometry().height() - 48 : height() + missing;
        // The dialog only grows. At 500 high with 80 missing and 1032 of room it becomes 580; with
        // 700 missing it stops at 1032 and the body scrolls. The second test matters for a dialog
        // already taller than the room, which min() would otherwise shrink.
        if (missing > 0 && height() < room)
            resize(width(), std::min(height() + missing, room));
    }
}

// Opens the dialog without blocking, waits for it to finish and returns its result. A cancel and
// the choice of the recovery key both return one without a password.
QCoro::Task<MasterPasswordResult> showMasterPasswordDialog(QWidget *parent, MasterPasswordMode mode,
                                                           MasterPasswordOptions options) {
    // Copied first because the options are moved into the dialog on the next line, while the
    // callback is needed after it has closed.
    const std::function<void()> onUseRecoveryKey = options.onUseRecoveryKey;
    QPointer<MasterPasswordDialog> dialog(new MasterPasswordDialog(mode, std::move(options), parent));
    dialog->open();
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    co_await closed;
    // The dialog can disappear with its parent during the wait; that counts as an empty result,
    // and the recovery callback is not run.
    if (!dialog)
        co_return MasterPasswordResult{};
    // Both values are copied out before the dialog is handed over for deletion. The recovery
    // callback then runs with the dialog already closed, and before the caller receives the
    // result.
    const MasterPasswordResult result = dialog->outcome();
    const bool recovery = dialog->recoveryKeyChosen();
    dialog->deleteLater();
    if (recovery && onUseRecoveryKey)
        onUseRecoveryKey();
    co_return result;
}

} // namespace zd
