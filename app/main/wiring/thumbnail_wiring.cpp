/*
 * Gives the thumbnails their tag names and tag styles through functions that look up the page's
 * current session on each call, and sweeps leftover copies at every vault start.
 */
#include "main/wiring/thumbnail_wiring.h"

#include "main/home/home_page_state.h"
#include "main/vault/vault_session.h"
#include "core/tags/tag_service.h"
#include "views/thumbnails/note_thumbnail_service.h"
#include "views/thumbnails/thumbnail_tag_colors.h"
#include "views/thumbnails/vault_thumbnail_sources.h"

#include <QDebug>
#include <QPointer>

namespace zd {

void forgetNoteThumbnail(const QString &noteId) { NoteThumbnailService::instance().forgetNote(noteId); }

void sweepNoteThumbnails() {
    const int removed = NoteThumbnailService::instance().sweepOrphanCopies();
    if (removed > 0)
        qDebug().noquote() << QStringLiteral("[Thumb] removed %1 copies of notes the vault no longer has").arg(removed);
}

PerVaultService thumbnailVaultService(HomePageState &page) {
    PerVaultService s;
    s.name = QStringLiteral("thumbnails");
    // Nothing to undo: the installed sources stay in place and answer null once the page is gone.
    s.stop = []() -> QCoro::Task<void> { co_return; };
    // The functions outlive this call and may outlive the page, hence the QPointer instead of a
    // plain reference.
    s.start = [self = QPointer<HomePageState>(&page)](QString) -> QCoro::Task<void> {
        setThumbnailTagSource([self]() -> const NoteTagResolver * { return self ? &tagsOf(self->session()) : nullptr; });
        // A null answer also covers a page that has no open session.
        setThumbnailTagStyleSource([self]() -> const TagService * {
            VaultSession *session = self ? self->session() : nullptr;
            return session ? &session->tags() : nullptr;
        });
        sweepNoteThumbnails();
        co_return;
    };
    return s;
}

} // namespace zd
