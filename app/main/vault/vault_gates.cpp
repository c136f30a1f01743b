/*
 * Chooses and builds what the home page shows around opening a vault: the start-up splash, the
 * start-up password screen, the switching splash, the auto-locked panel or the welcome gate.
 * bodyKind picks the state, bodyKey names it and the build methods make the widgets. A start-up
 * open waits in askOnStartupUnlockScreen on a shared StartupUnlockRequest until a submitted
 * password, a cancel or a finished recovery completes it. Code that resumes after an await checks
 * the alive flag or a QPointer before it touches the page again, because the page may be gone by
 * then.
 */
#include "main/vault/vault_gates.h"

#include "main/home/home_page_lan_hub_join.h"
#include "main/vault/example_vault_open.h"

#include "ui/common/busy_spinner.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "core/settings/vault_paths.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_cloud_sync.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_reinit.h"
#include "main/vault/vault_switch.h"
#include "services/files/file_service.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"
#include "utils/errors.h"
#include "views/dialogs/recovery_key_input_dialog.h"
#include "views/onboarding/first_run_screen.h"
#include "views/onboarding/open_vault_dialog.h"
#include "views/onboarding/vault_welcome_screen.h"
#include "views/vault/vault_unlock_core.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

void gateLog(const QString &line) { qWarning().noquote() << line; }

// Lightness runs from 0 to 255, so a window colour at 40 counts as dark and one at 240 as light.
bool darkTheme() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

QColor onSurfaceVariant() {
    QColor ink = QApplication::palette().color(QPalette::WindowText);
    ink.setAlphaF(0.7);
    return ink;
}

QLabel *textLine(const QString &text, const QString &name, int pixelSize, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// Works on a copy of the widget's own palette and changes only the text colour, so its other
// colours stay as they were.
void paintInk(QWidget *widget, const QColor &ink) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, ink);
    widget->setPalette(p);
}

// An icon of the icon font in one colour; none without the font.
QIcon glyphIcon(QStringView name, int pixelSize, const QColor &color) {
    const std::optional<char32_t> code = MaterialIcons::codePoint(name);
    if (!code || !MaterialIcons::available())
        return QIcon();
    // Twice the size with a pixel ratio of 2 keeps the glyph sharp on dense screens: for 20 the
    // pixmap has 40 by 40 real pixels, while the drawing below still uses a 20 by 20 rectangle.
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(MaterialIcons::font(pixelSize));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, MaterialIcons::text(*code));
    painter.end();
    return QIcon(pixmap);
}

// The key becomes the object name, so the pages built here can be told apart by name.
BrandScaffold *brandPage(const QString &key, QWidget *body, QList<QWidget *> footer, double maxWidth) {
    auto *page = new BrandScaffold(body, std::move(footer), std::nullopt, maxWidth);
    page->setObjectName(key);
    return page;
}

// Opens a folder the user picked through the page's open road.
QCoro::Task<void> openFolder(QPointer<HomePageState> self, QString folder) {
    if (!self)
        co_return;
    // An open that fails ends here with a log line and a toast; the caller sees the task finish
    // normally either way.
    try {
        co_await self->reinitForVault(folder);
    } catch (const std::exception &e) {
        gateLog(QStringLiteral("[VaultGate] opening %1 failed: ").arg(folder) + errorMessage(e));
        if (self)
            self->showToast(S::current().main_vault_failed_to_open());
    }
    // The empty change still asks for a rebuild, after success and failure alike, so the page
    // chooses its body again from the state the open left behind.
    if (self && self->shown())
        self->rebuildWith({});
}

