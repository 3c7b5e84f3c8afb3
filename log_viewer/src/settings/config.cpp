/*
 * Turns AppConfig into the compact settings text and back again. Writing is a chain of helpers
 * that append raw punctuation and typed scalars to one ron::Writer in a fixed field order. Reading
 * first parses the whole text into a ron::Value tree and then walks it with Reader. Each Reader
 * method checks one shape and returns the first error, tagged with the text position of the value
 * at fault. The Reader methods mirror the writer helpers and also accept unnamed records, unknown
 * fields and absent optional fields. SavedSearch equality and the default searches live here too.
 */
#include "settings/config.h"

#include <functional>
#include <unordered_map>

#include "base/utf8.h"
#include "settings/ron.h"

// ---------------------------------------------------------------- records

const std::string& SavedSearch::query_source() const {
    // A function-local empty string gives a null query a reference that outlives the call, so
    // callers can hold the result as a const std::string&.
    static const std::string empty;
    return query ? query->source() : empty;
}

bool SavedSearch::operator==(const SavedSearch& o) const {
    // Two separately compiled RegexPtr values of one pattern count as equal. `editing` takes part
    // in the comparison even though it is never written.
    return id == o.id && name == o.name && query_source() == o.query_source() && color == o.color && icon == o.icon &&
           is_default == o.is_default && editing == o.editing;
}

namespace config {
namespace {
SavedSearch make_default(const char* name, const char* query, Color32 color, bool is_default) {
    SavedSearch s;
    s.id = Uuid::new_v4();
    s.name = name;
    auto re = compile_regex(query);
    // The default patterns are fixed and compile.
    s.query = re ? *re : nullptr;
    s.color = color;
    s.icon = SEARCH_ICON;
    s.is_default = is_default;
    return s;
}
}  // namespace

std::vector<SavedSearch> default_saved_searches() {
    std::vector<SavedSearch> out;
    // Only "Errors" is a default search. Its pattern needs whitespace on both sides of the word,
    // so a word at the very start or end of a line does not match.
    out.push_back(make_default("Errors", ".*\\s((?i)error|fatal|failed(?-i))\\s.*", Color32{233, 64, 64, 255}, true));
    out.push_back(make_default("Warnings", ".*\\s((?i)warn(?-i))\\s.*", Color32{255, 136, 68, 255}, false));
    return out;
}
}  // namespace config

AppConfig AppConfig::default_config() {
    AppConfig c;
    c.version = 1;
    c.saved_searches = config::default_saved_searches();
    c.theme = PelnoraTheme::Light;
    return c;
}

void AppConfig::upgrade() {
    // An empty std::optional compares unequal to 1, so a record read without a version, or with
    // version 0 or 2, is also brought up.
    if (version == 1) return;
    // Built only to borrow the default colours; their fresh ids and compiled queries are
    // discarded.
    auto defaults = config::default_saved_searches();
    for (auto& s : saved_searches) {
        for (const auto& d : defaults) {
            // Matching is by name alone and changes only the colour; id, query and icon stay.
            // Every search sharing a default name is recoloured. For example, a user search named
            // "Warnings" with colour (0,0,255,255) becomes (255,136,68,255).
            if (s.name == d.name) s.color = d.color;
        }
    }
    // Stamped afterwards so that a record written back and read again keeps its own colours.
    version = 1;
}

// ---------------------------------------------------------------- writing

