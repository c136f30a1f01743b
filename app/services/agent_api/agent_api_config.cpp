/*
 * Supplies the server's token and its TLS identity from the keychain, making either when none is
 * stored. The token paths put a usable value first: failed reads are logged, and
 * migrateOrGenerate() returns a token even when it could not be stored. The TLS path lets keychain
 * errors out, because an identity that was not kept would show clients another fingerprint next
 * time.
 */
#include "services/agent_api/agent_api_config.h"

#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "services/agent_api/agent_api_server.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QRandomGenerator>

namespace zd {

QString AgentApiConfig::generateToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    // Eight 32-bit words fill exactly the 32 uninitialized bytes, so the two numbers must change
    // together. system() draws on the operating system's secure generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<std::optional<QString>> AgentApiTokenStorage::read() {
    try {
        co_return co_await keychain().read(QString::fromLatin1(kAccount));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentApiTokenStorage] read failed: " + errorMessage(e);
        co_return std::nullopt;
    }
}

QCoro::Task<void> AgentApiTokenStorage::write(QString token) {
    co_await keychain().write(QString::fromLatin1(kAccount), token);
}

QCoro::Task<std::optional<QString>> AgentApiTokenStorage::readEffective() {
    const auto &server = AgentApiServer::instance();
    // The running token can differ from the stored one, for instance when migrateOrGenerate()
    // failed to write it, so the server's copy comes first.
    if (server.isRunning() && server.config() && !server.config()->token.isEmpty())
        co_return server.config()->token;
    co_return co_await read();
}

QCoro::Task<QString> AgentApiTokenStorage::migrateOrGenerate(AppSettings &settings) {
    const QString account = QString::fromLatin1(kAccount);
    // Keeps a failed read apart from an empty item: after a failure the keychain may still hold a
    // token, and storing a fresh one would overwrite it.
    bool readFailed = false;
    std::optional<QString> stored;
    try {
        stored = co_await keychain().read(account);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentApiTokenStorage] read failed: " + errorMessage(e);
        readFailed = true;
    }
    if (stored && !stored->isEmpty()) {
        settings.aiAgentApiToken = *stored;
        co_return *stored;
    }
    // The settings already hold this token, so only the keychain needs it; if that write fails,
    // the older token is still used.
    if (!settings.aiAgentApiToken.isEmpty()) {
        const QString older = settings.aiAgentApiToken;
        try {
            co_await keychain().write(account, older);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentApiTokenStorage] migrate write failed: " + errorMessage(e);
        }
        co_return older;
    }
    const QString fresh = AgentApiConfig::generateToken();
    if (!readFailed) {
        try {
            co_await keychain().write(account, fresh);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentApiTokenStorage] generate write failed: " + errorMessage(e);
        }
    }
    settings.aiAgentApiToken = fresh;
    co_return fresh;
}

QCoro::Task<HttpTlsIdentity> AgentApiTlsStorage::loadOrCreate() {
    const QString account = QString::fromLatin1(kAccount);
    // Deliberately outside any try block: a keychain error taken for an absent item would replace
    // a certificate that clients have pinned.
    const std::optional<QString> stored = co_await keychain().read(account);
    if (stored && !stored->isEmpty()) {
        // Text that does not parse, a value that is not an object, or an empty certificate or key
        // falls through to a new identity, and clients then have to pin its fingerprint.
        if (auto j = parseJson(*stored); j && j->is_object()) {
            HttpTlsIdentity identity;
            identity.certificatePem = jsonString(*j, "certificate").toUtf8();
            identity.privateKeyPem = jsonString(*j, "privateKey").toUtf8();
            if (!identity.certificatePem.isEmpty() && !identity.privateKeyPem.isEmpty())
                co_return identity;
        }
        qWarning().noquote() << "[AgentApiTlsStorage] stored certificate unreadable, a new one is made";
    }
    QString error;
    NetPlugin *net = netPlugin(&error);
    if (!net)
        throw StateError(QStringLiteral("No network library: ") + error);
    const std::optional<HttpTlsIdentity> made = net->makeSelfSignedIdentity(QStringLiteral("Zodozad Erire agent API"), &error);
    if (!made)
        throw StateError(QStringLiteral("No certificate could be made: ") + error);
    Json j;
    j["certificate"] = made->certificatePem.toStdString();
    j["privateKey"] = made->privateKeyPem.toStdString();
    // Stored before it is returned: if the write throws, the caller gets no identity.
    co_await keychain().write(account, dumpJsonString(j));
    co_return *made;
}

QString AgentApiTlsStorage::fingerprint(const HttpTlsIdentity &identity) {
    NetPlugin *net = netPlugin();
    // Also empty when the network library is unavailable, not only for an unreadable certificate.
    return net ? net->certificateFingerprint(identity.certificatePem) : QString();
}

} // namespace zd
