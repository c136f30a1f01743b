/*
 * Hosts the create-vault form on two surfaces: a first-run screen that also offers other ways to
 * start, and a shell shown as a movable dialog or as a full page. Each makes its form through the
 * given factory, hands it the owner's creation callback on submit, and redraws its buttons when
 * the form reports a change, taking the busy state from the form. Widgets can disappear while a
 * coroutine waits, so guarded pointers are tested before a surface is used again. Opening the
 * shell gives a task that ends with the request the shell closed with, or with none.
 */
#include "views/onboarding/first_run_screen.h"

#include "ui/common/busy_spinner.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/frost_style.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/overlay_layer.h"
#include "l10n/localization_scope.h"
#include "views/onboarding/onboarding_texts.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace zd {

namespace {

constexpr char32_t kIconFolderOpen = 0xE2C8;
constexpr char32_t kIconCloud = 0xE2BD;
constexpr char32_t kIconHub = 0xE8D4;
constexpr char32_t kIconExample = 0xE80C;

// The focus widget is looked up for the whole application, so the call needs no widget. A field
// being edited gets its focus-out event before the caller goes on.
void dropFocus() {
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

QString filledStyle(const QColor &fill, int radius) {
    // Disabled keeps the colours: only the spinner tells that the work runs.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                          " font-weight: 600; padding: 0 16px; }"
                          "QPushButton:disabled { background: %1; color: white; }")
        .arg(fill.name(), QString::number(radius));
}

// The border is the text colour at alpha 110 of 255, about 43 percent. HexArgb is needed to keep
// that alpha in the style sheet: black gives "#6e000000", while the plain name() would give an
// opaque "#000000".
QString outlinedStyle(const QColor &ink, int radius) {
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                          " border-radius: %3px; padding: 0 14px; }")
        .arg(ink.name(), QColor(ink.red(), ink.green(), ink.blue(), 110).name(QColor::HexArgb), QString::number(radius));
}

// A button whose label gives way to the spinner while busy.
QPushButton *busyButton(const QString &label, const QString &id, int height, const QColor &fill, BusySpinner **spinner,
                        int spinnerSize, QWidget *parent) {
    // The spinner goes back through the out parameter and lives in a layout inside the button,
    // centred where the label stands. The accessible name is set explicitly, because showBusy()
    // empties the visible text and the button would otherwise have no name while the work runs.
    auto *button = new QPushButton(label, parent);
    button->setObjectName(id);
    button->setAccessibleName(label);
    button->setMinimumHeight(height);
    button->setStyleSheet(filledStyle(fill, 12));
    button->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    *spinner = new BusySpinner(spinnerSize, Qt::white, button);
    (*spinner)->setObjectName(id + QStringLiteral("_spinner"));
    (*spinner)->hide();
    layout->addWidget(*spinner, 0, Qt::AlignCenter);
    return button;
}

// The label must be passed on each call, since the button's own text is lost while busy. Disabling
// the button also stops a second click from starting the work again.
void showBusy(QPushButton *button, BusySpinner *spinner, const QString &label, bool busy) {
    button->setEnabled(!busy);
    button->setText(busy ? QString() : label);
    spinner->setVisible(busy);
}

} // namespace

// Prefers the texts of the localization scope nearest to the widget and falls back to the current
// global ones when there is no scope or it has no app texts.
QString onboardingCancelText(const QWidget *context) {
    const LocalizationScope *scope = LocalizationScope::nearest(context);
    if (scope && scope->appLocalizations())
        return scope->appLocalizations()->onboarding_cancel();
    return S::current().onboarding_cancel();
}