namespace {

void write_color(ron::Writer& w, Color32 c) {
    // The doubled parentheses are an outer one-item tuple around the four channels, the exact
    // shape Reader::color requires. Red (233,64,64,255) is written as ((233,64,64,255)).
    w.raw("((");
    w.integer(c.r);
    w.raw(",");
    w.integer(c.g);
    w.raw(",");
    w.integer(c.b);
    w.raw(",");
    w.integer(c.a);
    w.raw("))");
}

void write_saved_search(ron::Writer& w, const SavedSearch& s) {
    // Written without a record name; the reader accepts an unnamed record as well as one named
    // SavedSearch.
    w.raw("(id:");
    w.string(s.id.to_string());
    w.raw(",name:");
    w.string(s.name);
    w.raw(",query:");
    w.string(s.query_source());
    w.raw(",color:");
    write_color(w, s.color);
    w.raw(",icon:");
    w.character(s.icon);
    // The key is `default`. `editing` is not written, so every search read back has editing false.
    w.raw(",default:");
    w.boolean(s.is_default);
    w.raw(")");
}

void write_log_column(ron::Writer& w, const LogColumn& c) {
    // Unit kinds are bare identifiers, such as Timestamp. Only the custom kind carries its name,
    // as Custom("Pod"), matching what Reader::log_column accepts.
    w.raw(c.kind_name());
    if (c.is_custom()) {
        w.raw("(");
        w.string(c.name);
        w.raw(")");
    }
}

void write_column_data(ron::Writer& w, const CustomColumnData& d) {
    // `sample` and `id` are left out; the reader drops a stored sample and makes up an id when
    // none is given.
    w.raw("(ty:");
    write_log_column(w, d.ty);
    w.raw(",visible:");
    w.boolean(d.visible);
    w.raw(",facet:");
    // An absent facet is written as None rather than omitted, so the reader restores the same
    // empty optional.
    if (d.facet) {
        w.raw("Some(");
        w.boolean(*d.facet);
        w.raw(")");
    } else {
        w.raw("None");
    }
    w.raw(",log_type:");
    w.raw(log_type_name(d.log_type));
    w.raw(",is_default:");
    w.boolean(d.is_default);
    w.raw(",name:");
    w.string(d.name);
    w.raw(")");
}

void write_column_config(ron::Writer& w, const CustomColumnConfig& c) {
    w.raw("(name:");
    w.string(c.name);
    w.raw(",regex:");
    w.string(c.regex);
    w.raw(",version:");
    w.integer(c.version);
    // Items are joined with commas with no trailing comma; an empty list is written as [].
    w.raw(",column_data:[");
    for (std::size_t i = 0; i < c.column_data.size(); ++i) {
        if (i) w.raw(",");
        write_column_data(w, c.column_data[i]);
    }
    w.raw("])");
}

template <typename T, typename F>
void write_option(ron::Writer& w, const std::optional<T>& v, F&& write) {
    // serialize() passes every optional field through here, so each key is present in the text, as
    // None or Some(...).
    if (!v) {
        w.raw("None");
        return;
    }
    w.raw("Some(");
    write(*v);
    w.raw(")");
}

}  // namespace

Result<std::string> AppConfig::serialize() const {
    ron::Writer w;
    // The fields follow a fixed order. The reader does not depend on that order, because it looks
    // fields up by name.
    w.raw("(version:");
    write_option(w, version, [&](std::int32_t v) { w.integer(v); });
    w.raw(",saved_searches:[");
    for (std::size_t i = 0; i < saved_searches.size(); ++i) {
        if (i) w.raw(",");
        write_saved_search(w, saved_searches[i]);
    }
    w.raw("],context:");
    write_option(w, context, [&](const std::string& s) { w.string(s); });
    w.raw(",suppress_version_check:");
    // A std::set iterates in sorted order with duplicates already removed, so equal sets give
    // equal text.
    write_option(w, suppress_version_check, [&](const std::set<std::string>& set) {
        w.raw("[");
        bool first = true;
        for (const auto& s : set) {
            if (!first) w.raw(",");
            first = false;
            w.string(s);
        }
        w.raw("]");
    });
    w.raw(",theme:");
    // Any theme other than Dark is written as Light.
    w.raw(theme == PelnoraTheme::Dark ? "Dark" : "Light");
    w.raw(",custom_column_config:");
    // std::map iterates its keys in byte order, so equal maps give the same text whatever their
    // insertion order.
    write_option(w, custom_column_config, [&](const std::map<std::string, CustomColumnConfig>& m) {
        w.raw("{");
        bool first = true;
        for (const auto& [key, set] : m) {
            if (!first) w.raw(",");
            first = false;
            w.string(key);
            w.raw(":");
            write_column_config(w, set);
        }
        w.raw("}");
    });
    w.raw(",proxy_config:");
    write_option(w, proxy_config, [&](const ProxyConfig& p) {
        w.raw("(use_proxy:");
        w.boolean(p.use_proxy);
        w.raw(",proxy_url:");
        w.string(p.proxy_url);
        w.raw(")");
    });
    w.raw(",device_id:");
    write_option(w, device_id, [&](const Uuid& id) { w.string(id.to_string()); });
    w.raw(")");
    return w.take();
}

// ---------------------------------------------------------------- reading

