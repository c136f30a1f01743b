#pragma once
// The project's keychain: named secret items of the application's own service. The
// operating system's store (QtKeychain) sits behind it; where no keychain service runs,
// every operation fails and nothing is remembered. Nothing is ever written to a file.
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace zd {

class KeychainError : public ZdError {
public:
    using ZdError::ZdError;
};

class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // The item's text; nullopt when there is none. Raises KeychainError when the store fails.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a missing item is no failure.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Generic password items of the service "ZodozadErire" in the system's secret store.
class QtKeychainBackend : public KeychainBackend {
public:
    explicit QtKeychainBackend(QString service = QStringLiteral("ZodozadErire"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

// An in-memory store for tests; `failing` makes every call fail as an absent service does.
class MemoryKeychainBackend : public KeychainBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    std::map<QString, QString> items;
    bool failing = false;
};

// The process's keychain backend: QtKeychain unless a test replaced it.
KeychainBackend &keychain();
void setKeychainBackendForTesting(std::shared_ptr<KeychainBackend> backend);

} // namespace zd
