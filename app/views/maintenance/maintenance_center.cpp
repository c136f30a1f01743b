/*
 * Holds the state of the vault center and draws its panel: header, vault card, and a navigation
 * rail or section list with the chosen section's content. User actions change the state object,
 * whose notify() emits changed(), and the panel answers by throwing its view away and building a
 * new one. Whatever must outlive a redraw therefore belongs in the state, not in a widget. The
 * width of a watched window picks between the wide and narrow layouts. Asynchronous work runs as
 * detached coroutines, which check that the state is still alive and not disposed before they
 * write to it.
 */
#include "views/maintenance/maintenance_center.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/sync/sync_errors.h"
#include "theme/rail_width.h"
#include "theme/status_color.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/tap_frame.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_widgets.h"
#include "views/maintenance/sync_section.h"
#include "views/sync/webdav_address.h"

#include <QDebug>
#include <cmath>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using maintenance::glyph;
using maintenance::iconButton;

namespace {

constexpr char32_t kIconSecurity = 0xE897;   // lock
constexpr char32_t kIconData = 0xE1DB;       // storage
constexpr char32_t kIconRepair = 0xE869;     // build
constexpr char32_t kIconSync = 0xE627;       // sync
constexpr char32_t kIconTrash = 0xE872;      // delete
constexpr char32_t kIconVault = 0xE875;      // the vault centre's own mark
constexpr char32_t kIconBack = 0xE5C4;       // arrow back
constexpr char32_t kIconClose = 0xE5CD;
constexpr char32_t kIconMaximize = 0xE5D0;   // fullscreen
constexpr char32_t kIconRestoreSize = 0xE5D1; // fullscreen exit
constexpr char32_t kIconRename = 0xE3C9;     // edit
constexpr char32_t kIconChevron = 0xE5CC;
constexpr char32_t kIconError = 0xE000;
constexpr char32_t kIconCheck = 0xE86C;      // check circle
constexpr char32_t kIconFingerprint = 0xE90D;
constexpr char32_t kIconTrusted = 0xE32A;    // verified user
constexpr char32_t kIconLock = 0xE897;

// There is no default label, so a compiler that checks enum switches can point out a section added
// without an icon. The return after the switch covers values outside the enum.
char32_t sectionIcon(VaultSection s) {
    switch (s) {
    case VaultSection::security: return kIconSecurity;
    case VaultSection::data: return kIconData;
    case VaultSection::repair: return kIconRepair;
    case VaultSection::sync: return kIconSync;
    case VaultSection::trash: return kIconTrash;
    }
    return kIconSecurity;
}

QString vaultCenterTitle() {
    return S::current().maint_vault_center();
}

// One place for the rail's font, because navRailWidth() measures with it and buildNavRail() draws
// with it. If the two differed, the measured width would no longer fit the labels.
QFont railLabelFont(bool bold) {
    QFont f;
    f.setPixelSize(13);
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return f;
}


} // namespace

// ------------------------------------------------------------------------------ sections

const QList<VaultSection> &allVaultSections() {
    // The order here is the order of the rows in both the rail and the narrow list.
    // vaultSectionFromId() and currentSectionLabel() also search this list, so a new section must
    // be added here to be found. It is built once, on the first call.
    static const QList<VaultSection> all{VaultSection::security, VaultSection::data, VaultSection::repair,
                                         VaultSection::sync, VaultSection::trash};
    return all;
}

// These ids are matched against initialSection and form part of widget object names, such as
// "mcNavItem_data". They are keys, not display text, so changing one breaks whoever passes or
// looks up the old id.
QString vaultSectionId(VaultSection section) {
    switch (section) {
    case VaultSection::security: return QStringLiteral("security");
    case VaultSection::data: return QStringLiteral("data");
    case VaultSection::repair: return QStringLiteral("repair");
    case VaultSection::sync: return QStringLiteral("sync");
    case VaultSection::trash: return QStringLiteral("trash");
    }
    return QString();
}

// Finds the section by comparing with vaultSectionId(), so the two can't drift apart. The match is
// exact and case-sensitive: "data" is found, while "Data" and an empty id give none.
std::optional<VaultSection> vaultSectionFromId(const QString &id) {
    for (VaultSection s : allVaultSections())
        if (vaultSectionId(s) == id)
            return s;
    return std::nullopt;
}

QString vaultSectionLabel(VaultSection section) {
    switch (section) {
    case VaultSection::security:
        return S::current().maint_vault_security();
    case VaultSection::data: return S::current().maint_data();
    case VaultSection::repair:
        return S::current().maint_diagnostics_repair();
    case VaultSection::sync:
        return S::current().maint_sync();
    case VaultSection::trash: return S::current().maint_trash();
    }
    return QString();
}

// ------------------------------------------------------------------------------ the state

