/*
 * Builds the vault gate and the locked-vault panel and wires their buttons to HomePageState. Each
 * reload() puts up a spinner, reads the default folder and then the recent vaults, and swaps in a
 * welcome screen whose callbacks hold guarded pointers. Creating a vault goes to the state's own
 * methods, while opening one, from the gate or from the panel, runs through its setupVault hook. A
 * reload overtaken by a newer one ends without touching the view.
 */
#include "main/vault_gate_view.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "main/home_page_state.h"
#include "main/vault_folders.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/common/brand_scaffold.h"
#include "ui/vault/vault_onboarding.h"
#include "views/onboarding/first_run_screen.h"
#include "views/onboarding/open_vault_dialog.h"
#include "views/onboarding/vault_welcome_screen.h"
#include "utils/errors.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// The box has no parent yet, so the caller has to pass it to something that takes ownership; the
// spinner inside belongs to the box.
QWidget *brandSpinner() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QColor green(kBrandGreen);
    green.setAlphaF(0.4);
    auto *spinner = new BusySpinner(20, green, box);
    spinner->setObjectName(QStringLiteral("brandSpinner"));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    return box;
}

// Does nothing when the state is gone or has no setupVault hook, so callers need not check for
// either.
QCoro::Task<void> openVaultAt(QPointer<HomePageState> state, QString path) {
    if (!state || !state->hooks().setupVault)
        co_return;
    // The hook is copied into the coroutine frame: a coroutine lambda reads its captures from the
    // function object, which must therefore live until the await ends, even if the state is
    // destroyed meanwhile.
    const std::function<QCoro::Task<void>(QString)> open = state->hooks().setupVault;
    co_await open(std::move(path));
}

// Passes the answer of the chosen creation path on unchanged. The request is taken by value, so it
// stays valid in the frame while the creation runs. A destroyed state gives an empty string, which
// a caller can tell from no answer.
QCoro::Task<std::optional<QString>> createThrough(QPointer<HomePageState> state, CreateVaultRequest request,
                                                  bool first) {
    if (!state)
        co_return QString();
    std::optional<QString> answer;
    if (first)
        answer = co_await state->createFirstVault(request);
    else
        answer = co_await state->createVaultSteps(request);
    co_return answer;
}

} // namespace

