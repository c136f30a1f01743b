// The symbol panel opened on its favourites tab with a long stored favourites list (read from
// the settings file, which any program can write), against the same panel with no favourites,
// at 10,000 and 100,000 stored ids; and a search key typed into the open panel against the
// same key in a bare QLineEdit.
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"
#include "views/symbols/symbol_formula_panel.h"

#include "l10n/localization_scope.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

using zd::SymbolFormulaPanel;
using zd::SymbolFormulaPanelState;

// Real ids spread among unknown ones, with repeats, as a long-kept list may hold.
QStringList storedFavourites(int count) {
    // Two thirds of the ids are invented, and they repeat because their number wraps at count / 2
    // + 1. For count 10,000 that is 5,001, so i = 1 and i = 5,002 both give "saved_1". Every third
    // id comes from the symbol table, wrapping at its size, which must not be zero.
    QStringList ids;
    ids.reserve(count);
    const auto &table = zd::LatexSymbolDatabase::symbols();
    for (int i = 0; i < count; ++i)
        ids << (i % 3 == 0 ? table[size_t(i) % table.size()].id : QStringLiteral("saved_%1").arg(i % (count / 2 + 1)));
    return ids;
}

std::unique_ptr<SymbolFormulaPanelState> openedPanel(const QStringList &favourites) {
    SymbolFormulaPanel config;
    config.initialTab = 2;
    config.favoriteIds = favourites;
    config.onInsert = [](const QString &, bool) {};
    auto panel = std::make_unique<SymbolFormulaPanelState>(std::move(config));
    panel->resize(640, 160);
    panel->show();
    // Handles the events that showing the panel has queued, so a caller timing this function
    // counts that work too.
    QCoreApplication::processEvents();
    return panel;
}

void BM_OpenWithFavourites(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const QStringList favourites = storedFavourites(count);
    for (auto _ : state) {
        // Declared outside the timed lambdas so that destroying the two panels, at the end of the
        // iteration, is not counted in either side's time.
        std::unique_ptr<SymbolFormulaPanelState> measured;
        std::unique_ptr<SymbolFormulaPanelState> baseline;
        const double ns = zd::bench::timeRound(
            "open " + std::to_string(count), [&] { measured = openedPanel(favourites); },
            [&] { baseline = openedPanel({}); });
        state.SetIterationTime(ns / 1e9);
        if (measured->symbolChips().isEmpty())
            state.SkipWithError("no favourite shows");
    }
}

void BM_SearchKey(benchmark::State &state) {
    std::unique_ptr<SymbolFormulaPanelState> panel = openedPanel({});
    QLineEdit bare;
    bare.show();
    for (auto _ : state) {
        // Both fields are emptied and the resulting events handled before the clock starts, so
        // each round types into an empty field.
        panel->searchField()->clear();
        bare.clear();
        QCoreApplication::processEvents();
        const double ns = zd::bench::timeRound(
            "search key",
            [&] {
                QTest::keyClick(panel->searchField(), Qt::Key_A);
                QCoreApplication::processEvents();
            },
            [&] {
                QTest::keyClick(&bare, Qt::Key_A);
                QCoreApplication::processEvents();
            });
        state.SetIterationTime(ns / 1e9);
    }
    // Fields are cleared at the start of a round, not at its end, so the last key's result is
    // still in the panel here.
    if (panel->symbolChips().isEmpty())
        state.SkipWithError("the search found nothing");
}

} // namespace

// Fixed iteration counts matter: left to choose, the library would call the function again with
// growing counts, and each call would add its rounds to the same named samples. An odd count makes
// the median one round's own ratio.
BENCHMARK(BM_OpenWithFavourites)->Arg(10'000)->Arg(100'000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKey)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    QObject l10nRoot;
    (new zd::LocalizationScope(&l10nRoot))->load(QLocale(QStringLiteral("en")));
    // The strings must be ready before runBenchmarks, which builds the panels.
    zd::S::init(&l10nRoot);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    // The name must match the one the benchmark recorded: "open " with 10000 gives "open 10000".
    // With no such samples, for example when a filter left the benchmark out, nothing is printed.
    reporter.printMedianRatio("open 10000", "panel with 10,000 stored favourites", "panel with none",
                              " (the 100,000 case should cost about ten times the extra)");
    reporter.printMedianRatio("open 100000", "panel with 100,000 stored favourites", "panel with none");
    reporter.printMedianRatio("search key", "search key in the panel (whole table searched, grid re-filled)",
                              "key in a bare QLineEdit");
    return 0;
}
