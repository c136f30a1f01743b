// The page thumbnail of a note holding one paragraph of 1 MB against the same of 100 KB, both
// laid out and painted at the card size, in the thumbnail typeset and on a locked page. A
// thumbnail shows only what fits its page, so the larger paragraph should cost about the same:
// prints "ratio:" for each (goal: 1.3 or less).
#include "views/thumbnail_render/thumbnail_document_renderer.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

using namespace zd;

namespace {

ThumbnailRenderInputs paragraphNote(int bytes, bool locked) {
    std::string text;
    text.reserve(size_t(bytes));
    const std::string sentence = "The quick brown fox jumps over the lazy dog near the quiet river bank. ";
    while (int(text.size()) < bytes)
        text += sentence;
    text.resize(size_t(bytes));
    ThumbnailRenderInputs in;
    in.title = QStringLiteral("A long paste");
    in.rootIds = Json::array({"p"});
    Json spans = Json::array();
    for (int i = 0; i < 200; ++i)
        spans.push_back(Json{{"kind", "bold"}, {"start", i * 10}, {"end", i * 10 + 5}});
    in.blocks["p"] = Json{{"type", "paragraph"}, {"content", {{"text", text}, {"spans", spans}}}};
    if (locked) {
        NoteStyleOverride typeset;
        typeset.fontSize = 12;
        typeset.lineHeight = 1.6;
        in.lockedTypeset = typeset;
    }
    return in;
}

double thumbnailOf(const ThumbnailRenderInputs &in) {
    ThumbnailDocumentRenderer renderer(in);
    const QImage image = renderer.renderToImage(2);
    return image.width() + renderer.blockRects().size();
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    zd::bench::prepareScreenBench();
    QGuiApplication app(argc, argv);
    volatile double sink = 0;
    for (const bool locked : {false, true}) {
        const ThumbnailRenderInputs large = paragraphNote(1024 * 1024, locked);
        const ThumbnailRenderInputs small = paragraphNote(100 * 1024, locked);
        const std::string name = locked ? "locked" : "thumbnail";
        for (int r = 0; r < rounds; ++r)
            zd::bench::timeRound(name, [&] { sink = sink + thumbnailOf(large); }, [&] { sink = sink + thumbnailOf(small); });
        std::printf("%s typeset, one paragraph:\n", locked ? "locked page" : "thumbnail");
        zd::bench::printMedianRatio(zd::bench::pairedSamples()[name], "1 MB paragraph", "100 KB paragraph");
        std::fflush(stdout);
    }
    return sink < 0;
}