MaintenanceCenterPanelState::MaintenanceCenterPanelState(MaintenanceCenterInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
    // The controls work on these local copies so that a change shows at once, before its callback
    // has finished. didUpdateWidget() brings them back in line when the matching input changes.
    localUnlockMode = m_inputs.unlockMode;
    localSyncEnabled = m_inputs.syncEnabled;
    localSyncInterval = m_inputs.syncIntervalSeconds;
    localSyncReminders = m_inputs.syncReminders;
    urlController = m_inputs.webdavUrl.value_or(QString());
    userController = m_inputs.webdavUser.value_or(QString());
    // An id that isn't known leaves the default selection alone. A known one also sets
    // showingSection, so a narrow window opens in that section instead of on the list.
    if (m_inputs.initialSection) {
        if (const auto s = vaultSectionFromId(*m_inputs.initialSection)) {
            selectedSection = *s;
            showingSection = true;
        }
    }
}

namespace {
// Compares entry by entry, so the same entries in another order count as different. The size check
// must come first, since the loop indexes both lists by the length of a.
bool sameActivity(const QList<sync::SyncActivityEntry> &a, const QList<sync::SyncActivityEntry> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].ts != b[i].ts || a[i].type != b[i].type || a[i].msg != b[i].msg)
            return false;
    return true;
}

// Whether two sets of inputs show the same (the callbacks are not compared).
bool sameShown(const MaintenanceCenterInputs &a, const MaintenanceCenterInputs &b) {
    // didUpdateWidget() redraws only when this returns false. A new input that the view displays
    // has to be compared here too, or a change to it won't appear until something else triggers a
    // redraw.
    return a.initialSection == b.initialSection && a.vaultDirectory == b.vaultDirectory && a.vaultLabel == b.vaultLabel &&
           a.noteCount == b.noteCount && a.unlockMode == b.unlockMode && a.syncAccountConfigured == b.syncAccountConfigured &&
           a.syncProvider == b.syncProvider && a.syncEnabled == b.syncEnabled && a.syncStatus == b.syncStatus &&
           a.lastSyncTime == b.lastSyncTime && a.conflictCount == b.conflictCount &&
           a.syncIntervalSeconds == b.syncIntervalSeconds && a.syncReminders == b.syncReminders &&
           a.syncAccountLabel == b.syncAccountLabel && a.webdavUrl == b.webdavUrl && a.webdavUser == b.webdavUser &&
           sameActivity(a.activityEntries, b.activityEntries);
}
} // namespace

void MaintenanceCenterPanelState::didUpdateWidget(MaintenanceCenterInputs inputs) {
    // Fresh inputs that show nothing new leave the view as it is (a field being typed in
    // keeps its focus).
    const bool redraw = !sameShown(inputs, m_inputs);
    // A local value follows its input only when that input itself changed. Say the input was 300
    // and the user picked 600: another update carrying 300 keeps 600, while one carrying 900 sets
    // 900. The address and user fields are left alone, so typed text survives an update.
    if (inputs.unlockMode != m_inputs.unlockMode)
        localUnlockMode = inputs.unlockMode;
    if (inputs.syncEnabled != m_inputs.syncEnabled)
        localSyncEnabled = inputs.syncEnabled;
    if (inputs.syncIntervalSeconds != m_inputs.syncIntervalSeconds)
        localSyncInterval = inputs.syncIntervalSeconds;
    if (inputs.syncReminders != m_inputs.syncReminders)
        localSyncReminders = inputs.syncReminders;
    // Moved only after the comparisons above, which need both the old and the new values. It must
    // also come before notify(), because the rebuild reads m_inputs.
    m_inputs = std::move(inputs);
    if (redraw)
        notify();
}

// Called from the panel's destructor. From here on notify() is silent, and a coroutine that
// resumes later stops at its m_disposed check. The typed password is dropped from the state as
// well.
void MaintenanceCenterPanelState::dispose() {
    m_disposed = true;
    passwordController.clear();
}

// State changes are announced through this one gate, so nothing asks for a rebuild after
// dispose(). Set the members first: the panel reads them while the signal is being delivered.
void MaintenanceCenterPanelState::notify() {
    if (!m_disposed)
        emit changed();
}

// The rail passes false for showSection and the narrow list passes true. False leaves
// showingSection as it is and doesn't clear it, so a section opened in the narrow layout is still
// open after the window was widened and narrowed again.
void MaintenanceCenterPanelState::selectSection(VaultSection section, bool showSection) {
    selectedSection = section;
    if (showSection)
        showingSection = true;
    notify();
}

// selectedSection is kept, so widening the window while the list is showing brings up the content
// of the last chosen section.
void MaintenanceCenterPanelState::backToSectionList() {
    showingSection = false;
    notify();
}

