#pragma once
// Text into the block JSON: QString to the UTF-8 std::string that a JSON string holds, and
// objects sized for the members they get (for .cpp files, which include the JSON library).
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

namespace zd::mdblocks {

// The UTF-8 of `s` in one allocation when it is ASCII (most block text is); otherwise the
// same bytes QString::toUtf8 gives.
inline std::string utf8Of(QStringView s) {
    const qsizetype n = s.size();
    const char16_t *p = s.utf16();
    char16_t any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= p[i];
    if (any < 0x80) {
        std::string out(std::size_t(n), '\0');
        for (qsizetype i = 0; i < n; ++i)
            out[std::size_t(i)] = char(p[i]);
        return out;
    }
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// An empty JSON object with room for `members` members, so that filling it does not regrow.
template <class J> J objectWithRoom(std::size_t members) {
    J o = J::object();
    o.template get_ref<typename J::object_t &>().reserve(members);
    return o;
}

} // namespace zd::mdblocks
