/*
 * Builds the row that switches one connection slot, WebDAV or one of the AI roles, between saved
 * profiles and lets the user add, rename or delete them. The drop-down and button states are
 * worked out in the constructor from the bar's own settings record. Actions run as detached
 * coroutines: they derive a new settings record from that one and hand it to the change callback,
 * leaving the bar's record as it was. Because they suspend on dialogs and secret storage, the bar
 * may be destroyed in between, so they check a guarded pointer or work from copies in the
 * coroutine frame.
 */
#include "views/settings/profile_bar.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_prompts.h"
#include "views/settings/settings_views.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using sync::ConnectionKind;
using sync::ConnectionProfile;
using sync::ConnectionSlot;

namespace {

// The AI slots share one kind, so a profile saved from the primary slot is also offered for backup
// and embedding.
ConnectionKind kindOf(ConnectionSlot slot) {
    return slot == ConnectionSlot::webdav ? ConnectionKind::webdav : ConnectionKind::ai;
}

// Returns a reference into the given record, so callers can read or overwrite the slot's active
// id; it is valid only as long as that record.
std::optional<QString> &activeField(AppSettings &s, ConnectionSlot slot) {
    switch (slot) {
    case ConnectionSlot::aiPrimary:
        return s.activeAiProfileId;
    case ConnectionSlot::aiBackup:
        return s.activeAiBackupProfileId;
    case ConnectionSlot::aiEmbedding:
        return s.activeAiEmbeddingProfileId;
    case ConnectionSlot::webdav:
        break;
    }
    return s.activeWebdavProfileId;
}

// The glyph is a code point of the icon font, so text and font must be set together or the button
// shows a wrong or missing character.
QToolButton *barButton(char32_t glyph, const QString &tip, const QString &name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(MaterialIcons::text(glyph));
    b->setFont(MaterialIcons::font(20));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}
} // namespace

ConnectionProfileBar::ConnectionProfileBar(SettingsDialogState &state, std::function<void(const AppSettings &)> onChange,
                                           AppSettings settings, ConnectionSlot slot, QWidget *parent)
    : QWidget(parent), m_state(state), m_onChange(std::move(onChange)), m_settings(std::move(settings)), m_slot(slot) {
    setObjectName(QStringLiteral("connectionProfileBar"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto *label = new QLabel(S::current().setdlg_connection(), this);
    row->addWidget(label);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("profileCombo"));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setPlaceholderText(S::current().setdlg_not_saved());
    const QList<ConnectionProfile> listed = profiles();
    const std::optional<ConnectionProfile> current = active();
    for (const ConnectionProfile &p : listed)
        m_combo->addItem(displayName(p), p.id);
    // With no active profile the index is -1, which makes the combo show its "not saved"
    // placeholder. With profiles a and b listed and b active, the index is 1.
    m_combo->setCurrentIndex(current ? m_combo->findData(current->id) : -1);
    m_combo->setEnabled(!listed.isEmpty());
    row->addWidget(m_combo, 1);
    auto *add = barButton(0xE145, S::current().setdlg_new_connection(), QStringLiteral("profileNew"), this);
    auto *rename = barButton(0xE3C9, S::current().setdlg_rename(), QStringLiteral("profileRename"), this);
    auto *del = barButton(0xE872, S::current().setdlg_delete_this_connection(),
                          QStringLiteral("profileDelete"), this);
    // Rename and delete act on the active profile, so both are off while there is none.
    rename->setEnabled(current.has_value());
    del->setEnabled(current.has_value());
    row->addWidget(add);
    row->addWidget(rename);
    row->addWidget(del);
    col->addLayout(row);
    if (listed.isEmpty()) {
        auto *hint = settingsHint(S::current().setdlg_profiles_hint(),
                                  this);
        hint->setObjectName(QStringLiteral("profileHint"));
        col->addWidget(hint);
    }
    // The activated signal comes only from a user's choice, so setting the index in code applies
    // nothing. It also fires when the current entry is picked again, which applies that profile
    // anew.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        runDetachedTask(select(m_combo->itemData(index).toString()), QStringLiteral("[Settings] select profile"));
    });
    connect(add, &QToolButton::clicked, this,
            [this] { runDetachedTask(create(), QStringLiteral("[Settings] new connection profile")); });
    connect(rename, &QToolButton::clicked, this, [this] {
        // The active profile is looked up at click time and passed by value, since the coroutine
        // outlives this local. Writing this-> is needed because the button variable named rename
        // hides the method.
        if (auto p = active())
            runDetachedTask(this->rename(*p), QStringLiteral("[Settings] rename connection profile"));
    });
    connect(del, &QToolButton::clicked, this, [this] {
        if (auto p = active())
            runDetachedTask(remove(*p), QStringLiteral("[Settings] delete connection profile"));
    });
}

// An unnamed profile is shown by its URL, both in the list and in the delete question.
QString ConnectionProfileBar::displayName(const ConnectionProfile &profile) {
    return profile.name.isEmpty() ? profile.url : profile.name;
}

QList<ConnectionProfile> ConnectionProfileBar::profiles() const {
    QList<ConnectionProfile> out;
    for (const ConnectionProfile &p : sync::profilesOf(m_settings))
        if (p.kind == kindOf(m_slot))
            out << p;
    return out;
}

// Works on a copy because activeField needs a mutable record and this method is const.
std::optional<QString> ConnectionProfileBar::activeId() const {
    AppSettings copy = m_settings;
    return activeField(copy, m_slot);
}