// Why one of the vault's key files (present but not readable) cannot be read; none when
// every one that exists can be.
std::optional<QString> unreadableVaultFile(const QString &folder) {
    // The first problem found is the answer. A missing file is no problem: with mk.json absent and
    // index.json.enc present but not openable, the result names index.json.enc.
    for (const char *name : {"mk.json", "index.json.enc"}) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (info.isDir())
            return S::current().main_vault_is_a_folder(QString::fromLatin1(name));
        // Really opens the file instead of judging by its permissions, so whatever the system
        // refuses shows up with its own error text. The file closes again when it leaves scope.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString::fromLatin1(name) + QStringLiteral(": ") + f.errorString();
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- the page's part

HomePageGates::HomePageGates(HomePageState &state) : m_state(state), m_exampleVaultAvailable(zd::exampleVaultAvailable()) {}

HomePageGates::~HomePageGates() = default;

// Stops the pending switch timer when the page is taken down; its callback also checks the alive
// flag, in case it still runs.
void HomePageGates::dispose() { m_state.cancel(m_bodySwitchInstantTimer); }

std::optional<QString> HomePageGates::loadingLabel() const {
    // Without a VaultReinit no open has set a label, so the answer is none; bodyKind then does not
    // choose the switching splash.
    return m_state.m_reinit ? m_state.m_reinit->switchingVaultLabel() : std::nullopt;
}

std::optional<VaultEnteredKind> HomePageGates::loadingEntryKind() const {
    return m_state.m_reinit ? m_state.m_reinit->enteredKind() : std::nullopt;
}

// ---------------------------------------------------------------- the start-up request

void StartupUnlockRequest::complete(std::optional<QString> password) {
    // The first answer wins. If a password was submitted and a cancel follows, the cancel returns
    // here and the password stays the result.
    if (m_completed)
        return;
    // The flag and the result are set before the signal, because a listener may resume at once and
    // read both.
    m_completed = true;
    m_result = std::move(password);
    emit finished();
}

// Turns the dialog request into a StartupUnlockRequest, shows it by rebuilding the page and waits
// for its answer. The result is the submitted password, or none after a cancel, a finished
// recovery or the end of the page.
QCoro::Task<std::optional<QString>> HomePageGates::askOnStartupUnlockScreen(UnlockDialogRequest dialog) {
    const auto alive = m_state.m_alive;
    auto request = std::make_shared<StartupUnlockRequest>();
    request->displayName = dialog.vaultName.value_or(QString());
    request->folder = dialog.vaultPath;
    request->passwordHint = dialog.passwordHint;
    request->hasRecoveryKey = dialog.hasRecoveryKey;
    request->reason = dialog.sourceLabel;
    if (dialog.initialThrottleState)
        request->throttle = ThrottleState{dialog.initialThrottleState->failures, dialog.initialThrottleState->remainingMs};
    // A vault whose key files cannot be read gives no verdict on the password: the check
    // fails with the reason and counts nothing.
    request->validate = [folder = dialog.vaultPath, check = dialog.onValidate](QString typed)
        -> QCoro::Task<std::optional<QString>> {
        if (const std::optional<QString> problem = unreadableVaultFile(folder))
            throw StateError(S::current().main_vault_could_not_be_read(*problem));
        // The result is the reason for refusing, so none means the password is accepted; without a
        // check nothing is refused.
        if (!check)
            co_return std::nullopt;
        const std::optional<QString> refusal = co_await check(std::move(typed));
        co_return refusal;
    };
    const std::shared_ptr<EncryptedRepo> store = dialog.openingStore;
    QPointer<HomePageState> self(&m_state);
    if (request->hasRecoveryKey && !request->folder.isEmpty()) {
        // Held weakly so that a recovery button that outlives its request neither keeps the
        // request alive nor acts on it.
        const std::weak_ptr<StartupUnlockRequest> weak = request;
        // The store is held weakly: the open that made it keeps it while it waits here.
        const std::weak_ptr<EncryptedRepo> weakStore = store;
        // Each press looks up the page, the request and the running flag afresh, so a second press
        // during a recovery does nothing.
        m_startupRecovery = [self, weak, weakStore] {
            const auto pending = weak.lock();
            if (self && pending && !self->gates().m_recoveryRunning)
                self->gates().runStartupRecovery(pending, weakStore.lock());
        };
    }
    // Once the request is stored, bodyKind puts the password screen before every other body, and
    // the rebuild brings it up.
    m_state.rebuild([&] { m_startupUnlock = request; });
    // The rebuild may already have led to an answer. The signal would then have been sent before
    // anyone listened, and waiting for it would never end.
    if (!request->completed())
        co_await qCoro(request.get(), &StartupUnlockRequest::finished);
    // The page is gone, so its members must not be touched; the open simply gets no password.
    if (!*alive)
        co_return std::nullopt;
    m_state.rebuild([&] {
        // Clears only its own request. Should another one have taken its place during the wait,
        // that one stays on screen with its recovery action.
        if (m_startupUnlock == request) {
            m_startupUnlock.reset();
            m_startupRecovery = nullptr;
        }
    });
    co_return request->result();
}

// Runs the recovery key dialog over the store that waits behind the password screen. After a
// successful reset it ends that waiting open first and then opens the same folder again with the
// new password, so the two opens do not compete.
QCoro::Task<void> HomePageGates::runStartupRecovery(std::shared_ptr<StartupUnlockRequest> request,
                                                 std::shared_ptr<EncryptedRepo> store) {
    const auto alive = m_state.m_alive;
    m_recoveryRunning = true;
    // Called on every way out, since a flag left set would make the recovery button dead for good.
    // It writes to this object only while the page is alive.
    const auto done = [this, alive] {
        if (*alive)
            m_recoveryRunning = false;
    };
    try {
        // The weak store may have expired since the screen was built. The StateError raised here
        // is caught below, where it is logged and goes no further.
        if (!store)
            throw StateError(QStringLiteral(
                "EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
        const QString folder = request->folder;
        RecoveryKeyInputOptions options;
        // The callbacks keep a plain pointer to a part of the page, so each one tests the alive
        // flag before using it.
        VaultPasswordPrompts *prompts = &m_state.passwordPrompts();
        options.onRecoveryKeyMark = [prompts, alive](std::optional<QString> id, bool saved) -> QCoro::Task<void> {
            if (*alive)
                co_await prompts->markRecoveryKey(std::move(id), saved);
        };
        // The reset password opens the vault again below without being asked for.
        options.onPasswordReset = [prompts, alive, folder](QString password) {
            if (*alive)
                prompts->setSessionPassword(std::move(password), folder);
        };
        const bool reset = co_await showRecoveryKeyInputDialog(m_state.dialogParent(), store.get(), folder, std::move(options));
        // The dialog worked on a plain pointer, and this reference kept the store alive for it. It
        // is let go before the folder is opened again, so this flow does not hold the old store
        // through the new open.
        store.reset();
        if (!*alive || !reset) {
            done();
            co_return;
        }
        // The waiting start-up open ends without a password (and without a message).
        request->complete(std::nullopt);
        // Completing the request can run the waiting open at once, and that may change or end the
        // page, so both conditions are tested again.
        if (!*alive || !m_state.shown()) {
            done();
            co_return;
        }
        // The session password was set by the dialog's reset callback, which has to come before
        // this open. The running flag stays set through the open and the second after it, so a
        // further press is ignored until then.
        co_await m_state.reinitForVault(folder);
        co_await QCoro::sleepFor(std::chrono::seconds(1));
        // No sync controller exists in this build: there is no key file to upload.
    } catch (const std::exception &e) {
        gateLog(QStringLiteral("[Keyguard] start-up recovery failed: ") + errorMessage(e));
        done();
        // A StateError ends the run quietly after the log line; any other failure is passed on to
        // the caller. The flag is cleared before either.
        if (dynamic_cast<const StateError *>(&e))
            co_return;
        throw;
    }
    done();
}

// ---------------------------------------------------------------- choosing the body

HomePageState::BodyKind HomePageGates::bodyKind() const {
    // The order decides when several conditions hold. With the start-up still running, no folder
    // yet and a request waiting, the password screen is chosen over the splash, which would
    // otherwise hide the question the open is waiting on.
    if (m_startupUnlock)
        return HomePageState::BodyKind::bootstrapUnlock;
    if (m_state.m_bootstrapping && !m_state.m_vaultFolder)
        return HomePageState::BodyKind::bootstrapSplash;
    // A switch without a label does not count here, so the choice falls through to the locked
    // panel, the gate or the workspace.
    if (m_state.vaultSwitching() && loadingLabel())
        return HomePageState::BodyKind::vaultSwitching;
    // Tested before the folder, because a locked page can still have its vault folder and would
    // otherwise show the workspace.
    if (m_state.locks().autoLocked())
        return HomePageState::BodyKind::autoLocked;
    if (!m_state.m_vaultFolder)
        return HomePageState::BodyKind::vaultGate;
    return HomePageState::BodyKind::workspace;
}

bool HomePageGates::takeBodySwitchInstant() {
    // Answers whether the body should change at once. While armed it says true on every call:
    // during the start-up splash no timer runs, the first call after it starts the timer, and once
    // that fires the answer is false.
    if (!m_bodySwitchInstantArmed)
        return false;
    if (m_startupUnlock || (m_state.m_bootstrapping && !m_state.m_vaultFolder) || m_bodySwitchInstantTimerStarted)
        return true;
    // Set before the timer starts, so repeated calls during the countdown return above and do not
    // start a second timer or extend the first.
    m_bodySwitchInstantTimerStarted = true;
    const auto alive = m_state.m_alive;
    // Resetting the handle first leaves nothing for dispose to cancel after the timer has fired.
    m_bodySwitchInstantTimer = m_state.m_clock->startTimer(kBodySwitchInstantMs, [this, alive] {
        if (!*alive)
            return;
        m_bodySwitchInstantTimer.reset();
        m_bodySwitchInstantArmed = false;
    });
    return true;
}

QString bodyKey(HomePageState::BodyKind kind) {
    switch (kind) {
    case HomePageState::BodyKind::bootstrapUnlock:
        return QStringLiteral("bootstrap-unlock");
    case HomePageState::BodyKind::bootstrapSplash:
        return QStringLiteral("bootstrap-splash");
    case HomePageState::BodyKind::vaultSwitching:
        return QStringLiteral("vault-switching");
    case HomePageState::BodyKind::autoLocked:
        return QStringLiteral("vault-auto-locked");
    case HomePageState::BodyKind::vaultGate:
        return QStringLiteral("vault-gate");
    // The workspace shares the final return, which also gives a defined name for a value outside
    // the enumeration.
    case HomePageState::BodyKind::workspace:
        break;
    }
    return QStringLiteral("main-content");
}

// The label and entry kind live with the open road (VaultReinit), which clears them when an
// open ends; the switch flow and the launch's password prompt both set them here.
void HomePageGates::setVaultLoading(const QString &label, VaultEnteredKind kind) {
    VaultReinit &reinit = m_state.vaultReinit();
    m_state.rebuild([&] { reinit.setLoading(label, kind); });
}

void HomePageGates::clearVaultLoading() {
    // With neither a label nor a kind set there is nothing to clear, and the page is spared a
    // rebuild.
    if (!loadingLabel() && !loadingEntryKind())
        return;
    VaultReinit &reinit = m_state.vaultReinit();
    m_state.rebuild([&] { reinit.setLoading(std::nullopt, std::nullopt); });
}

// ---------------------------------------------------------------- the views

QWidget *buildBrandSpinner() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QColor green = QColor::fromRgba(kBrandGreen);
    green.setAlphaF(0.4);
    auto *spinner = new BusySpinner(20, green, box);
    spinner->setObjectName(QStringLiteral("brandSpinner"));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    return box;
}

QWidget *HomePageGates::buildBootstrapSplash() {
    return brandPage(bodyKey(HomePageState::BodyKind::bootstrapSplash), buildBrandSpinner(), {}, 400);
}

QWidget *HomePageGates::buildVaultSwitchingSplash() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildBrandSpinner());
    column->addSpacing(16);
    const QColor ink = onSurfaceVariant();
    auto *text = textLine(vaultSplashLoadingText(loadingEntryKind()), QStringLiteral("vaultLoadingText"),
                          14, body);
    paintInk(text, ink);
    column->addWidget(text);
    // The headline depends only on the kind of entry; this smaller second line appears only when a
    // label is set.
    if (const std::optional<QString> loading = loadingLabel()) {
        column->addSpacing(4);
        auto *label = textLine(*loading, QStringLiteral("vaultLoadingLabel"), 12, body);
        paintInk(label, ink);
        column->addWidget(label);
    }
    return brandPage(bodyKey(HomePageState::BodyKind::vaultSwitching), body, {}, 400);
}

