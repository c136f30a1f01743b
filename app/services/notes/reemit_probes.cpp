/*
 * Compares what the editor writes back after a reload with what the note's file held, and reports
 * the result without touching the write. Arming stores a start time, a disk read may add the
 * document, and a later save is judged by canonical hash first and by paths only on a mismatch.
 * The two maps share the note id as key, and a document is stored only while its note is armed.
 * Each verdict goes through one reporting method, which ends the probe.
 */
#include "services/notes/reemit_probes.h"

#include "core/crypto/crypto.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/primary_json_util.h"
#include "utils/errors.h"

#include <QDebug>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Canonicalizing first keeps differences of mere form from counting as drift. The result is
// lowercase hex, and the hash handed to judge must be made the same way, since the two are
// compared as strings.
QString canonicalHash(const Json &document) {
    return QString::fromLatin1(crypto::sha256(dumpJson(canonicalizePrimaryJson(document))).toHex());
}

// Depth-first comparison that appends one entry per difference. With A {"x":1,"y":[1,2]} and B
// {"y":[1,2,3],"z":0} it gives "$.x=only-A", "$.y=len(2/3)" and "$.z=only-B". The size test on
// entry, repeated in both loops, holds the cap across the whole recursion.
void walk(const Json &a, const Json &b, const QString &path, QStringList &out) {
    if (out.size() >= ReemitProbes::kMaxPaths)
        return;
    if (a.is_object() && b.is_object()) {
        QStringList keys;
        for (auto it = a.begin(); it != a.end(); ++it)
            keys.append(fromStd(it.key()));
        for (auto it = b.begin(); it != b.end(); ++it)
            if (!keys.contains(fromStd(it.key())))
                keys.append(fromStd(it.key()));
        // A fixed key order makes the same pair of documents yield the same entries, including
        // which ones survive the cap.
        keys.sort();
        for (const QString &key : std::as_const(keys)) {
            if (out.size() >= ReemitProbes::kMaxPaths)
                return;
            const std::string k = toStd(key);
            const bool inA = a.contains(k);
            const bool inB = b.contains(k);
            const QString here = path + QLatin1Char('.') + key;
            if (inA && inB)
                walk(a.at(k), b.at(k), here, out);
            else if (inB)
                out.append(here + QStringLiteral("=only-B"));
            else
                out.append(here + QStringLiteral("=only-A"));
        }
        return;
    }
    if (a.is_array() && b.is_array()) {
        // Arrays of different length give one entry and are not descended into: after an insertion
        // near the front, nearly every later index would differ.
        if (a.size() != b.size()) {
            out.append(path + QStringLiteral("=len(%1/%2)").arg(a.size()).arg(b.size()));
            return;
        }
        for (std::size_t i = 0; i < a.size() && out.size() < ReemitProbes::kMaxPaths; ++i)
            walk(a.at(i), b.at(i), path + QStringLiteral("[%1]").arg(i), out);
        return;
    }
    // JSON knows one kind of number: a stored 5 read back (unsigned) equals a built 5 (signed).
    const bool sameType = a.type() == b.type() || (a.is_number() && b.is_number());
    if (!sameType || a != b)
        out.append(path + QStringLiteral("=neq"));
}

} // namespace

void ReemitProbes::arm(const QString &noteId) {
    // Arming a note again needs no free place, so it evicts nothing. It restarts the time and
    // drops the document kept from the earlier reload, which could be stale.
    if (m_armedAt.size() >= kMaxArmed && !m_armedAt.contains(noteId)) {
        auto earliest = std::min_element(m_armedAt.cbegin(), m_armedAt.cend());
        const QString evicted = earliest.key();
        m_armedAt.remove(evicted);
        m_diskJson.remove(evicted);
    }
    m_armedAt.insert(noteId, m_clock.nowMs());
    m_diskJson.remove(noteId);
}

bool ReemitProbes::live(const QString &noteId) {
    const auto it = m_armedAt.constFind(noteId);
    if (it == m_armedAt.constEnd())
        return false;
    // The limit is inclusive: a probe is live at 30,000 ms and forgotten at 30,001. Expiry happens
    // only when someone asks, so armedCount may still include probes that are past it.
    if (m_clock.nowMs() - *it <= kLiveMs)
        return true;
    m_armedAt.remove(noteId);
    m_diskJson.remove(noteId);
    return false;
}

void ReemitProbes::recordDiskDocument(const QString &noteId, const SharedJson &document) {
    if (live(noteId))
        m_diskJson.insert(noteId, document);
}

std::optional<SharedJson> ReemitProbes::diskDocument(const QString &noteId) const {
    const auto it = m_diskJson.constFind(noteId);
    if (it == m_diskJson.constEnd())
        return std::nullopt;
    return *it;
}

// Does not check that the probe is live; the caller does that first. The document is built only
// when there is a hash to compare it with, so a "no-diskstate" result costs no build.
void ReemitProbes::judge(const QString &noteId, const std::optional<QString> &diskCanonHash,
                         const std::function<Json()> &asOnDisk) {
    if (!diskCanonHash) {
        report(noteId, QStringLiteral("no-diskstate"), QString());
        return;
    }
    QString detail;
    // Covers the build as well as the comparison, so a standard exception from either becomes a
    // "drift" report with a marker in place of paths and does not break the save being observed.
    try {
        const Json built = asOnDisk();
        if (canonicalHash(built) == *diskCanonHash) {
            report(noteId, QStringLiteral("clean"), QString());
            return;
        }
        const std::optional<SharedJson> disk = diskDocument(noteId);
        if (!disk) {
            detail = QStringLiteral("paths=<disk-json-unavailable>");
        } else {
            detail = QStringLiteral("paths=") +
                     diffPaths(canonicalizePrimaryJson(disk->get()), canonicalizePrimaryJson(built)).join(QLatin1Char(' '));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[reemitProbe] comparing %1 failed: %2").arg(noteId, errorMessage(e));
        detail = QStringLiteral("paths=<diff-failed>");
    }
    report(noteId, QStringLiteral("drift"), detail);
}

void ReemitProbes::report(const QString &noteId, const QString &result, const QString &detail) {
    // Both entries go before the hook runs, so a hook that arms the same note again keeps its new
    // probe.
    m_armedAt.remove(noteId);
    m_diskJson.remove(noteId);
    DiagnosticLog::instance().recordStorage(QStringLiteral("reemitProbe"), result, noteId, std::nullopt,
                                            detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    if (!onReemitProbe)
        return;
    try {
        onReemitProbe(noteId, result, detail);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[reemitProbe] hook failed: ") + errorMessage(e);
    }
}

void ReemitProbes::clear() {
    m_armedAt.clear();
    m_diskJson.clear();
}

QStringList ReemitProbes::diffPaths(const Json &a, const Json &b) {
    QStringList out;
    walk(a, b, QStringLiteral("$"), out);
    return out;
}

QString ReemitProbes::activityText(const QString &noteId, const QString &result, const QString &detail) {
    QString text = QStringLiteral("reemit-probe ") + result + QLatin1Char(' ') + noteId.left(8);
    if (!detail.isEmpty())
        text += QLatin1Char(' ') + detail;
    return text;
}

} // namespace zd
