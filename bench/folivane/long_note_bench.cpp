// A long note in the block editor view against QTextEdit on the same text. First layout: from
// the document to a view laid out and painted once; scroll step: twenty wheel-sized steps down
// from the middle, each laid out and painted. Shapes: 10,000 paragraphs, ten times as many, one
// paragraph holding all of the text (the worst paste: nothing to estimate), CJK paragraphs, and
// all of it in one two-column section (laid out whole: sections turn the lazy layout off).
#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTextEdit>

#include "support/screen_bench.h"
#include "support/ratio_reporter.h"

#include <cstdio>

using namespace folivane;

namespace {

struct Shape {
    const char *name;
    QStringList paragraphs;
    // All paragraphs in one two-column section (no lazy layout then).
    bool inColumns = false;
};

QStringList latinParagraphs(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("Paragraph %1 of the long note, with a sentence or two of ordinary words in it. ").arg(i).repeated(1 + i % 3);
    return out;
}

QStringList cjkParagraphs(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("长篇笔记的第%1段，其中有一些普通的文字和句子。").arg(i).repeated(1 + i % 3);
    return out;
}

// Paints a viewport into an image of its size: what a frame on screen costs, exposed or not.
void paint(QWidget *viewport) {
    static QImage frame;
    if (frame.size() != viewport->size())
        frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

struct BlockView {
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<FolivaneView> view;

    bool inColumns = false;
    explicit BlockView(const QStringList &paragraphs, bool columns = false) : inColumns(columns) {
        std::vector<DocumentNodePtr> nodes;
        nodes.reserve(size_t(paragraphs.size()));
        for (int i = 0; i < paragraphs.size(); ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(paragraphs[i])));
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
    }
    void open() {
        Folivane config;
        config.editor = editor.get();
        config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
        // Far blocks are sized from their text and the typography, as the notes editor does.
        config.lazyEstimator = LazyBlockEstimator{};
        if (inColumns)
            config.resolveRowGroups = [](const QStringList &ids, double) {
                LayoutRowGroup group;
                group.id = ids.front();
                group.columns = {ids.mid(0, ids.size() / 2), ids.mid(ids.size() / 2)};
                return std::vector<LayoutRowGroup>{group};
            };
        view = std::make_unique<FolivaneView>(std::move(config));
        view->resize(800, 800);
        view->show();
        view->ensureLaidOut();
        paint(view->viewport());
    }
    double height() { return view->documentLayout().height(); }
    void scrollTo(double y) {
        view->documentScrollPosition().jumpTo(y);
        view->ensureLaidOut();
        paint(view->viewport());
    }
    double pixels() { return view->documentScrollPosition().pixels(); }
};

struct PlainView {
    std::unique_ptr<QTextEdit> edit;
    void open(const QString &text) {
        edit = std::make_unique<QTextEdit>();
        edit->resize(800, 800);
        edit->setPlainText(text);
        edit->show();
        benchmark::DoNotOptimize(edit->document()->documentLayout()->documentSize());
        paint(edit->viewport());
    }
    void scrollTo(int y) {
        edit->verticalScrollBar()->setValue(y);
        paint(edit->viewport());
    }
    int pixels() { return edit->verticalScrollBar()->value(); }
};

double seconds(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

void compareShape(const Shape &shape, int rounds) {
    const QString text = shape.paragraphs.join(QLatin1Char('\n'));
    std::printf("== %s (%lld paragraphs, %lld characters)\n", shape.name, (long long)shape.paragraphs.size(),
                (long long)text.size());
    {
        zd::bench::InterleavedRatio first(std::string("block view first layout, ") + shape.name,
                                          std::string("QTextEdit first layout, ") + shape.name);
        first.run(
            [&] {
                BlockView v(shape.paragraphs, shape.inColumns);
                return seconds([&] { v.open(); });
            },
            [&] {
                PlainView p;
                return seconds([&] { p.open(text); });
            },
            1, rounds);
        first.print(1.5);
    }
    {
        BlockView v(shape.paragraphs, shape.inColumns);
        v.open();
        PlainView p;
        p.open(text);
        constexpr int kSteps = 20;
        constexpr int kStep = 120;
        double blockStart = v.height() / 2;
        int plainStart = p.edit->verticalScrollBar()->maximum() / 2;
        zd::bench::InterleavedRatio scroll(std::string("block view scroll step, ") + shape.name,
                                           std::string("QTextEdit scroll step, ") + shape.name);
        scroll.run(
            [&] {
                v.scrollTo(blockStart);
                const double s = seconds([&] {
                    for (int i = 1; i <= kSteps; ++i)
                        v.scrollTo(v.pixels() + kStep);
                });
                blockStart += 7; // a little further each round, so later rounds meet new blocks too
                return s / kSteps;
            },
            [&] {
                p.scrollTo(plainStart);
                const double s = seconds([&] {
                    for (int i = 1; i <= kSteps; ++i)
                        p.scrollTo(p.pixels() + kStep);
                });
                plainStart += 7;
                return s / kSteps;
            },
            1, rounds * 3);
        scroll.print(1.5);
    }
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "editor*=false");
    QApplication app(argc, argv);
    const bool quick = argc > 1 && QByteArray(argv[1]) == "--quick";
    if (argc > 1 && QByteArray(argv[1]) == "--sections") {
        compareShape({"10,000 paragraphs in a two-column section", latinParagraphs(10000), true}, 3);
        return 0;
    }
    compareShape({"10,000 paragraphs", latinParagraphs(10000)}, quick ? 2 : 5);
    compareShape({"100,000 paragraphs", latinParagraphs(100000)}, 2);
    compareShape({"one paragraph of 10,000 paragraphs' text", QStringList{latinParagraphs(10000).join(QLatin1Char(' '))}},
                 quick ? 1 : 3);
    compareShape({"10,000 CJK paragraphs", cjkParagraphs(10000)}, quick ? 2 : 5);
    compareShape({"10,000 paragraphs in a two-column section", latinParagraphs(10000), true}, quick ? 2 : 3);
    return 0;
}
