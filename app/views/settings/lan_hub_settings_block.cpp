/*
 * Lets the user join a hub on the local network and turn this computer into one. The block holds
 * its own `m_settings`: an edit goes through `apply`, which stores it, calls `m_onApply`, can hand
 * it to the hub service and ends in `refresh`; the owner passes settings in through `setSettings`.
 * `refresh` shows, hides and updates fixed parts, while the `rebuild` methods replace whole
 * widgets in slot layouts when the hub status, the sync status or the scan changes. Slow work runs
 * in detached coroutines, which check a QPointer after a wait before they touch the block.
 */
#include "views/settings/lan_hub_settings_block.h"

#include "core/lan_hub/lan_hub_protocol.h"
#include "core/settings/vault_paths.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "l10n/localization_scope.h"
#include "services/lan_hub/lan_hub_service.h"
#include "theme/status_color.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/inline_settings_callout.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/settings/settings_views.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

QLabel *hubBlockText(const QString &text, const char *name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QLabel *hubBlockTitle(const QString &text, const char *name, QWidget *parent) {
    QLabel *label = hubBlockText(text, name, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QString hubBlockTrimmedRepo(const AppSettings &s) { return s.lanHubRepoPath.value_or(QString()).trimmed(); }

// Wraps the plain yes or no in an optional to fit the type of `confirmSelfJoin`. This default
// therefore gives true or false, while a function set in the environment may also return no
// answer.
QCoro::Task<std::optional<bool>> hubBlockAskSelfJoin(QWidget *context) {
    FixedConfirmTexts texts;
    texts.objectName = QStringLiteral("hubSelfJoinConfirm");
    texts.title = S::current().hub_self_include();
    texts.text = S::current().hub_self_join_text() + QStringLiteral("\n\n") + S::current().hub_self_join_backend();
    texts.no = S::current().hub_cancel();
    texts.yes = S::current().hub_self_include();
    texts.maxWidth = 420;
    QCoro::Task<bool> asked = askFixedConfirm(context, texts);
    const bool yes = co_await std::move(asked);
    co_return yes;
}

// Hands the settings to the hub service; the hub outlives every block.
QCoro::Task<void> hubBlockApplyToHub(LanHubService *hub, AppSettings settings) {
    // The settings are a by-value parameter and live in the coroutine frame, so this can finish
    // after the block that started it is gone, even when started from the destructor. A failure
    // ends here in the log; the block learns of it only through the hub's status.
    try {
        QCoro::Task<void> applying = hub->applySettings(settings);
        co_await std::move(applying);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] applySettings failed: ") + errorMessage(e);
    }
}

} // namespace

LanHubSettingsBlock::LanHubSettingsBlock(AppSettings settings, std::function<void(const AppSettings &)> onApply,
                                         std::function<void()> onJoinFromHub, std::function<void()> onOpenHubVault,
                                         LanHubBlockEnv env, QWidget *parent)
    : QWidget(parent), m_settings(std::move(settings)), m_onApply(std::move(onApply)),
      m_onJoinFromHub(std::move(onJoinFromHub)), m_onOpenHubVault(std::move(onOpenHubVault)), m_env(std::move(env)) {
    setObjectName(QStringLiteral("lanHubSettingsBlock"));
    // The path last received from the owner, not the one last edited here. `setSettings` compares
    // against it to tell a change made by the owner from an unchanged value.
    m_dialogRepoPath = m_settings.lanHubRepoPath.value_or(QString());
    if (!m_env.service)
        m_env.service = &LanHubService::instance();
    if (!m_env.trustStore)
        m_env.trustStore = &NearbyTrustStore::instance();
    if (!m_env.identity)
        m_env.identity = [] { return NearbyIdentityStore::loadOrCreate(); };
    // Must come after the trust store default above, because the lambda captures the pointer as it
    // is at this moment.
    if (!m_env.makeScanner)
        m_env.makeScanner = [store = m_env.trustStore](QString prefix) {
            return std::make_unique<sync::LanHubScanner>(prefix, store);
        };
    if (!m_env.confirmSelfJoin)
        m_env.confirmSelfJoin = hubBlockAskSelfJoin;
    if (!m_env.suggestedRepoPath)
        m_env.suggestedRepoPath = [] { return LanHubService::suggestedRepoPath(); };

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // Both sections must exist before the first `refresh`, which touches widgets of each, and
    // before the subscriptions, whose callbacks fill slots created here.
    buildConnectSection(col);
    buildServeSection(col);

    m_statusSub = m_env.service->status().subscribe([this](const LanHubStatus &) { rebuildStatus(); });
    if (m_env.syncStatus)
        m_syncStatusSub = m_env.syncStatus->addListener([this](const sync::SyncStatus &) { rebuildHubConnection(); });
    refresh();
    // These three run on their own and in no fixed order. Until they report, the block shows its
    // first state: no paired devices, a scan still looking and a repository without vaults.
    runDetachedTask(loadPaired(), QStringLiteral("[LanHub] paired devices"));
    runDetachedTask(startScan(), QStringLiteral("[LanHub] hub scan"));
    runDetachedTask(probeRepoVaults(), QStringLiteral("[LanHub] repository probe"));
}

LanHubSettingsBlock::~LanHubSettingsBlock() {
    // Subscriptions end first, so no callback can reach a block that is being torn down.
    // `m_syncStatusSub` is set only when `syncStatus` exists, so the pointer needs no test of its
    // own.
    if (m_syncStatusSub)
        m_env.syncStatus->removeListener(*m_syncStatusSub);
    if (m_statusSub)
        m_env.service->status().unsubscribe(*m_statusSub);
    if (m_scanner) {
        if (m_hubsSub)
            m_scanner->hubs().unsubscribe(*m_hubsSub);
        if (m_unpairedSub)
            m_scanner->unpairedCount().unsubscribe(*m_unpairedSub);
        m_scanner->dispose();
    }
    // Closing the dialog may destroy the block before the path field has reported
    // `editingFinished`. A typed path still pending is handed to the hub here, by a task that does
    // not need the block.
    commitRepoTyping();
}

// ---- building ------------------------------------------------------------------------

void LanHubSettingsBlock::buildConnectSection(QVBoxLayout *col) {
    m_connect = new QWidget(this);
    m_connect->setObjectName(QStringLiteral("hubConnectSection"));
    auto *c = new QVBoxLayout(m_connect);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    c->addWidget(hubBlockTitle(S::current().hub_connect_title(), "hubConnectTitle", m_connect));
    c->addWidget(hubBlockText(S::current().hub_connect_explain(), "hubConnectExplain", m_connect));
    // Empty layouts mark the places of the parts that get replaced later, so a rebuilt part
    // returns to the same position between the fixed texts.
    m_connectionSlot = new QVBoxLayout;
    c->addLayout(m_connectionSlot);
    c->addWidget(hubBlockText(S::current().hub_found_nearby(), "hubFoundNearby", m_connect));
    m_hubListSlot = new QVBoxLayout;
    c->addLayout(m_hubListSlot);
    m_pairedSlot = new QVBoxLayout;
    c->addLayout(m_pairedSlot);
    m_hostPortSlot = new QVBoxLayout;
    c->addLayout(m_hostPortSlot);
    c->addWidget(hubBlockText(S::current().hub_address_hint(), "hubAddressHint", m_connect));
    m_joinFromHub = new QPushButton(S::current().hub_join_from_hub(), m_connect);
    m_joinFromHub->setObjectName(QStringLiteral("hubJoinFromHub"));
    connect(m_joinFromHub, &QPushButton::clicked, this, [this] {
        if (m_onJoinFromHub)
            m_onJoinFromHub();
    });
    c->addWidget(m_joinFromHub, 0, Qt::AlignLeft);
    col->addWidget(m_connect);
    // Called last because each of these needs `m_connect` as a parent and its own slot already in
    // place.
    rebuildHubConnection();
    rebuildHubList();
    rebuildPairedChoice();
    rebuildHostPort();
}

void LanHubSettingsBlock::buildServeSection(QVBoxLayout *col) {
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("hubServeSection"));
    auto *c = new QVBoxLayout(section);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    m_serve = new QCheckBox(S::current().hub_serve_title(), section);
    m_serve->setObjectName(QStringLiteral("hubServeSwitch"));
    // Set before `toggled` is connected; the other way round, opening the page with serving
    // enabled would count as the user switching it on and would apply settings.
    m_serve->setChecked(m_settings.lanHubServeEnabled);
    connect(m_serve, &QCheckBox::toggled, this, &LanHubSettingsBlock::onServeToggled);
    c->addWidget(m_serve);
    c->addWidget(hubBlockText(S::current().hub_serve_subtitle(), "hubServeSubtitle", section));

    m_serveBox = new QWidget(section);
    m_serveBox->setObjectName(QStringLiteral("hubServeBox"));
    auto *s = new QVBoxLayout(m_serveBox);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(8);
    auto *repoRow = new QHBoxLayout;
    repoRow->addWidget(labelledField(S::current().hub_repo_label(), &m_repo, m_serveBox), 1);
    m_repo->setObjectName(QStringLiteral("hubRepoPath"));
    m_repo->setText(m_settings.lanHubRepoPath.value_or(QString()));
    // Typing and finishing are kept apart: each keystroke updates the settings through
    // `onRepoTyped`, but the hub gets the path only when the field is left or Enter is pressed,
    // not once for every partial path.
    connect(m_repo, &QLineEdit::textEdited, this, &LanHubSettingsBlock::onRepoTyped);
    connect(m_repo, &QLineEdit::editingFinished, this, &LanHubSettingsBlock::commitRepoTyping);
    auto *choose = new QPushButton(S::current().hub_repo_choose(), m_serveBox);
    choose->setObjectName(QStringLiteral("hubRepoChoose"));
    connect(choose, &QPushButton::clicked, this,
            [this] { runDetachedTask(chooseFolder(), QStringLiteral("[LanHub] choose the repository folder")); });
    repoRow->addWidget(choose, 0, Qt::AlignBottom);
    s->addLayout(repoRow);
    m_repoIssueSlot = new QVBoxLayout;
    s->addLayout(m_repoIssueSlot);
    s->addWidget(hubBlockText(S::current().hub_repo_room_note(), "hubRepoRoomNote", m_serveBox));

    // Holds two alternatives, included and not included. `refresh` shows one of them and hides the
    // whole box while no repository is set.
    m_selfBox = new QWidget(m_serveBox);
    auto *self = new QVBoxLayout(m_selfBox);
    self->setContentsMargins(0, 0, 0, 0);
    m_selfIncluded = hubBlockText(S::current().hub_self_included(), "hubSelfIncluded", m_selfBox);
    if (const auto cp = MaterialIcons::codePoint(u"check"); cp && MaterialIcons::available())
        m_selfIncluded->setText(S::current().hub_self_included());
    self->addWidget(m_selfIncluded);
    m_selfNotIncluded = new QWidget(m_selfBox);
    auto *notIncluded = new QVBoxLayout(m_selfNotIncluded);
    notIncluded->setContentsMargins(0, 0, 0, 0);
    notIncluded->addWidget(hubBlockText(S::current().hub_self_not_included(), "hubSelfNotIncluded", m_selfNotIncluded));
    auto *include = new QPushButton(S::current().hub_self_include(), m_selfNotIncluded);
    include->setObjectName(QStringLiteral("hubSelfInclude"));
    connect(include, &QPushButton::clicked, this,
            [this] { runDetachedTask(confirmSelfJoin(), QStringLiteral("[LanHub] include this computer")); });
    notIncluded->addWidget(include, 0, Qt::AlignLeft);
    self->addWidget(m_selfNotIncluded);
    s->addWidget(m_selfBox);

    m_openVaultBox = new QWidget(m_serveBox);
    auto *open = new QVBoxLayout(m_openVaultBox);
    open->setContentsMargins(0, 0, 0, 0);
    open->addWidget(hubBlockText(S::current().hub_repo_has_vaults(), "hubRepoHasVaults", m_openVaultBox));
    auto *openButton = new QPushButton(S::current().hub_open_other_vault(), m_openVaultBox);
    openButton->setObjectName(QStringLiteral("hubOpenOtherVault"));
    connect(openButton, &QPushButton::clicked, this, [this] {
        if (m_onOpenHubVault)
            m_onOpenHubVault();
    });
    open->addWidget(openButton, 0, Qt::AlignLeft);
    s->addWidget(m_openVaultBox);

    m_statusSlot = new QVBoxLayout;
    s->addLayout(m_statusSlot);
    c->addWidget(m_serveBox);
    col->addWidget(section);
    rebuildStatus();
}

