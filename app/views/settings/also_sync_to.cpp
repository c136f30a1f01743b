#include "views/settings/also_sync_to.h"

#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/inline_settings_callout.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_views.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using sync::ConnectionKind;
using sync::ConnectionProfile;
using sync::SyncBinding;

namespace {
QString labelOf(const ConnectionProfile &p) { return p.name.isEmpty() ? p.url : p.name; }
} // namespace

bool secondaryLegStale(const QDateTime &now, const SecondaryLegStatus &status) {
    const QDateTime since = status.lastSuccessAt.value_or(status.configuredAt);
    return since.isValid() && since.msecsTo(now) > qint64(24) * 3600 * 1000;
}

SecondaryLegStatusBoard &SecondaryLegStatusBoard::instance() {
    static SecondaryLegStatusBoard board;
    return board;
}

void SecondaryLegStatusBoard::publish(const QString &fingerprint, const SecondaryLegStatus &status) {
    m_statuses.insert(fingerprint, status);
    emit changed();
}

void SecondaryLegStatusBoard::clear() {
    m_statuses.clear();
    emit changed();
}

QList<SyncBinding> syncBindingsOf(const AppSettings &settings) {
    QList<SyncBinding> out;
    for (const JsonBox &box : settings.extraSyncBindings) {
        try {
            if (auto b = SyncBinding::fromJson(box.get()))
                out << *b;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Settings] dropping an unreadable sync binding: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    return out;
}

AppSettings withSyncBindings(const AppSettings &settings, const QList<SyncBinding> &bindings) {
    AppSettings out = settings;
    out.extraSyncBindings.clear();
    for (const SyncBinding &b : bindings)
        out.extraSyncBindings.append(JsonBox(b.toJson()));
    return out;
}

AlsoSyncToBlock::AlsoSyncToBlock(SettingsDialogState &state, std::function<void(const QList<SyncBinding> &)> onChange,
                                 AppSettings settings, QWidget *parent)
    : QWidget(parent), m_state(state), m_onChange(std::move(onChange)), m_settings(std::move(settings)),
      m_now([] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("alsoSyncTo"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *heading = new QLabel(settingsText(u"Also sync to", u"Auch synchronisieren mit", u"同时同步到"), this);
    QFont f = heading->font();
    f.setPointSize(13);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    col->addWidget(heading);
    connect(&SecondaryLegStatusBoard::instance(), &SecondaryLegStatusBoard::changed, this, &AlsoSyncToBlock::rebuild);
    rebuild();
}

void AlsoSyncToBlock::setNowForTesting(std::function<QDateTime()> now) {
    m_now = std::move(now);
    rebuild();
}

std::optional<SyncBinding> AlsoSyncToBlock::binding() const {
    const QList<SyncBinding> all = syncBindingsOf(m_settings);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

std::optional<ConnectionProfile> AlsoSyncToBlock::profileOf(const SyncBinding &binding) const {
    for (const ConnectionProfile &p : sync::profilesOf(m_settings))
        if (binding.connectionProfileId && p.id == *binding.connectionProfileId && p.kind == ConnectionKind::webdav)
            return p;
    return std::nullopt;
}

bool AlsoSyncToBlock::sameAsPrimary(const ConnectionProfile &profile) const {
    return m_settings.syncProvider == QLatin1String("webdav") &&
           profile.url.trimmed() == m_settings.webdavUrl.value_or(QString()).trimmed() &&
           profile.user.trimmed() == m_settings.webdavUser.value_or(QString()).trimmed();
}

QString AlsoSyncToBlock::fmtTime(const QDateTime &time, const QDateTime &now) {
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return timeText(local);
    return smartDateTimeText(local, now);
}

void AlsoSyncToBlock::rebuild() {
    auto *col = static_cast<QVBoxLayout *>(layout());
    if (m_card) {
        col->removeWidget(m_card);
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = new QWidget(this);
    auto *inner = new QVBoxLayout(m_card);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    const ColorScheme scheme = settingsSchemeFor(this);
    const std::optional<SyncBinding> b = binding();
    if (!b) {
        auto *add = new QPushButton(MaterialIcons::text(0xE145) + QStringLiteral(" ") +
                                        settingsText(u"Also sync to another destination…",
                                            u"Auch mit einem weiteren Ziel synchronisieren …", u"同时同步到其它位置…"),
                                    m_card);
        add->setObjectName(QStringLiteral("alsoSyncToAdd"));
        add->setFlat(true);
        add->setStyleSheet(QStringLiteral("color: %1; text-align: left;").arg(scheme.primary.name()));
        connect(add, &QPushButton::clicked, this,
                [this] { runDetachedTask(pickProfile(), QStringLiteral("[Settings] choose an extra destination")); });
        inner->addWidget(add);
    } else {
        const std::optional<ConnectionProfile> p = profileOf(*b);
        const QString label = p ? labelOf(*p) : b->connectionProfileId.value_or(QString());
        std::optional<SecondaryLegStatus> status;
        for (const SecondaryLegStatus &st : SecondaryLegStatusBoard::instance().statuses())
            if (st.label == label) {
                status = st;
                break;
            }
        auto *card = new QFrame(m_card);
        card->setObjectName(QStringLiteral("alsoSyncToCard"));
        card->setStyleSheet(QStringLiteral("QFrame#alsoSyncToCard { background: %1; border-radius: 8px; }")
                                .arg(successTintBg(scheme).name()));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(10, 8, 6, 8);
        auto *icon = new QLabel(MaterialIcons::text(0xE2C3), card);
        icon->setFont(MaterialIcons::font(20));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(label, card);
        title->setObjectName(QStringLiteral("alsoSyncToLabel"));
        QFont tf = title->font();
        tf.setPointSize(13);
        tf.setWeight(QFont::Medium);
        title->setFont(tf);
        texts->addWidget(title);
        QString line;
        bool isError = false;
        if (!status) {
            line = settingsText(u"Starts syncing after you close Settings",
                       u"Synchronisierung startet, wenn du die Einstellungen schließt", u"关闭设置后开始同步");
        } else if (status->lastError) {
            line = settingsText(u"Last sync failed: ", u"Letzte Synchronisierung fehlgeschlagen: ", u"上次同步失败：") +
                   *status->lastError;
            isError = true;
        } else if (!status->lastSuccessAt) {
            line = settingsText(u"Not synced yet", u"Noch nicht synchronisiert", u"尚未同步");
        } else {
            line = settingsText(u"Last synced ", u"Zuletzt synchronisiert ", u"上次同步 ") + fmtTime(*status->lastSuccessAt, m_now());
        }
        auto *statusLine = new QLabel(line, card);
        statusLine->setObjectName(QStringLiteral("alsoSyncToStatus"));
        QFont sf = statusLine->font();
        sf.setPointSize(11);
        statusLine->setFont(sf);
        statusLine->setStyleSheet(
            QStringLiteral("color: %1;").arg((isError ? scheme.error : scheme.onSurfaceVariant).name()));
        texts->addWidget(statusLine);
        row->addLayout(texts, 1);
        auto *stop = new QToolButton(card);
        stop->setObjectName(QStringLiteral("alsoSyncToRemove"));
        stop->setText(MaterialIcons::text(0xE5CD));
        stop->setFont(MaterialIcons::font(18));
        stop->setAutoRaise(true);
        stop->setToolTip(settingsText(u"Stop syncing to this destination", u"Nicht mehr mit diesem Ziel synchronisieren",
                             u"停止同步到此位置"));
        connect(stop, &QToolButton::clicked, this, [this] {
            if (m_onChange)
                m_onChange({});
        });
        row->addWidget(stop);
        inner->addWidget(card);
        if (status && secondaryLegStale(m_now(), *status)) {
            const QString warn =
                S::pick(QStringLiteral("Nothing has synced to \"") + label +
                            QStringLiteral("\" for over 24 hours — check the connection or account."),
                        QStringLiteral("Seit über 24 Stunden wurde nichts mit „") + label +
                            QStringLiteral("“ synchronisiert – prüfe Verbindung oder Konto."),
                        QStringLiteral("已超过 24 小时未成功同步到「") + label + QStringLiteral("」，请检查网络或账号。"));
            auto *callout = InlineSettingsCallout::build(QStringLiteral("info"), StatusColor::warningBase(scheme), warn,
                                                         scheme.surface, m_card);
            callout->setObjectName(QStringLiteral("alsoSyncToStale"));
            inner->addWidget(callout);
        }
    }
    auto *foot = settingsHint(settingsText(u"Syncs only the currently open vault on this device, and only while Daveruz is running.",
                                  u"Synchronisiert nur den aktuell geöffneten Tresor auf diesem Gerät und nur, solange "
                                  u"Daveruz läuft.",
                                  u"只同步本机当前打开的这个库，且只在 Daveruz 运行时进行。"),
                              m_card);
    inner->addWidget(foot);
    col->addWidget(m_card);
    m_card->show();
}

QCoro::Task<void> AlsoSyncToBlock::pickProfile() {
    QPointer<AlsoSyncToBlock> self(this);
    QList<ConnectionProfile> candidates;
    for (const ConnectionProfile &p : sync::profilesOf(m_settings))
        if (p.kind == ConnectionKind::webdav)
            candidates << p;
    QList<bool> same;
    for (const ConnectionProfile &p : candidates)
        same << sameAsPrimary(p);
    DialogBuilder builder = [candidates, same](QWidget *parent) -> QWidget * {
        auto *w = new QFrame(parent);
        w->setObjectName(QStringLiteral("alsoSyncToChooser"));
        w->setAutoFillBackground(true);
        w->setFixedWidth(360 + 24);
        auto *col = new QVBoxLayout(w);
        auto *title = new QLabel(S::pick(QStringLiteral("Choose a WebDAV connection"),
                                         QStringLiteral("WebDAV-Verbindung wählen"), QStringLiteral("选择 WebDAV 连接")),
                                 w);
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        col->addWidget(title);
        if (candidates.isEmpty()) {
            auto *none = new QLabel(
                S::pick(QStringLiteral("Save a WebDAV connection profile first (for example your home NAS) under the "
                                       "WebDAV provider above, then come back here to pick it."),
                        QStringLiteral("Speichere zuerst oben beim Anbieter WebDAV ein Verbindungsprofil (z. B. dein "
                                       "NAS zu Hause) und wähle es dann hier aus."),
                        QStringLiteral("请先在上方 WebDAV 服务商的连接配置档里保存一份账号（比如家里的 NAS），再回到这里选择。")),
                w);
            none->setObjectName(QStringLiteral("alsoSyncToNone"));
            none->setWordWrap(true);
            col->addWidget(none);
        }
        for (int i = 0; i < candidates.size(); ++i) {
            const ConnectionProfile &p = candidates[i];
            const QString sub = same[i] ? S::pick(QStringLiteral("Same as the primary destination"),
                                                  QStringLiteral("Identisch mit dem Hauptziel"),
                                                  QStringLiteral("与主同步位置相同"))
                                        : p.url;
            auto *row = new QPushButton(labelOf(p) + QStringLiteral("\n") + sub, w);
            row->setObjectName(QStringLiteral("alsoSyncToChoice_") + p.id);
            row->setFlat(true);
            row->setEnabled(!same[i]);
            const QString id = p.id;
            QObject::connect(row, &QPushButton::clicked, w, [w, id] { DialogRoute::pop(w, QVariant(id)); });
            col->addWidget(row);
        }
        auto *cancel = new QPushButton(S::pick(QStringLiteral("Cancel"), QStringLiteral("Abbrechen"),
                                               QStringLiteral("取消")),
                                       w);
        cancel->setObjectName(QStringLiteral("alsoSyncToCancel"));
        QObject::connect(cancel, &QPushButton::clicked, w, [w] { DialogRoute::pop(w); });
        col->addWidget(cancel, 0, Qt::AlignRight);
        return w;
    };
    auto onChange = m_onChange;
    const std::optional<QVariant> chosen = co_await showFixedDialog(this, builder);
    if (!self || !chosen)
        co_return;
    SyncBinding b;
    b.provider = QStringLiteral("webdav");
    b.connectionProfileId = chosen->toString();
    if (onChange)
        onChange({b});
}

} // namespace zd
