#pragma once
// The home page's note creation: a new note is made in memory, listed first and opened at
// once, and written to the vault only then, so typing starts without waiting for the write.
// The page owns this part and hands it out (`state.noteCreation()`).
#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class HomePageState;

class HomePageNoteCreation {
public:
    explicit HomePageNoteCreation(HomePageState &state);

    // Makes a new note in memory, lists it first, opens it and only then writes it to the
    // vault. Raises what the open or the write raised; the note then stays listed and open,
    // and its next save writes it.
    QCoro::Task<void> newNoteFlow(std::optional<QStringList> inheritTags = std::nullopt,
                                  std::optional<QString> initialContent = std::nullopt);
    QCoro::Task<void> newNoteFlowOptimistic(std::optional<QStringList> inheritTags, std::optional<QString> initialContent);
    // newNoteFlow for buttons and commands: its failure is logged and told.
    void runNewNoteFlow(std::optional<QStringList> inheritTags = std::nullopt,
                        std::optional<QString> initialContent = std::nullopt);
    // The local date and time now, the title of a new note without content.
    QString defaultNewNoteTitle() const;
    // True when the open vault is unlocked, asking for its password when needed; false,
    // with a message naming `action`, when it stays locked.
    QCoro::Task<bool> ensureUnlockedOrSnack(QString action);

private:
    HomePageState &m_state;
};

// "Vault password required to " + the action, in the locale's words.
QString vaultPasswordRequiredText(const QString &action, const QLocale &locale);

} // namespace zd