// The message label is named after the box: `hubRepoIssue` gives a label called
// `hubRepoIssueText`.
QWidget *LanHubSettingsBlock::callout(const QString &icon, const QColor &tint, const QString &message,
                                      const QString &name, QWidget *parent) {
    const ColorScheme scheme = settingsSchemeFor(this);
    InlineSettingsCallout *box = InlineSettingsCallout::build(icon, tint, message, scheme.surface, parent);
    box->setObjectName(name);
    box->messageLabel()->setObjectName(name + QStringLiteral("Text"));
    return box;
}

// Brings visibility and the switch in line with `m_settings`. It does not redraw the list of
// nearby hubs or the paired devices, so a caller that changes the chosen hub has to rebuild those
// itself.
void LanHubSettingsBlock::refresh() {
    const bool connecting = m_settings.syncProvider == QLatin1String("lan_hub");
    m_connect->setVisible(connecting);
    // Joining needs an identity, an address and a port together. A port that could not be parsed
    // is stored as 0 and so hides the button too.
    const bool joinable = !m_settings.lanHubFingerprint.value_or(QString()).isEmpty() &&
                          !m_settings.lanHubHost.value_or(QString()).trimmed().isEmpty() &&
                          m_settings.lanHubPort.value_or(0) > 0;
    m_joinFromHub->setVisible(joinable);
    if (m_serve->isChecked() != m_settings.lanHubServeEnabled) {
        // Without the blocker, `setChecked` would emit `toggled`, and `onServeToggled` would apply
        // settings and come back here for a change the user did not make.
        const QSignalBlocker block(m_serve);
        m_serve->setChecked(m_settings.lanHubServeEnabled);
    }
    m_serveBox->setVisible(m_settings.lanHubServeEnabled);

    if (m_repoIssueCallout) {
        m_repoIssueSlot->removeWidget(m_repoIssueCallout);
        delete m_repoIssueCallout;
    }
    if (m_repoIssue != LanHubRepoPathIssue::none) {
        const ColorScheme scheme = settingsSchemeFor(this);
        const QString text = m_repoIssue == LanHubRepoPathIssue::containsVault ? S::current().hub_repo_contains_vault()
                                                                               : S::current().hub_repo_inside_vault();
        m_repoIssueCallout = callout(QStringLiteral("error"), scheme.error, text, QStringLiteral("hubRepoIssue"), m_serveBox);
        m_repoIssueSlot->addWidget(m_repoIssueCallout);
    }

    const QString repo = hubBlockTrimmedRepo(m_settings);
    m_selfBox->setVisible(!repo.isEmpty());
    // This computer counts as included when it syncs to a local folder and that folder is the
    // hub's repository. Both paths go through `canonVaultPath`, so they are compared in the same
    // form.
    const bool included = m_settings.syncProvider == QLatin1String("local_folder") &&
                          canonVaultPath(m_settings.localFolderPath.value_or(QString())) == canonVaultPath(repo);
    m_selfIncluded->setVisible(included);
    m_selfNotIncluded->setVisible(!included);
    m_openVaultBox->setVisible(!repo.isEmpty() && m_repoHasVaults);

    // The fields are rebuilt only when another hub is chosen. Each keystroke in them runs `apply`
    // and then `refresh`, so an unconditional rebuild would replace the field while the user types
    // in it.
    if (m_hostPortBuiltFor != m_settings.lanHubFingerprint.value_or(QString()))
        rebuildHostPort();
}