namespace {

using ron::Value;

class Reader {
public:
    // Holds only a view of the text, for error locations. The text must outlive the Reader and the
    // values it reads, as it does in deserialize().
    explicit Reader(std::string_view text) : text_(text) {}

    Error error(const Value& at, const std::string& msg) const {
        // Every message is prefixed with the position of the value it concerns, found from that
        // value's offset in the text.
        return make_error(ron::location(text_, at.offset) + ": " + msg);
    }

    // The fields of a record, checked: a record (or an empty tuple), its
    // name if any equal to `record`, no known field given twice.
    class Fields {
    public:
        // A known field that was absent gives nullptr; callers turn that into an error only
        // through required().
        const Value* get(std::string_view name) const {
            auto it = found_.find(name);
            return it == found_.end() ? nullptr : it->second;
        }
        const Value& at() const { return *record_; }

    private:
        friend class Reader;
        const Value* record_ = nullptr;
        // The keys view field names stored in the parsed tree and the values point into it, so a
        // Fields object is valid only while that tree lives.
        std::unordered_map<std::string_view, const Value*> found_;
    };

    Result<Fields> fields(const Value& v, const char* record, std::initializer_list<std::string_view> known) const {
        // An empty tuple `()` passes as a record with no fields, so a required field inside it is
        // reported as missing rather than as the wrong kind.
        bool empty_tuple = v.kind == Value::Kind::Tuple && v.items.empty();
        if (v.kind != Value::Kind::Struct && !empty_tuple)
            return error(v, std::string("expected the record ") + record + ", found " + v.kind_name());
        // An unnamed record passes; a named one must carry exactly `record`. For example,
        // SavedSearch(...) is refused where ProxyConfig is expected.
        if (v.name && *v.name != record)
            return error(v, "expected the record " + std::string(record) + ", found the name " + *v.name);
        Fields f;
        f.record_ = &v;
        for (const auto& [name, value] : v.fields) {
            bool is_known = false;
            for (auto k : known) is_known = is_known || k == name;
            if (!is_known) continue;  // unknown fields are read and dropped
            // Only known fields are checked for repeats; a repeated unknown field is dropped
            // without an error.
            if (!f.found_.emplace(name, value.get()).second)
                return error(*value, "duplicate field `" + name + "` in " + record);
        }
        return f;
    }

    Result<const Value*> required(const Fields& f, std::string_view name, const char* record) const {
        if (const Value* v = f.get(name)) return v;
        // The error points at the whole record, since a missing field has no position of its own.
        return error(f.at(), "missing field `" + std::string(name) + "` in " + record);
    }

    Result<bool> boolean(const Value& v) const {
        // Only the identifiers true and false count; the text "true" or the integer 1 is refused.
        if (v.is_ident("true")) return true;
        if (v.is_ident("false")) return false;
        return error(v, std::string("expected a boolean, found ") + v.kind_name());
    }

    Result<std::string> string(const Value& v) const {
        if (v.kind != Value::Kind::String) return error(v, std::string("expected a text, found ") + v.kind_name());
        return v.text;
    }

    Result<std::int64_t> integer(const Value& v, std::int64_t lo, std::int64_t hi, const char* what) const {
        if (v.kind != Value::Kind::Integer) return error(v, std::string("expected an integer, found ") + v.kind_name());
        // The bounds are checked by as_int; an empty result is reported as out of range for
        // `what`.
        auto i = v.as_int(lo, hi);
        if (!i) return error(v, std::string("integer out of range for ") + what);
        return *i;
    }

    // None, or Some(value).
    template <typename T, typename F>
    Result<std::optional<T>> option(const Value& v, F&& read) const {
        // None must be the bare identifier; any other identifier falls through to the final error.
        if (v.is_ident("None")) return std::optional<T>();
        if (v.kind == Value::Kind::Tuple && v.name == "Some") {
            // Some() and Some(a, b) are refused. An error from the inner value is returned as it
            // stands.
            if (v.items.size() != 1) return error(v, "Some needs exactly one value");
            Result<T> inner = read(*v.items[0]);
            if (!inner) return inner.error();
            return std::optional<T>(std::move(inner).value());
        }
        return error(v, std::string("expected None or Some(...), found ") + v.kind_name());
    }

