#pragma once
// Putting back layout data that an older writer dropped from a note: ink drawn over a block,
// a block's placement inside a free-layout section, and whole free-layout sections whose
// members lost their placement. The device's own version supplies the data; the last
// settled version (the base) proves that it existed before.
#include <nlohmann/json_fwd.hpp>

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zd::sync {

using Json = nlohmann::ordered_json;

// What a restore put back.
struct MleRestoreReport {
    QMap<QString, QStringList> attrs; // block id -> attribute names put back into it
    QStringList sections;             // restored section ids, each once
    bool isEmpty() const { return attrs.isEmpty() && sections.isEmpty(); }
    // "MleRestoreReport(attrs={id: {a, b}}, sections={s})"
    QString toString() const;
};

struct MleRestoreResult {
    std::shared_ptr<Json> restored; // never null: a deep copy of the incoming document with the restorations applied
    MleRestoreReport report;
};

// None of the inputs is modified. Without a base, or when one of the three has no block
// map, the result is an unchanged copy of `incoming` and an empty report.
MleRestoreResult restoreMleFields(const Json *base, const Json &local, const Json &incoming);

namespace layout {
// The document's top-level block ids, every entry as text; empty when there is none.
QStringList rootOf(const Json &document);
// A copy of the document's block map, none when `doc` or its `blocks` is not a map.
std::optional<Json> blocksOf(const Json &document);
// Maps and lists copied at every depth; the rest is plain value.
Json deepCopy(const Json &value);
// A list entry as text: a text as it stands, anything else as its JSON text.
QString entryText(const Json &value);
} // namespace layout

} // namespace zd::sync
