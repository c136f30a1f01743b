/*
 * Lets the user choose an existing vault folder by typing a path, browsing or picking a recent
 * entry, and hands the choice back as an awaited value. `pickVaultToOpen` reads the recent list
 * first, then `showOpenVaultDialog` picks the layout, opens the dialog and waits for it to close.
 * Inside the dialog, edits to the path field run `rebuild()`, which refreshes the status line and
 * the Open button. The dialog's own answers go through `closeWith()`, whose result is copied into
 * a shared `OpenVaultAnswer` that outlives the widgets. A side action such as cloud sync runs only
 * after the dialog has closed, and the caller then gets no path.
 */
#include "views/onboarding/open_vault_dialog.h"
#include "views/onboarding/recent_vault_lines.h"
#include "l10n/localization_scope.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "core/overlay/frost_style.h"
#include "core/settings/settings_service.h"
#include "core/settings/vault_paths.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "views/onboarding/onboarding_texts.h"

#include <QAction>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

namespace zd {

namespace openvaultparts {

// A row of the recent list: one click selects it, a double click opens it.
class RecentEntryRow : public QFrame {
public:
    // `current` marks the vault that is already open: its row is dimmed and labelled, keeps the
    // normal cursor and ignores clicks. The other rows get an arrow and a pointing hand.
    RecentEntryRow(const QString &label, const QString &path, bool current, std::function<void()> onClick,
                   std::function<void()> onDoubleClick, QWidget *parent)
        : QFrame(parent), m_current(current), m_onClick(std::move(onClick)), m_onDoubleClick(std::move(onDoubleClick)) {
        setObjectName(QStringLiteral("openVaultRecentRow"));
        setProperty("path", path);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->addWidget(new QLabel(QStringLiteral("📁"), this));
        auto *texts = recentVaultLines(this, label, path, QStringLiteral("openVaultRecentLabel"), QStringLiteral("openVaultRecentPath"), 1);
        row->addLayout(texts, 1);
        if (current) {
            auto *marker = new QLabel(S::current().onboarding_current_vault(), this);
            marker->setObjectName(QStringLiteral("openVaultCurrentMarker"));
            row->addWidget(marker);
            // The effect is set on the row itself, so it fades the icon, both texts and the marker
            // together. The row takes ownership of it.
            auto *dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.55);
            setGraphicsEffect(dim);
        } else {
            row->addWidget(new QLabel(QStringLiteral("›"), this));
            setCursor(Qt::PointingHandCursor);
        }
    }
    bool current() const { return m_current; }

protected:
    // Acts on release and only while the pointer is still inside the row, so dragging off before
    // letting go cancels the click. Qt delivers a release before the double-click event, so a
    // double click first selects the entry and then opens it.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!m_current && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        if (!m_current && event->button() == Qt::LeftButton)
            m_onDoubleClick();
    }

private:
    bool m_current;
    std::function<void()> m_onClick;
    std::function<void()> m_onDoubleClick;
};

// Default for `browse()` when the config brings no folder picker of its own. Yields nothing when
// the user cancels, when the dialog is gone by the time the wait ends, or when no folder is
// selected.
QCoro::Task<std::optional<QString>> systemFolderPicker(QWidget *parent, QString startDir) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, S::current().onboarding_open_vault(), startDir);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // The dialog deletes itself once closed, so nobody has to free it; the QPointer turns null if
    // that happens before the result is read below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // `open()` returns at once, unlike `exec()`, so the coroutine can suspend on `finished`
    // without running a nested event loop.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

} // namespace openvaultparts

using namespace openvaultparts;