void MaintenanceCenterPanelState::toggleMaximized() {
    maximized = !maximized;
    notify();
}

QString MaintenanceCenterPanelState::currentSectionLabel() const {
    for (VaultSection s : allVaultSections())
        if (s == selectedSection)
            return vaultSectionLabel(s);
    return vaultCenterTitle();
}

// Shared tail of the three sync setters, which have already put the new value in *local. It awaits
// the callback and on success changes nothing more. The callback and both values are taken by
// value, so they live in the coroutine frame across the suspension. local points into this state
// object and may be followed only after the check that the object still exists.
template <typename T>
QCoro::Task<void> MaintenanceCenterPanelState::applySyncSetting(T *local, T previous,
                                                                std::function<QCoro::Task<void>(T)> callback, T value) {
    QPointer<MaintenanceCenterPanelState> self(this);
    QString failure;
    try {
        co_await callback(value);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure.isNull())
        co_return;
    // Logged before the check for a vanished panel, so a setting that failed after closing still
    // leaves a trace.
    qWarning().noquote() << QStringLiteral("[VaultCenter] a sync setting could not be changed: ") + failure;
    if (!self || m_disposed)
        co_return;
    // The control goes back to where it was, unless the user has moved it again meanwhile.
    if (*local == value)
        *local = previous;
    // The message is shown even when the control was not moved back. For example, if 600 fails
    // after 300, the control returns to 300, but if the user has since picked 900 it stays there
    // and the failure of 600 is still reported.
    InlineFeedback shown;
    shown.isError = true;
    shown.message = S::current().maint_could_not_change_the_sync() +
                    failure;
    syncFeedback = shown;
    notify();
}

// The old value is read before it is overwritten, as applySyncSetting() needs it to undo a failed
// change. The view is redrawn with the new value before the callback starts. With no callback set,
// the new value simply stays.
void MaintenanceCenterPanelState::setSyncEnabled(bool on) {
    const bool previous = localSyncEnabled;
    localSyncEnabled = on;
    syncFeedback.reset();
    notify();
    if (m_inputs.onSyncEnabledChanged)
        runDetachedTask(applySyncSetting<bool>(&localSyncEnabled, previous, m_inputs.onSyncEnabledChanged, on),
                        QStringLiteral("[VaultCenter] the sync switch"));
}

void MaintenanceCenterPanelState::setSyncInterval(int seconds) {
    // Zero and negative intervals are dropped before anything changes, so neither the shown value
    // nor an earlier feedback message is touched.
    if (seconds <= 0)
        return;
    const int previous = localSyncInterval;
    localSyncInterval = seconds;
    syncFeedback.reset();
    notify();
    if (m_inputs.onSyncIntervalChanged)
        runDetachedTask(applySyncSetting<int>(&localSyncInterval, previous, m_inputs.onSyncIntervalChanged, seconds),
                        QStringLiteral("[VaultCenter] the sync interval"));
}

void MaintenanceCenterPanelState::setSyncReminders(bool on) {
    const bool previous = localSyncReminders;
    localSyncReminders = on;
    syncFeedback.reset();
    notify();
    if (m_inputs.onSyncRemindersChanged)
        runDetachedTask(applySyncSetting<bool>(&localSyncReminders, previous, m_inputs.onSyncRemindersChanged, on),
                        QStringLiteral("[VaultCenter] the reminder sync switch"));
}

// Changes no state and doesn't notify, so the call itself redraws nothing. Without a callback it
// does nothing.
void MaintenanceCenterPanelState::syncNow() {
    if (m_inputs.onSyncNow)
        runDetachedTask(m_inputs.onSyncNow(), QStringLiteral("[VaultCenter] sync now"));
}

// Works on copies taken before the first suspension, so typing during the test doesn't alter what
// is being tested. The user name is trimmed, while the password is passed as typed because spaces
// may belong to it. Only the address and the user name are required; an empty password goes on to
// the server. The two early returns happen before testingConnection is raised, so they have no
// flag to lower.
QCoro::Task<void> MaintenanceCenterPanelState::handleTestAndConnect() {
    const QString url = correctWebdavAddress(urlController).text;
    const QString user = userController.trimmed();
    const QString password = passwordController;
    if (url.isEmpty() || user.isEmpty()) {
        connectError = S::current().maint_please_fill_in_url_and();
        notify();
        co_return;
    }
    // An address the server could never be reached at is said plainly, before any request.
    if (const std::optional<QString> problem = webdavAddressProblem(url)) {
        connectError = problem;
        notify();
        co_return;
    }
    testingConnection = true;
    connectError.reset();
    notify();
    QPointer<MaintenanceCenterPanelState> self(this);
    // The callback is copied because fresh inputs may replace m_inputs while the connection is
    // being tested, and the running call must keep its own function object.
    const auto connect = m_inputs.onTestAndConnect;
    QString failure;
    QString shownFailure;
    try {
        if (!connect)
            throw StateError(QStringLiteral("WebDAV set-up is not available"));
        co_await connect(url, user, password);
    } catch (const sync::AuthRequired &) {
        // Two texts are kept for a refused login: a fixed one for the log and the panel's own
        // wording for the user. Handlers are tried in order, so this specific one has to stay
        // ahead of the general one.
        failure = QStringLiteral("Authentication failed (401)");
        shownFailure = S::current().maint_authentication_failed();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
        shownFailure = failure;
    }
    if (!failure.isNull())
        qWarning().noquote() << QStringLiteral("[VaultCenter] WebDAV test and connect failed: ") + failure;
    if (!self || m_disposed)
        co_return;
    // On success connectError stays cleared from the start of the test. The flag below is lowered
    // for both outcomes, otherwise the panel would go on showing a test in progress.
    if (!failure.isNull())
        connectError = shownFailure;
    testingConnection = false;
    notify();
}

