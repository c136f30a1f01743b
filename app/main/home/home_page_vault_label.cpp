// The vault's display name on the home page: the rename dialog and what a rename stores and
// tells the sync server, and the name another device gave the vault arriving through sync.
#include "main/home/home_page_vault_label.h"

#include "core/sync/cloud_registry.h"
#include "core/sync/sync_controller.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "main/vault/vault_switch.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_reinit.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Counted in UTF-16 units, as QLineEdit and QString::size() do, so an emoji outside the basic
// plane uses two of the 50.
constexpr int kVaultLabelMaxLength = 50;
// The least time between two registry reads for the vault's name after rounds.
constexpr qint64 kCloudLabelPullGapMs = 60'000;

// Builds the dialog's content as a child of `parent`. OK and Enter pop the route with the trimmed
// text, Cancel pops it without a value; nothing is stored here.
QWidget *buildRenameVaultDialog(QWidget *parent, const QString &current, const QString &vaultPath) {
    auto *w = new QFrame(parent);
    w->setObjectName(QStringLiteral("renameVaultDialog"));
    w->setAutoFillBackground(true);
    w->setMinimumWidth(340);
    w->setMaximumWidth(440);
    auto *col = new QVBoxLayout(w);
    auto *title = new QLabel(S::current().home_rename_vault_display_name(),
                             w);
    title->setObjectName(QStringLiteral("renameVaultTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    col->addWidget(title);
    col->addWidget(new QLabel(S::current().home_display_name(), w));
    auto *field = new QLineEdit(current, w);
    field->setObjectName(QStringLiteral("renameVaultField"));
    field->setMaxLength(kVaultLabelMaxLength);
    field->setPlaceholderText(S::current().home_e_g_work_journal_life());
    // Selecting comes after setMaxLength, which cuts a longer label to the limit and may drop the
    // selection in doing so.
    field->selectAll();
    col->addWidget(field);
    auto *under = new QHBoxLayout;
    auto *path = new QLabel(vaultPath, w);
    path->setObjectName(QStringLiteral("renameVaultPath"));
    path->setWordWrap(true);
    path->setEnabled(false);
    auto *counter = new QLabel(w);
    counter->setObjectName(QStringLiteral("renameVaultCounter"));
    const auto count = [counter, field] {
        counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(kVaultLabelMaxLength));
    };
    // The field got its text before textChanged was connected, so the first count is made by hand:
    // "Work" shows as "4/50".
    count();
    QObject::connect(field, &QLineEdit::textChanged, counter, count);
    under->addWidget(path, 1);
    under->addWidget(counter, 0, Qt::AlignTop);
    col->addLayout(under);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(S::current().home_cancel(), w);
    cancel->setObjectName(QStringLiteral("renameVaultCancel"));
    auto *ok = new QPushButton(S::current().home_ok(), w);
    ok->setObjectName(QStringLiteral("renameVaultOk"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, w, [w] { DialogRoute::pop(w); });
    // A field of blanks pops an empty string, which promptRenameVaultLabel treats as no rename.
    const auto accept = [w, field] { DialogRoute::pop(w, QVariant(field->text().trimmed())); };
    QObject::connect(ok, &QPushButton::clicked, w, accept);
    QObject::connect(field, &QLineEdit::returnPressed, w, accept);
    field->setFocus();
    return w;
}

} // namespace

HomePageVaultLabel::HomePageVaultLabel(HomePageState &state) : m_state(state) {}

// Works for any vault path, open or not. The label is stored locally first; the server and the
// page follow only when that succeeded. The path is taken by value because it is read again after
// several suspensions.
QCoro::Task<void> HomePageVaultLabel::promptRenameVaultLabel(QString vaultPath) {
    QWidget *context = m_state.dialogParent();
    if (!context || vaultPath.isEmpty())
        co_return;
    const QPointer<HomePageState> self(&m_state);
    const QString current = VaultLabels::readVaultLabelSync(vaultPath);
    // Captures copies, so the builder does not depend on this coroutine's locals.
    DialogBuilder builder = [current, vaultPath](QWidget *parent) {
        return buildRenameVaultDialog(parent, current, vaultPath);
    };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, std::move(builder));
    if (!answer)
        co_return;
    const QString name = answer->toString().trimmed();
    if (name.isEmpty())
        co_return;

    // The time the name changed decides, on every device, which device's name wins.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString failure;
    try {
        // Label first, then its time. If either write throws, the rename ends with a log line: no
        // registration, no rebuild and no toast.
        co_await VaultLabels::writeVaultLabel(vaultPath, name);
        co_await VaultLabels::writeVaultLabelMeta(vaultPath, now);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Tests isNull and not isEmpty, so an exception whose message is empty but not null still
    // counts as a failure.
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[VaultRename] writing the label of ") + vaultPath +
                                    QStringLiteral(" failed: ") + failure;
        co_return;
    }

    // The server's registry learns the name at once; the shared folder and the LAN hub carry
    // it in the next round's vault metadata.
    const QString vaultId = VaultReinit::fingerprintOf(vaultPath);
    // `self` must stand first in the condition: m_state is a plain reference to the page, which
    // may have been destroyed during the awaits above.
    if (self && !vaultId.isEmpty() && m_state.vaultSync().syncController()) {
        QString pushFailure;
        try {
            // The same `now` went into the local label's time, and pullNewerCloudVaultLabel keeps
            // the local name when the times are equal, so this device does not pull back its own
            // rename. An error here is only logged, since the label is already stored.
            co_await m_state.vaultSync().syncController()->registerVaultInCloud(sync::sanitizeVaultDisplayName(name), now,
                                                                              vaultId);
        } catch (const std::exception &e) {
            pushFailure = errorMessage(e);
        }
        if (!pushFailure.isNull())
            qWarning().noquote() << QStringLiteral("[VaultRename] cloud push failed (non-blocking): ") + pushFailure;
        // Everything is tested again because registering suspended. Renaming a vault other than
        // the open one registers its name but schedules no push.
        if (self && m_state.vaultSync().syncController() && m_state.m_vaultFolder &&
            m_state.vaultSwitch().isAlreadyOpenVault(vaultPath))
            m_state.vaultSync().syncController()->schedulePushSoon();
    }
    if (!self || !m_state.shown())
        co_return;
    m_state.rebuild();
    m_state.showToast(S::current().home_renamed_to(name));
}

