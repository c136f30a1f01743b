#include "models/note/note_entry.h"

namespace zd {

NoteEntry::NoteEntry(QString file, std::shared_ptr<NoteMeta> meta, QString body,
                     const std::optional<QDateTime> &updated, bool masked)
    : file_(std::move(file)), meta_(meta ? std::move(meta) : std::make_shared<NoteMeta>()),
      body_(std::move(body)), masked_(masked) {
    if (updated)
        meta_->updatedMs = updated->toMSecsSinceEpoch();
}

QString NoteEntry::idFromFile(const QString &file) {
    QString seg = file;
    const qsizetype slash = std::max(seg.lastIndexOf(QLatin1Char('/')), seg.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        seg = seg.mid(slash + 1);
    for (const char *ending : {".md.enc", ".enc", ".md"}) {
        const QLatin1String e(ending);
        if (seg.endsWith(e))
            return seg.left(seg.size() - e.size());
    }
    return seg;
}

QString NoteEntry::id() const {
    return idFromFile(file_);
}

QDateTime NoteEntry::updated() const {
    return QDateTime::fromMSecsSinceEpoch(meta_->updatedMs.value_or(0));
}

void NoteEntry::setTitle(const QString &title) {
    if (title == meta_->title)
        return;
    meta_->title = title;
    dirty_ = true;
    emit changed();
}

void NoteEntry::setPinned(bool pinned) {
    if (pinned == meta_->pinned)
        return;
    meta_->pinned = pinned;
    dirty_ = true;
    emit changed();
}

void NoteEntry::setTags(const QStringList &list) {
    // Without v2 tags the getter hands out the flat list itself; being handed that very
    // list back is the only no-op.
    if (!meta_->tagsV2 && list.isSharedWith(meta_->tags))
        return;
    meta_->setTags(list);
    dirty_ = true;
    emit changed();
}

void NoteEntry::setBody(const QString &text) {
    if (text == body_)
        return;
    body_ = text;
    dirty_ = true;
    meta_->updatedMs = QDateTime::currentMSecsSinceEpoch();
}

void NoteEntry::setBodyFromLoad(const QString &text) {
    if (text == body_)
        return;
    body_ = text;
    dirty_ = true;
}

void NoteEntry::setUpdated(const QDateTime &time) {
    meta_->updatedMs = time.toMSecsSinceEpoch();
}

} // namespace zd
