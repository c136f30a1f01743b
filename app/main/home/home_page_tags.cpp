// The home page's side of the tag service: the tag file cipher of the open vault and the
// toasts of failed tag saves.
#include "main/home/home_page_tags.h"

#include "main/child_windows/child_window_launch.h"
#include "main/startup/launch_context.h"
#include "services/demo_vault/demo_vault_tag_repair.h"

#include "main/home/home_page_state.h"

#include "core/tags/tag_service.h"
#include "main/library/library_tags.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"

#include <QDebug>
#include <QDir>

namespace zd {

namespace {

// The master key of the session's store while it lives, and only while that store is
// `folder`'s: a cipher of one vault never seals or opens another vault's tag files. A tag save
// still due when the page goes seals under the store it was loaded with, as long as it lives.
TagFileCipher homePageTagFileCipher(VaultSession &session, const QString &folder) {
    const QString wanted = QDir::cleanPath(QDir(folder).absolutePath());
    return TagFileCipher([store = QPointer<EncryptedRepo>(storeOf(&session)), wanted]() -> std::optional<QByteArray> {
        const EncryptedRepo *repo = store.data();
        if (!repo || !repo->isUnlocked() || QDir::cleanPath(QDir(repo->rootPath()).absolutePath()) != wanted)
            return std::nullopt;
        return repo->tagFileKey().bytes();
    });
}

// The tag ids a note carries: its static assignments when it has v2 tags, else its flat list.
QStringList noteTagIds(const NoteMeta &meta) {
    return meta.tagsV2 ? meta.tagsV2->staticTagIds() : meta.tags;
}

} // namespace

HomePageTags::HomePageTags(HomePageState &state) : m_state(state) {}

QCoro::Task<TagRemovalResult> HomePageTags::removeTagFromLoadedNotes(QString tagId) {
    const auto alive = m_state.m_alive;
    QList<std::shared_ptr<NoteEntry>> carrying;
    for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
        if (noteTagIds(n->meta()).contains(tagId))
            carrying.append(n);
    if (carrying.isEmpty())
        co_return TagRemovalResult{};
    const int count = int(carrying.size());
    QStringList ids;
    for (const auto &n : carrying)
        ids.append(n->id());
    EncryptedRepo *repo = storeOf(m_state.session());
    // Named, not a temporary of the awaited call: the compiler mishandles temporaries there.
    const std::function<void(IndexRecord &)> edit = [tagId](IndexRecord &r) { r.tags.removeAll(tagId); };
    try {
        if (!repo)
            throw StateError(QStringLiteral("no vault store is open"));
        co_await repo->updateIndexMetaKeepingTimes(ids, edit);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[TagRemove] Failed to remove tag from notes: ") + errorMessage(e);
        co_return TagRemovalResult{0, count};
    }
    if (*alive)
        m_state.rebuild([&] {
            for (const auto &n : carrying) {
                NoteMeta &meta = n->meta();
                meta.tags.removeAll(tagId);
                if (meta.tagsV2)
                    meta.tagsV2->removeTag(tagId);
            }
            m_state.rebuildAllTagsAndFreq();
        });
    co_return TagRemovalResult{count, 0};
}

QCoro::Task<std::optional<int>> HomePageTags::renameTagInLoadedNotes(QString oldId, QString newId) {
    const auto alive = m_state.m_alive;
    QList<std::shared_ptr<NoteEntry>> carrying;
    for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
        if (noteTagIds(n->meta()).contains(oldId))
            carrying.append(n);
    if (carrying.isEmpty())
        co_return 0;
    QStringList ids;
    for (const auto &n : carrying)
        ids.append(n->id());
    const auto renamed = [oldId, newId](QStringList tags) {
        QStringList out;
        for (const QString &t : tags) {
            const QString id = t == oldId ? newId : t;
            if (!out.contains(id))
                out.append(id);
        }
        return out;
    };
    EncryptedRepo *repo = storeOf(m_state.session());
    const std::function<void(IndexRecord &)> edit = [renamed](IndexRecord &r) { r.tags = renamed(r.tags); };
    try {
        if (!repo)
            throw StateError(QStringLiteral("no vault store is open"));
        co_await repo->updateIndexMetaKeepingTimes(ids, edit);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[TagRename] Failed to rename tag in notes: ") + errorMessage(e);
        co_return std::nullopt;
    }
    if (*alive)
        m_state.rebuild([&] {
            for (const auto &n : carrying) {
                NoteMeta &meta = n->meta();
                meta.tags = renamed(meta.tags);
                if (meta.tagsV2) {
                    meta.tagsV2->removeTag(oldId);
                    meta.tagsV2->addUserTag(newId);
                }
            }
            m_state.rebuildAllTagsAndFreq();
        });
    co_return int(carrying.size());
}

QCoro::Task<void> HomePageTags::loadTagStyles(QString folder) {
    // The tags are the open vault's: none to load while no vault is open.
    if (!m_state.m_session)
        co_return;
    TagService &tags = m_state.m_session->tags();
    const auto alive = m_state.m_alive;
    tags.onSaveFailure = [this, alive](TagSaveFailureKind kind) {
        if (!*alive)
            return;
        m_state.showToast(LibraryTags::saveFailureText(kind));
    };
    tags.setFileWriter([](QString path, QString text) {
        return FileService::instance().writeAtomic(std::move(path), std::move(text));
    });
    try {
        co_await tags.loadForVault(folder, homePageTagFileCipher(*m_state.m_session, folder));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[HomePageState] loading the tags failed: ") + errorMessage(e);
    }
    if (!*alive || !tags.isLoaded() || tags.vaultFolder() != folder)
        co_return;
    // The hooks reach this page's notes only while the page lives.
    tags.removeTagFromNotesHook = [this, alive](QString tagId) -> QCoro::Task<TagRemovalResult> {
        if (!*alive)
            return []() -> QCoro::Task<TagRemovalResult> { co_return TagRemovalResult{}; }();
        return removeTagFromLoadedNotes(std::move(tagId));
    };
    tags.renameTagInNotesHook = [this, alive](QString oldId, QString newId) -> QCoro::Task<std::optional<int>> {
        if (!*alive)
            return []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; }();
        return renameTagInLoadedNotes(std::move(oldId), std::move(newId));
    };
    // The example vault's flat tags get their hierarchy once the tags are in.
    try {
        QCoro::Task<DemoTagRepairResult> repairing =
            DemoVaultTagRepair::maybeRepair(folder, &tags, isChildWindowLaunch(launchArgs()));
        co_await std::move(repairing);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoTagRepair] failed: ") + errorMessage(e);
    }
}

} // namespace zd
