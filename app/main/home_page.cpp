#include "main/home_page.h"

#include "core/http/platform_paths.h"
#include "main/launch_vault_services.h"
#include "main/main_window_setup.h"
#include "services/notes/note_service.h"
#include "services/vault_registry/vault_registry.h"

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zd {

namespace {

QWidget *centredText(const QString &name, const QString &text, QWidget *parent, QLabel **label = nullptr) {
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    auto *l = new QLabel(text, page);
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    if (label)
        *label = l;
    return page;
}

} // namespace

HomePage::HomePage(AppSettings settings, HomePageHooks hooks, Clock *clock, QWidget *parent)
    : QWidget(parent), clock_(clock ? clock : &Clock::system()),
      state_(new HomePageState(std::move(settings), withDefaults(std::move(hooks), this), clock, this)),
      stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("homePage"));
    splash_ = centredText(QStringLiteral("startupSplash"), kMainWindowTitle, this);
    gate_ = centredText(QStringLiteral("vaultGate"), kMainWindowTitle, this);
    QLabel *vaultLabel = nullptr;
    auto *vaultView = centredText(QStringLiteral("vaultView"), QString(), this, &vaultLabel);
    vaultLabel_ = vaultLabel;
    stack_->addWidget(splash_);
    stack_->addWidget(gate_);
    stack_->addWidget(vaultView);
    toast_ = new QLabel(this);
    toast_->setObjectName(QStringLiteral("toast"));
    toast_->setAlignment(Qt::AlignCenter);
    toast_->setAutoFillBackground(true);
    toast_->hide();
    connect(state_, &HomePageState::rebuilt, this, &HomePage::build);
    connect(state_, &HomePageState::toastShown, this, &HomePage::showToast);
    watchNoteSaves(NoteService::instance());
    build();
}

void HomePage::watchNoteSaves(NoteService &service) {
    connect(&service, &NoteService::saveFailureChanged, this, [this](bool failing, const QString &error) {
        state_->showToast(failing ? tr("Your changes could not be saved: %1").arg(error)
                                  : tr("Your changes are saved again."));
    });
}

HomePage::~HomePage() {
    if (toastTimer_)
        clock_->cancelTimer(*toastTimer_);
    state_->dispose();
}

void HomePage::showToast(const QString &message) {
    toast_->setText(message);
    toast_->adjustSize();
    toast_->move((width() - toast_->width()) / 2, height() - toast_->height() - 24);
    toast_->show();
    toast_->raise();
    if (toastTimer_)
        clock_->cancelTimer(*toastTimer_);
    QPointer<QLabel> label(toast_);
    toastTimer_ = clock_->startTimer(kToastMs, [this, label] {
        toastTimer_.reset();
        if (label)
            label->hide();
    });
}

void HomePage::start() {
    QWidget *top = window();
    state_->initState(top && top->isVisible() ? top : nullptr);
}

void HomePage::build() {
    const auto &vault = state_->vaultFolder();
    if (vault) {
        body_ = Body::Vault;
        vaultLabel_->setText(readVaultLabelSync(*vault));
        vaultLabel_->setToolTip(*vault);
        stack_->setCurrentIndex(2);
    } else if (state_->bootstrapping()) {
        body_ = Body::Splash;
        stack_->setCurrentWidget(splash_);
    } else {
        body_ = Body::VaultGate;
        stack_->setCurrentWidget(gate_);
    }
}

HomePageHooks HomePage::withDefaults(HomePageHooks hooks, QWidget *page) {
    if (!hooks.showAndFocusWindow)
        hooks.showAndFocusWindow = [page] {
        QWidget *top = page->window();
        top->show();
        top->raise();
        top->activateWindow();
    };
    if (!hooks.isMacSandbox)
        hooks.isMacSandbox = [] { return isMacSandbox(); };
    auto *home = static_cast<HomePage *>(page);
    return withVaultServices(std::move(hooks), [home]() -> HomePageState * { return home->state_; }, page);
}

} // namespace zd
