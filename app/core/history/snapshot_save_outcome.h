#pragma once
// What a history save made of a snapshot.
#include <QString>

namespace zd {

enum class SnapshotSaveOutcome { saved, duplicate, throttled, disabled, failed };
QString snapshotSaveOutcomeName(SnapshotSaveOutcome outcome);

} // namespace zd
