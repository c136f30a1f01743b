#pragma once
// The two errors the system raises: a refused operation and bad stored data.
// Both carry a message that can be shown to the user.
#include <QString>
#include <exception>
#include <stdexcept>

namespace zd {

class ZdError : public std::runtime_error {
public:
    explicit ZdError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// An operation refused in the current state ("Vault not unlocked: write prohibited").
class StateError : public ZdError {
public:
    using ZdError::ZdError;
};

// Stored data that cannot be read as what it should be.
class FormatError : public ZdError {
public:
    using ZdError::ZdError;
};

// A file could not be read or written (full disk, missing permission, interrupted write).
class IoError : public ZdError {
public:
    using ZdError::ZdError;
};

// The text of a caught error: the message of the system's own errors, else what().
inline QString errorMessage(const std::exception &e) {
    if (const auto *own = dynamic_cast<const ZdError *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// The text of a held error, as errorMessage gives it; "unknown error" for one that is not a std::exception.
inline QString errorMessage(const std::exception_ptr &p) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception &e) {
        return errorMessage(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zd
