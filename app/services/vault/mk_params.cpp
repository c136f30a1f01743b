/*
 * Reads, checks and writes the parameters by which a password leads to the vault's master key.
 * MkParams::fromJson picks a reader by the "kdf" text, and each reader refuses bad fields before
 * any derivation starts, so the object it returns holds values already in range. toJson gives the
 * same fields back for storage. New Argon2id parameters are derived on a worker and then pass
 * through the same reader as stored ones. The only shared state is the memory override, which
 * decides what the Argon2id memory check sees.
 */
#include "services/vault/mk_params.h"

#include "services/vault/vault_crypto.h"
#include "l10n/localization_scope.h"

#include <QtConcurrent/QtConcurrent>
#include <QCoroFuture>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace zd {
namespace {

// Strict decoding: a character outside the Base64 alphabet gives nothing instead of being skipped.
// An empty text decodes to empty bytes without an error, so callers check the length as well.
std::optional<QByteArray> b64(const QString &text) {
    auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

// Never returns, so the lines after a check may dereference the optional it tested.
[[noreturn]] void refuse(const char *detail) {
    throw UnsupportedKdfException(QStringLiteral("argon2id"), QString::fromLatin1(detail));
}

// One value for the whole process; 0 means that no override is set and the real memory counts.
qint64 &memoryOverrideKib() {
    static qint64 kib = 0;
    return kib;
}

qint64 physicalMemoryKib() {
    if (memoryOverrideKib() > 0)
        return memoryOverrideKib();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Dividing before multiplying keeps the product in KiB: 4194304 pages of 4096 bytes give 4096
    // * 4096 = 16777216 KiB, which is 16 GiB.
    return static_cast<qint64>(pages) / 1024 * pageSize;
}

QString outOfRange(const QString &what) {
    return S::current().services_kdf_out_of_range(what);
}

} // namespace

UnsupportedKdfException::UnsupportedKdfException(QString k, std::optional<QString> d)
    : std::runtime_error("UnsupportedKdfException"), kdf(std::move(k)), detail(std::move(d)) {}

QString UnsupportedKdfException::toString() const {
    return QStringLiteral("UnsupportedKdfException(kdf=") + kdf + (detail ? QStringLiteral(", ") + *detail : QString()) +
           QLatin1Char(')');
}

void MkParams::setAvailableMemoryKibForTesting(qint64 kib) {
    memoryOverrideKib() = kib;
}

std::shared_ptr<const MkParams> MkParams::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("mk.json is not a JSON object"));
    const QString kdf = j.contains("kdf") && j["kdf"].is_string() ? fromStd(j["kdf"].get<std::string>()) : QString();
    if (j.contains("kdf") && !j["kdf"].is_string() && !j["kdf"].is_null())
        throw UnsupportedKdfException(fromStd(j["kdf"].dump()));
    // A missing, null or empty "kdf" is read as PBKDF2; a value of another type was refused above.
    if (kdf.isEmpty() || kdf == QLatin1String("pbkdf2-hmac-sha256")) {
        if (!j.contains("salt") || !j["salt"].is_string())
            throw FormatError(QStringLiteral("mk.json: salt must be a text"));
        if (!j.contains("iter") || !j["iter"].is_number())
            throw FormatError(QStringLiteral("mk.json: iter must be a number"));
        const double raw = j["iter"].get<double>();
        // The negated form also refuses a NaN, for which both comparisons are false. The limits
        // are inclusive, so 1000 passes and 999 does not; a fraction such as 1000.5 passes and is
        // cut to 1000 below.
        if (!(raw >= MkKdfParams::kMinIterations && raw <= MkKdfParams::kMaxIterations))
            throw KdfParamsOutOfRange(outOfRange(QStringLiteral("iter=%1").arg(fromStd(j["iter"].dump()))));
        const QString salt = fromStd(j["salt"].get<std::string>());
        const auto saltBytes = b64(salt);
        if (!saltBytes || saltBytes->size() < 8)
            throw KdfParamsOutOfRange(outOfRange(QStringLiteral("salt")));
        return std::make_shared<MkKdfParams>(salt, static_cast<qint64>(raw));
    }
    if (kdf == QLatin1String("argon2id"))
        return Argon2idMkParams::fromJson(j);
    throw UnsupportedKdfException(kdf);
}

std::shared_ptr<const MkKdfParams> MkKdfParams::newDefault() {
    return std::make_shared<MkKdfParams>(QString::fromLatin1(randBytes(16).toBase64()), kDefaultIterations);
}