// Gives none for an unset id, an empty id, and an id that matches no profile of this slot's kind.
std::optional<ConnectionProfile> ConnectionProfileBar::active() const {
    const QString id = activeId().value_or(QString());
    if (id.isEmpty())
        return std::nullopt;
    for (const ConnectionProfile &p : profiles())
        if (p.id == id)
            return p;
    return std::nullopt;
}

void ConnectionProfileBar::report(const AppSettings &settings) {
    if (m_onChange)
        m_onChange(settings);
}

// The id is taken by value so that it lives in the coroutine frame across the suspension.
QCoro::Task<void> ConnectionProfileBar::select(QString id) {
    if (id.isEmpty())
        co_return;
    std::optional<ConnectionProfile> chosen;
    for (const ConnectionProfile &p : profiles())
        if (p.id == id)
            chosen = p;
    if (!chosen)
        co_return;
    QPointer<ConnectionProfileBar> self(this);
    // Copied before the suspension, so the result can still be delivered if the bar is gone by
    // then.
    auto onChange = m_onChange;
    AppSettings next;
    try {
        next = co_await sync::ConnectionProfileApplier::applySlot(m_settings, *chosen, m_slot);
    } catch (const std::exception &e) {
        // The keychain refused the profile's password: nothing changes.
        qWarning().noquote() << QStringLiteral("[Settings] activating a connection profile failed: ") +
                                    QString::fromUtf8(e.what());
        co_return;
    }
    if (onChange)
        onChange(next);
}

QCoro::Task<void> ConnectionProfileBar::create() {
    QPointer<ConnectionProfileBar> self(this);
    const std::optional<QString> name = co_await askName(QString());
    // The guard is tested before any member is read again; a cancelled or blank name saves
    // nothing.
    if (!self || !name || name->isEmpty())
        co_return;
    const AppSettings settings = m_settings;
    const ConnectionSlot slot = m_slot;
    auto onChange = m_onChange;
    const ConnectionProfile profile = sync::ConnectionSlots::captureCurrent(settings, slot, *name);
    try {
        const QString secret = co_await sync::ConnectionSlots::currentSecretOf(settings, slot);
        // The secret is stored under the new profile's id before the profile is applied. If the
        // write throws, the callback is not reached and the settings stay unchanged.
        if (!secret.isEmpty())
            co_await sync::ConnectionSecretStorage::write(profile.id, secret);
        QList<ConnectionProfile> list = sync::profilesOf(settings);
        list << profile;
        const AppSettings withNew = sync::withProfiles(settings, list);
        // Starts from the record that already lists the new profile, so one callback delivers both
        // the longer list and the activation.
        const AppSettings next = co_await sync::ConnectionProfileApplier::applySlot(withNew, profile, slot);
        if (onChange)
            onChange(next);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Settings] saving a connection profile failed: ") +
                                    QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> ConnectionProfileBar::rename(ConnectionProfile profile) {
    QPointer<ConnectionProfileBar> self(this);
    const std::optional<QString> name = co_await askName(profile.name);
    if (!self || !name || name->isEmpty())
        co_return;
    // Reads the settings after the name dialog has closed, and matches by id, so two profiles with
    // the same name are not confused.
    QList<ConnectionProfile> list = sync::profilesOf(m_settings);
    for (ConnectionProfile &p : list)
        if (p.id == profile.id)
            p = p.copyWith(*name, std::nullopt, std::nullopt, std::nullopt);
    report(sync::withProfiles(m_settings, list));
}

QCoro::Task<void> ConnectionProfileBar::remove(ConnectionProfile profile) {
    QPointer<ConnectionProfileBar> self(this);
    const QString name = displayName(profile);
    const QString question =
        S::current().setdlg_profile_delete_question(name);
    const QString yes = S::current().setdlg_delete();
    const QString no = S::current().setdlg_cancel();
    const bool confirmed = co_await settingsConfirm(m_state, this, question, yes, no);
    if (!self || !confirmed)
        co_return;
    // From here on only copies are used, because the bar may disappear while the secret is being
    // removed.
    const AppSettings settings = m_settings;
    const ConnectionSlot slot = m_slot;
    auto onChange = m_onChange;
    // Awaited before the list changes: if it throws, the callback is not reached and the profile
    // stays listed.
    co_await sync::ConnectionSecretStorage::remove(profile.id);
    QList<ConnectionProfile> list;
    for (const ConnectionProfile &p : sync::profilesOf(settings))
        if (p.id != profile.id)
            list << p;
    AppSettings next = sync::withProfiles(settings, list);
    // A reference into next, so the assignment below changes the record being reported. Deleting b
    // from a and b while b is active leaves a listed and the active id empty; deleting a leaves b
    // active.
    std::optional<QString> &activeId = activeField(next, slot);
    if (activeId == profile.id)
        activeId = QString();
    if (onChange)
        onChange(next);
}

// None means the dialog gave no name, while input of only spaces becomes an empty string; callers
// treat both as a cancel.
QCoro::Task<std::optional<QString>> ConnectionProfileBar::askName(QString initial) {
    const QString label = S::current().setdlg_name();
    const QString hint = S::current().setdlg_profile_name_hint();
    std::optional<QString> name = co_await settingsAskText(m_state, this, label, hint, initial);
    if (name)
        *name = name->trimmed();
    co_return name;
}

} // namespace zd