// ------------------------------------------------------------------------------ the panel

MaintenanceCenterPanel::MaintenanceCenterPanel(MaintenanceCenterInputs inputs, QWidget *parent)
    : QWidget(parent), m_state(new MaintenanceCenterPanelState(std::move(inputs), this)) {
    setObjectName(QStringLiteral("maintenanceCenter"));
    // This layout holds a single widget, the current m_shown, which rebuild() swaps. It must exist
    // before the first rebuild(), which adds to it through layout().
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    connect(m_state, &MaintenanceCenterPanelState::changed, this, &MaintenanceCenterPanel::rebuild);
    // Pops the dialog only when the panel sits in a dialog route. Placed anywhere else, the panel
    // ignores the request here and its host can listen to the same signal.
    connect(m_state, &MaintenanceCenterPanelState::closeRequested, this, [this] {
        if (DialogRoute::of(this))
            DialogRoute::pop(this);
    });
    rebuild();
}

MaintenanceCenterPanel::~MaintenanceCenterPanel() {
    // The state is a child object and is destroyed only later, by the base class destructor.
    // Disposing it first keeps it from emitting into a panel that is already half torn down.
    m_state->dispose();
    if (m_layoutWindow)
        m_layoutWindow->removeEventFilter(this);
}

// A second builder for the same section replaces the first. An empty builder, or one that returns
// null, makes buildContent() fall back to its own content. Each call rebuilds the view, so the new
// builder takes effect at once.
void MaintenanceCenterPanel::setSectionBuilder(VaultSection section, MaintenanceSectionBuilder builder) {
    m_builders.insert(section, std::move(builder));
    rebuild();
}

// The filter is taken off the old window before the new one gets it, so the panel reacts to one
// window only. A null window is accepted: narrow() then assumes a fixed width and applySize() does
// nothing.
void MaintenanceCenterPanel::setLayoutWindow(QWidget *window) {
    if (m_layoutWindow)
        m_layoutWindow->removeEventFilter(this);
    m_layoutWindow = window;
    if (window)
        window->installEventFilter(this);
    rebuild();
}

void MaintenanceCenterPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_layoutWindow) {
        // Falls back to the containing window if none was set before the first show. The panel
        // itself is excluded, because applySize() would then compute its size from its own size.
        QWidget *w = window();
        if (w && w != this)
            setLayoutWindow(w);
    }
}

bool MaintenanceCenterPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_layoutWindow && event->type() == QEvent::Resize) {
        // A full rebuild happens only when the width crosses the narrow limit. Other resizes just
        // adjust the panel's size, which spares the widgets, along with their focus and scroll
        // position, during a drag.
        if (narrow() != m_lastNarrow)
            rebuild();
        else
            applySize();
    }
    // The event is only observed, not consumed, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

bool MaintenanceCenterPanel::narrow() const {
    const int width = m_layoutWindow ? m_layoutWindow->width() : 900;
    return width < kNarrowBelow;
}

// A narrow window is filled completely and the maximized flag has no effect there. Otherwise
// kInset is kept free on both sides, hence twice the inset. Maximized caps only the width, so the
// height follows the window, while the normal size caps both.
QSize MaintenanceCenterPanel::panelSizeFor(QSize window, bool maximized) {
    if (window.width() < kNarrowBelow)
        return window;
    if (maximized)
        return QSize(std::min(window.width() - 2 * kInset, kMaximizedMaxWidth), window.height() - 2 * kInset);
    return QSize(std::min(kWideMaxWidth, window.width() - 2 * kInset), std::min(kWideMaxHeight, window.height() - 2 * kInset));
}

void MaintenanceCenterPanel::applySize() {
    if (!m_layoutWindow)
        return;
    setFixedSize(panelSizeFor(m_layoutWindow->size(), m_state->maximized));
}

