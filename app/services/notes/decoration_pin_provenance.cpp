/*
 * Keeps a map of decoration ids to anchor modes for each note and compares it with the next write,
 * to log decorations that turned free. Reads fill the map through seedFromDisk and writes replace
 * it through recordWrite; both do nothing while the log is off. Standard exceptions end here as a
 * warning, so the callers' own work goes on.
 */
#include "services/notes/decoration_pin_provenance.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/errors.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kFree = QStringLiteral("free");

// Keeps ids unique in the list: a repeated id stays at its first place and takes the last mode.
// The count and the comparison in recordWrite rely on this.
void put(DecorationPinProvenance::PinMap &map, const QString &id, const QString &mode) {
    for (auto &entry : map) {
        if (entry.first == id) {
            entry.second = mode;
            return;
        }
    }
    map.append({id, mode});
}

} // namespace

bool DecorationPinProvenance::isEnabled() const {
    return enabled ? enabled() : DiagnosticLog::instance().fileLogEnabled();
}

// Compares the modes by id, so a decoration that the write removed is not reported as lost. With
// a=before and b=after earlier, a write holding only a=free logs pinned=0/1 and one lost id, that
// of a.
void DecorationPinProvenance::recordWrite(const QString &noteId, const QList<StoredDecoration> *decorations,
                                          const QString &writerTag) {
    try {
        if (!isEnabled())
            return;
        if (!decorations || decorations->isEmpty()) {
            m_pins.remove(noteId);
            return;
        }
        PinMap next;
        for (const StoredDecoration &d : *decorations)
            put(next, d.id(), d.anchorMode());
        // Must be read before the insert below replaces the note's map, or the write would be
        // compared with itself.
        const std::optional<PinMap> previous = of(noteId);
        m_pins.insert(noteId, next);
        int pinned = 0;
        for (const auto &[id, mode] : next)
            if (mode != kFree)
                ++pinned;
        DiagnosticLog &log = DiagnosticLog::instance();
        log.recordStorage(QStringLiteral("writePJdeco"), QStringLiteral("pinned=%1/%2").arg(pinned).arg(next.size()), noteId,
                          std::nullopt, QStringLiteral("by=") + writerTag);
        // Without an earlier map there is nothing to compare, so a first write logs its pinned
        // count alone.
        if (!previous)
            return;
        QStringList lost;
        for (const auto &[id, mode] : *previous) {
            if (mode == kFree)
                continue;
            for (const auto &[nextId, nextMode] : next)
                if (nextId == id && nextMode == kFree)
                    lost.append(id.left(kIdChars));
        }
        if (!lost.isEmpty())
            log.recordStorage(QStringLiteral("decoPinLost"), QStringLiteral("count=%1").arg(lost.size()), noteId, std::nullopt,
                              QStringLiteral("ids=") + lost.join(QLatin1Char(',')) + QStringLiteral(" by=") + writerTag);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NoteService] decoration pin provenance not recorded:" << errorMessage(e);
    }
}

// Entries lacking a text id or a text "rel" are skipped one by one. If none is left the old map
// stays, whereas an empty write makes recordWrite forget the note.
void DecorationPinProvenance::seedFromDisk(const QString &noteId, const Json &document) {
    try {
        if (!isEnabled() || !document.is_object())
            return;
        const auto meta = document.find("meta");
        if (meta == document.end() || !meta->is_object())
            return;
        const auto list = meta->find("decorations");
        if (list == meta->end() || !list->is_array() || list->empty())
            return;
        PinMap map;
        for (const Json &d : *list) {
            if (!d.is_object())
                continue;
            const auto id = d.find("id");
            const auto anchor = d.find("anchor");
            if (id == d.end() || !id->is_string() || anchor == d.end() || !anchor->is_object())
                continue;
            const auto rel = anchor->find("rel");
            if (rel == anchor->end() || !rel->is_string())
                continue;
            put(map, fromStd(id->get<std::string>()), fromStd(rel->get<std::string>()));
        }
        if (!map.isEmpty())
            m_pins.insert(noteId, map);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NoteService] decoration pin provenance not seeded:" << errorMessage(e);
    }
}

std::optional<DecorationPinProvenance::PinMap> DecorationPinProvenance::of(const QString &noteId) const {
    const auto it = m_pins.constFind(noteId);
    if (it == m_pins.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace zd
