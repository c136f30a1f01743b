#pragma once
// Re-emit probes: when the editor reloads a note from its stored document it arms a probe;
// the first save of the note that is not silent, within 30 s, tells whether what the editor
// re-emitted equals the stored document ("clean"), differs ("drift", with the differing
// JSON paths) or could not be compared. Results go to the storage log and to a hook (the
// home page shows them in the sync activity log). Probes only observe: they never change
// what is written. Held in memory only, at most 8 at a time.
#include "models/note/shared_json.h"
#include "utils/clock.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

class ReemitProbes {
public:
    static constexpr qint64 kLiveMs = 30'000;
    static constexpr int kMaxArmed = 8;
    static constexpr int kMaxPaths = 8;

    explicit ReemitProbes(Clock &clock) : m_clock(clock) {}

    // Called by the editor when it reloads the note from its stored document. The ninth
    // probe evicts the one armed earliest.
    void arm(const QString &noteId);
    // True while armed at most 30 s ago; an older probe is forgotten.
    bool live(const QString &noteId);
    int armedCount() const { return int(m_armedAt.size()); }
    // A document read from disk for the note; kept only while its probe is live.
    void recordDiskDocument(const QString &noteId, const SharedJson &document);
    std::optional<SharedJson> diskDocument(const QString &noteId) const;

    // Decides a live probe inside a non-silent write: `diskCanonHash` is the canonical hash
    // of what the note's file holds (none without a recorded disk state), `asOnDisk` builds
    // the written document as the disk would hold it. Reports and ends the probe.
    void judge(const QString &noteId, const std::optional<QString> &diskCanonHash,
               const std::function<Json()> &asOnDisk);
    // Ends the probe: storage event "reemitProbe", then the hook (a failing hook is logged).
    void report(const QString &noteId, const QString &result, const QString &detail);
    void clear();

    // At most 8 descriptions of where A and B differ, from the path "$".
    static QStringList diffPaths(const Json &a, const Json &b);
    // The sync activity line of a result: "reemit-probe <result> <first 8 of the id>[ <detail>]".
    static QString activityText(const QString &noteId, const QString &result, const QString &detail);

    std::function<void(const QString &noteId, const QString &result, const QString &detail)> onReemitProbe;

private:
    Clock &m_clock;
    QHash<QString, qint64> m_armedAt;
    QHash<QString, SharedJson> m_diskJson;
};

} // namespace zd