void LanHubSettingsBlock::rebuildHubConnection() {
    if (m_connection) {
        m_connectionSlot->removeWidget(m_connection);
        m_connection->hide();
        m_connection->deleteLater();
    }
    m_connection = nullptr;
    // With another sync method, or with no sync status to read, the slot stays empty.
    if (!m_env.syncStatus || m_settings.syncProvider != QLatin1String("lan_hub"))
        return;
    const ColorScheme scheme = settingsSchemeFor(this);
    QColor muted = scheme.onSurface;
    muted.setAlphaF(0.6);
    // Only three states have something to say here: off the network, offline and synced. In the
    // others no line is shown.
    const sync::SyncState state = m_env.syncStatus->status().state;
    QWidget *shown = nullptr;
    if (state == sync::SyncState::hubOffNetwork) {
        shown = callout(QStringLiteral("info"), muted, S::current().hub_left_network(), QStringLiteral("hubLeftNetwork"),
                        m_connect);
    } else if (state == sync::SyncState::hubOffline || state == sync::SyncState::synced) {
        const bool online = state == sync::SyncState::synced;
        QLabel *line = hubBlockText(S::current().sync_provider_lan_hub() + QStringLiteral(" · ") +
                                        (online ? S::current().hub_online() : S::current().hub_offline()),
                                    "hubConnectionLine", m_connect);
        // HexArgb keeps the alpha of the muted colour, which the default form of `name` leaves
        // out: 0.6 becomes 99 in hex, in front of the six colour digits.
        line->setStyleSheet(QStringLiteral("color: %1;").arg((online ? scheme.primary : muted).name(QColor::HexArgb)));
        shown = line;
    }
    if (!shown)
        return;
    m_connection = shown;
    m_connectionSlot->addWidget(shown);
    shown->show();
}