// Measures the labels in the bold font because the selected one is drawn bold. The rail thus keeps
// its width when the selection moves. Rounding goes up, so 151.2 becomes 152 and no label loses
// its last fraction of a pixel.
int MaintenanceCenterPanel::navRailWidth() {
    QStringList labels;
    for (VaultSection s : allVaultSections())
        labels << vaultSectionLabel(s);
    return int(std::ceil(navRailWidthForLabels(labels, 1.0, railLabelFont(true), 70, 220, 140)));
}

// Builds the whole view from the state. Scroll positions, focus and unsaved field contents held
// only by widgets are lost here. It runs inside the changed() signal, often while a click on the
// old view is still being handled.
void MaintenanceCenterPanel::rebuild() {
    if (m_state->disposed())
        return;
    // The old view may be the sender of the change (a tapped row): it goes on the next turn.
    if (m_shown) {
        // Taking away the parent also removes the old view from the layout, making room for the
        // new one. It is hidden first so that it can't show up as a window of its own before it is
        // deleted.
        m_shown->hide();
        m_shown->setParent(nullptr);
        m_shown->deleteLater();
    }
    // Settled once, before any builder runs, because the header and the vault card read it and
    // must agree on the layout. eventFilter() later compares against it to notice a crossing of
    // the limit.
    m_lastNarrow = narrow();
    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("maintenanceCenterRoot"));
    const ColorScheme scheme = maintenance::schemeFor(this);
    // Narrow: square corners on the surface colour; wide: on a frosted panel.
    if (m_lastNarrow)
        m_root->setStyleSheet(QStringLiteral("#maintenanceCenterRoot { background: %1; }").arg(cssColor(scheme.surface)));
    auto *column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Header and card are added outside the scroll area, so they stay in place while the section
    // content scrolls.
    column->addWidget(buildHeader(m_root));
    column->addWidget(buildVaultCard(m_root));
    QWidget *body = nullptr;
    if (!m_lastNarrow) {
        body = new QWidget(m_root);
        auto *row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(buildNavRail(body));
        auto *scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("mcContentScroll"));
        // Lets the content follow the width of the viewport, so long texts can wrap to it.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *pad = new QWidget(scroll);
        auto *padLayout = new QVBoxLayout(pad);
        padLayout->setContentsMargins(20, 20, 20, 20);
        padLayout->addWidget(buildContent(pad));
        // Takes up the spare height, so short content stays at the top and isn't spread over the
        // area.
        padLayout->addStretch(1);
        scroll->viewport()->setAutoFillBackground(false);
        pad->setAutoFillBackground(false);
        scroll->setWidget(pad);
        row->addWidget(scroll, 1);
    } else if (m_state->showingSection) {
        auto *scroll = new QScrollArea(m_root);
        scroll->setObjectName(QStringLiteral("mcContentScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *pad = new QWidget(scroll);
        auto *padLayout = new QVBoxLayout(pad);
        padLayout->setContentsMargins(16, 16, 16, 16);
        padLayout->addWidget(buildContent(pad));
        padLayout->addStretch(1);
        scroll->viewport()->setAutoFillBackground(false);
        pad->setAutoFillBackground(false);
        scroll->setWidget(pad);
        body = scroll;
    } else {
        body = buildMobileSectionList(m_root);
    }
    column->addWidget(body, 1);
    if (m_lastNarrow) {
        // m_shown is what the next rebuild removes, so it must be the outermost widget: the root
        // itself when narrow, the frosted panel around it when wide.
        m_shown = m_root;
    } else {
        FrostedPanelOptions frost;
        frost.borderRadius = 16;
        m_shown = FrostedPanel::level(FrostStyle::dialog, m_root, scheme.onSurface, scheme.surface, frost, this);
    }
    layout()->addWidget(m_shown);
    applySize();
    // A child added to a parent that is already visible starts out hidden, so the new view is
    // shown explicitly.
    m_shown->show();
}

QWidget *MaintenanceCenterPanel::buildHeader(QWidget *parent) {
    const ColorScheme scheme = maintenance::schemeFor(this);
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("mcHeader"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 8, 6);
    row->setSpacing(6);
    const bool narrowLayout = m_lastNarrow;
    // showingSection matters only in the narrow layout, where one screen holds either the list or
    // a section. In the wide layout the rail is there to navigate with, so the header needs no
    // back button and keeps the general title.
    const bool inSection = narrowLayout && m_state->showingSection;
    if (inSection) {
        auto *back = iconButton(kIconBack, S::current().maint_back(),
                                "mcBack", scheme.onSurface, bar);
        connect(back, &QToolButton::clicked, m_state, &MaintenanceCenterPanelState::backToSectionList);
        row->addWidget(back);
    } else {
        row->addWidget(glyph(kIconVault, 20, scheme.primary, bar));
    }
    auto *title = new QLabel(inSection ? m_state->currentSectionLabel() : vaultCenterTitle(), bar);
    title->setObjectName(QStringLiteral("mcTitle"));
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(16);
    title->setFont(f);
    row->addWidget(title, 1);
    // Offered only in the wide layout, since panelSizeFor() ignores the flag in a narrow window
    // and the button would change nothing there.
    if (!narrowLayout) {
        const QString tip = m_state->maximized
                                ? S::current().maint_restore_size()
                                : S::current().maint_maximize();
        auto *toggle = iconButton(m_state->maximized ? kIconRestoreSize : kIconMaximize, tip, "mcMaximize",
                                  scheme.onSurfaceVariant, bar);
        connect(toggle, &QToolButton::clicked, m_state, &MaintenanceCenterPanelState::toggleMaximized);
        row->addWidget(toggle);
    }
    auto *close = iconButton(kIconClose, S::current().maint_close(), "mcClose", scheme.onSurfaceVariant, bar);
    // Signal to signal: the click is passed on as the state's closeRequested, the same path that
    // the vault card's actions use.
    connect(close, &QToolButton::clicked, m_state, &MaintenanceCenterPanelState::closeRequested);
    row->addWidget(close);
    return bar;
}

QString MaintenanceCenterPanel::noteCountText(int count) {
    return S::current().maint_note_count(count);
}

// Any mode other than the two named here, including an empty one, counts as password. The icon and
// colour functions below test the same two strings, so a new mode has to be added to all three or
// the badge will contradict itself.
QString MaintenanceCenterPanel::unlockModeBadgeText(const QString &mode) {
    if (mode == QLatin1String("biometric"))
        return S::current().maint_biometric();
    if (mode == QLatin1String("trust_device"))
        return S::current().maint_trusted();
    return S::current().maint_password();
}

char32_t MaintenanceCenterPanel::unlockModeBadgeIcon(const QString &mode) {
    if (mode == QLatin1String("biometric"))
        return kIconFingerprint;
    if (mode == QLatin1String("trust_device"))
        return kIconTrusted;
    return kIconLock;
}

QColor MaintenanceCenterPanel::unlockModeBadgeColor(const QString &mode, const ColorScheme &scheme) {
    if (mode == QLatin1String("biometric"))
        return scheme.primary;
    // The tertiary colour may be missing from a scheme, in which case it is an invalid QColor and
    // the secondary one is used.
    if (mode == QLatin1String("trust_device"))
        return scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
    return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
}

QWidget *MaintenanceCenterPanel::buildVaultCard(QWidget *parent) {
    const ColorScheme scheme = maintenance::schemeFor(this);
    const MaintenanceCenterInputs &in = m_state->inputs();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("mcVaultCard"));
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(16, 6, 16, 10);
    outer->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *square = new QLabel(MaterialIcons::text(kIconVault), card);
    square->setFont(MaterialIcons::font(26));
    square->setAlignment(Qt::AlignCenter);
    square->setFixedSize(48, 48);
    square->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px;")
                              .arg(cssColor(scheme.primaryContainer),
                                   cssColor(scheme.onPrimaryContainer)));
    row->addWidget(square, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    auto *label = new QLabel(in.vaultLabel, card);
    label->setObjectName(QStringLiteral("mcVaultLabel"));
    QFont lf = label->font();
    lf.setBold(true);
    lf.setPixelSize(16);
    label->setFont(lf);
    // The label is free text, so it is shown literally. With automatic format detection, a name
    // containing something like <b> could be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    // Ignoring the size hint lets the label take whatever width is left. A long vault name is then
    // cut off and doesn't push the chip, the badge and the buttons out of the panel.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(label, 1);
    auto *chip = new QLabel(noteCountText(in.noteCount), card);
    chip->setObjectName(QStringLiteral("mcNoteCount"));
    chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 1px 8px; font-size: 11px;")
                            .arg(cssColor(scheme.surfaceContainerHigh.value_or(scheme.surface))));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(chip, 0, Qt::AlignVCenter);
    const QColor badgeColor = unlockModeBadgeColor(in.unlockMode, scheme);
    QColor badgeFill = badgeColor;
    // The badge is filled with its own text colour at 15 percent opacity, about 38 of 255, so
    // text, icon and background share one hue.
    badgeFill.setAlphaF(0.15);
    auto *badge = new QFrame(card);
    badge->setObjectName(QStringLiteral("mcUnlockBadge"));
    // The id selector limits the fill to the frame. A bare rule would also apply to the icon and
    // text inside and paint them a second time.
    badge->setStyleSheet(QStringLiteral("#mcUnlockBadge { background: %1; border-radius: 8px; }")
                             .arg(cssColor(badgeFill)));
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(6, 1, 8, 1);
    badgeRow->setSpacing(3);
    badgeRow->addWidget(glyph(unlockModeBadgeIcon(in.unlockMode), 12, badgeColor, badge));
    auto *badgeText = new QLabel(unlockModeBadgeText(in.unlockMode), badge);
    badgeText->setObjectName(QStringLiteral("mcUnlockBadgeText"));
    badgeText->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(cssColor(badgeColor)));
    badgeRow->addWidget(badgeText);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(badge, 0, Qt::AlignVCenter);
    column->addLayout(line);
    // The directory is left out of the narrow layout to save space. As with the vault label, its
    // size hint is ignored, so a long path can't widen the panel.
    if (!m_lastNarrow) {
        auto *path = new QLabel(in.vaultDirectory, card);
        path->setObjectName(QStringLiteral("mcVaultPath"));
        path->setTextFormat(Qt::PlainText);
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        path->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(cssColor(scheme.onSurfaceVariant)));
        column->addWidget(path);
    }
    row->addLayout(column, 1);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(4);
    auto *switchVault = new QPushButton(S::current().maint_switch_vault(),
                                        card);
    switchVault->setObjectName(QStringLiteral("mcSwitchVault"));
    switchVault->setFlat(false);
    connect(switchVault, &QPushButton::clicked, this, [this] {
        // The action is copied before the close request, because closing may destroy the panel and
        // its state. After the emit only this local copy may be used, not this or m_state. Closing
        // comes first so that the action starts with the panel out of the way.
        const auto action = m_state->inputs().onSwitchVault;
        emit m_state->closeRequested();
        if (action)
            action();
    });
    auto *rename = iconButton(kIconRename, S::current().maint_rename(),
                              "mcRename", scheme.onSurfaceVariant, card);
    connect(rename, &QToolButton::clicked, this, [this] {
        // Same order as for switching vaults: copy, close, then run the copy.
        const auto action = m_state->inputs().onRenameVault;
        emit m_state->closeRequested();
        if (action)
            action();
    });
    actions->addWidget(switchVault);
    actions->addWidget(rename);
    // In the narrow layout the buttons get a line of their own, aligned right by the stretch,
    // which leaves the full width above for the vault's name.
    if (m_lastNarrow) {
        outer->addLayout(row);
        auto *under = new QHBoxLayout;
        under->addStretch(1);
        under->addLayout(actions);
        outer->addLayout(under);
    } else {
        row->addLayout(actions);
        outer->addLayout(row);
    }
    return card;
}

