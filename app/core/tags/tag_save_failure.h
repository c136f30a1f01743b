#pragma once
// Why a save of the tag files did not happen: no key (vault locked), tag data on disk that
// cannot be read (writes refused), or any other write error.
#include <QString>

namespace zd {

enum class TagSaveFailureKind { locked, undecryptable, io };

inline QString tagSaveFailureKindName(TagSaveFailureKind k) {
    switch (k) {
    case TagSaveFailureKind::locked: return QStringLiteral("locked");
    case TagSaveFailureKind::undecryptable: return QStringLiteral("undecryptable");
    case TagSaveFailureKind::io: break;
    }
    return QStringLiteral("io");
}

// "TagSaveFailureKind.locked" and so on.
inline QString enumText(TagSaveFailureKind k) {
    return QStringLiteral("TagSaveFailureKind.") + tagSaveFailureKindName(k);
}

} // namespace zd