void LanHubSettingsBlock::rebuildHubList() {
    if (m_hubList) {
        m_hubListSlot->removeWidget(m_hubList);
        m_hubList->hide();
        // A click on a button in this list leads back here through `useDiscovered`. Deleting at
        // once would destroy the button while its click is still being handled.
        m_hubList->deleteLater();
    }
    const ColorScheme scheme = settingsSchemeFor(this);
    QColor muted = scheme.onSurface;
    muted.setAlphaF(0.6);
    auto *box = new QWidget(m_connect);
    box->setObjectName(QStringLiteral("hubNearbyList"));
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    // Tested before the scanner because `startScan` stores the scanner before starting it: after a
    // failed start both are set, and the failure has to win over an empty list.
    if (m_scanFailed) {
        c->addWidget(callout(QStringLiteral("info"), muted, S::current().hub_scan_failed(),
                             QStringLiteral("hubScanFailed"), box));
    } else if (!m_scanner) {
        c->addWidget(hubBlockText(S::current().hub_scan_looking(), "hubScanLooking", box));
    } else {
        const QList<sync::LanHubCandidate> &hubs = m_scanner->hubs().value();
        if (hubs.isEmpty())
            c->addWidget(callout(QStringLiteral("info"), muted, S::current().hub_scan_none_found(),
                                 QStringLiteral("hubNoneFound"), box));
        for (const sync::LanHubCandidate &hub : hubs) {
            auto *row = new QWidget(box);
            row->setObjectName(QStringLiteral("hubNearbyRow"));
            row->setProperty("fingerprint", hub.fingerprint);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(hubBlockText(hub.name, "hubNearbyName", row));
            texts->addWidget(hubBlockText(hub.host + QLatin1Char(':') + QString::number(hub.port), "hubNearbyAddress", row));
            line->addLayout(texts, 1);
            if (hub.fingerprint == m_settings.lanHubFingerprint.value_or(QString())) {
                auto *check = new QLabel(row);
                check->setObjectName(QStringLiteral("hubNearbyChosen"));
                if (MaterialIcons::available()) {
                    check->setFont(MaterialIcons::font(20));
                    check->setText(MaterialIcons::text(0xE5CA)); // "check"
                } else {
                    check->setText(QStringLiteral("✓"));
                }
                check->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.primary.name()));
                line->addWidget(check);
            } else {
                auto *use = new QPushButton(S::current().hub_use(), row);
                use->setObjectName(QStringLiteral("hubNearbyUse"));
                // The loop variable refers into the scanner's list, which may have changed by the
                // time of the click, so the handler keeps its own copy.
                const sync::LanHubCandidate picked = hub;
                connect(use, &QPushButton::clicked, this, [this, picked] { useDiscovered(picked); });
                line->addWidget(use);
            }
            c->addWidget(row);
        }
        // Independent of the list above: with no usable hub but two unpaired ones, both the note
        // that none was found and the count of 2 appear.
        if (const int unpaired = m_scanner->unpairedCount().value(); unpaired > 0)
            c->addWidget(callout(QStringLiteral("info"), muted, S::current().hub_unpaired_count(unpaired),
                                 QStringLiteral("hubUnpaired"), box));
    }
    m_hubList = box;
    m_hubListSlot->addWidget(box);
    box->show();
}