QWidget *HomePageGates::buildAutoLockedPanel() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QColor ink = onSurfaceVariant();
    auto *icon = textLine(QString(), QStringLiteral("autoLockedIcon"), 28, body);
    // Without the icon font its code point would have no proper glyph, so the lock is drawn as an
    // ordinary emoji character instead.
    if (MaterialIcons::available()) {
        icon->setFont(MaterialIcons::font(28));
        icon->setText(MaterialIcons::text(*MaterialIcons::codePoint(u"lock")));
    } else {
        icon->setText(QString::fromUcs4(U"\U0001F512"));
    }
    paintInk(icon, ink);
    column->addWidget(icon);
    column->addSpacing(12);
    auto *title = textLine(S::current().main_vault_locked_title(), QStringLiteral("autoLockedTitle"), 16, body);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    // The folder may be missing even on this panel, and a label may be empty; in both cases the
    // line and its spacing are left out.
    const QString label = m_state.m_vaultFolder ? readVaultDisplayLabelSync(*m_state.m_vaultFolder) : QString();
    if (!label.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(textLine(label, QStringLiteral("autoLockedVaultLabel"), 12, body));
    }
    column->addSpacing(8);
    auto *text = textLine(S::current().main_vault_locked_automatically(),
                          QStringLiteral("autoLockedText"), 14, body);
    column->addWidget(text);

    auto *unlock = new QPushButton(library_chrome::textsFor()->main_vault_unlock());
    unlock->setIcon(glyphIcon(u"lock_open", 20, Qt::white));
    unlock->setIconSize(QSize(20, 20));
    unlock->setObjectName(QStringLiteral("autoLockedUnlock"));
    unlock->setFixedHeight(48);
    unlock->setCursor(Qt::PointingHandCursor);
    unlock->setStyleSheet(QStringLiteral("QPushButton { background: #5B7553; color: white; border: none; "
                                         "border-radius: 12px; font-weight: 600; }"));
    // The click handler outlives this method, so it holds the page through a QPointer, and the
    // connection ends with the button itself.
    QPointer<HomePageState> self(&m_state);
    QObject::connect(unlock, &QPushButton::clicked, unlock, [self] {
        if (!self)
            return;
        const std::optional<QString> folder = self->vaultFolder();
        if (!folder) {
            // With no folder there is nothing to unlock. Dropping the locked state lets bodyKind
            // move on to the vault gate instead of keeping the user on this panel.
            self->locks().setAutoLocked(false);
            return;
        }
        // The same vault opens again behind its password (the switch with a fixed folder).
        self->vaultSwitch().runSwitchOrCreateVault(false, *folder);
    });
    return brandPage(bodyKey(HomePageState::BodyKind::autoLocked), body, {unlock}, 400);
}