QWidget *MaintenanceCenterPanel::buildNavRail(QWidget *parent) {
    const ColorScheme scheme = maintenance::schemeFor(this);
    auto *rail = new QWidget(parent);
    rail->setObjectName(QStringLiteral("mcNavRail"));
    rail->setFixedWidth(navRailWidth());
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    for (VaultSection s : allVaultSections()) {
        const bool selected = s == m_state->selectedSection;
        // Captures the state pointer and the section by value, so the handler doesn't depend on
        // the loop variable. False is passed because the rail stays visible and no separate
        // section screen has to be opened.
        auto *item = new TapFrame([state = m_state, s] { state->selectSection(s, false); }, rail);
        item->setObjectName(QStringLiteral("mcNavItem_") + vaultSectionId(s));
        item->setProperty("selected", selected);
        QColor fill = scheme.primary;
        fill.setAlphaF(0.12);
        item->setStyleSheet(selected ? QStringLiteral("background: %1; border-radius: 8px;").arg(cssColor(fill))
                                     : QStringLiteral("background: transparent;"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(8);
        row->addWidget(glyph(sectionIcon(s), 18, selected ? scheme.primary : scheme.onSurfaceVariant, item, selected));
        auto *label = new QLabel(vaultSectionLabel(s), item);
        label->setFont(railLabelFont(selected));
        // A label that is wider than the rail, whose width is limited, wraps onto another line.
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("background: transparent;"));
        row->addWidget(label, 1);
        column->addWidget(item);
    }
    column->addStretch(1);
    return rail;
}

QWidget *MaintenanceCenterPanel::buildMobileSectionList(QWidget *parent) {
    const ColorScheme scheme = maintenance::schemeFor(this);
    auto *list = new QWidget(parent);
    list->setObjectName(QStringLiteral("mcSectionList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    for (VaultSection s : allVaultSections()) {
        // True opens the section in place of this list. The resulting rebuild removes the tapped
        // row while its handler is still running, which is why rebuild() defers the deletion.
        auto *item = new TapFrame([state = m_state, s] { state->selectSection(s, true); }, list);
        item->setObjectName(QStringLiteral("mcSectionRow_") + vaultSectionId(s));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(glyph(sectionIcon(s), 20, scheme.onSurfaceVariant, item));
        row->addWidget(new QLabel(vaultSectionLabel(s), item), 1);
        row->addWidget(glyph(kIconChevron, 18, scheme.onSurfaceVariant, item));
        column->addWidget(item);
    }
    column->addStretch(1);
    return list;
}

// Asks the registered builder first and uses the built-in content if there is none or it returns
// null. The holder around the result carries the section id in its object name, whichever of them
// made the content.
QWidget *MaintenanceCenterPanel::buildContent(QWidget *parent) {
    const VaultSection s = m_state->selectedSection;
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("mcContent_") + vaultSectionId(s));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // From here on parent means the holder, so whatever is built below becomes its child and goes
    // away with it on the next rebuild.
    parent = holder;
    QWidget *content = nullptr;
    if (const auto it = m_builders.constFind(s); it != m_builders.constEnd() && *it)
        content = (*it)(*m_state, parent);
    if (!content) {
        const ColorScheme scheme = maintenance::schemeFor(this);
        switch (s) {
        case VaultSection::sync:
            content = buildSyncContent(*m_state, scheme, parent);
            break;
        case VaultSection::data: {
            // The decorations block is the part of the data section built here.
            content = new QWidget(parent);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            column->addWidget(buildSectionTitle(vaultSectionLabel(s), content));
            column->addWidget(buildDecorationsBlock(*m_state, scheme, content));
            break;
        }
        // Security, repair and trash have no built-in content here, so without a registered
        // builder they show only their title.
        default:
            content = buildSectionTitle(vaultSectionLabel(s), parent);
            break;
        }
    }
    holderLayout->addWidget(content);
    return holder;
}

QLabel *MaintenanceCenterPanel::buildSectionTitle(const QString &text, QWidget *parent) {
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("mcSectionTitle"));
    QFont f = title->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    return title;
}

