// Painting decorations: a frame of 50 mixed decorations against QPainter drawing the same
// boxes and texts; the sticky-note layout of a pasted million-character text against ten
// texts a tenth as long; decoding a huge photo at display size against ten photos a tenth
// of its area.
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"
#include "views/decoration/decoration_image_source.h"
#include "views/decoration/decoration_visual.h"
#include "views/decoration/sticky_note_layout.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

using namespace zd;

// `extras` is taken by value and moved on, so the caller's object is still usable after the call.
Decoration make(DecorationKind kind, const QString &id, const QString &resourceId, Json extras, double rotation) {
    Decoration d;
    d.id = id;
    d.kind = kind;
    d.resourceId = resourceId;
    d.extras = makeDecorationExtras(std::move(extras));
    d.transform = DecorationTransform(2.0, rotation, 0, 1.0);
    return d;
}

// Cycles through four kinds by `i % 4`: the 50 items are 13 stamps, 13 tapes, 12 sticky notes and
// 12 stickers. The `i % 8` tests split a kind again: 7 stamps are circles and 6 hexagons, and 6 of
// the 12 sticky notes are slightly turned while 6 stand straight. The by-kind timing in main
// relies on this order.
QList<Decoration> mixedDecorations() {
    QList<Decoration> out;
    for (int i = 0; i < 50; ++i) {
        Json extras = Json::object();
        const QString id = QStringLiteral("d%1").arg(i);
        switch (i % 4) {
        case 0:
            extras["render"] = "stamp";
            extras["stamp_shape"] = i % 8 == 0 ? "circle" : "hexagon";
            out << make(DecorationKind::stamp, id, QStringLiteral("stamp-done"), extras, 0.1);
            break;
        case 1:
            extras["render"] = "tape";
            extras["tape_pattern"] = "hearts";
            out << make(DecorationKind::tape, id, QStringLiteral("tape-1"), extras, -0.2);
            break;
        case 2:
            // The index in the text makes each of the 12 notes different, so no two share a layout
            // text.
            extras["text"] = QStringLiteral("Note %1: call back tomorrow").arg(i).toStdString();
            out << make(DecorationKind::stickyNote, id, QStringLiteral("sticky"), extras, i % 8 == 2 ? 0.05 : 0.0);
            break;
        default:
            out << make(DecorationKind::sticker, id, QStringLiteral("no-such-icon"), extras, 0);
        }
    }
    return out;
}

// Times one run of `work` only; whatever the caller prepares before the call stays out of the
// figure.
double seconds(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

// One flat colour compresses to very little, so the encoded bytes stay small while the decoder
// still has side × side pixels to produce. At a side of 12,000 the source image takes 12,000 ×
// 12,000 × 4 bytes, or 576 MB, while it is being encoded.
QByteArray solidPng(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    QApplication app(argc, argv);

    // 1. A frame of 50 decorations.
    {
        // The same painter object draws every frame, so anything it keeps between calls carries
        // over from round to round.
        DecorationPainter painter;
        const QList<Decoration> decorations = mixedDecorations();
        QImage frame(1200, 900, QImage::Format_ARGB32_Premultiplied);
        // Ten columns, 110 px apart, and rows 160 px apart: item 23 is in column 3 of row 2, at
        // (370, 360), and the last item, 49, is at (1030, 680), still inside the frame.
        const auto at = [](int i) { return QPointF(40 + (i % 10) * 110, 40 + (i / 10) * 160); };
        zd::bench::InterleavedRatio ratio("50 decorations painted", "QPainter boxes and texts");
        ratio.run(
            [&] {
                return seconds([&] {
                    // Both sides clear the same frame and create their own QPainter inside the
                    // timed part, so these costs weigh on both alike.
                    frame.fill(Qt::white);
                    QPainter p(&frame);
                    for (int i = 0; i < decorations.size(); ++i)
                        painter.paint(p, decorations[i], at(i), 1.0);
                });
            },
            [&] {
                return seconds([&] {
                    frame.fill(Qt::white);
                    QPainter p(&frame);
                    p.setRenderHint(QPainter::Antialiasing);
                    for (int i = 0; i < decorations.size(); ++i) {
                        const QRectF box(at(i), QSizeF(72, 72));
                        p.setBrush(QColor(0xFFFFEB3B));
                        p.drawRoundedRect(box, 4, 4);
                        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("DONE call back"));
                    }
                });
            },
            3, 30);
        ratio.print(10);
        if (qEnvironmentVariableIsSet("ZD_BENCH_BY_KIND")) {
            // Starting at `kind` and stepping by 4 picks exactly the items that mixedDecorations
            // made in that branch of its switch: kind 1 takes items 1, 5, 9 and so on, the tapes.
            for (int kind = 0; kind < 4; ++kind) {
                QElapsedTimer t;
                t.start();
                for (int round = 0; round < 20; ++round) {
                    QPainter p(&frame);
                    for (int i = kind; i < decorations.size(); i += 4)
                        painter.paint(p, decorations[i], at(i), 1.0);
                }
                // The total nanoseconds are divided by 20 rounds and by 1e6, which gives
                // milliseconds per frame.
                std::printf("kind %d: %.3f ms per frame\n", kind, t.nsecsElapsed() / 20e6);
            }
        }
    }

    // 2. Sticky-note layout: one pasted million-character text against ten of 100,000.
    {
        const auto text = [](int length, int salt) {
            QString s;
            // The last piece may run past `length` before left() trims it. A piece has 28
            // characters plus the digits of the salt, so 40 spare places hold the overshoot
            // without a new allocation.
            s.reserve(length + 40);
            while (s.size() < length)
                s += QStringLiteral("lorem ipsum %1 dolor sit amet ").arg(salt);
            return s.left(length);
        };
        // Raised for every text, so no text is ever laid out twice and a remembered layout could
        // not shorten a round.
        int salt = 0;
        zd::bench::InterleavedRatio ratio("layout of 1,000,000 characters", "10 layouts of 100,000");
        ratio.run([&] {
                // The texts are built before seconds() starts, on both sides, so only the layout
                // is timed.
                const QString big = text(1'000'000, ++salt);
                return seconds([&] { benchmark::DoNotOptimize(computeStickyNoteLayout(big)); });
            },
            [&] {
                QList<QString> small;
                for (int i = 0; i < 10; ++i)
                    small << text(100'000, ++salt);
                return seconds([&] {
                    for (const QString &s : small)
                        benchmark::DoNotOptimize(computeStickyNoteLayout(s));
                });
            },
            1, 5);
        ratio.print(1.5);
    }

    // 3. Decoding at display size: a 12,000² photo against ten photos a tenth of its area.
    {
        const QByteArray huge = solidPng(12000);
        // 3,795² is 14,402,025 pixels, against a tenth of 12,000², which is 14,400,000; ten of
        // these therefore decode as many pixels as the huge one.
        const QByteArray tenth = solidPng(3795);
        zd::bench::InterleavedRatio ratio("decode of a 12,000² PNG to 256²", "10 decodes of a 3,795² PNG");
        ratio.run([&] {
                return seconds([&] { benchmark::DoNotOptimize(DecorationImageDecoding::decodeFitted(huge, QSize(256, 256))); });
            },
            [&] {
                return seconds([&] {
                    for (int i = 0; i < 10; ++i)
                        benchmark::DoNotOptimize(DecorationImageDecoding::decodeFitted(tenth, QSize(256, 256)));
                });
            },
            1, 5);
        ratio.print(1.5);
    }
    return 0;
}