void LanHubSettingsBlock::rebuildPairedChoice() {
    if (m_pairedChoice) {
        m_pairedSlot->removeWidget(m_pairedChoice);
        m_pairedChoice->hide();
        m_pairedChoice->deleteLater();
    }
    auto *box = new QWidget(m_connect);
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    if (m_paired.isEmpty()) {
        c->addWidget(hubBlockText(S::current().hub_no_paired(), "hubNoPaired", box));
    } else {
        c->addWidget(hubBlockText(S::current().hub_device_label(), "hubDeviceLabel", box));
        auto *combo = new QComboBox(box);
        combo->setObjectName(QStringLiteral("hubDevice"));
        combo->setPlaceholderText(S::current().hub_device_none());
        // The name is cut to 280 pixels for display only; the fingerprint travels as item data, so
        // two devices whose names look alike after the cut stay distinct.
        for (const TrustedDevice &d : m_paired)
            combo->addItem(QFontMetrics(combo->font()).elidedText(d.name, Qt::ElideRight, 280), d.fingerprint);
        // `findData` gives -1 when the stored fingerprint is not among the paired devices. Index
        // -1 selects nothing, and the placeholder shows.
        combo->setCurrentIndex(combo->findData(m_settings.lanHubFingerprint.value_or(QString())));
        // `activated` reports choices made by the user, not index changes made by code, so filling
        // the box applies nothing.
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            const QString fp = combo->itemData(index).toString();
            if (!fp.isEmpty())
                apply(m_settings.copyWith({.lanHubFingerprint = fp}));
        });
        c->addWidget(combo);
    }
    m_pairedChoice = box;
    m_pairedSlot->addWidget(box);
    box->show();
}

