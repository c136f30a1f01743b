#include "core/sync/secondary_leg_status.h"

#include "core/settings/app_settings.h"
#include "core/sync/sync_binding.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd::sync {

namespace {

QString legStatusTimeText(const QDateTime &t) {
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> legStatusTimeOf(const nlohmann::ordered_json &value) {
    if (!value.is_string())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

} // namespace

QList<SyncBinding> syncBindingsOf(const AppSettings &settings) {
    QList<SyncBinding> out;
    for (const JsonBox &box : settings.extraSyncBindings) {
        try {
            if (auto b = SyncBinding::fromJson(box.get()))
                out << *b;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Settings] dropping an unreadable sync binding: ") + errorMessage(e);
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

nlohmann::ordered_json SecondaryLegStatus::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["fp"] = fp.toStdString();
    out["label"] = label.toStdString();
    out["configuredAt"] = legStatusTimeText(configuredAt).toStdString();
    if (lastSuccessAt)
        out["lastSuccessAt"] = legStatusTimeText(*lastSuccessAt).toStdString();
    return out;
}

std::optional<SecondaryLegStatus> SecondaryLegStatus::fromJson(const nlohmann::ordered_json &value) {
    if (!value.is_object() || !value.contains("fp") || !value.contains("label") || !value.contains("configuredAt"))
        return std::nullopt;
    if (!value["fp"].is_string() || !value["label"].is_string())
        return std::nullopt;
    const std::optional<QDateTime> configured = legStatusTimeOf(value["configuredAt"]);
    if (!configured)
        return std::nullopt;
    SecondaryLegStatus s;
    s.fp = QString::fromStdString(value["fp"].get<std::string>());
    s.label = QString::fromStdString(value["label"].get<std::string>());
    s.configuredAt = *configured;
    if (value.contains("lastSuccessAt"))
        s.lastSuccessAt = legStatusTimeOf(value["lastSuccessAt"]);
    return s;
}

QString secondaryLegStatusFile(const QString &vaultDir, const QString &fingerprint) {
    return vaultDir + QStringLiteral("/.sync/endpoints/") + fingerprint + QStringLiteral("/leg_status.json");
}

QCoro::Task<std::optional<SecondaryLegStatus>> loadSecondaryLegStatus(QString vaultDir, QString fingerprint) {
    std::optional<SecondaryLegStatus> out;
    if (!isEndpointFingerprint(fingerprint))
        co_return out;
    const QString path = secondaryLegStatusFile(vaultDir, fingerprint);
    QFile f(path);
    if (!f.exists())
        co_return out;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("[SyncCtrl] cannot read a leg status: ") + f.errorString();
        co_return out;
    }
    const std::optional<Json> parsed = parseJson(f.readAll());
    if (parsed)
        out = SecondaryLegStatus::fromJson(*parsed);
    if (!out)
        qWarning().noquote() << QStringLiteral("[SyncCtrl] leg status of %1 is unreadable; set up afresh")
                                    .arg(fingerprint.left(8));
    co_return out;
}

QCoro::Task<void> saveSecondaryLegStatus(QString vaultDir, SecondaryLegStatus status) {
    // The fingerprint names a folder: only a well-formed one is used as a path.
    if (!isEndpointFingerprint(status.fp)) {
        qWarning().noquote() << QStringLiteral("[SyncCtrl] leg status with a malformed fingerprint not written");
        co_return;
    }
    const QString path = secondaryLegStatusFile(vaultDir, status.fp);
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw IoError(QStringLiteral("cannot create the endpoint folder"));
        writeFileAtomic(path, dumpJson(status.toJson()));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[SyncCtrl] cannot write a leg status: ") + errorMessage(e);
    }
}

bool secondaryLegStale(const QDateTime &now, const SecondaryLegStatus &status) {
    const QDateTime since = status.lastSuccessAt.value_or(status.configuredAt);
    return since.isValid() && since.msecsTo(now) > qint64(24) * 3600 * 1000;
}

QString shortLegError(const QString &text) {
    if (text.size() <= 120)
        return text;
    return text.left(117) + QStringLiteral("...");
}

SecondaryLegStatusBoard &SecondaryLegStatusBoard::instance() {
    static SecondaryLegStatusBoard board;
    return board;
}

void SecondaryLegStatusBoard::setStatuses(QMap<QString, SecondaryLegStatus> statuses) {
    m_statuses = std::move(statuses);
    emit changed();
}

void SecondaryLegStatusBoard::publish(const SecondaryLegStatus &status) {
    QMap<QString, SecondaryLegStatus> next = m_statuses;
    next.insert(status.fp, status);
    setStatuses(std::move(next));
}

void SecondaryLegStatusBoard::clear() {
    if (m_statuses.isEmpty())
        return;
    setStatuses({});
}

} // namespace zd::sync
