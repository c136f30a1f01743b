#pragma once
// The LAN hub's wire protocol, shared by the hub (server) and its clients: routes, header
// names, JSON keys, limits and the checks both ends apply to vault ids and paths.
//
//   GET    /v2/hello                         -> {"v":2,"hub_fp","challenge_id","challenge"}
//   POST   /v2/auth   {"v":2,"fp","challenge_id","challenge","signature"} -> {"token","expires_in"}
//   GET    /v2/vaults                        -> {"vaults":[ids]}
//   GET    /v2/list?vault=V&path=P           -> {"entries":[names, folders end in "/"]}
//   HEAD   /v2/file?vault=V&path=P           -> 200 with Content-Length, or 404
//   GET    /v2/file?vault=V&path=P           -> the bytes (application/octet-stream)
//   PUT    /v2/file?vault=V&path=P  bytes    -> {"ok":true}
//   DELETE /v2/file?vault=V&path=P           -> {"ok":true}
//   GET    /v2/index?vault=V                 -> the index text, header etag: "TAG"
//   PUT    /v2/index?vault=V  text [if-match]-> {"etag"}, header etag: "TAG"; 412 when stale
//   GET    /v2/poke?vault=V&since=TAG        -> {"changed":true,"etag"?} or {"changed":false}
//
// Every route but hello and auth needs the header x-daveruz-sync-token. Errors are
// {"error": code} (repository errors add "detail").
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace zd::lan_hub {

inline constexpr int kProtocolVersion = 2;
inline constexpr quint16 kDefaultPort = 47833;

// Routes.
inline constexpr const char *kPathHello = "/v2/hello";
inline constexpr const char *kPathAuth = "/v2/auth";
inline constexpr const char *kPathVaults = "/v2/vaults";
inline constexpr const char *kPathList = "/v2/list";
inline constexpr const char *kPathFile = "/v2/file";
inline constexpr const char *kPathIndex = "/v2/index";
inline constexpr const char *kPathPoke = "/v2/poke";

// Query parameters.
inline constexpr const char *kQueryVault = "vault";
inline constexpr const char *kQueryPath = "path";
inline constexpr const char *kQuerySince = "since";

// Header names, lower case (matched without regard to case).
inline constexpr const char *kHeaderToken = "x-daveruz-sync-token";
inline constexpr const char *kHeaderIfMatch = "if-match";
inline constexpr const char *kHeaderEtag = "etag";
inline constexpr const char *kHeaderRetryAfter = "retry-after";
inline constexpr const char *kJsonContentType = "application/json; charset=utf-8";
inline constexpr const char *kBinaryContentType = "application/octet-stream";

// JSON keys.
inline constexpr const char *kKeyVersion = "v";
inline constexpr const char *kKeyHubFingerprint = "hub_fp";
inline constexpr const char *kKeyChallengeId = "challenge_id";
inline constexpr const char *kKeyChallenge = "challenge";
inline constexpr const char *kKeyFingerprint = "fp";
inline constexpr const char *kKeySignature = "signature";
inline constexpr const char *kKeyToken = "token";
inline constexpr const char *kKeyExpiresIn = "expires_in";
inline constexpr const char *kKeyVaults = "vaults";
inline constexpr const char *kKeyEntries = "entries";
inline constexpr const char *kKeyOk = "ok";
inline constexpr const char *kKeyEtag = "etag";
inline constexpr const char *kKeyChanged = "changed";
inline constexpr const char *kKeyError = "error";
inline constexpr const char *kKeyDetail = "detail";

// "error" values.
inline constexpr const char *kErrorBadRequest = "bad_request";
inline constexpr const char *kErrorUnauthorized = "unauthorized";
inline constexpr const char *kErrorForbidden = "forbidden";
inline constexpr const char *kErrorNotFound = "not_found";
inline constexpr const char *kErrorPreconditionFailed = "precondition_failed";
inline constexpr const char *kErrorRateLimited = "rate_limited";
inline constexpr const char *kErrorServerError = "server_error";
// "detail" of an upload over the limit.
inline constexpr const char *kDetailTooLarge = "too_large";

// Limits.
inline constexpr qint64 kMaxAuthBodyBytes = 65'536;
inline constexpr qint64 kMaxIndexBodyBytes = 67'108'864;
inline constexpr qint64 kMaxUploadBytes = 536'870'912;
inline constexpr int kSessionTtlSeconds = 1800;
inline constexpr int kChallengeTtlSeconds = 60;
inline constexpr int kMaxWaitingPokes = 32;
inline constexpr int kPokeWaitSeconds = 25;

// The vault remote's index, which the hub tags, writes conditionally and long-polls.
inline constexpr const char *kIndexFileName = "index.json";
// What the hub writes beside a target while it is not whole; never listed.
inline constexpr const char *kPartSuffix = ".~daveruz.part";
inline constexpr const char *kTmpSuffix = ".~daveruz.tmp";

// DNS-SD subtype the hub advertises under.
inline constexpr const char *kDiscoverySubtype = "sync";

// 1 to 128 of A-Z a-z 0-9 . _ - and not dots only; an absent id is invalid.
bool isValidLanHubVaultId(const std::optional<QString> &id);
// A relative path inside a vault: 1 to 1024 characters, no "\", ":", control characters or
// DEL, no leading "/", and no empty, "." or ".." segment.
bool isSafeLanHubRelPath(const std::optional<QString> &path);
// Empty (the vault folder itself) or a safe relative path.
bool isSafeLanHubListPath(const std::optional<QString> &path);
// The entity tag of an index text: lower-case hexadecimal SHA-256 of its UTF-8 bytes.
QString lanHubIndexTag(const QString &text);
// An If-Match or ETag value as a bare tag: trimmed, "W/" dropped, surrounding double quotes
// removed; none for none or an empty result.
std::optional<QString> lanHubUnquoteTag(const std::optional<QString> &value);

} // namespace zd::lan_hub
