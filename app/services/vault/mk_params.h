#pragma once
// Key-derivation parameters of the master key file mk.json.
#include "services/vault/index_record.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace zd {

// A key derivation this version cannot use.
class UnsupportedKdfException : public std::runtime_error {
public:
    UnsupportedKdfException(QString kdf, std::optional<QString> detail = std::nullopt);
    QString kdf;
    std::optional<QString> detail;
    QString toString() const;
};

// Parameters of a known derivation whose values no sane vault has (a damaged or hostile
// mk.json): refused before anything is derived, the file left as it is.
class KdfParamsOutOfRange : public StateError {
public:
    using StateError::StateError;
};

class MkParams {
public:
    virtual ~MkParams() = default;
    virtual Json toJson() const = 0;
    // Raises UnsupportedKdfException, KdfParamsOutOfRange, or FormatError for fields of the wrong type.
    static std::shared_ptr<const MkParams> fromJson(const Json &mkFile);
    // Tests stand in for the machine's memory (KiB); 0 restores the real value.
    static void setAvailableMemoryKibForTesting(qint64 kib);
};

// PBKDF2-HMAC-SHA256: the password derives the master key directly.
class MkKdfParams : public MkParams {
public:
    static constexpr qint64 kDefaultIterations = 600000;
    static constexpr qint64 kMinIterations = 1000;
    static constexpr qint64 kMaxIterations = 10'000'000;

    MkKdfParams(QString salt, qint64 iterations) : salt(std::move(salt)), iterations(iterations) {}
    static std::shared_ptr<const MkKdfParams> newDefault();
    Json toJson() const override;

    QString salt; // base64
    qint64 iterations;
};

// Argon2id: the password derives a key-encryption key that unwraps a random master key.
class Argon2idMkParams : public MkParams {
public:
    Argon2idMkParams(QString salt, qint64 memoryKib, qint64 timeCost, qint64 parallelism, Wrapped mkWrap)
        : salt(std::move(salt)), memoryKib(memoryKib), timeCost(timeCost), parallelism(parallelism),
          mkWrap(std::move(mkWrap)) {}
    static std::shared_ptr<const Argon2idMkParams> fromJson(const Json &mkFile);
    Json toJson() const override;

    QString salt; // base64
    qint64 memoryKib;
    qint64 timeCost;
    qint64 parallelism;
    Wrapped mkWrap;
};

// New Argon2id parameters that wrap `mkBytes` (32 bytes) under the password.
QCoro::Task<std::shared_ptr<const Argon2idMkParams>> createArgon2idMkParams(QString password, QByteArray mkBytes);

} // namespace zd
