#pragma once
// The vault's tag graph as the note records need it: look-ups by id and name, the
// resolution of legacy tag names, and the ids that were deleted for good.
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

struct TagNode {
    QString tagId;
    QString name;
    QStringList parents;
    std::optional<qint64> deletedAt;
};

class TagServiceV2 {
public:
    static TagServiceV2 &instance();

    // True once the open vault's tags finished loading.
    bool isLoaded() const { return m_loaded; }
    // Takes the vault's tag graph and its purged ids; the service counts as loaded after.
    void load(QList<TagNode> nodes, QSet<QString> purgedIds);
    // Forgets the graph (vault closed or a load started).
    void unload();
    // Called after the graph gained tags, so the owner can save its tag files.
    void setOnGraphChanged(std::function<void()> hook) { m_onGraphChanged = std::move(hook); }

    std::optional<TagNode> getTag(const QString &tagId) const;
    QList<TagNode> allTags() const;
    std::optional<QString> findActiveTagIdByName(const QString &name) const;
    QString ensureTagSync(const QString &text);
    QString resolveOrCreateTagId(const QString &name);
    // The tags of a new note from tag names: each trimmed, empty ones dropped, each the id of
    // its live tag (created when missing) while the graph is loaded, repeats dropped, order
    // kept.
    QStringList tagIdsForNewNote(const QStringList &names);
    std::optional<QString> resolveLegacyTagNameSafe(const QString &name, const QSet<QString> &noteStaticIds);
    bool isPurgedTagId(const QString &tagId) const;

private:
    QString addTag(const QString &idAndName);

    bool m_loaded = false;
    QList<TagNode> m_nodes;
    QSet<QString> m_purged;
    std::function<void()> m_onGraphChanged;
};

} // namespace zd
