#pragma once
// Which kind of AI reads the vault: the assistant inside the application, acting for the
// user at the keyboard, or an outside agent on the local agent interface.
namespace zd {

enum class AiReader { inAppAi, externalAgent };

} // namespace zd