void LanHubSettingsBlock::rebuildHostPort() {
    if (m_hostPort) {
        m_hostPortSlot->removeWidget(m_hostPort);
        m_hostPort->hide();
        m_hostPort->deleteLater();
    }
    // Remembers which hub the fields belong to; `refresh` compares against it to decide whether
    // they must be built again.
    m_hostPortBuiltFor = m_settings.lanHubFingerprint.value_or(QString());
    auto *row = new QWidget(m_connect);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QLineEdit *host = nullptr;
    QLineEdit *port = nullptr;
    line->addWidget(labelledField(S::current().hub_address_label(), &host, row), 3);
    line->addWidget(labelledField(S::current().hub_port_label(), &port, row), 1);
    host->setObjectName(QStringLiteral("hubHost"));
    port->setObjectName(QStringLiteral("hubPort"));
    host->setText(m_settings.lanHubHost.value_or(QString()));
    if (m_settings.lanHubPort)
        port->setText(QString::number(*m_settings.lanHubPort));
    port->setInputMethodHints(Qt::ImhDigitsOnly);
    // `textEdited` fires for typing but not for `setText`, so filling the fields from the settings
    // does not apply them back.
    connect(host, &QLineEdit::textEdited, this,
            [this](const QString &text) { apply(m_settings.copyWith({.lanHubHost = text.trimmed()})); });
    connect(port, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool ok = false;
        // Text that is not a whole number is stored as 0: "8080" gives 8080, while "80a" and an
        // empty field both give 0.
        const int value = text.trimmed().toInt(&ok);
        apply(m_settings.copyWith({.lanHubPort = ok ? value : 0}));
    });
    m_hostPort = row;
    m_hostPortSlot->addWidget(row);
    row->show();
}

void LanHubSettingsBlock::rebuildStatus() {
    if (m_status) {
        m_statusSlot->removeWidget(m_status);
        m_status->hide();
        m_status->deleteLater();
    }
    const ColorScheme scheme = settingsSchemeFor(this);
    const LanHubStatus status = m_env.service->status().value();
    auto *box = new QWidget(m_serveBox);
    box->setObjectName(QStringLiteral("hubStatus"));
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    // A failure is shown ahead of the running state. Without a `failureText` function the callout
    // appears with an empty message.
    if (status.failure) {
        const QString text = m_env.failureText ? m_env.failureText(*status.failure) : QString();
        c->addWidget(callout(QStringLiteral("error"), scheme.error, text, QStringLiteral("hubStartFailure"), box));
    } else if (status.running) {
        const int blocked = int(m_env.service->scanBlockedLiveVaultDirs().size());
        if (blocked > 0)
            c->addWidget(callout(QStringLiteral("error"), scheme.error, S::current().hub_blocked_folders(blocked),
                                 QStringLiteral("hubBlockedFolders"), box));
        auto *serving = hubBlockText(S::current().status_lan_hub_serving(status.address.value_or(QString()),
                                                                         status.port.value_or(0)),
                                     "hubServing", box);
        serving->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.primary.name()));
        c->addWidget(serving);
        c->addWidget(hubBlockText(S::current().hub_identifier_label(), "hubIdentifierLabel", box));
        auto *idRow = new QHBoxLayout;
        auto *id = hubBlockText(status.fingerprint.value_or(QString()), "hubIdentifier", box);
        id->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        id->setTextInteractionFlags(Qt::TextSelectableByMouse);
        idRow->addWidget(id, 1);
        // The caption is chosen while the row is built, so changing `m_copied` has an effect only
        // through another `rebuildStatus`. The handler below does this twice: at once, and again
        // after two seconds to restore the first caption.
        auto *copy = new QPushButton(m_copied ? S::current().hub_copied() : S::current().hub_copy(), box);
        copy->setObjectName(QStringLiteral("hubCopyIdentifier"));
        const QString fingerprint = status.fingerprint.value_or(QString());
        connect(copy, &QPushButton::clicked, this, [this, fingerprint] {
            QApplication::clipboard()->setText(fingerprint);
            m_copied = true;
            rebuildStatus();
            QPointer<LanHubSettingsBlock> self(this);
            // With `this` as the context object the timer does not fire once the block is
            // destroyed, so the lambda can use its members.
            QTimer::singleShot(2000, this, [this] {
                m_copied = false;
                rebuildStatus();
            });
        });
        idRow->addWidget(copy);
        c->addLayout(idRow);
    } else {
        QColor muted = scheme.onSurface;
        muted.setAlphaF(0.6);
        auto *off = hubBlockText(S::current().status_lan_hub_not_serving(), "hubNotServing", box);
        off->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
        c->addWidget(off);
    }
    m_status = box;
    m_statusSlot->addWidget(box);
    box->show();
    emit changed();
}

// ---- settings in and out ---------------------------------------------------------------

void LanHubSettingsBlock::setSettings(const AppSettings &settings) {
    // The field is rewritten only if the owner's path changed and differs from what is typed,
    // outer spaces aside. Typing "hub " applies "hub"; when the owner passes that back, the
    // trimmed texts match and the field keeps its space and its cursor.
    const QString before = m_dialogRepoPath;
    m_settings = settings;
    const QString after = settings.lanHubRepoPath.value_or(QString());
    m_dialogRepoPath = after;
    if (after != before && after.trimmed() != m_repo->text().trimmed())
        m_repo->setText(after);
    // Probes the folder again only when the path differs from the one last probed, since this
    // method also runs for changes to unrelated settings.
    if (after.trimmed() != m_probedRepoPath)
        runDetachedTask(probeRepoVaults(), QStringLiteral("[LanHub] repository probe"));
    refresh();
    rebuildHubList();
    rebuildHubConnection();
}

