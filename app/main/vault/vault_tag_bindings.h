#pragma once
// Hands the open vault's tag service to the process-wide services that write or look up
// notes' tags (the note service, the deck generation, the exports) for as long as it
// lives, and takes it back when it goes: the vault's session holds one while it is open.
namespace zd {

class TagService;

class VaultTagBindings {
public:
    explicit VaultTagBindings(TagService &tags);
    ~VaultTagBindings();
    VaultTagBindings(const VaultTagBindings &) = delete;
    VaultTagBindings &operator=(const VaultTagBindings &) = delete;

private:
    TagService &m_tags;
};

} // namespace zd
