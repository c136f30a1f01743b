#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zd {

std::string toStd(const QString &s) {
    const QByteArray u = s.toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

QString fromStd(const std::string &s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

namespace {

// Builds the value from parser events. Objects find repeated keys through a hash index
// once they have more than a few members, where the ordered map would search linearly.
class OnePassBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool v) override { return place(Json(v)); }
    bool number_integer(number_integer_t v) override { return place(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(Json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return place(Json(v)); }
    bool string(string_t &v) override { return place(Json(std::move(v))); }
    bool binary(binary_t &v) override { return place(Json::binary(std::vector<std::uint8_t>(v.begin(), v.end()))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t &k) override {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    static constexpr std::size_t kIndexFrom = 16;
    struct Frame {
        Json *value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    Json *insert(Json &&v) {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame &top = m_stack.back();
        if (top.value->is_array()) {
            auto &items = top.value->get_ref<Json::array_t &>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto &members = top.value->get_ref<Json::object_t &>();
        if (!top.index && members.size() >= kIndexFrom) {
            top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < members.size(); ++i)
                top.index->emplace(std::next(members.begin(), static_cast<std::ptrdiff_t>(i))->first, i);
        }
        if (top.index) {
            const auto [it, inserted] = top.index->try_emplace(m_key, members.size());
            if (!inserted) {
                Json &slot = std::next(members.begin(), static_cast<std::ptrdiff_t>(it->second))->second;
                slot = std::move(v);
                return &slot;
            }
        } else {
            for (auto &member : members)
                if (member.first == m_key) {
                    member.second = std::move(v);
                    return &member.second;
                }
        }
        members.emplace_back(m_key, std::move(v));
        return &members.back().second;
    }
    bool place(Json &&v) {
        insert(std::move(v));
        return true;
    }
    bool open(Json &&container) {
        m_stack.push_back(Frame{insert(std::move(container)), nullptr});
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
};

} // namespace

std::optional<Json> parseJson(const QByteArray &utf8) {
    OnePassBuilder builder;
    const char *begin = utf8.constData();
    if (!Json::sax_parse(begin, begin + utf8.size(), &builder))
        return std::nullopt;
    return std::move(builder.root);
}

std::optional<Json> parseJson(const QString &text) {
    return parseJson(text.toUtf8());
}

QByteArray dumpJson(const Json &j) {
    const std::string s = j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString dumpJsonString(const Json &j) {
    return QString::fromUtf8(dumpJson(j));
}

namespace {
const Json *field(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}
} // namespace

QString jsonString(const Json &obj, const char *key, const QString &fallback) {
    return jsonOptString(obj, key).value_or(fallback);
}

std::optional<QString> jsonOptString(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

bool jsonBool(const Json &obj, const char *key, bool fallback) {
    const Json *v = field(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

qint64 jsonInt(const Json &obj, const char *key, qint64 fallback) {
    return jsonOptInt(obj, key).value_or(fallback);
}

std::optional<qint64> jsonOptInt(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (d >= -9.2e18 && d <= 9.2e18)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

double jsonDouble(const Json &obj, const char *key, double fallback) {
    return jsonOptDouble(obj, key).value_or(fallback);
}

std::optional<double> jsonOptDouble(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

QStringList jsonStringList(const Json &obj, const char *key) {
    QStringList out;
    const Json *v = field(obj, key);
    if (!v || !v->is_array())
        return out;
    for (const Json &e : *v)
        if (e.is_string())
            out << fromStd(e.get_ref<const std::string &>());
    return out;
}

Json toJsonArray(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(toStd(s));
    return a;
}

} // namespace zd