void LanHubSettingsBlock::apply(const AppSettings &settings, bool restartHub) {
    // Stored before the callback runs, so an owner that answers with `setSettings` meets a block
    // that already holds the new values.
    m_settings = settings;
    if (m_onApply)
        m_onApply(settings);
    if (restartHub) {
        // The hub is about to get the full settings, including any typed path, so a later
        // `commitRepoTyping` would only apply the same thing again.
        m_repoTypingPending = false;
        applyHub(settings);
    }
    refresh();
}

void LanHubSettingsBlock::applyHub(const AppSettings &settings) {
    ++m_hubApplications;
    runDetachedTask(hubBlockApplyToHub(m_env.service, settings), QStringLiteral("[LanHub] apply settings"));
}

void LanHubSettingsBlock::commitRepoTyping() {
    // `editingFinished` can come more than once for one edit, on Enter and again when focus leaves
    // the field. Clearing the flag lets only the first one reach the hub.
    if (!m_repoTypingPending)
        return;
    m_repoTypingPending = false;
    applyHub(m_settings);
}

// Returns true when the path may not be used, after recording the issue and showing it. A path
// that passes does not clear an earlier issue, so `onRepoTyped` and `chooseFolder` reset
// `m_repoIssue` before they call this.
bool LanHubSettingsBlock::rejectConflictingRepo(const QString &path) {
    const std::optional<QString> vault = m_env.openVaultFolder ? m_env.openVaultFolder() : std::nullopt;
    const LanHubRepoPathIssue issue = checkHubRepoPath(path, vault);
    if (issue == LanHubRepoPathIssue::none)
        return false;
    m_repoIssue = issue;
    refresh();
    return true;
}

void LanHubSettingsBlock::onRepoTyped(const QString &text) {
    const QString path = text.trimmed();
    m_repoIssue = LanHubRepoPathIssue::none;
    // A conflicting path stays in the field with the issue shown below it, while the settings keep
    // the last accepted path. An empty path skips the check and clears the setting.
    if (!path.isEmpty() && rejectConflictingRepo(path))
        return;
    apply(m_settings.copyWith({.lanHubRepoPath = path}), false);
    // Set after `apply`, which with false as its second argument leaves both the hub and this flag
    // alone. The path now waits for `commitRepoTyping`.
    m_repoTypingPending = true;
}

void LanHubSettingsBlock::onServeToggled(bool on) {
    AppSettings next = m_settings.copyWith({.lanHubServeEnabled = on});
    // Switching on without a repository tries the suggested folder. If that one conflicts, the
    // `refresh` inside the check briefly puts the switch back to the old setting, and `apply`
    // below then turns it on without a path.
    if (on && hubBlockTrimmedRepo(m_settings).isEmpty()) {
        const std::optional<QString> suggested = m_env.suggestedRepoPath();
        if (suggested && !rejectConflictingRepo(*suggested))
            next = next.copyWith({.lanHubRepoPath = *suggested});
    }
    apply(next);
}

void LanHubSettingsBlock::useDiscovered(const sync::LanHubCandidate &hub) {
    // Address, port and fingerprint change in one step, so no settings are applied that pair the
    // address of one hub with the identity of another.
    apply(m_settings.copyWith({.lanHubHost = hub.host, .lanHubPort = int(hub.port), .lanHubFingerprint = hub.fingerprint}));
    // `refresh` leaves both lists alone, so they are rebuilt here to move the check mark and the
    // selection to the new hub.
    rebuildHubList();
    rebuildPairedChoice();
}

// ---- asynchronous steps ------------------------------------------------------------------

QCoro::Task<void> LanHubSettingsBlock::loadPaired() {
    QPointer<LanHubSettingsBlock> self(this);
    NearbyTrustStore *store = m_env.trustStore;
    QList<TrustedDevice> devices;
    try {
        QCoro::Task<QList<TrustedDevice>> listing = store->list();
        devices = co_await std::move(listing);
    } catch (const std::exception &e) {
        // On failure `m_paired` stays as it was, and the section goes on showing what it showed
        // before.
        qWarning().noquote() << QStringLiteral("[LanHub] paired devices could not be read: ") + errorMessage(e);
        co_return;
    }
    if (!self)
        co_return;
    m_paired = devices;
    rebuildPairedChoice();
    emit changed();
}