QWidget *HomePageGates::buildBootstrapUnlockScreen() {
    // The local copy keeps the request alive while the screen is built, and the callbacks below
    // hold it only weakly.
    const std::shared_ptr<StartupUnlockRequest> request = m_startupUnlock;
    // The screen can be asked for when no request is left; the splash stands in rather than a form
    // whose answer nobody awaits.
    if (!request)
        return buildBootstrapSplash();
    const bool dark = darkTheme();
    const std::weak_ptr<StartupUnlockRequest> weak = request;
    QPointer<HomePageState> self(&m_state);
    // Only the request still shown is answered.
    const auto answer = [self, weak](std::optional<QString> password) {
        const auto pending = weak.lock();
        // A late press on an old screen fails this comparison, so it cannot answer a newer
        // request.
        if (self && pending && self->gates().m_startupUnlock == pending)
            pending->complete(std::move(password));
    };
    VaultUnlockCoreOptions options;
    options.vaultName = request->displayName;
    options.sourceLabel = request->reason;
    options.passwordHint = request->passwordHint;
    options.hasRecoveryKey = request->hasRecoveryKey;
    // The recovery action is offered only with a key, a folder and a stored callback, since the
    // recovery cannot run without them.
    if (request->hasRecoveryKey && !request->folder.isEmpty() && m_startupRecovery)
        options.onUseRecoveryKey = m_startupRecovery;
    options.onBiometric = request->retryBiometric;
    options.onValidate = request->validate;
    options.initialThrottleState = request->throttle;
    // Submit and cancel take the same path: each completes the request, which wakes
    // askOnStartupUnlockScreen with the password or with none.
    options.onSubmit = [answer](const QString &password) { answer(password); };
    options.onCancel = [answer] { answer(std::nullopt); };
    options.surfaceColor = brandPageColor(dark);
    options.accentColor = QColor::fromRgba(kBrandGreen);
    auto *core = new VaultUnlockCore(std::move(options));
    return brandPage(bodyKey(HomePageState::BodyKind::bootstrapUnlock), core, {}, 380);
}

