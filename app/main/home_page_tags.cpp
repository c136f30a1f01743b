// The home page's side of the tag service: the tag file cipher of the open vault and the
// toasts of failed tag saves.
#include "main/home_page_state.h"

#include "core/tags/tag_service_v2.h"
#include "main/library_tags.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"

#include <QDebug>
#include <QDir>

namespace zd {

namespace {

// The master key of the open store, and only while that store is `folder`'s: a cipher of
// one vault never seals or opens another vault's tag files.
TagFileCipher homePageTagFileCipher(const QString &folder) {
    const QString wanted = QDir::cleanPath(QDir(folder).absolutePath());
    return TagFileCipher([wanted]() -> std::optional<QByteArray> {
        const EncryptedRepo *repo = EncryptedRepo::currentOrNull();
        if (!repo || !repo->isUnlocked() || QDir::cleanPath(QDir(repo->rootPath()).absolutePath()) != wanted)
            return std::nullopt;
        return repo->tagFileKey().bytes();
    });
}

} // namespace

QCoro::Task<void> HomePageState::loadTagStyles(QString folder) {
    TagServiceV2 &tags = TagServiceV2::instance();
    const auto alive = m_alive;
    tags.onSaveFailure = [this, alive](TagSaveFailureKind kind) {
        if (!*alive)
            return;
        showToast(LibraryTags::saveFailureText(kind));
    };
    tags.setFileWriter([](QString path, QString text) {
        return FileService::instance().writeAtomic(std::move(path), std::move(text));
    });
    try {
        co_await tags.loadForVault(folder, homePageTagFileCipher(folder));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[HomePageState] loading the tags failed: ") + errorMessage(e);
    }
}

} // namespace zd