QCoro::Task<void> HomePageVaultLabel::adoptPulledVaultLabel(QString name, std::optional<QDateTime> time) {
    if (!m_state.shown() || !m_state.m_vaultFolder)
        co_return;
    const QPointer<HomePageState> self(&m_state);
    // Copied before the first await, so the label and its time go to the same folder even if
    // another vault is opened between the two writes.
    const QString folder = *m_state.m_vaultFolder;
    QString failure;
    try {
        co_await VaultLabels::writeVaultLabel(folder, name);
        // Without a time the stored one stays as it was.
        if (time)
            co_await VaultLabels::writeVaultLabelMeta(folder, *time);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[VaultSync] cloud name pull update failed: ") + failure;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[VaultSync] pulled newer cloud name: ") + name;
    if (self && m_state.shown())
        m_state.rebuild();
}

// Cheap gate in front of the registry request: it needs a sync controller, an open vault, the
// WebDAV provider and enough time since the last pull.
void HomePageVaultLabel::pullCloudVaultLabelAfterRound() {
    if (!m_state.vaultSync().syncController() || !m_state.m_vaultFolder ||
        m_state.m_settings.syncProvider != QStringLiteral("webdav"))
        return;
    const qint64 now = m_state.m_clock->nowMs();
    // With a pull at 100'000 ms, a round at 150'000 is skipped (50'000 is below the gap) and one
    // at 160'000 passes. The first call has no earlier time and passes.
    if (m_lastCloudLabelPullMs && now - *m_lastCloudLabelPullMs < kCloudLabelPullGapMs)
        return;
    // Set before the request starts, so a round that ends meanwhile starts no second one, and a
    // failed pull also waits out the gap.
    m_lastCloudLabelPullMs = now;
    runDetachedTask(pullNewerCloudVaultLabel(), QStringLiteral("[VaultSync] cloud name pull"));
}

// Asks the registry for the open vault's name and adopts it if it is newer. It does not check the
// gap or the provider itself; pullCloudVaultLabelAfterRound does.
QCoro::Task<void> HomePageVaultLabel::pullNewerCloudVaultLabel() {
    if (!m_state.vaultSync().syncController() || !m_state.m_vaultFolder)
        co_return;
    const QPointer<HomePageState> self(&m_state);
    const QString folder = *m_state.m_vaultFolder;
    const QString vaultId = VaultReinit::fingerprintOf(folder);
    if (vaultId.isEmpty())
        co_return;
    const auto pulled = co_await m_state.vaultSync().syncController()->pullCloudDisplayName(vaultId);
    // The folder is compared because the user may have switched vaults during the request.
    // adoptPulledVaultLabel writes to whichever vault is open, so without this test the name could
    // land on another vault. A name without a time is dropped, as it cannot be compared.
    if (!self || !pulled || !pulled->second || m_state.m_vaultFolder != std::optional<QString>(folder))
        co_return;
    // Last writer wins: an equal or older registry name leaves this device's name alone.
    const std::optional<QDateTime> local = VaultLabels::readVaultLabelMeta(folder);
    // With a local time of 10:00, a registry time of 10:00 or 9:59 changes nothing and 10:01 is
    // adopted. A vault without a local time takes the registry's name.
    if (local && !(*local < *pulled->second))
        co_return;
    // Passing the registry's time on stores it with the name, so the next pull finds nothing
    // newer.
    co_await adoptPulledVaultLabel(pulled->first, pulled->second);
}

// Reads both values afresh on each call, so a rename shows at once. A page that is not shown
// yields the empty result too.
sync::VaultLabel HomePageVaultLabel::openVaultLabelWithTime() const {
    if (!m_state.shown() || !m_state.m_vaultFolder)
        return {};
    return {VaultLabels::readVaultLabelSync(*m_state.m_vaultFolder),
            VaultLabels::readVaultLabelMeta(*m_state.m_vaultFolder)};
}

} // namespace zd