QWidget *HomePageGates::buildFullScreenVaultGate() { return new VaultGateView(m_state, true); }

QWidget *HomePageGates::buildExplorerVaultGate() {
    // With a vault open the explorer needs no gate, so the caller gets an empty named widget
    // rather than a null pointer.
    if (m_state.m_vaultFolder) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("explorerVaultGateEmpty"));
        return empty;
    }
    return new VaultGateView(m_state, false);
}

QWidget *HomePageGates::buildVaultAndFocusRow() {
    // The focus stack of the library is not part of this build: the row stays empty.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("vaultAndFocusRow"));
    row->setFixedHeight(0);
    return row;
}

// ---------------------------------------------------------------- the first vault

QCoro::Task<std::optional<QString>> HomePageGates::createFirstVault(CreateVaultRequest request) {
    // The steps below can outlast the page, so it is followed through a QPointer and looked at
    // again before the follow-up starts.
    QPointer<HomePageState> self(&m_state);
    const std::optional<QString> failure = co_await self->vaultSwitch().createVaultSteps(std::move(request));
    // A failure goes back to the caller as its text and no welcome note is opened; none means the
    // vault was created.
    if (failure || !self)
        co_return failure;
    // The welcome note waits until the new vault's recovery key was presented (or its set-up
    // failed).
    std::function<QCoro::Task<void>()> pending;
    // The wait is prepared only if the recovery set-up is running now; otherwise the follow-up
    // gets an empty function and has nothing to wait for.
    if (self->vaultReinit().recoverySetupRunning()) {
        QPointer<VaultReinit> reinit(&self->vaultReinit());
        pending = [reinit]() -> QCoro::Task<void> {
            // Checked again when the wait really begins: if the set-up ended in between, its
            // signal has already gone out and waiting for it would hang.
            if (reinit && reinit->recoverySetupRunning())
                co_await qCoro(reinit.data(), &VaultReinit::recoverySetupDone);
        };
    }
    // Not awaited, so the creation reports success to its caller without waiting for the recovery
    // key or the note.
    runFirstVaultFollowUp(
        [self]() -> QCoro::Task<void> {
            if (self)
                co_await self->openWelcomeNoteAfterFirstVault();
        },
        std::move(pending));
    co_return std::nullopt;
}