QCoro::Task<void> LanHubSettingsBlock::startScan() {
    QPointer<LanHubSettingsBlock> self(this);
    const LanHubBlockEnv env = m_env; // the block may go away during a wait
    try {
        QCoro::Task<NearbyDeviceIdentity> loading = env.identity();
        const NearbyDeviceIdentity identity = co_await std::move(loading);
        if (!self)
            co_return;
        std::shared_ptr<sync::LanHubScanner> scanner = env.makeScanner(identity.fingerprintPrefix());
        // Stored before the scan starts, so hubs found during the start can already be listed. The
        // local shared pointer keeps the scanner alive if the block is destroyed meanwhile.
        m_scanner = scanner;
        m_hubsSub = scanner->hubs().subscribe([this](const QList<sync::LanHubCandidate> &) { rebuildHubList(); });
        m_unpairedSub = scanner->unpairedCount().subscribe([this](int) { rebuildHubList(); });
        // With a scanner present, the list changes from the looking text to the results, which may
        // still be empty.
        rebuildHubList();
        QCoro::Task<void> starting = scanner->start();
        co_await std::move(starting);
        if (!self) {
            // The destructor disposed of the scanner while `start` was still under way; it is
            // disposed of again now that the start has ended.
            scanner->dispose();
            co_return;
        }
        emit changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] hub scan start failed: ") + errorMessage(e);
        // An exception can also arrive after the block is gone, so the members are touched only if
        // it still exists.
        if (self) {
            m_scanFailed = true;
            rebuildHubList();
            emit changed();
        }
    }
}

QCoro::Task<void> LanHubSettingsBlock::probeRepoVaults() {
    QPointer<LanHubSettingsBlock> self(this);
    const QString path = hubBlockTrimmedRepo(m_settings);
    // Noted before the wait, so a `setSettings` call with the same path during the probe does not
    // start another one.
    m_probedRepoPath = path;
    if (path.isEmpty()) {
        if (m_repoHasVaults) {
            m_repoHasVaults = false;
            refresh();
        }
        co_return;
    }
    bool found = false;
    try {
        // The adapter is held in the coroutine frame, so it lives for as long as the listing
        // takes.
        auto adapter = std::make_shared<sync::LocalFolderSyncAdapter>(path);
        QCoro::Task<QStringList> listing = adapter->listRemoteVaultIds();
        const QStringList names = co_await std::move(listing);
        // One name that is a valid vault id is enough; other folders in the repository are
        // ignored.
        for (const QString &name : names)
            if (lan_hub::isValidLanHubVaultId(name))
                found = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] repository probe failed: ") + errorMessage(e);
        // A folder that cannot be read counts as having no vaults, so the offer to open one stays
        // hidden.
        found = false;
    }
    if (!self || found == m_repoHasVaults)
        co_return;
    m_repoHasVaults = found;
    refresh();
    emit changed();
}

QCoro::Task<void> LanHubSettingsBlock::chooseFolder() {
    QPointer<LanHubSettingsBlock> self(this);
    if (!m_env.pickFolder)
        co_return;
    // Copied into the coroutine frame so that the function object, with whatever it captured,
    // outlives the wait even if the block and its `m_env` do not.
    const auto pick = m_env.pickFolder;
    std::optional<QString> chosen;
    try {
        QCoro::Task<std::optional<QString>> picking = pick(this, hubBlockTrimmedRepo(m_settings));
        chosen = co_await std::move(picking);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("FilePicker error: ") + errorMessage(e);
        co_return;
    }
    // A cancelled dialog and a blank path both leave the current repository in place.
    if (!self || !chosen || chosen->trimmed().isEmpty())
        co_return;
    m_repoIssue = LanHubRepoPathIssue::none;
    if (rejectConflictingRepo(*chosen))
        co_return;
    // `apply` does not write to the path field; the chosen folder appears there when the owner
    // passes the settings back through `setSettings`.
    apply(m_settings.copyWith({.lanHubRepoPath = *chosen}));
    refresh();
}

QCoro::Task<void> LanHubSettingsBlock::confirmSelfJoin() {
    QPointer<LanHubSettingsBlock> self(this);
    // Read before the question is asked, so the answer applies to the repository that was set at
    // that time even if the settings change while the dialog is open.
    const QString repo = hubBlockTrimmedRepo(m_settings);
    if (repo.isEmpty())
        co_return;
    const auto ask = m_env.confirmSelfJoin;
    QCoro::Task<std::optional<bool>> asking = ask(this);
    const std::optional<bool> answer = co_await std::move(asking);
    // No answer is treated like a no: only an explicit yes changes the sync method.
    if (!self || !answer || !*answer)
        co_return;
    // Method and folder change together. The `refresh` inside `apply` then finds the two paths
    // equal, shows this computer as included and hides the section for connecting to a hub.
    apply(m_settings.copyWith({.syncProvider = QStringLiteral("local_folder"), .localFolderPath = repo}));
    emit changed();
}

} // namespace zd
