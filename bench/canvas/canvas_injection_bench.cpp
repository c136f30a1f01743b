// Cleaning the texts of an injected canvas on the worst texts a client can send (long runs of
// script tags that never close or never end, of event handlers) and on plain words: ten
// times the text against ten cleanings of it, so the ratio stays near 1 when it is linear.
#include "models/canvas/canvas_injection.h"
#include "support/ratio_reporter.h"

#include <QString>

#include <chrono>
#include <cstdio>

using namespace zd;

namespace {

double secondsOf(const QString &text) {
    const auto t = std::chrono::steady_clock::now();
    const QString out = stripDangerous(text);
    benchmark::DoNotOptimize(out.size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

QString repeated(const char *piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += QLatin1String(piece);
    return out;
}

// Ten times the text against ten cleanings of the text: near 1 when the cleaning is linear.
void compare(const char *what, const char *piece, int times) {
    const QString small = repeated(piece, times);
    const QString large = repeated(piece, times * 10);
    bench::InterleavedRatio ratio(std::string("cleaning 10 x ") + std::to_string(times) + " " + what,
                                  "10 cleanings of " + std::to_string(times));
    ratio.run([&] { return secondsOf(large); },
              [&] {
                  double total = 0;
                  for (int i = 0; i < 10; ++i)
                      total += secondsOf(small);
                  return total;
              },
              1, 7);
    ratio.print(1.3);
}

} // namespace

int main() {
    compare("unclosed script elements", "<script>", 40'000);
    compare("script tags without an end", "<script ", 40'000);
    compare("event handlers", "onx='y' ", 40'000);
    compare("plain words", "abcdefgh", 40'000);
    return 0;
}
