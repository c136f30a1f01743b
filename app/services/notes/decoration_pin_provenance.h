#pragma once
// Which decorations of a note were anchored to a block as last written or read, so that a
// write turning anchored decorations into free ones is logged with the origin of that write
// ("decoPinLost"). Diagnostics only, recorded while the storage log is enabled; it never
// fails a read or a write.
#include "models/note/shared_json.h"
#include "models/note/stored_decoration.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace zd {

class DecorationPinProvenance {
public:
    static constexpr int kIdChars = 8;
    // Decoration id → anchor mode name ("before", "after", "overlay", "free"), in list order.
    using PinMap = QList<std::pair<QString, QString>>;

    // Whether the storage log is on; the diagnostics log's own flag unless a test sets one.
    std::function<bool()> enabled;

    // A write of the note with these decorations (none or empty forgets the note);
    // `writerTag` names the write's origin ("userEdit+silent", ...).
    void recordWrite(const QString &noteId, const QList<StoredDecoration> *decorations, const QString &writerTag);
    // A document read from disk: a non-empty list of decorations with text ids and anchor
    // relations replaces the note's map.
    void seedFromDisk(const QString &noteId, const Json &document);
    std::optional<PinMap> of(const QString &noteId) const;

private:
    bool isEnabled() const;
    QHash<QString, PinMap> m_pins;
};

} // namespace zd