// ------------------------------------------------------------------------------ shared builders

QWidget *MaintenanceCenterPanel::buildInlineFeedback(const std::optional<InlineFeedback> &feedback,
                                                     const ColorScheme &scheme, QWidget *parent) {
    // Returns null when there is nothing to report, so callers have to check before adding the
    // result to a layout.
    if (!feedback)
        return nullptr;
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("inlineFeedback"));
    row->setProperty("isError", feedback->isError);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);
    const QColor color = feedback->isError ? StatusColor::danger(scheme, scheme.surface)
                                           : StatusColor::success(scheme, scheme.surface);
    layout->addWidget(glyph(feedback->isError ? kIconError : kIconCheck, 18, color, row), 0, Qt::AlignTop);
    auto *text = maintenance::textLabel(feedback->message, row, "inlineFeedbackText");
    // The message can contain error text from elsewhere, as in applySyncSetting(), so it is shown
    // literally and not read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(color)));
    layout->addWidget(text, 1);
    return row;
}

QLabel *MaintenanceCenterPanel::buildSubsectionHeader(const QString &text, const ColorScheme &scheme, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("subsectionHeader"));
    l->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: 13px;")
                         .arg(cssColor(scheme.onSurfaceVariant)));
    return l;
}

// An empty callback gives a disabled button, which is how callers show that an action is
// unavailable or already running. The callback is copied into the connection and lives as long as
// the button does.
QPushButton *MaintenanceCenterPanel::buildCompactButton(char32_t icon, const QString &label,
                                                        std::function<void()> callback, bool outlined, QWidget *parent) {
    auto *b = new QPushButton(MaterialIcons::text(icon) + QStringLiteral("  ") + label, parent);
    b->setProperty("outlined", outlined);
    // Keeps the plain label readable on its own, as the button's text also starts with the icon
    // character and two spaces.
    b->setProperty("label", label);
    b->setEnabled(bool(callback));
    if (callback)
        QObject::connect(b, &QPushButton::clicked, b, [callback] { callback(); });
    return b;
}

QWidget *MaintenanceCenterPanel::buildActionTile(char32_t icon, const QString &title, const QString &subtitle,
                                                 std::function<void()> onTap, QWidget *trailing, QWidget *parent) {
    auto *tile = new TapFrame(std::move(onTap), parent);
    const ColorScheme scheme = maintenance::schemeFor(parent);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(glyph(icon, 20, scheme.primary, tile), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new QLabel(title, tile));
    auto *sub = maintenance::textLabel(subtitle, tile);
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(scheme.onSurfaceVariant)));
    column->addWidget(sub);
    row->addLayout(column, 1);
    // trailing is optional. When given, the tile becomes its parent and so its owner, and the
    // caller must not delete it separately.
    if (trailing) {
        trailing->setParent(tile);
        row->addWidget(trailing);
    }
    return tile;
}

} // namespace zd
