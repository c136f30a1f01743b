#pragma once
// Top-level members of a JSON object set in its text, without building the object: a draft
// of a long note is tens of megabytes of text, and its tree costs several times that.
#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string>
#include <vector>

namespace zd {

struct JsonMemberText {
    std::string key;
    QByteArray value; // JSON text of the value
    bool onlyIfMissingOrNull = false;
};

// `object` with each member of `members` set: a present member keeps its place and takes the
// new value (later members of the same key are dropped), a missing one is appended. Members
// marked onlyIfMissingOrNull stay as they are unless missing or null. The other members'
// values are copied as they stand. Empty unless `object` is valid JSON text of an object;
// a text just parsed as one is not checked again when `knownValid`.
std::optional<QByteArray> setJsonObjectMembers(QByteArrayView object, const std::vector<JsonMemberText> &members,
                                               bool knownValid = false);

} // namespace zd
