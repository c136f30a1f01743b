#pragma once
// Why the tag files of a vault were not saved; the library names it to the user.
namespace zd {

enum class TagSaveFailureKind { locked, undecryptable, io };

} // namespace zd