    template <typename T, typename F>
    Result<std::vector<T>> list(const Value& v, F&& read) const {
        if (v.kind != Value::Kind::List) return error(v, std::string("expected a list, found ") + v.kind_name());
        std::vector<T> out;
        out.reserve(v.items.size());
        // Items are read in order, and the first failing item ends the read, so no partial list is
        // ever returned.
        for (const auto& item : v.items) {
            Result<T> r = read(*item);
            if (!r) return r.error();
            out.push_back(std::move(r).value());
        }
        return out;
    }

    Result<Uuid> uuid(const Value& v) const {
        // A UUID is stored as text, so a bare identifier or a number fails as a text before any
        // parsing.
        auto s = string(v);
        if (!s) return s.error();
        auto id = Uuid::parse(*s);
        if (!id) return error(v, "invalid UUID \"" + *s + "\"");
        return *id;
    }

    Result<Color32> color(const Value& v) const {
        auto is_plain_tuple = [](const Value& t) { return t.kind == Value::Kind::Tuple && !t.name; };
        // Both tuples must be unnamed. (1,2,3,4) without the outer parentheses, or
        // Color((1,2,3,4)), fails here.
        if (!is_plain_tuple(v) || v.items.size() != 1 || !is_plain_tuple(*v.items[0]))
            return error(v, "expected a colour ((r,g,b,a))");
        const Value& t = *v.items[0];
        if (t.items.size() != 4) return error(t, "a colour needs exactly four numbers");
        std::uint8_t c[4];
        for (int i = 0; i < 4; ++i) {
            // Each channel must lie in 0..255, so the narrowing cast below cannot wrap.
            auto ch = integer(*t.items[i], 0, 255, "a colour channel");
            if (!ch) return ch.error();
            c[i] = static_cast<std::uint8_t>(*ch);
        }
        return Color32{c[0], c[1], c[2], c[3]};
    }

    Result<char32_t> character(const Value& v) const {
        if (v.kind != Value::Kind::Char) return error(v, std::string("expected a character, found ") + v.kind_name());
        // The parser guarantees one well-formed UTF-8 character.
        char32_t c = 0;
        utf8::decode(v.text, 0, c);
        return c;
    }

    Result<PelnoraTheme> theme(const Value& v) const {
        // Variant names are matched exactly, so dark in lower case is refused.
        if (v.is_ident("Dark")) return PelnoraTheme::Dark;
        if (v.is_ident("Light")) return PelnoraTheme::Light;
        return error(v, "unknown variant for theme, expected Dark or Light");
    }

    Result<LogType> log_type(const Value& v) const {
        if (v.is_ident("All")) return LogType::All;
        if (v.is_ident("K8s")) return LogType::K8s;
        if (v.is_ident("File")) return LogType::File;
        return error(v, "unknown variant for log_type, expected All, K8s or File");
    }

    Result<LogColumn> log_column(const Value& v) const {
        using K = LogColumn::Kind;
        // Holds unit variants only. A bare identifier Custom is not in this table and falls
        // through to the error, because it needs a name.
        static const std::pair<const char*, K> unit[] = {
            {"Line", K::Line}, {"Matches", K::Matches}, {"Timestamp", K::Timestamp}, {"Actions", K::Actions},
            {"Content", K::Content}};
        if (v.kind == Value::Kind::Ident) {
            for (const auto& [name, kind] : unit)
                if (v.text == name) return LogColumn(kind);
        }
        // Custom takes exactly one text, as in Custom("Pod"); Custom() or Custom(1) is refused.
        if (v.kind == Value::Kind::Tuple && v.name == "Custom") {
            if (v.items.size() != 1) return error(v, "Custom needs exactly one text");
            auto name = string(*v.items[0]);
            if (!name) return name.error();
            return LogColumn::custom(std::move(name).value());
        }
        return error(v, "unknown variant for ty, expected Line, Matches, Timestamp, Actions, Content or Custom(...)");
    }