FirstRunCreateVaultScreen::FirstRunCreateVaultScreen(FirstRunCreateVaultConfig config, CreateVaultFormFactory factory,
                                                     QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("first_run_create_vault"));
    const bool dark = isDarkPalette(this);
    const QColor green(kBrandGreen);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // Without a factory the body stays empty and there is no form. The screen still works for
    // importing and for the other ways to start, and the create button is hidden further down.
    if (factory) {
        CreateVaultFormSpec spec;
        spec.root = m_config.root;
        spec.look = CreateVaultFormLook::firstRun;
        spec.accent = green;
        spec.background = brandPageColor(dark);
        // The form keeps this callback and may outlive the screen, hence the guard. A coroutine
        // lambda reads its captures from the closure object, not from its own frame, so `self` is
        // read before the await and not after it.
        QPointer<FirstRunCreateVaultScreen> self(this);
        spec.onSubmit = [self]() -> QCoro::Task<void> {
            if (self)
                co_await self->submit();
        };
        m_form = factory(spec, body);
        bodyLayout->addWidget(m_form->view());
        connect(m_form, &CreateVaultForm::changed, this, &FirstRunCreateVaultScreen::rebuild);
    }

    QList<QWidget *> footer;
    m_create = busyButton(S::current().onboarding_create_and_start_writing(), QStringLiteral("first_run_create"), 50, green, &m_spinner, 20,
                          nullptr);
    m_create->setVisible(m_form != nullptr);
    // The returned task is dropped on purpose of nothing more than the click: a QCoro task starts
    // at once and runs on without its handle.
    connect(m_create, &QPushButton::clicked, this, [this] { submit(); });
    footer << m_create;
    // The button exists just when the owner supplied the action, so m_importAll can be null and
    // rebuild() has to test it.
    if (m_config.onImportAll) {
        auto *gap = new QWidget;
        gap->setFixedHeight(12);
        footer << gap;
        m_importAll = new QPushButton(S::current().onboarding_import_all_vaults());
        m_importAll->setObjectName(QStringLiteral("first_run_import_all"));
        m_importAll->setMinimumHeight(48);
        m_importAll->setStyleSheet(outlinedStyle(palette().color(QPalette::WindowText), 12));
        connect(m_importAll, &QPushButton::clicked, this, [this] { m_config.onImportAll(); });
        footer << m_importAll;
    }
    m_otherLine = new QWidget;
    m_otherLine->setObjectName(QStringLiteral("first_run_other_line"));
    auto *line = new QHBoxLayout(m_otherLine);
    line->setContentsMargins(0, 12, 0, 0);
    line->addStretch(1);
    auto *already = new QLabel(S::current().onboarding_already_use_daveruz(), m_otherLine);
    line->addWidget(already);
    m_other = new QPushButton(S::current().onboarding_open_or_sync_a_vault(), m_otherLine);
    m_other->setObjectName(QStringLiteral("first_run_other"));
    m_other->setAccessibleName(QStringLiteral("first_run_other"));
    m_other->setFlat(true);
    m_other->setCursor(Qt::PointingHandCursor);
    m_other->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; padding: 4px; }")
                               .arg((dark ? QColor(kBrandGreenDark) : green).name()));
    connect(m_other, &QPushButton::clicked, this, [this] { showOtherWays(); });
    line->addWidget(m_other);
    line->addStretch(1);
    footer << m_otherLine;

    auto *scaffold = new BrandScaffold(body, footer, std::nullopt, 440, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // Has to come after the buttons are made: rebuild() uses m_create, m_spinner and m_other
    // without testing them.
    rebuild();
}

FirstRunCreateVaultScreen::~FirstRunCreateVaultScreen() {
    if (m_form) {
        // Disconnecting comes first, so that a change reported during dispose() cannot call
        // rebuild() on a screen that is being destroyed. The form itself is deleted later, along
        // with the body widget that owns it.
        disconnect(m_form, nullptr, this, nullptr);
        m_form->dispose();
    }
}

// Offers an entry just for a callback that is set. The position in this list is what the menu
// returns as its choice, so with only the open and hub callbacks given, the hub entry has index 1.
std::vector<OtherWayToStart> FirstRunCreateVaultScreen::otherWays() const {
    std::vector<OtherWayToStart> ways;
    if (m_config.onOpenExisting)
        ways.push_back({kIconFolderOpen, S::current().onboarding_open_existing_vault(), m_config.onOpenExisting,
                        QStringLiteral("first_run_open_existing")});
    if (m_config.onSyncCloud)
        ways.push_back({kIconCloud, S::current().onboarding_sync_from_cloud(), m_config.onSyncCloud, QStringLiteral("first_run_sync_cloud")});
    if (m_config.onSyncHub)
        ways.push_back({kIconHub, S::current().onboarding_open_a_vault_from_a(), m_config.onSyncHub,
                        QStringLiteral("first_run_sync_hub")});
    if (m_config.onOpenExample)
        ways.push_back({kIconExample, S::current().onboarding_explore_the_example_vault(), m_config.onOpenExample,
                        QStringLiteral("first_run_open_example")});
    return ways;
}

