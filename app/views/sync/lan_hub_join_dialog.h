#pragma once
// The dialog that lists the vaults a LAN hub (or this computer's hub folder) holds and lets
// the user pick one to open on this device. It only lists and picks: the home page supplies
// the listing and performs the join of the chosen vault.
#include "core/sync/sync_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zd {

// One vault folder of the remote.
struct LanHubJoinCandidate {
    QString vaultId;     // the folder's name, the vault's identity
    int noteCount = 0;   // entries of "notes" ending in ".json.enc" (folders excluded)
    bool hasKeyFile = false; // "mk.json" is there: the vault is encrypted
    bool isCurrent = false;  // the vault open on this device

    // The first 8 characters of the id; an id of 8 or fewer whole.
    QString shortId() const { return vaultId.left(8); }
    friend bool operator==(const LanHubJoinCandidate &, const LanHubJoinCandidate &) = default;
};

// The valid vault folders of the remote in the order it names them, one request after
// another. A failure to list the names, or AuthRequired from any vault's requests, fails the
// whole listing; any other failure of one vault leaves that vault out.
QCoro::Task<QList<LanHubJoinCandidate>> listLanHubJoinCandidates(std::shared_ptr<sync::SyncClient> client,
                                                                 QString currentVaultId);

using LanHubCandidateLoader = std::function<QCoro::Task<QList<LanHubJoinCandidate>>()>;

// The dialog's content: a fresh listing at every build, shown as a spinner, an error, an
// empty-hub notice or the rows of the vaults.
class LanHubJoinDialog : public QWidget {
    Q_OBJECT
public:
    LanHubJoinDialog(LanHubCandidateLoader load, QWidget *parent = nullptr);
    ~LanHubJoinDialog() override;

    // Starts a new listing and shows the spinner until it completes.
    void reload();
    // Listings that have completed (with vaults, none or an error).
    int listingsDone() const { return m_listingsDone; }

signals:
    void chosen(const zd::LanHubJoinCandidate &candidate);
    void cancelled();

private:
    QCoro::Task<void> runListing(int generation);
    void showContent(QWidget *content);
    QWidget *buildRows(const QList<LanHubJoinCandidate> &candidates);

    LanHubCandidateLoader m_load;
    QVBoxLayout *m_slot = nullptr;
    QPointer<QWidget> m_content;
    int m_generation = 0;
    int m_listingsDone = 0;
};

// Shows the dialog over `context` (a click outside does not close it); the candidate whose
// "Join" was pressed, or none for "Cancel".
QCoro::Task<std::optional<LanHubJoinCandidate>> showLanHubJoinDialog(QWidget *context, LanHubCandidateLoader load);

} // namespace zd
