#pragma once
// What one run of the agent API server uses, and where its token lives: the keychain item
// "agent-api-token" (never a file, never a log line: logs carry its redacted form only).
#include "core/http/net_plugin.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

struct AppSettings;

struct AgentApiConfig {
    int port = 9721;
    QString token;
    bool allowRemote = false;
    // Web origins ("scheme://host[:port]") whose pages may read the answers; none by default.
    QStringList allowedOrigins;
    // The certificate remote clients are served with; without it remote access stays off.
    std::optional<HttpTlsIdentity> tls;

    // 32 random bytes as 64 lower-case hexadecimal digits.
    static QString generateToken();
};

class AgentApiTokenStorage {
public:
    static constexpr const char *kAccount = "agent-api-token";
    // The stored token, or none; a keychain error is logged and gives none.
    static QCoro::Task<std::optional<QString>> read();
    // Keychain errors reach the caller.
    static QCoro::Task<void> write(QString token);
    // The running server's token when it has one, else the stored one.
    static QCoro::Task<std::optional<QString>> readEffective();
    // The token the server is to use: the keychain's, else the older setting moved into the
    // keychain, else a new one (stored unless the read failed). Left in the settings'
    // in-memory token.
    static QCoro::Task<QString> migrateOrGenerate(AppSettings &settings);
};

// The certificate remote clients are served with: made when remote access is first used,
// kept with its key in the keychain item "agent-api-tls"; clients pin its fingerprint.
class AgentApiTlsStorage {
public:
    static constexpr const char *kAccount = "agent-api-tls";
    // The stored identity, or a new one stored now. Raises when the keychain fails (a
    // certificate that cannot be kept is not made: remote access then stays off).
    static QCoro::Task<HttpTlsIdentity> loadOrCreate();
    // SHA-256 of the certificate, upper-case hex pairs joined by ":"; empty when unreadable.
    static QString fingerprint(const HttpTlsIdentity &identity);
};

} // namespace zd