    Result<SavedSearch> saved_search(const Value& v) const {
        static constexpr const char* R = "SavedSearch";
        // All six fields are required. Presence is checked for every field before any value is
        // read, so a missing field is reported even when an earlier value is malformed.
        auto f = fields(v, R, {"id", "name", "query", "color", "icon", "default"});
        if (!f) return f.error();
        SavedSearch s;
        const Value* fv[6];
        const char* names[] = {"id", "name", "query", "color", "icon", "default"};
        for (int i = 0; i < 6; ++i) {
            auto r = required(*f, names[i], R);
            if (!r) return r.error();
            fv[i] = *r;
        }
        auto id = uuid(*fv[0]);
        if (!id) return id.error();
        s.id = *id;
        auto name = string(*fv[1]);
        if (!name) return name.error();
        s.name = std::move(name).value();
        auto query = string(*fv[2]);
        if (!query) return query.error();
        // The query is compiled while reading, so a text holding an invalid pattern is refused as
        // a whole, with the compiler's message placed at the query value.
        auto re = compile_regex(*query);
        if (!re) return error(*fv[2], re.error().message);
        s.query = *re;
        auto c = color(*fv[3]);
        if (!c) return c.error();
        s.color = *c;
        auto icon = character(*fv[4]);
        if (!icon) return icon.error();
        s.icon = *icon;
        auto def = boolean(*fv[5]);
        if (!def) return def.error();
        s.is_default = *def;
        s.editing = false;
        return s;
    }

    Result<CustomColumnData> column_data(const Value& v) const {
        static constexpr const char* R = "CustomColumnData";
        // `sample` is not among the known fields, so a stored sample is dropped. ty, visible,
        // is_default and name are required; the rest are optional.
        auto f = fields(v, R, {"ty", "visible", "facet", "log_type", "is_default", "name", "id"});
        if (!f) return f.error();
        CustomColumnData d;
        auto ty = required(*f, "ty", R);
        if (!ty) return ty.error();
        auto col = log_column(**ty);
        if (!col) return col.error();
        d.ty = std::move(col).value();
        auto vis = required(*f, "visible", R);
        if (!vis) return vis.error();
        auto visible = boolean(**vis);
        if (!visible) return visible.error();
        d.visible = *visible;
        // An absent facet leaves the optional empty, the same as None.
        if (const Value* fv = f->get("facet")) {
            auto facet = option<bool>(*fv, [&](const Value& x) { return boolean(x); });
            if (!facet) return facet.error();
            d.facet = *facet;
        }
        if (const Value* lt = f->get("log_type")) {
            auto t = log_type(*lt);
            if (!t) return t.error();
            d.log_type = *t;
        } else {
            d.log_type = LogType::All;
        }
        auto isd = required(*f, "is_default", R);
        if (!isd) return isd.error();
        auto is_default = boolean(**isd);
        if (!is_default) return is_default.error();
        d.is_default = *is_default;
        auto nv = required(*f, "name", R);
        if (!nv) return nv.error();
        auto name = string(**nv);
        if (!name) return name.error();
        d.name = std::move(name).value();
        if (const Value* idv = f->get("id")) {
            auto id = uuid(*idv);
            if (!id) return id.error();
            d.id = *id;
        } else {
            // Since serialize() never writes the id, two reads of the same text give a column
            // different ids, and the two records then compare unequal.
            d.id = Uuid::new_v4();
        }
        return d;
    }

    Result<CustomColumnConfig> column_config(const Value& v) const {
        static constexpr const char* R = "CustomColumnConfig";
        auto f = fields(v, R, {"name", "regex", "version", "column_data"});
        if (!f) return f.error();
        CustomColumnConfig c;
        auto nv = required(*f, "name", R);
        if (!nv) return nv.error();
        auto name = string(**nv);
        if (!name) return name.error();
        c.name = std::move(name).value();
        auto rv = required(*f, "regex", R);
        if (!rv) return rv.error();
        auto regex = string(**rv);
        if (!regex) return regex.error();
        c.regex = std::move(regex).value();
        if (const Value* vv = f->get("version")) {
            // The range 0..65535 is exactly what the uint16_t holds; an absent version stays 0.
            auto ver = integer(*vv, 0, 65535, "the column set version");
            if (!ver) return ver.error();
            c.version = static_cast<std::uint16_t>(*ver);
        }
        auto cv = required(*f, "column_data", R);
        if (!cv) return cv.error();
        // A bad column refuses the whole set, and with it the whole settings text.
        auto cols = list<CustomColumnData>(**cv, [&](const Value& x) { return column_data(x); });
        if (!cols) return cols.error();
        c.column_data = std::move(cols).value();
        return c;
    }

