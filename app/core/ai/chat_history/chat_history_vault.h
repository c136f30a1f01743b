#pragma once
// What the chat history needs of the open vault's store: its folder and the cipher under
// the vault's master key. The services layer gives the store's own; tests give one of their
// own making.
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zd {

class ChatHistoryVault {
public:
    virtual ~ChatHistoryVault() = default;
    virtual QString rootPath() const = 0;
    // The vault's id, written into stored conversations; empty when the store has none.
    virtual QString vaultId() const { return {}; }
    // A cipher box of the text under the master key; raises while the vault is locked.
    virtual QCoro::Task<QString> encryptWithMk(QString text) = 0;
    // The text of a box sealed under the master key; none when it does not open. Never raises.
    virtual QCoro::Task<std::optional<QString>> decryptWithMk(QString box) = 0;
};

} // namespace zd
