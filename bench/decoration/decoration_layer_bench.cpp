// The decoration layer's placement, which reruns on every scroll step of the editor: reading
// the scroll offset once, each anchored block's rectangle once per decoration, and setting the
// region that takes the pointer. Measured against the least any placement must do (asking the
// editor for every decoration's block rectangle), at a note's worth of decorations, at ten
// times that, and on the worst shape a user can paste (every decoration on one spot).
#include "support/ratio_reporter.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "views/decoration/decoration_layer.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/model/document_node.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace zd;
using namespace folivane;

namespace {

QList<Decoration> decorations(int count, bool stacked) {
    QList<Decoration> out;
    for (int i = 0; i < count; ++i) {
        Decoration d;
        d.id = QStringLiteral("d%1").arg(i);
        d.resourceId = QStringLiteral("sticker-star");
        d.anchor.blockId = QStringLiteral("p%1").arg(stacked ? 3 : i % 40);
        d.anchor.rel = AnchorRelation::after;
        d.anchor.dx = stacked ? 200 : 40 + (i * 37) % 600;
        d.anchor.dy = stacked ? 4 : -10;
        d.transform = DecorationTransform(2, 0.1 * (i % 7), i, 1);
        out << d;
    }
    return out;
}

template <class Measured, class Baseline>
void compare(const char *label, int rounds, Measured &&measured, Baseline &&baseline) {
    bench::PairedSamples samples;
    double sink = 0;
    measured();
    sink += baseline();
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples, [&] { return bench::nanosecondsOf([&] { measured(); }); },
            [&] { return bench::nanosecondsOf([&] { sink += baseline(); }); });
    std::printf("(checksum %d)\n", int(sink) % 7);
    bench::printMedianRatio(samples, label, "block rectangle per decoration");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 11;

    WysController controller;
    RichDocEditorParams params;
    params.inkIoAvailable = [] { return true; };
    params.markdown = QStringLiteral("x");
    params.controller = &controller;
    RichDocEditor editor(std::move(params));
    editor.resize(800, 600);
    editor.show();
    NodeList nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i),
                                                        AttributedText(QStringLiteral("paragraph %1 of the note").arg(i)),
                                                        QVariantMap()));
    editor.state().open().initEditorWithNodes(nodes);
    (void)QTest::qWaitForWindowExposed(&editor);
    QTest::qWait(100);

    for (const auto &[count, stacked] : {std::pair{50, false}, {500, false}, {5000, true}}) {
        const QList<Decoration> list = decorations(count, stacked);
        DecorationLayerInputs in;
        in.controller = &controller;
        in.decorations = list;
        auto *layer = new DecorationLayer(std::move(in), editor.inputWidget());
        layer->show();
        QApplication::processEvents();
        std::printf("\n%d decorations%s\n", count, stacked ? ", all on one spot" : "");
        compare("placement on a scroll step", rounds, [&] { layer->relayout(); }, [&] {
            double total = 0;
            for (const Decoration &d : list)
                if (const auto r = controller.geometry().getBlockRect(*d.anchor.blockId))
                    total += r->bottom();
            return total;
        });
        delete layer;
    }
    return 0;
}
