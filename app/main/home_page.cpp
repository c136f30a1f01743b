#include "main/home_page.h"

#include "core/http/platform_paths.h"
#include "main/main_window_setup.h"

#include <QLabel>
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
    : QWidget(parent), state_(new HomePageState(std::move(settings), withDefaults(std::move(hooks), this), clock, this)),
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
    connect(state_, &HomePageState::rebuilt, this, &HomePage::build);
    build();
}

HomePage::~HomePage() { state_->dispose(); }

void HomePage::start() {
    QWidget *top = window();
    state_->initState(top && top->isVisible() ? top : nullptr);
}

void HomePage::build() {
    const auto &vault = state_->vaultFolder();
    if (vault) {
        body_ = Body::Vault;
        vaultLabel_->setText(*vault);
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
    return hooks;
}

} // namespace zd
