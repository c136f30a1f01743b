#pragma once
// A direct reader of the note index's plain text, for the unlock path: the records of an
// index in the form this version writes, read in one pass without building the JSON
// document first.
#include "services/vault/index_record.h"

#include <QByteArrayView>
#include <QList>
#include <optional>

namespace zd {

// The records of `json`, {"version": <integer>, "items": [<record>, ...]}, when every record
// holds only known keys, each once, with values of their usual types (null where a field
// may be empty) and strict UTF-8; each record is then what IndexRecord::fromJson reads from
// the parsed JSON. Anything else, valid JSON or not, gives nullopt: the caller reads that
// text through parseJson and IndexRecord::fromJson, which decide what it means.
std::optional<QList<IndexRecord>> readPlainIndexRecords(QByteArrayView json);

} // namespace zd
