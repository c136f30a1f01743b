// A screen's texts read through the text table (the current translations object, one
// virtual operation per key) against the same texts as constant strings in place.
#include "l10n/localization_scope.h"
#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QObject>

namespace zd {
namespace {

// The welcome tour's texts, as its screen reads them.
qsizetype throughTheTable() {
    // The table object is fetched once per screen, so the 38 reads below share one lookup of the
    // current translations.
    const AppLocalizations &s = S::current();
    qsizetype total = 0;
    // The strings are stored in an array instead of being summed one by one, so all 38 are alive
    // together, and the baseline pays for an array of the same size.
    const QString texts[] = {
        s.welcome_title(), s.welcome_tagline(), s.welcome_previous(), s.welcome_next(), s.welcome_get_started(),
        s.welcome_shortcuts_title(), s.welcome_shortcuts_subtitle(), s.welcome_features_title(),
        s.welcome_features_subtitle(), s.welcome_tips_title(), s.welcome_tips_subtitle(),
        s.welcome_shortcut_new_note(), s.welcome_shortcut_search_notes(), s.welcome_shortcut_insert_wikilink(),
        s.welcome_shortcut_command_palette(), s.welcome_shortcut_find_replace(),
        s.welcome_shortcut_keyboard_shortcuts(), s.welcome_shortcut_save(), s.welcome_shortcut_switch_vault(),
        s.welcome_feature_ai_writing(), s.welcome_feature_agent_api(), s.welcome_feature_tool_calling(),
        s.welcome_feature_templates(), s.welcome_feature_rag(), s.welcome_feature_organizer(),
        s.welcome_feature_links(), s.welcome_feature_graph(), s.welcome_feature_whiteboard(),
        s.welcome_feature_encryption(), s.welcome_feature_math(), s.welcome_feature_mermaid(),
        s.welcome_feature_history(), s.welcome_feature_reminders(), s.welcome_feature_collapsible(),
        s.welcome_tip_palette(), s.welcome_tip_links(), s.welcome_tip_find(), s.welcome_tip_settings(),
    };
    // Adding up the lengths touches every string and gives one number, which main uses both to
    // compare the two sides and to keep the work from being dropped.
    for (const QString &t : texts)
        total += t.size();
    return total;
}

// The baseline lists the same texts in the same order as throughTheTable(). QStringLiteral lays
// the characters out at compile time, so what remains is building the array and adding the
// lengths. When an English text of the tour changes, it has to change here too, or the totals part
// ways.
qsizetype constantsInPlace() {
    qsizetype total = 0;
    const QString texts[] = {
        QStringLiteral("Welcome to Zodozad Erire"), QStringLiteral("Simple · Secure · Smart"), QStringLiteral("Previous"),
        QStringLiteral("Next"), QStringLiteral("Get Started"), QStringLiteral("Essential Shortcuts"),
        QStringLiteral("Master these shortcuts to supercharge your productivity"), QStringLiteral("Key Features"),
        QStringLiteral("Zodozad Erire is designed for power users"), QStringLiteral("Pro Tips"),
        QStringLiteral("A few tips to help you work more efficiently"), QStringLiteral("New note"),
        QStringLiteral("Search notes"), QStringLiteral("Insert Wikilink"), QStringLiteral("Command palette"),
        QStringLiteral("Find & Replace"), QStringLiteral("Keyboard shortcuts"), QStringLiteral("Save"),
        QStringLiteral("Switch vault"), QStringLiteral("AI Writing Assistant"), QStringLiteral("AI Agent API"),
        QStringLiteral("AI Tool Calling"), QStringLiteral("25+ AI Templates"), QStringLiteral("RAG Knowledge Q&A"),
        QStringLiteral("AI Knowledge Organizer"), QStringLiteral("Bidirectional Links"), QStringLiteral("Knowledge Graph"),
        QStringLiteral("Whiteboard"), QStringLiteral("End-to-End Encryption"), QStringLiteral("Math Equations"),
        QStringLiteral("Mermaid Diagrams"), QStringLiteral("Note History"), QStringLiteral("Reminders"),
        QStringLiteral("Collapsible Blocks"),
        QStringLiteral("Press Ctrl+Shift+P to open the command palette for quick access to any action"),
        QStringLiteral("Type [[ to create bidirectional links between your notes"),
        QStringLiteral("Press Ctrl+F to open Find & Replace and quickly locate content"),
        QStringLiteral("Press Ctrl+, to open settings and customize your experience"),
    };
    for (const QString &t : texts)
        total += t.size();
    return total;
}

} // namespace
} // namespace zd

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The scope is a child of root, so root deletes it. Being declared after the application, root
    // goes first when main ends.
    QObject root;
    auto *scope = new zd::LocalizationScope(&root);
    // English is loaded because the constants are English; another language would give other
    // lengths. The table has to be loaded and S bound to root before throughTheTable() first asks
    // for the current translations.
    scope->load(QLocale(QLocale::English));
    zd::S::init(&root);
    // The check compares total lengths, not the texts one by one. A difference prints a line, and
    // the measurement still runs.
    if (zd::throughTheTable() != zd::constantsInPlace())
        std::printf("MISMATCH: the table's texts differ from the constants\n");
    const int rounds = zd::bench::roundsArgument(argc, argv, 15);
    // One sample is 20,000 screens of 38 texts, or 760,000 reads, which makes the cost of reading
    // the clock negligible.
    constexpr int kScreens = 20'000;
    zd::bench::InterleavedRatio ratio("a screen's 38 texts through the table", "the same constant strings");
    ratio.run(
        [] {
            // Nanoseconds divided by 1e9 are seconds for the whole batch. DoNotOptimize makes the
            // compiler treat each total as used; without it the loop's work could be removed.
            return zd::bench::nanosecondsOf([] {
                       for (int i = 0; i < kScreens; ++i)
                           benchmark::DoNotOptimize(zd::throughTheTable());
                   }) / 1e9;
        },
        [] {
            // The loop has the same shape and count as the measured one, so the loop's own cost
            // weighs equally on both sides.
            return zd::bench::nanosecondsOf([] {
                       for (int i = 0; i < kScreens; ++i)
                           benchmark::DoNotOptimize(zd::constantsInPlace());
                   }) / 1e9;
        },
        2, rounds);
    ratio.print(2.0);
    return 0;
}