    Result<ProxyConfig> proxy(const Value& v) const {
        static constexpr const char* R = "ProxyConfig";
        // Both fields are required, even when use_proxy is false.
        auto f = fields(v, R, {"use_proxy", "proxy_url"});
        if (!f) return f.error();
        ProxyConfig p;
        auto uv = required(*f, "use_proxy", R);
        if (!uv) return uv.error();
        auto use = boolean(**uv);
        if (!use) return use.error();
        p.use_proxy = *use;
        auto pv = required(*f, "proxy_url", R);
        if (!pv) return pv.error();
        auto url = string(**pv);
        if (!url) return url.error();
        p.proxy_url = std::move(url).value();
        return p;
    }

    Result<AppConfig> app_config(const Value& v) const {
        static constexpr const char* R = "AppConfig";
        // Only saved_searches and theme are required; any other absent field leaves its optional
        // empty.
        auto f = fields(v, R,
                        {"version", "saved_searches", "context", "suppress_version_check", "theme",
                         "custom_column_config", "proxy_config", "device_id"});
        if (!f) return f.error();
        AppConfig c;
        if (const Value* vv = f->get("version")) {
            auto ver = option<std::int32_t>(*vv, [&](const Value& x) -> Result<std::int32_t> {
                // The whole int32 range is allowed, so any stored version is read and left for
                // upgrade() to compare with 1.
                auto i = integer(x, INT32_MIN, INT32_MAX, "version");
                if (!i) return i.error();
                return static_cast<std::int32_t>(*i);
            });
            if (!ver) return ver.error();
            // Without a version field the record keeps an empty version, which upgrade() treats as
            // not 1.
            c.version = *ver;
        }
        auto sv = required(*f, "saved_searches", R);
        if (!sv) return sv.error();
        auto searches = list<SavedSearch>(**sv, [&](const Value& x) { return saved_search(x); });
        if (!searches) return searches.error();
        c.saved_searches = std::move(searches).value();
        if (const Value* cv = f->get("context")) {
            auto ctx = option<std::string>(*cv, [&](const Value& x) { return string(x); });
            if (!ctx) return ctx.error();
            c.context = std::move(ctx).value();
        }
        if (const Value* svc = f->get("suppress_version_check")) {
            auto set = option<std::set<std::string>>(*svc, [&](const Value& x) -> Result<std::set<std::string>> {
                auto items = list<std::string>(x, [&](const Value& e) { return string(e); });
                if (!items) return items.error();
                // Repeated texts collapse into one entry; for example, ["a","a"] becomes a set of
                // one.
                return std::set<std::string>(items->begin(), items->end());
            });
            if (!set) return set.error();
            c.suppress_version_check = std::move(set).value();
        }
        auto tv = required(*f, "theme", R);
        if (!tv) return tv.error();
        auto th = theme(**tv);
        if (!th) return th.error();
        c.theme = *th;
        if (const Value* mv = f->get("custom_column_config")) {
            using Map = std::map<std::string, CustomColumnConfig>;
            auto m = option<Map>(*mv, [&](const Value& x) -> Result<Map> {
                // The value inside Some must be a map whose keys are texts; a key of any other
                // kind refuses the text.
                if (x.kind != Value::Kind::Map) return error(x, std::string("expected a map, found ") + x.kind_name());
                Map out;
                for (const auto& [key, val] : x.entries) {
                    auto k = string(*key);
                    if (!k) return k.error();
                    auto set = column_config(*val);
                    if (!set) return set.error();
                    out.insert_or_assign(std::move(k).value(), std::move(set).value());  // a later key wins
                }
                return out;
            });
            if (!m) return m.error();
            c.custom_column_config = std::move(m).value();
        }
        if (const Value* pv = f->get("proxy_config")) {
            auto p = option<ProxyConfig>(*pv, [&](const Value& x) { return proxy(x); });
            if (!p) return p.error();
            c.proxy_config = std::move(p).value();
        }
        if (const Value* dv = f->get("device_id")) {
            auto id = option<Uuid>(*dv, [&](const Value& x) { return uuid(x); });
            if (!id) return id.error();
            c.device_id = *id;
        }
        return c;
    }

private:
    std::string_view text_;
};

}  // namespace

Result<AppConfig> AppConfig::deserialize(std::string_view text) {
    // A syntax error from the parser is returned unchanged, before any record is checked.
    auto tree = ron::parse(text);
    if (!tree) return tree.error();
    // The Reader gets the same text the tree came from, since error positions are offsets into it.
    return Reader(text).app_config(**tree);
}