// Builds the whole form, then calls `rebuild()` once at the end. That call needs the path field,
// both status labels and the Open button, so all of them must exist before it.
OpenVaultDialogContent::OpenVaultDialogContent(OpenVaultDialogConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("openVaultDialog"));
    // Must come before `buildRecentBox()`, which takes its row labels from the map filled here.
    loadRecentDisplayNames();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *tile = new QLabel(QStringLiteral("📂"), this);
    tile->setFixedSize(32, 32);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: rgba(91,117,83,0.14); border-radius: 8px;"));
    titleRow->addWidget(tile);
    auto *title = new QLabel(S::current().onboarding_open_vault(), this);
    title->setObjectName(QStringLiteral("openVaultTitle"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto *middle = new QWidget;
    auto *mid = new QVBoxLayout(middle);
    mid->setContentsMargins(0, 0, 0, 0);
    mid->setSpacing(8);
    mid->addWidget(new QLabel(S::current().onboarding_select_vault_folder(), middle));
    m_path = new QLineEdit(m_config.initialPath, middle);
    m_path->setObjectName(QStringLiteral("openVaultPath"));
    m_path->setPlaceholderText(S::current().onboarding_e_g_d_documents_daveruznotes());
    auto *clear = m_path->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("openVaultClear"));
    clear->setToolTip(S::current().onboarding_clear());
    connect(clear, &QAction::triggered, m_path, &QLineEdit::clear);
    // Connected after the field has received its initial path, so that first value triggers no
    // `rebuild()` while the status labels and Open button are still missing.
    connect(m_path, &QLineEdit::textChanged, this, &OpenVaultDialogContent::rebuild);
    mid->addWidget(m_path);
    auto *browseButton = new QPushButton(S::current().onboarding_browse(), middle);
    browseButton->setObjectName(QStringLiteral("openVaultBrowse"));
    browseButton->setMinimumHeight(40);
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle, and `browse()` guards itself against the dialog going away.
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    mid->addWidget(browseButton);
    auto *statusRow = new QHBoxLayout;
    m_statusIcon = new QLabel(middle);
    m_statusIcon->setObjectName(QStringLiteral("openVaultStatusIcon"));
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    m_status = new QLabel(middle);
    m_status->setObjectName(QStringLiteral("openVaultStatus"));
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status, 1);
    mid->addLayout(statusRow);
    if (!m_config.recentVaults.isEmpty())
        mid->addWidget(buildRecentBox());
    mid->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // `middle` was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(middle);
    const QWidget *window = parent ? parent->window() : nullptr;
    const int screenHeight = window ? window->height() : 800;
    // Leaves 200 px of the window for the title, buttons and margins, within 200 to 600. A window
    // 700 high gives 500, one 300 high gives 200, and one 1000 high gives 600. Taller content
    // scrolls.
    const int middleMax = std::clamp(screenHeight - 200, 200, 600);
    scroll->setMaximumHeight(middleMax);
    // Short content gets its full height without scrolling, while long content may not push the
    // dialog past the maximum above.
    scroll->setMinimumHeight(std::min(middle->sizeHint().height(), middleMax));
    column->addWidget(scroll, 1);

    auto *cancel = new QPushButton(onboardingCancelText(parent ? parent : this), this);
    cancel->setObjectName(QStringLiteral("openVaultCancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
    m_open = new QPushButton(S::current().onboarding_open(), this);
    m_open->setObjectName(QStringLiteral("openVaultOpen"));
    // Push buttons inside a QDialog are auto-default and may react to Return; both flags are
    // cleared so that this button does not.
    m_open->setDefault(false);
    m_open->setAutoDefault(false);
    connect(m_open, &QPushButton::clicked, this, &OpenVaultDialogContent::confirm);
    QPushButton *cloud = nullptr;
    if (m_config.onSyncFromCloud) {
        cloud = new QPushButton(S::current().onboarding_sync_from_cloud(), this);
        cloud->setObjectName(QStringLiteral("openVaultSyncCloud"));
        cloud->setFlat(true);
        // The action is not run here but stored with the empty answer; `showOpenVaultDialog` calls
        // it after the dialog has closed.
        connect(cloud, &QPushButton::clicked, this, [this] { closeWith(std::nullopt, m_config.onSyncFromCloud); });
    }
    QPushButton *hub = nullptr;
    if (m_config.onOpenFromHub) {
        hub = new QPushButton(m_config.narrow ? S::current().onboarding_open_a_vault_from_a() : S::current().onboarding_from_local_sync_hub(),
                              this);
        hub->setObjectName(QStringLiteral("openVaultHub"));
        hub->setFlat(true);
        connect(hub, &QPushButton::clicked, this, [this] { closeWith(std::nullopt, m_config.onOpenFromHub); });
    }
    // Narrow windows stack the side actions on lines of their own above Cancel and Open; wide ones
    // put all of them in one row, side actions on the left.
    if (m_config.narrow) {
        if (cloud)
            column->addWidget(cloud);
        if (hub)
            column->addWidget(hub);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(cancel);
        row->addWidget(m_open);
        column->addLayout(row);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        if (cloud)
            row->addWidget(cloud);
        if (hub)
            row->addWidget(hub);
        row->addStretch(1);
        row->addWidget(cancel);
        row->addWidget(m_open);
        column->addLayout(row);
    }
    const int windowWidth = window ? window->width() : 800;
    // At most 560 wide, less on small windows: a 1000 px window gives 560, a wide-layout window of
    // 620 gives 540, and a narrow one of 500 gives 476. The outer `max` keeps tiny windows from
    // producing a negative width.
    setFixedWidth(std::max(0, std::min(560, windowWidth - (m_config.narrow ? 24 : 80))));
    rebuild();
}

// Compares canonical forms, so different spellings of one folder can match. With no open vault or
// a blank path the answer is false.
bool OpenVaultDialogContent::isCurrentVault(const QString &path) const {
    if (!m_config.currentVaultPath || m_config.currentVaultPath->trimmed().isEmpty() || path.trimmed().isEmpty())
        return false;
    try {
        return canonVaultPath(m_config.currentVaultPath->trimmed()) == canonVaultPath(path);
    } catch (const std::exception &e) {
        // A path that cannot be made canonical counts as a different vault: the failure is logged
        // and the entry stays selectable, instead of the exception leaving a Qt slot.
        DiagnosticLog::instance().record(QStringLiteral("[OpenVault] path comparison failed: ") +
                                         QString::fromUtf8(e.what()));
        return false;
    }
}

// Labels are read once, at construction, and keyed by the path exactly as listed. A
// `readVaultLabel` rule replaces the default reader when one is set.
void OpenVaultDialogContent::loadRecentDisplayNames() {
    m_recentDisplayNames.clear();
    for (const QString &entry : m_config.recentVaults)
        m_recentDisplayNames.insert(entry, m_config.rules.readVaultLabel ? m_config.rules.readVaultLabel(entry)
                                                                          : readVaultDisplayLabelSync(entry));
}

QString OpenVaultDialogContent::statusText() const {
    return m_status->text();
}

// Derives the status text, its colours and the Open button from the current field text. It keeps
// no state between calls besides `m_statusKind`, so it can be run again at any time.
void OpenVaultDialogContent::rebuild() {
    const QString s = m_path->text().trimmed();
    // An empty field is not validated, so it shows the hint to enter a path rather than an error.
    const std::optional<QString> message =
        s.isEmpty() || !m_config.rules.validateOpenVaultPath ? std::nullopt : m_config.rules.validateOpenVaultPath(s);
    const bool current = isCurrentVault(s);
    QString text;
    if (current)
        text = S::current().onboarding_this_vault_is_already_open();
    else if (message)
        text = *message;
    else if (!s.isEmpty())
        text = S::current().onboarding_directory_exists_will_open_as();
    else
        text = S::current().onboarding_enter_path_or_click_browse();
    // Only a validation message makes the status an error. An empty field, or the open vault when
    // it passes validation, ends up as plain info.
    if (message)
        m_statusKind = OpenVaultStatusKind::error;
    else if (!current && !s.isEmpty())
        m_statusKind = OpenVaultStatusKind::success;
    else
        m_statusKind = OpenVaultStatusKind::info;
    m_status->setText(text);
    // Judges the theme by the window colour's lightness, below 128 being dark, and picks lighter
    // red and green there to stay readable.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QColor ink = palette().color(QPalette::WindowText);
    QString icon = QStringLiteral("ⓘ");
    QColor iconColor = palette().color(QPalette::Highlight);
    switch (m_statusKind) {
    case OpenVaultStatusKind::error:
        ink = iconColor = dark ? QColor(0xFFF2B8B5) : QColor(0xFFB3261E);
        icon = QStringLiteral("⚠");
        break;
    case OpenVaultStatusKind::success:
        ink = iconColor = dark ? QColor(0xFF81C995) : QColor(0xFF1E7B34);
        icon = QStringLiteral("✓");
        break;
    case OpenVaultStatusKind::info:
        ink.setAlphaF(0.6);
        break;
    }
    m_status->setProperty("kind", int(m_statusKind));
    // The info ink is 60% opaque, so the colour is written with its alpha: black becomes
    // `#99000000`. A plain `name()` would drop the alpha.
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
    m_statusIcon->setText(icon);
    m_statusIcon->setStyleSheet(QStringLiteral("color: %1;").arg(iconColor.name()));
    // Open is disabled only for the vault already open. It stays enabled for an empty or rejected
    // path, and `confirm()` deals with those.
    m_open->setEnabled(!current);
}

// Returns the box without a parent; the layout it is added to gives it one. Called only when there
// are recent vaults, so the header never stands above an empty list.
QWidget *OpenVaultDialogContent::buildRecentBox() {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("openVaultRecentBox"));
    box->setStyleSheet(QStringLiteral("#openVaultRecentBox { background: rgba(91,117,83,0.05);"
                                      " border: 1px solid rgba(128,128,128,0.3); border-radius: 12px; }"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QLabel(QStringLiteral("🕘  ") + S::current().onboarding_recently_used(), box);
    header->setContentsMargins(12, 8, 12, 8);
    column->addWidget(header);
    auto rule = [](QWidget *parent) {
        auto *line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        return line;
    };
    column->addWidget(rule(box));
    auto *scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("recentVaultScrollBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (int i = 0; i < m_config.recentVaults.size(); ++i) {
        const QString entry = m_config.recentVaults[i];
        // A rule goes before every row but the first, so lines appear only between entries.
        if (i > 0)
            rowsLayout->addWidget(rule(rows));
        QString label = m_recentDisplayNames.value(entry);
        // Falls back to the folder name when no label was read. `cleanPath` removes a trailing
        // slash first, as `fileName()` of `/a/Notes/` would be empty while `/a/Notes` gives
        // `Notes`.
        if (label.isEmpty())
            label = QFileInfo(QDir::cleanPath(entry)).fileName();
        rowsLayout->addWidget(new RecentEntryRow(label, entry, isCurrentVault(entry),
                                                 [this, entry] { selectRecent(entry); },
                                                 [this, entry] { chooseRecent(entry); }, rows));
    }
    scroll->setWidget(rows);
    // Equal minimum and maximum fix the list's height: rows needing 122 px get 122, rows needing
    // 327 get 260 and scroll.
    const int cap = std::min(rows->sizeHint().height(), 260);
    scroll->setMaximumHeight(cap);
    scroll->setMinimumHeight(cap);
    column->addWidget(scroll);
    return box;
}

// Only fills the path field; the text change then refreshes the status through `rebuild()`, and
// the user still has to press Open.
void OpenVaultDialogContent::selectRecent(const QString &entry) {
    if (isCurrentVault(entry))
        return;
    m_path->setText(entry);
}

// Closes at once with the listed path, without going through the field and `confirm()`.
void OpenVaultDialogContent::chooseRecent(const QString &entry) {
    if (isCurrentVault(entry))
        return;
    closeWith(entry);
}

// Validates again at the moment of the click instead of relying on the last status. A rejected
// path shows its message as a snack bar and leaves the dialog open; an empty one does nothing.
void OpenVaultDialogContent::confirm() {
    const QString s = m_path->text().trimmed();
    if (s.isEmpty() || isCurrentVault(s) || !m_config.rules.validateOpenVaultPath)
        return;
    if (const std::optional<QString> message = m_config.rules.validateOpenVaultPath(s)) {
        AppToast::instance().showLegacySnackBar(SnackBarDescription{*message, std::nullopt});
        return;
    }
    closeWith(s);
}

QCoro::Task<void> OpenVaultDialogContent::browse() {
    // The dialog may be destroyed while the picker is open, so after the await everything goes
    // through `self`, never `this`.
    QPointer<OpenVaultDialogContent> self(this);
    // Copied into a local so that the callable lives in the coroutine frame for the whole wait,
    // whatever happens to `m_config`.
    const OpenVaultFolderPicker picker = m_config.folderPicker ? m_config.folderPicker : &systemFolderPicker;
    const std::optional<QString> picked = co_await picker(this, m_path->text().trimmed());
    // A folder picked after the dialog was answered is dropped, as is a cancelled pick.
    if (!self || self->m_closed || !picked || picked->isEmpty())
        co_return;
    // A folder that is already a vault needs no further confirmation and closes the dialog. Any
    // other folder goes into the field for the user to check, including the open vault, whose
    // status then says so and disables Open.
    if (self->m_config.rules.isVaultRoot && self->m_config.rules.isVaultRoot(*picked) && !self->isCurrentVault(*picked)) {
        self->closeWith(*picked);
        co_return;
    }
    self->m_path->setText(*picked);
}

// The first answer wins; later calls, such as a second click during closing, are ignored. The
// result must be stored before `answered` is emitted, because its handler reads it back, and the
// route is popped last, because closing wakes the coroutine waiting for the answer.
void OpenVaultDialogContent::closeWith(std::optional<QString> path, std::function<void()> side) {
    if (m_closed)
        return;
    m_closed = true;
    m_chosen = std::move(path);
    m_sideAction = std::move(side);
    emit answered();
    DialogRoute::pop(this);
}

namespace openvaultparts {

// Shared by the dialog and the coroutine awaiting it, so the choice survives the widgets. Both
// fields stay empty when the dialog is dismissed without an answer, which reads as a cancel.
struct OpenVaultAnswer {
    std::optional<QString> chosen;
    std::function<void()> side;
};

// Opens the dialog; the future finishes when it has closed, `answer` then holds its choice.
QFuture<void> openVaultDialogRoute(QWidget *context, const OpenVaultDialogConfig &config,
                                   std::shared_ptr<OpenVaultAnswer> answer) {
    // QPromise cannot be copied, so the closing callback holds it through a shared pointer, which
    // also keeps it alive after this function returns.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    MovableDialogOptions options;
    options.barrierDismissible = true;
    // Captures the config and answer by value, so the builder does not depend on the caller's
    // reference staying valid.
    DialogBuilder builder = [config, answer](QWidget *parent) -> QWidget * {
        auto *content = new OpenVaultDialogContent(config, parent);
        QObject::connect(content, &OpenVaultDialogContent::answered, content, [content, answer] {
            answer->chosen = content->chosen();
            answer->side = content->sideAction();
        });
        // On narrow windows the content is shown bare and has to paint its own background; on wide
        // ones the frosted panel supplies the rounded surface.
        if (config.narrow) {
            content->setAutoFillBackground(true);
            return content;
        }
        FrostedPanelOptions panel;
        panel.borderRadius = 20;
        return FrostedPanel::level(FrostStyle::dialog, content, content->palette().color(QPalette::WindowText),
                                   content->palette().color(QPalette::Window), panel, parent);
    };
    openMovableDialog(context, std::move(builder), options, [promise](std::optional<QVariant>) { promise->finish(); });
    return future;
}

} // namespace openvaultparts

// Completes with the chosen path, or with none when the user cancels, takes a side action, or the
// folder rules are incomplete. That last case is logged, since the caller cannot tell it from a
// cancel.
QCoro::Task<std::optional<QString>> showOpenVaultDialog(QWidget *context, OpenVaultDialogConfig config) {
    if (!config.rules.complete()) {
        DiagnosticLog::instance().record(QStringLiteral("[OpenVault] folder rules missing, dialog not shown"));
        co_return std::nullopt;
    }
    // Overwrites whatever the caller put in `narrow`: 599 px is narrow, 600 is wide. It is
    // measured once, so resizing the window later does not switch the layout.
    config.narrow = context->window()->width() < 600;
    const auto answer = std::make_shared<OpenVaultAnswer>();
    co_await openVaultDialogRoute(context, config, answer);
    // Runs once the dialog has closed, so anything the action shows does not end up beneath it,
    // and before the caller receives its empty result.
    if (answer->side)
        answer->side();
    co_return answer->chosen;
}

// Uses the shared settings service when `settings` is null. If the registry cannot be loaded, the
// result has no paths and carries a `problem` text to show the user.
QCoro::Task<RecentVaultsRead> readRecentVaults(SettingsService *settings) {
    SettingsService &service = settings ? *settings : SettingsService::instance();
    RecentVaultsRead out;
    try {
        co_await service.loadVaultRegistry();
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[OpenVault] recent vaults unreadable: ") +
                                         QString::fromUtf8(e.what()));
        out.problem = S::current().onboarding_the_list_of_recent_vaults();
        co_return out;
    }
    // The temporary registry lives until the end of the full expression, so it is still there when
    // the awaited call resumes.
    const QStringList recents = co_await VaultRegistry(&service).listRecent();
    for (const QString &path : recents)
        if (!path.trimmed().isEmpty())
            out.paths << path;
    co_return out;
}

// The strings and callbacks are taken by value because the coroutine suspends before using them,
// when references to the caller's variables might no longer be valid.
QCoro::Task<std::optional<QString>> pickVaultToOpen(QWidget *context, std::optional<QString> currentVaultPath,
                                                    QString defaultVaultsRoot, std::function<void()> onSyncFromCloud,
                                                    std::function<void()> onOpenFromHub, SettingsService *settings) {
    QPointer<QWidget> guard(context);
    const RecentVaultsRead recents = co_await readRecentVaults(settings);
    // The widget the dialog would open over may have been destroyed while the list was loading;
    // `context` must not be touched in that case.
    if (!guard)
        co_return std::nullopt;
    // An unreadable list is reported but does not stop the user: the dialog still opens, without
    // the recent box.
    if (recents.problem)
        AppToast::instance().showLegacySnackBar(SnackBarDescription{*recents.problem, std::nullopt});
    OpenVaultDialogConfig config;
    config.currentVaultPath = std::move(currentVaultPath);
    config.initialPath = std::move(defaultVaultsRoot);
    config.onSyncFromCloud = std::move(onSyncFromCloud);
    config.onOpenFromHub = std::move(onOpenFromHub);
    config.recentVaults = recents.paths;
    co_return co_await showOpenVaultDialog(context, std::move(config));
}

} // namespace zd