void FirstRunCreateVaultScreen::rebuild() {
    const bool busy = m_form && m_form->busy();
    showBusy(m_create, m_spinner, S::current().onboarding_create_and_start_writing(), busy);
    if (m_importAll)
        m_importAll->setEnabled(!busy);
    m_other->setEnabled(!busy);
}

QCoro::Task<void> FirstRunCreateVaultScreen::submit() {
    dropFocus();
    // The form is the only thing used here, and it takes the creation callback by value. Nothing
    // of the screen is read after the await, so a successful creation may remove the screen.
    QPointer<CreateVaultForm> form(m_form);
    if (!form)
        co_return;
    // The result is not needed here: on success the owner's creation has moved on to the new
    // vault; a failure is shown in the form.
    co_await form->submit(m_config.onCreate);
}

QCoro::Task<void> FirstRunCreateVaultScreen::showOtherWays() {
    dropFocus();
    if (m_form && m_form->busy())
        co_return;
    // This copy stays in the coroutine frame until the menu closes. The chosen index therefore
    // refers to the same list the menu was built from, even if the configuration changes
    // meanwhile.
    const std::vector<OtherWayToStart> ways = otherWays();
    std::vector<FrostedMenuEntry> entries;
    FrostedMenuEntry header;
    header.label = S::current().onboarding_other_ways_to_start();
    header.isHeader = true;
    header.enabled = false;
    header.semanticsIdentifier = QStringLiteral("first_run_other_header");
    entries.push_back(std::move(header));
    for (std::size_t i = 0; i < ways.size(); ++i) {
        // The value counts from the list of ways, not from the menu rows: the header occupies row
        // 0 but carries no value, so the first way is row 1 with value 0.
        FrostedMenuEntry entry = FrostedMenuEntry::item(ways[i].label, QVariant(int(i)));
        entry.icon = ways[i].icon;
        entry.semanticsIdentifier = ways[i].identifier;
        entries.push_back(std::move(entry));
    }
    FrostedMenuOptions options;
    options.width = 280;
    QPointer<FirstRunCreateVaultScreen> self(this);
    const std::optional<QVariant> chosen =
        co_await showFrostedMenu(m_otherLine, std::move(entries), palette().color(QPalette::WindowText),
                                 palette().color(QPalette::Window), options);
    // While the menu was open the screen may have been deleted or hidden, and the user may have
    // chosen nothing. In each of these cases no action starts.
    if (!self || !chosen || !self->isVisible())
        co_return;
    const int index = chosen->toInt();
    if (index >= 0 && index < int(ways.size()))
        ways[std::size_t(index)].action();
}

// ---------------------------------------------------------------------------------------

