#pragma once
// One note as the library, the editor pane and the services hold it in memory: its file,
// its metadata (shared) and its body text. Listeners hear title, pin and tag changes.
#include "models/note/note_meta.h"

#include <QDateTime>
#include <QObject>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry : public QObject {
    Q_OBJECT
public:
    NoteEntry(QString file, std::shared_ptr<NoteMeta> meta, QString body,
              const std::optional<QDateTime> &updated = std::nullopt, bool masked = false);

    const QString &file() const { return file_; }
    NoteMeta &meta() const { return *meta_; }
    const std::shared_ptr<NoteMeta> &metaPtr() const { return meta_; }
    const QString &body() const { return body_; }
    const QString &text() const { return body_; }
    bool dirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    bool masked() const { return masked_; }
    void setMasked(bool masked) { masked_ = masked; }

    // The file name without ".md.enc", ".enc" or ".md".
    QString id() const;
    static QString idFromFile(const QString &file);
    QString title() const { return meta_->title; }
    QStringList tags() const { return meta_->displayTags(); }
    // The epoch when the meta has no updated time.
    QDateTime updated() const;

    void setTitle(const QString &title);
    void setPinned(bool pinned);
    void setTags(const QStringList &list);
    void setBody(const QString &text);
    void setBodyFromLoad(const QString &text);
    void setUpdated(const QDateTime &time);

signals:
    void changed();

private:
    QString file_;
    std::shared_ptr<NoteMeta> meta_;
    QString body_;
    bool dirty_ = false;
    bool masked_ = false;
};

} // namespace zd