Json MkKdfParams::toJson() const {
    Json j = Json::object();
    j["salt"] = toStd(salt);
    j["iter"] = iterations;
    j["kdf"] = "pbkdf2-hmac-sha256";
    return j;
}

std::shared_ptr<const Argon2idMkParams> Argon2idMkParams::fromJson(const Json &j) {
    if (!j.contains("argon2") || !j["argon2"].is_object() || !j.contains("mk_wrap") || !j["mk_wrap"].is_object())
        refuse("missing argon2/mk_wrap");
    const Json &a = j["argon2"];
    const Json &w = j["mk_wrap"];
    if (!a.contains("m_kib") || !a["m_kib"].is_number_integer() || !a.contains("t") || !a["t"].is_number_integer() ||
        !a.contains("p") || !a["p"].is_number_integer() || !a.contains("salt") || !a["salt"].is_string())
        refuse("argon2 fields malformed");
    // The type checks above must come first, because get raises on a value that is not a number.
    // An unsigned value too large for qint64 turns negative here and then fails the range checks.
    const qint64 m = a["m_kib"].get<qint64>(), t = a["t"].get<qint64>(), p = a["p"].get<qint64>();
    if (m < 8192 || m > 1048576)
        refuse("m_kib out of range");
    if (t < 1 || t > 10)
        refuse("t out of range");
    if (p < 1 || p > 4)
        refuse("p out of range");
    const QString salt = fromStd(a["salt"].get<std::string>());
    const auto saltBytes = b64(salt);
    if (!saltBytes)
        refuse("salt not base64");
    if (saltBytes->size() < 8)
        refuse("salt too short");
    if (!w.contains("ct") || !w["ct"].is_string() || !w.contains("nonce") || !w["nonce"].is_string() ||
        !w.contains("mac") || !w["mac"].is_string())
        refuse("mk_wrap fields malformed");
    const Wrapped wrap = Wrapped::fromJson(w);
    const auto nonce = b64(wrap.nonce), ct = b64(wrap.ct), mac = b64(wrap.mac);
    if (!nonce)
        refuse("mk_wrap not base64");
    if (nonce->size() != 12)
        refuse("mk_wrap nonce must be 12 bytes");
    if (!ct)
        refuse("mk_wrap not base64");
    if (ct->size() != 32)
        refuse("mk_wrap ct must wrap a 32-byte MK");
    if (!mac)
        refuse("mk_wrap not base64");
    if (mac->size() != 16)
        refuse("mk_wrap mac must be 16 bytes");
    const qint64 available = physicalMemoryKib();
    // An amount of 0 means the memory could not be found out, and the check is skipped. Otherwise
    // at most half of it may be asked for: 47104 KiB needs a machine with at least 94208 KiB.
    if (available > 0 && m > available / 2)
        throw KdfParamsOutOfRange(
            outOfRange(QStringLiteral("m_kib=%1 exceeds the memory this machine can give").arg(m)));
    return std::make_shared<Argon2idMkParams>(salt, m, t, p, wrap);
}

Json Argon2idMkParams::toJson() const {
    Json j = Json::object();
    j["kdf"] = "argon2id";
    Json a = Json::object();
    a["m_kib"] = memoryKib;
    a["t"] = timeCost;
    a["p"] = parallelism;
    a["salt"] = toStd(salt);
    j["argon2"] = a;
    Json w = Json::object();
    w["ct"] = toStd(mkWrap.ct);
    w["nonce"] = toStd(mkWrap.nonce);
    w["mac"] = toStd(mkWrap.mac);
    j["mk_wrap"] = w;
    return j;
}

QCoro::Task<std::shared_ptr<const Argon2idMkParams>> createArgon2idMkParams(QString password, QByteArray mkBytes) {
    if (mkBytes.size() != 32)
        throw std::invalid_argument("mkBytes: MK must be 32 bytes");
    const QByteArray salt = randBytes(16);
    const QByteArray pwd = password.toUtf8();
    // The derivation is slow and memory-hungry, so it runs on a worker with its own copies of the
    // password and salt.
    auto deriving = QtConcurrent::run([pwd, salt] {
        return crypto::argon2id(pwd, salt, crypto::Argon2Params{47104, 1, 1}, 32);
    });
    const QByteArray kek = co_await deriving;
    const Wrapped wrap = wrapDekNow(kek, mkBytes);
    const Argon2idMkParams made(QString::fromLatin1(salt.toBase64()), 47104, 1, 1, wrap);
    // The round trip through JSON puts new parameters under the same checks as stored ones, so a
    // set this machine would refuse to open is raised here and not handed out.
    co_return Argon2idMkParams::fromJson(made.toJson());
}

} // namespace zd