CreateVaultFormShell::CreateVaultFormShell(CreateVaultFormShellConfig config, CreateVaultFormFactory factory,
                                           std::function<void(std::optional<CreateVaultRequest>)> onClose,
                                           QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_onClose(std::move(onClose)) {
    // Needs a non-empty factory, because it is called below without a test and calling an empty
    // std::function throws. showCreateVaultForm() turns an empty one away before a shell is built.
    setObjectName(QStringLiteral("createVaultFormShell"));
    const QColor primary = palette().color(QPalette::Highlight);
    CreateVaultFormSpec spec;
    spec.root = m_config.root;
    spec.lockedPath = m_config.lockedPath;
    spec.look = CreateVaultFormLook::dialog;
    spec.accent = primary;
    spec.background = palette().color(QPalette::Window);
    QPointer<CreateVaultFormShell> self(this);
    spec.onSubmit = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->submit();
    };
    auto *formHost = new QWidget;
    auto *formLayout = new QVBoxLayout(formHost);
    formLayout->setContentsMargins(0, 0, 0, 0);
    // The form belongs to formHost, which is then placed either in the page scaffold or in the
    // dialog's scroll area. The form's lifetime thus follows that host widget.
    m_form = factory(spec, formHost);
    formLayout->addWidget(m_form->view());
    connect(m_form, &CreateVaultForm::changed, this, &CreateVaultFormShell::rebuild);

    m_submit = busyButton(S::current().onboarding_create_vault(), QStringLiteral("create_vault_submit"), 46, primary, &m_spinner, 18, nullptr);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    const QString cancelText = onboardingCancelText(parent ? parent : this);
    m_cancel = new QPushButton(cancelText);
    m_cancel->setObjectName(QStringLiteral("create_vault_cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &CreateVaultFormShell::cancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both layouts share the form, the submit button and the cancel button. The page has no close
    // button in its header, so m_closeButton is set in the dialog branch alone and rebuild() tests
    // it.
    if (m_config.asPage) {
        m_cancel->setFlat(true);
        auto *page = new MobileFormScaffold(S::current().onboarding_create_new_vault(), formHost, m_submit, {m_cancel}, this);
        layout->addWidget(page);
    } else {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(12);
        auto *header = new QHBoxLayout;
        auto *icon = new QLabel(QStringLiteral("📁"), content);
        icon->setObjectName(QStringLiteral("createVaultIcon"));
        header->addWidget(icon);
        auto *title = new QLabel(S::current().onboarding_create_new_vault(), content);
        title->setObjectName(QStringLiteral("createVaultTitle"));
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        title->setFont(f);
        header->addWidget(title, 1);
        auto *closeButton = new QToolButton(content);
        closeButton->setObjectName(QStringLiteral("createVaultClose"));
        closeButton->setText(QStringLiteral("✕"));
        closeButton->setToolTip(cancelText);
        closeButton->setAutoRaise(true);
        connect(closeButton, &QToolButton::clicked, this, &CreateVaultFormShell::cancel);
        m_closeButton = closeButton;
        header->addWidget(closeButton);
        column->addLayout(header);
        auto *scroll = new QScrollArea(content);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the form follow the width of the scroll area. With the horizontal bar switched off,
        // anything wider would be cut off without a way to reach it.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(formHost);
        column->addWidget(scroll, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_cancel->setMinimumHeight(44);
        m_cancel->setStyleSheet(outlinedStyle(palette().color(QPalette::WindowText), 10));
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_submit);
        column->addLayout(buttons);
        FrostedPanelOptions options;
        options.borderRadius = 16;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, content, palette().color(QPalette::WindowText),
                                          palette().color(QPalette::Window), options, this);
        layout->addWidget(panel);
        // The dialog is sized from the window it opens in, with 800 by 700 assumed when there is
        // no parent. That default gives a width of 768 clamped to 520 and a maximum height of 652.
        // The window is measured once, here, so later resizing does not change these limits.
        const QWidget *window = parent ? parent->window() : nullptr;
        const int ww = window ? window->width() : 800;
        const int wh = window ? window->height() : 700;
        setFixedWidth(std::clamp(ww - 32, 320, 520));
        setMaximumHeight(std::clamp(wh - 48, 280, 760));
        formHost->adjustSize();
        // Shows the whole form without scrolling if it fits, and keeps 160 pixels of the maximum
        // height for what surrounds the scroll area. At a window height of 700 the minimum is the
        // form's height or 652 - 160 = 492, whichever is less; at 300 the clamp gives 280, leaving
        // at most 120.
        scroll->setMinimumHeight(std::min(formHost->sizeHint().height(), std::clamp(wh - 48, 280, 760) - 160));
    }
    rebuild();
}

CreateVaultFormShell::~CreateVaultFormShell() {
    if (m_form) {
        // Same order as in the first-run screen: no change signal may reach rebuild() once
        // destruction has begun.
        disconnect(m_form, nullptr, this, nullptr);
        m_form->dispose();
    }
}

void CreateVaultFormShell::rebuild() {
    const bool busy = m_form && m_form->busy();
    showBusy(m_submit, m_spinner, S::current().onboarding_create_vault(), busy);
    // The page's "Cancel" stays pressable and does nothing while busy.
    if (!m_config.asPage)
        m_cancel->setEnabled(!busy);
    if (m_closeButton)
        m_closeButton->setEnabled(!busy);
}

void CreateVaultFormShell::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepted even when cancel() then refuses because the form is busy. An ignored key event
        // would travel on to the parent widgets, which have their own handling of Escape.
        event->accept();
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Shared by the cancel button, the header's close button and Escape. The busy test is needed here
// as well as in rebuild(), because the page's button and the key are not disabled during a
// creation.
void CreateVaultFormShell::cancel() {
    if (m_form && m_form->busy())
        return;
    close(std::nullopt);
}

QCoro::Task<void> CreateVaultFormShell::submit() {
    QPointer<CreateVaultFormShell> self(this);
    QPointer<CreateVaultForm> form(m_form);
    if (!form)
        co_return;
    // No request means that no vault was made, so the shell stays open with the form for another
    // try. With a request, the shell may have been deleted during the wait, and `self` decides
    // whether there is still something to close.
    const std::optional<CreateVaultRequest> request = co_await form->submit(m_config.onSubmit);
    if (request && self)
        self->close(request);
}

void CreateVaultFormShell::close(std::optional<CreateVaultRequest> request) {
    if (m_closed)
        return;
    // Set before the callback and the pop, so that a repeated or nested call returns at once and
    // the owner hears of the closing a single time.
    m_closed = true;
    // The request must be handed over before the route is popped: the end of the route lets the
    // waiting caller continue, and it then reads the stored result.
    if (m_onClose)
        m_onClose(std::move(request));
    DialogRoute::pop(this);
}

namespace {

// Opens the form as a dialog or a page; the future finishes when it has closed, `result`
// then holds the request it closed with.
QFuture<void> openCreateVaultForm(QWidget *context, QWidget *overlay, const CreateVaultFormShellConfig &config,
                                  const CreateVaultFormFactory &factory,
                                  std::shared_ptr<std::optional<CreateVaultRequest>> result) {
    // QPromise can be moved but not copied, while a std::function needs copyable captures; the
    // shared pointer makes the done callback possible.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // The value the route closes with is ignored. The request travels through `result` instead,
    // which stays empty when the route closes without going through the shell's close().
    DialogDone done = [promise](std::optional<QVariant>) { promise->finish(); };
    auto onClose = [result](std::optional<CreateVaultRequest> request) { *result = std::move(request); };
    if (!config.asPage) {
        MovableDialogOptions options;
        options.barrierDismissible = false;
        options.escapeCloses = true;
        // Captures copies of the configuration and the factory, since the references passed to
        // this function belong to the caller.
        DialogBuilder builder = [config, factory, onClose](QWidget *parent) -> QWidget * {
            return new CreateVaultFormShell(config, factory, onClose, parent);
        };
        openMovableDialog(context, std::move(builder), options, std::move(done));
    } else {
        // A full-window page: Escape (the back gesture) closes it without a result.
        auto *route = new DialogRoute(overlay, true, QColor(Qt::transparent), std::move(done));
        auto *shell = new CreateVaultFormShell(config, factory, onClose, route);
        // The route's backdrop is transparent and a child widget does not paint its own background
        // by default, so the screen below would show through the page.
        shell->setAutoFillBackground(true);
        route->setBody(shell, false);
        route->setFocus();
    }
    return future;
}

} // namespace

QCoro::Task<std::optional<CreateVaultRequest>> showCreateVaultForm(QWidget *context, QString root,
                                                                   CreateVaultAction onSubmit,
                                                                   std::optional<QString> lockedPath,
                                                                   CreateVaultFormFactory factory) {
    // The caller gets the same empty result as after a cancel; the log entry is what tells the two
    // apart.
    if (!factory) {
        DiagnosticLog::instance().record(QStringLiteral("[CreateVault] no create-vault form given"));
        co_return std::nullopt;
    }
    QWidget *overlay = overlayFor(context);
    if (!overlay)
        co_return std::nullopt;
    // Shared with the shell's close callback, which can thus write to it safely whatever happens
    // to this coroutine's frame. It stays empty until a request is stored.
    const auto result = std::make_shared<std::optional<CreateVaultRequest>>();
    // The form is chosen by the width of the window at opening: 599 pixels gives the page, 600 the
    // dialog. Resizing afterwards does not switch between them.
    const CreateVaultFormShellConfig config{std::move(root), std::move(lockedPath), std::move(onSubmit),
                                            context->window()->width() < 600};
    co_await openCreateVaultForm(context, overlay, config, factory, result);
    co_return *result;
}

} // namespace zd
