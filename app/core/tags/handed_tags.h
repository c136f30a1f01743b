#pragma once
// The tag service of the open vault as a process-wide service is handed it: the vault's
// session hands it on when the vault opens and takes it back when it closes. Held so that
// it cannot dangle; without it, what needs the tags raises instead of going on without them.
#include <QPointer>
#include <QString>

namespace zd {

class TagService;

class HandedTags {
public:
    // Each hand of the same tags is taken back on its own: they stay until the last one is.
    void hand(TagService &tags);
    // Takes the tags back when they are still the ones handed (a later vault's are kept).
    void takeBack(const TagService &tags);
    // The tags handed; none before a vault handed them and after it took them back.
    TagService *get() const;
    // The tags handed; raises StateError saying that `what` needs them without them.
    TagService &require(const QString &what) const;

private:
    QPointer<TagService> m_tags;
    int m_hands = 0;
};

} // namespace zd