// The layout has to be installed here because show() adds its content through layout().
VaultGateView::VaultGateView(HomePageState &state, QWidget *parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("vaultGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Replaces the gate's single content widget. The old one is deleted at once, which also takes it
// out of the layout; on the first call the pointer is null and the delete does nothing.
void VaultGateView::show(QWidget *content) {
    delete m_content;
    m_content = content;
    layout()->addWidget(content);
}

void VaultGateView::reload() {
    // Numbers this run so that an older one can tell it was overtaken. With two quick calls the
    // first run holds 1 and the second 2; when the first finishes reading it finds 2 in the member
    // and stops.
    const int generation = ++m_generation;
    m_loading = true;
    auto *waiting = new BrandScaffold(brandSpinner(), {}, std::nullopt, 400);
    waiting->setObjectName(QStringLiteral("vaultGateLoading"));
    show(waiting);
    // The lambda captures nothing and gets its values as parameters, which are copied into the
    // coroutine frame. Captures would be lost with the temporary lambda at the first suspension.
    [](QPointer<VaultGateView> self, int generation) -> QCoro::Task<void> {
        // Both answers are awaited; the list of recent vaults never leaves the gate
        // waiting: an unreadable one is shown empty and said.
        QString root;
        // A failure leaves root empty and the run goes on, so the welcome screen still appears.
        try {
            root = co_await defaultVaultsRoot();
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[VaultGate] default vaults folder unavailable: ") +
                                             errorMessage(e));
        }
        RecentVaultsRead recents;
        try {
            recents = co_await readRecentVaults();
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[VaultGate] recent vaults unreadable: ") + errorMessage(e));
            recents.paths.clear();
            recents.problem = VaultGateView::tr("The list of recent vaults could not be read, so it is shown empty.");
        }
        // The gate may have been destroyed during either read, so self is first used here, after
        // both.
        if (!self || self->m_generation != generation)
            co_return;
        // The problem can also come from a read that did not throw; both cases are reported here,
        // after the check above, so an overtaken run shows no message.
        if (recents.problem)
            AppToast::instance().showLegacySnackBar(SnackBarDescription{*recents.problem, std::nullopt});
        QPointer<HomePageState> state(&self->m_state);
        VaultWelcomeConfig config;
        config.defaultVaultsDir = root;
        config.recentVaults = recents.paths;
        config.fullScreen = true;
        config.onCreateFirstVault = [state](CreateVaultRequest request) {
            return createThrough(state, std::move(request), true);
        };
        // The inner coroutine takes its own copies of the pointers and the folder. The outer
        // lambda lives in the welcome screen's configuration, which a reload can delete while the
        // form is still open.
        config.onCreateVault = [self, state, root] {
            [](QPointer<VaultGateView> self, QPointer<HomePageState> state, QString root) -> QCoro::Task<void> {
                if (!self)
                    co_return;
                (void)co_await showCreateVaultForm(self, root, [state](CreateVaultRequest request) {
                    return createThrough(state, std::move(request), false);
                });
            }(self, state, root);
        };
        config.onOpenVault = [self, state, root] {
            [](QPointer<VaultGateView> self, QPointer<HomePageState> state, QString root) -> QCoro::Task<void> {
                if (!self)
                    co_return;
                const std::optional<QString> path = co_await pickVaultToOpen(self, std::nullopt, root, {}, {});
                if (path)
                    co_await openVaultAt(state, *path);
            }(self, state, root);
        };
        config.onOpenRecentVault = [state](QString path) { return openVaultAt(state, std::move(path)); };
        // Cleared before the signal, so that a slot connected to loaded() already sees loading()
        // return false.
        self->m_loading = false;
        self->show(new VaultWelcomeScreen(std::move(config)));
        emit self->loaded();
    }(this, generation);
}

// Lays out icon, title, vault label and text in one column, with the button handed to the scaffold
// separately. The vault label stays empty until refresh() fills it.
AutoLockedPanel::AutoLockedPanel(HomePageState &state, QWidget *parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("vault-auto-locked"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *icon = new QLabel(QString(QChar(0x1F512)), body);
    icon->setObjectName(QStringLiteral("autoLockedIcon"));
    QFont iconFont = icon->font();
    iconFont.setPixelSize(28);
    icon->setFont(iconFont);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addSpacing(12);
    auto *title = new QLabel(tr("Vault Locked"), body);
    title->setObjectName(QStringLiteral("autoLockedTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_label = new QLabel(body);
    m_label->setObjectName(QStringLiteral("autoLockedVaultLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_label);
    column->addSpacing(8);
    auto *text = new QLabel(tr("Your vault was locked automatically after a period of inactivity. Enter your vault "
                               "password to continue."),
                            body);
    text->setObjectName(QStringLiteral("autoLockedText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);

    auto *unlock = new QPushButton(QString(QChar(0x1F513)) + QLatin1Char(' ') + tr("Unlock"));
    unlock->setObjectName(QStringLiteral("autoLockedUnlock"));
    unlock->setFixedHeight(48);
    unlock->setStyleSheet(QStringLiteral("QPushButton { background: #5B7553; color: white; border: none; "
                                         "border-radius: 12px; font-weight: 600; }"));
    connect(unlock, &QPushButton::clicked, this, &AutoLockedPanel::unlock);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BrandScaffold(body, {unlock}, std::nullopt, 400, this));
}

// Without a vault folder, or with an empty label, the line is hidden so that it takes no room in
// the column.
void AutoLockedPanel::refresh() {
    const std::optional<QString> &folder = m_state.vaultFolder();
    const QString label = folder ? readVaultLabelSync(*folder) : QString();
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
}

void AutoLockedPanel::unlock() {
    // A copy rather than a reference into the state, since opening the vault may change the
    // state's folder.
    const std::optional<QString> folder = m_state.vaultFolder();
    if (!folder) {
        // With no folder there is nothing to open again, so the locked state is dropped instead.
        m_state.clearAutoLocked();
        return;
    }
    // The same vault opens again behind the password dialog.
    openVaultAt(QPointer<HomePageState>(&m_state), *folder);
}

} // namespace zd
