#pragma once
// The home page's side of the tag service: the tag file cipher of the open vault, the toasts
// of failed tag saves and the service's hooks into the loaded notes. The page owns this part
// and hands it out (`state.tagService()`).
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zd {

class HomePageState;
struct TagRemovalResult;

class HomePageTags {
public:
    explicit HomePageTags(HomePageState &state);

    // Loads the tag service for the vault folder with the page's tag file cipher (the open
    // store's master key, and only while that store is this folder's) and save-failure toasts.
    QCoro::Task<void> loadTagStyles(QString folder);
    // The tag service's hooks into the loaded notes, installed once a vault's tags loaded.
    // Both write the notes' index records in one batch (their update times kept), then the
    // notes in memory. The remover reports the notes it could not update as failed; the
    // renamer answers none when the notes could not be updated.
    QCoro::Task<TagRemovalResult> removeTagFromLoadedNotes(QString tagId);
    QCoro::Task<std::optional<int>> renameTagInLoadedNotes(QString oldId, QString newId);

private:
    HomePageState &m_state;
};

} // namespace zd