// ---------------------------------------------------------------- the vault gates

VaultGateView::VaultGateView(HomePageState &state, bool fullScreen, QWidget *parent)
    : QWidget(parent), m_state(state), m_fullScreen(fullScreen) {
    setObjectName(fullScreen ? QStringLiteral("vaultGate") : QStringLiteral("explorerVaultGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes last because load puts its first widget into the layout that was installed just above.
    load();
}

// Swaps the single content widget: the old one is deleted, which also takes it out of the layout,
// before the new one goes in. A pointer to earlier content is invalid after this call.
void VaultGateView::show(QWidget *content) {
    delete m_content;
    m_content = content;
    layout()->addWidget(content);
}

void VaultGateView::load() {
    QWidget *waiting = nullptr;
    // The waiting view is shown before the asynchronous part starts, so the gate is not blank
    // while the folders are read.
    if (m_fullScreen) {
        waiting = brandPage(QStringLiteral("vaultGateLoading"), buildBrandSpinner(), {}, 400);
    } else {
        waiting = new QWidget;
        waiting->setObjectName(QStringLiteral("vaultGateLoading"));
        auto *centre = new QVBoxLayout(waiting);
        centre->addWidget(new BusySpinner(24, palette().color(QPalette::Highlight), waiting), 0, Qt::AlignCenter);
    }
    show(waiting);
    // The view is passed as a parameter and not captured. A parameter is stored in the coroutine
    // itself, while captures would vanish with this temporary lambda at the first suspension.
    [](QPointer<VaultGateView> self) -> QCoro::Task<void> {
        // Both answers are awaited; an unreadable list of recent vaults never leaves the gate
        // waiting: it is shown empty and said.
        QString root;
        try {
            root = co_await defaultVaultsRoot();
        } catch (const std::exception &e) {
            // A missing default folder is only logged; the root stays empty and the welcome screen
            // is still built.
            gateLog(QStringLiteral("[VaultGate] default vaults folder unavailable: ") + errorMessage(e));
        }
        const RecentVaultsRead recents = co_await readRecentVaults();
        // The gate may have been removed during the two waits, and everything below uses its
        // members.
        if (!self)
            co_return;
        if (recents.problem)
            AppToast::instance().showLegacySnackBar(SnackBarDescription{*recents.problem, std::nullopt});
        // The callbacks belong to the welcome screen and may run much later, so they hold the page
        // through this QPointer rather than through the view.
        QPointer<HomePageState> state(&self->m_state);
        VaultWelcomeConfig config;
        config.defaultVaultsDir = root;
        config.recentVaults = recents.paths;
        config.fullScreen = self->m_fullScreen;
        // Creating the first vault in place is offered by the full-screen gate alone; the
        // explorer's gate leaves this callback empty.
        if (self->m_fullScreen)
            config.onCreateFirstVault = [state](CreateVaultRequest request) -> QCoro::Task<std::optional<QString>> {
                // With the page gone no vault is made. Since none would mean success, as in
                // createFirstVault, a value is returned instead.
                if (!state)
                    co_return QString();
                const std::optional<QString> answer = co_await state->gates().createFirstVault(std::move(request));
                co_return answer;
            };
        config.onCreateVault = [state] {
            if (state)
                state->vaultSwitch().runSwitchOrCreateVault(true);
        };
        config.onOpenVault = [state] {
            if (state)
                state->vaultSwitch().runSwitchOrCreateVault(false);
        };
        config.onOpenRecentVault = [state](QString path) { return openFolder(state, std::move(path)); };
        // The entry is set only when the example vault was found available as the page's gates
        // were constructed; that answer is not looked up again here.
        if (state->gates().exampleVaultAvailable())
            config.onOpenExampleVault = [state] {
                if (state)
                    runOpenExampleVault(*state);
            };
        config.onSyncFromCloud = [state, root] {
            if (state)
                state->cloudSync().openCloudSyncWizard(root);
        };
        config.onOpenFromHub = hubJoinEntryAction(state);
        auto *welcome = new VaultWelcomeScreen(std::move(config));
        if (self->m_fullScreen)
            welcome->setObjectName(QStringLiteral("vault-gate"));
        // Cleared before the swap and the signal, so whoever reacts to loaded finds the gate
        // finished and the welcome screen in place.
        self->m_loading = false;
        self->show(welcome);
        emit self->loaded();
    }(this);
}

} // namespace zd
