/*
 * Tests AppConfig and the RON reader and writer behind it. Defaults come from
 * AppConfig::default_config, serialize gives one compact text with fields in a fixed order, and
 * deserialize reads that text back along with hand-written forms that use comments, trailing
 * commas, record names and any field order. Unknown fields are skipped, malformed input fails with
 * a message naming the problem, and upgrade recolours the Errors and Warnings searches of records
 * that are not at version 1. The helpers build small records around a single saved search or
 * column set so each test changes only the part it checks.
 */
#include <gtest/gtest.h>

#include "settings/config.h"
#include "settings/ron.h"

namespace {

// The nil UUID, used wherever a test needs a fixed id text that matches the ids nil_default
// writes.
const std::string NIL = "00000000-0000-0000-0000-000000000000";
const std::string ICON = "\xe2\x8f\xba";  // U+23FA

// The default record with nil ids, as the compact writer gives it.
const std::string DEFAULT_TEXT =
    "(version:Some(1),saved_searches:[(id:\"" + NIL +
    "\",name:\"Errors\",query:\".*\\\\s((?i)error|fatal|failed(?-i))\\\\s.*\",color:((233,64,64,255)),icon:'" + ICON +
    "',default:true),(id:\"" + NIL + "\",name:\"Warnings\",query:\".*\\\\s((?i)warn(?-i))\\\\s.*\",color:((255,136,68,255)),icon:'" +
    ICON +
    "',default:false)],context:None,suppress_version_check:None,theme:Light,custom_column_config:None,proxy_config:None,"
    "device_id:None)";

// default_config draws fresh ids on every call, so setting them to nil is what makes the written
// text comparable with DEFAULT_TEXT and with the hand-written record in LenientForms.
AppConfig nil_default() {
    AppConfig c = AppConfig::default_config();
    for (auto& s : c.saved_searches) s.id = Uuid::nil();
    return c;
}

// Gives each search a new random id; the result of compile_regex is dereferenced, so the query
// passed in must compile. The default colour {1,2,3,255} is not a default-search colour, which
// lets the upgrade test see that it stays unchanged.
SavedSearch search(std::string name, std::string query, Color32 color = {1, 2, 3, 255}) {
    SavedSearch s;
    s.id = Uuid::new_v4();
    s.name = std::move(name);
    s.query = *compile_regex(query);
    s.color = color;
    return s;
}

// A minimal record around one saved-search text.
std::string with_search(const std::string& search_text, const std::string& rest = "theme:Light") {
    // saved_searches and theme are both required fields, so the rest defaults to a theme to keep
    // the record valid apart from the search under test.
    return "(saved_searches:[" + search_text + "]," + rest + ")";
}
// A complete, valid search record, used where only something around it is meant to be wrong, such
// as a wrong record name in front of it.
const std::string SEARCH = "(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)";

// Builds one column set under key "k"; extra defaults to a version field, so passing an empty
// extra tests that a missing set version reads as 0.
std::string column_set(const std::string& columns, const std::string& extra = "version:1,") {
    return "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"s\",regex:\"r\"," + extra +
           "column_data:[" + columns + "])}))";
}

// Two searches, Errors then Warnings, with only the first as default, and every optional field
// unset.
TEST(ConfigDefaults, DefaultRecordAndSearches) {
    auto c = AppConfig::default_config();
    EXPECT_EQ(c.version, std::optional<std::int32_t>(1));
    EXPECT_EQ(c.theme, PelnoraTheme::Light);
    EXPECT_FALSE(c.context || c.suppress_version_check || c.custom_column_config || c.proxy_config || c.device_id);
    ASSERT_EQ(c.saved_searches.size(), 2u);
    const auto& e = c.saved_searches[0];
    EXPECT_EQ(e.name, "Errors");
    EXPECT_TRUE(e.is_default);
    EXPECT_EQ(e.color, (Color32{233, 64, 64, 255}));
    EXPECT_EQ(e.icon, U'\u23FA');
    // The Errors query is case-insensitive inside (?i) and needs whitespace on both sides of the
    // word, which "2024 ERROR boom" gives.
    EXPECT_TRUE(e.query->is_match("2024 ERROR boom"));
    EXPECT_FALSE(e.editing);
    EXPECT_EQ(c.saved_searches[1].name, "Warnings");
    EXPECT_FALSE(c.saved_searches[1].is_default);
    EXPECT_EQ(c.saved_searches[1].color, (Color32{255, 136, 68, 255}));
    auto again = config::default_saved_searches();
    EXPECT_NE(again[0].id, e.id);  // fresh ids every time
    EXPECT_FALSE(e.id.is_nil());
}

// Fields are always written in the order version, saved_searches, context, suppress_version_check,
// theme, custom_column_config, proxy_config, device_id, with None for unset options and no
// whitespace.
TEST(ConfigWrite, Records) {
    EXPECT_EQ(*nil_default().serialize(), DEFAULT_TEXT);

    // A default-constructed AppConfig, unlike default_config, has no version and no searches, as
    // its written text shows.
    AppConfig c;
    c.theme = PelnoraTheme::Dark;
    c.context = "kind-\"dev\"";
    c.suppress_version_check = std::set<std::string>{"1.2.0"};
    c.proxy_config = ProxyConfig{true, "http://p:3128"};
    c.device_id = *Uuid::parse("01234567-89ab-cdef-0123-456789abcdef");
    CustomColumnData col;
    col.name = "Pod";
    col.ty = LogColumn::custom("Pod");
    col.visible = true;
    col.facet = true;
    col.log_type = LogType::K8s;
    // sample is left out when writing, so this text must not appear in the output below.
    col.sample = "never written";
    CustomColumnData line;
    line.name = "Line";
    line.ty = LogColumn::line();
    line.is_default = true;
    std::map<std::string, CustomColumnConfig> sets;
    // Inserted out of order; "Z" < "a" < "\xc3\xa9" in byte order.
    sets["\xc3\xa9t\xc3\xa9"] = CustomColumnConfig{"e", "x", 1, {}};
    sets["a"] = CustomColumnConfig{"A", "(?<level>\\w+)", 1, {col, line}};
    sets["Z"] = CustomColumnConfig{"Z", "", 0, {}};
    c.custom_column_config = sets;
    // Column fields are written as ty, visible, facet, log_type, is_default, name, and the column
    // id is not written; the Line column shows the defaults facet None and log_type All.
    EXPECT_EQ(*c.serialize(),
              "(version:None,saved_searches:[],context:Some(\"kind-\\\"dev\\\"\"),suppress_version_check:Some([\"1.2.0\"]),"
              "theme:Dark,custom_column_config:Some({\"Z\":(name:\"Z\",regex:\"\",version:0,column_data:[]),"
              "\"a\":(name:\"A\",regex:\"(?<level>\\\\w+)\",version:1,column_data:[(ty:Custom(\"Pod\"),visible:true,"
              "facet:Some(true),log_type:K8s,is_default:false,name:\"Pod\"),(ty:Line,visible:false,facet:None,"
              "log_type:All,is_default:true,name:\"Line\")]),\"\xc3\xa9t\xc3\xa9\":(name:\"e\",regex:\"x\",version:1,"
              "column_data:[])}),proxy_config:Some((use_proxy:true,proxy_url:\"http://p:3128\")),"
              "device_id:Some(\"01234567-89ab-cdef-0123-456789abcdef\"))");
}

TEST(ConfigWrite, TextEscapes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"it's", "\"it\\'s\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {"\x07\x7f", "\"\\u{7}\\u{7f}\""},                  // controls
        {"e\xcc\x81", "\"e\\u{301}\""},                      // combining acute: Grapheme_Extend
        {"\xef\xbe\x9e", "\"\\u{ff9e}\""},                   // Other_Grapheme_Extend
        {"a\xc2\xa0" "b", "\"a\\u{a0}b\""},                  // no-break space
        {"\xe2\x80\x8d\xe2\x80\xa8", "\"\\u{200d}\\u{2028}\""},  // format, line separator
        {"\xee\x80\x80", "\"\\u{e000}\""},                   // private use
        {"\xcd\xb8", "\"\\u{378}\""},                        // unassigned
        {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 \xe2\x8f\xba", "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 \xe2\x8f\xba\""},
    };
    for (const auto& c : cases) {
        ron::Writer w;
        w.string(c.in);
        EXPECT_EQ(w.str(), c.out) << c.in;
    }
    // The explicit length 3 keeps the NUL inside the view, which the writer must give as \0.
    ron::Writer nul;
    nul.string(std::string_view("a\0b", 3));
    EXPECT_EQ(nul.str(), "\"a\\0b\"");

    struct CharCase {
        char32_t c;
        const char* out;
    };
    // In a character literal only the apostrophe and the backslash are escaped; a line feed and a
    // double quote are written as they are.
    const CharCase chars[] = {{U'\'', "'\\''"}, {U'\\', "'\\\\'"}, {U'x', "'x'"}, {U'\n', "'\n'"},
                              {U'\u23FA', "'\xe2\x8f\xba'"}, {U'"', "'\"'"}};
    for (const auto& c : chars) {
        ron::Writer w;
        w.character(c.c);
        EXPECT_EQ(w.str(), c.out);
    }
}

// The default record survives a write and read unchanged, ids included, and the writer emits no
// whitespace at all.
TEST(ConfigRead, DefaultRecordRoundTrip) {
    auto c = AppConfig::default_config();
    auto text = *c.serialize();
    EXPECT_EQ(text.find_first_of(" \n\r\t"), std::string::npos);
    auto back = AppConfig::deserialize(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, c);
    EXPECT_EQ(back->saved_searches[0].id, c.saved_searches[0].id);
}

// Takes edge values through a full write and read: a negative version, an empty name, quote and
// backslash icons, an emoji icon, an empty context, an empty map key, every column kind and the
// set version 65535, the largest one the reader accepts.
TEST(ConfigRead, EveryRecordRoundTrips) {
    AppConfig c;
    c.version = -7;
    c.saved_searches.push_back(search("quote \" back \\ line\nbreak \xe2\x80\x8d tab\t", "(?<lvl>\\w+) \"x\""));
    c.saved_searches.back().icon = U'\'';
    c.saved_searches.back().is_default = true;
    c.saved_searches.push_back(search("", "."));
    c.saved_searches.back().icon = U'\\';
    c.saved_searches.push_back(search("emoji", "e\xcc\x81"));
    c.saved_searches.back().icon = U'\U0001F600';
    c.context = "";
    c.suppress_version_check = std::set<std::string>{"1.0", "2.0"};
    c.theme = PelnoraTheme::Dark;
    std::vector<CustomColumnData> cols;
    // All six column kinds, the custom one with a quote in its name to exercise escaping inside a
    // variant.
    const LogColumn kinds[] = {LogColumn::line(),    LogColumn::matches(), LogColumn::timestamp(),
                               LogColumn::actions(), LogColumn::content(), LogColumn::custom("a\"b")};
    int i = 0;
    for (const auto& k : kinds) {
        CustomColumnData d;
        d.name = k.kind_name();
        d.ty = k;
        // i walks through the kinds so visible alternates, only the fifth column is default, facet
        // cycles through None, true and false, and log_type cycles through enum values 0, 1 and 2.
        d.visible = i % 2;
        d.is_default = i == 4;
        d.facet = i % 3 == 0 ? std::nullopt : std::optional<bool>(i % 3 == 1);
        d.log_type = static_cast<LogType>(i % 3);
        cols.push_back(d);
        ++i;
    }
    c.custom_column_config = std::map<std::string, CustomColumnConfig>{
        {"b", CustomColumnConfig{"B", "(?<x>.)", 65535, cols}}, {"", CustomColumnConfig{"", "", 0, {}}}};
    c.proxy_config = ProxyConfig{false, "socks5://h"};
    c.device_id = Uuid::new_v4();

    auto text = *c.serialize();
    auto back = AppConfig::deserialize(text);
    ASSERT_TRUE(back.ok()) << back.error().message << "\n" << text;
    // Column ids are not written: every read gives fresh ones.
    auto expected = c;
    for (auto& col : expected.custom_column_config->at("b").column_data) col.id = Uuid();
    auto got = *back;
    for (auto& col : got.custom_column_config->at("b").column_data) {
        EXPECT_FALSE(col.id.is_nil());
        col.id = Uuid();
    }
    EXPECT_EQ(got, expected);
    // Writing what was read gives the same text again, so writing is stable across a round trip.
    EXPECT_EQ(*got.serialize(), text);
}

TEST(ConfigRead, LenientForms) {
    const std::string pretty = std::string(R"(
// saved by hand
AppConfig (
    /* a block /* nested */ comment */
    theme: Light, // line comment
    saved_searches: [
        SavedSearch (
            default: true,
            icon: '\u{23fa}',
            color: ((233, 64, 64, 255,),),
            query: ".*\\s((?i)error|fatal|failed(?-i))\\s.*",
            name: "Errors",
            id: "00000000-0000-0000-0000-000000000000",
        ),
        (id:"00000000-0000-0000-0000-000000000000",name:"Warnings",query:".*\\s((?i)warn(?-i))\\s.*",
         color:((255,136,68,255)),icon:')") + ICON + R"(',default:false),
    ],
    version: Some(1,),
    device_id: None,
)
/* trailing comment */
)";
    auto a = AppConfig::deserialize(pretty);
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(*a, nil_default());
}

// Unknown fields of every RON shape are parsed and discarded rather than kept, including ones
// inside nested records, so none of them appear when writing again.
TEST(ConfigRead, UnknownFieldsOfEveryShapeAreDropped) {
    const std::string text =
        "(num:42,neg:-3,float:1.5e3,inf:-inf,nan:NaN,half:.5,hex:0xff,str:\"x\",raw:r#\"r\"aw\"#,chr:'c',flag:true,"
        "unit:(),none:None,"
        "opt:Some(Some((a:1))),rec:Other(a:(b:[1,2]),c:{\"k\":[()]}),tuple:(1,\"a\",'b'),list:[(x:1),(y:2)],"
        "map:{1:2,\"a\":Thing,(1,2):[]},var:Variant(1,2),ident:Whatever,"
        "saved_searches:[(future:[1],id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3,4)),icon:'x',"
        "default:true,more:{})],theme:Dark,"
        "custom_column_config:Some({\"k\":(name:\"s\",regex:\"r\",column_data:[(ty:Line,visible:true,"
        "is_default:false,name:\"Line\",sample:\"old\",width:Some(3.5))],extra:(1,))}),"
        "proxy_config:Some((use_proxy:true,proxy_url:\"u\",auth:None)))";
    auto c = AppConfig::deserialize(text);
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c->theme, PelnoraTheme::Dark);
    ASSERT_EQ(c->saved_searches.size(), 1u);
    EXPECT_EQ(c->saved_searches[0].query_source(), "a");
    // The column's sample is not read even when the input has one, so it stays empty.
    EXPECT_EQ(c->custom_column_config->at("k").column_data[0].sample, "");
    EXPECT_EQ(c->proxy_config, (ProxyConfig{true, "u"}));
    auto out = *c->serialize();
    for (const char* gone : {"num", "raw", "future", "more", "extra", "auth", "width", "old"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
}

// A set without a version reads as 0, and a column without log_type, facet or id gets All, None
// and a fresh id, which differs between two reads of the same text.
TEST(ConfigRead, DefaultsOfMissingOptionalFields) {
    auto text = column_set("(ty:Custom(\"level\"),visible:true,is_default:false,name:\"level\")", "");
    auto a = AppConfig::deserialize(text);
    auto b = AppConfig::deserialize(text);
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_TRUE(b.ok());
    const auto& set = a->custom_column_config->at("k");
    EXPECT_EQ(set.version, 0);
    const auto& col = set.column_data[0];
    EXPECT_EQ(col.ty, LogColumn::custom("level"));
    EXPECT_EQ(col.log_type, LogType::All);
    EXPECT_FALSE(col.facet.has_value());
    EXPECT_FALSE(col.id.is_nil());
    EXPECT_NE(col.id, b->custom_column_config->at("k").column_data[0].id);  // a new id at every read
    EXPECT_FALSE(a->version || a->context || a->suppress_version_check || a->proxy_config || a->device_id);

    // A given column id is kept, and uppercase hex is accepted but comes back lowercase from
    // to_string.
    auto with_id = AppConfig::deserialize(column_set(
        "(id:\"01234567-89AB-CDEF-0123-456789ABCDEF\",ty:Line,visible:true,is_default:false,name:\"Line\")"));
    ASSERT_TRUE(with_id.ok()) << with_id.error().message;
    EXPECT_EQ(with_id->custom_column_config->at("k").column_data[0].id.to_string(),
              "01234567-89ab-cdef-0123-456789abcdef");
}

// Duplicate entries of a set collapse, and a repeated map key keeps the later value, whereas a
// field repeated inside a record is an error in Failures.
TEST(ConfigRead, SetsCollapseAndLaterMapKeysWin) {
    auto c = AppConfig::deserialize(
        "(saved_searches:[],theme:Light,suppress_version_check:Some([\"1\",\"2\",\"1\"]),"
        "custom_column_config:Some({\"k\":(name:\"first\",regex:\"\",column_data:[]),"
        "\"k\":(name:\"second\",regex:\"\",column_data:[])}))");
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(*c->suppress_version_check, (std::set<std::string>{"1", "2"}));
    ASSERT_EQ(c->custom_column_config->size(), 1u);
    EXPECT_EQ(c->custom_column_config->at("k").name, "second");
}

// The \0 escape puts a NUL inside the name, so the expected string has the explicit length 13:
// seven one-byte escapes, four bytes for the emoji and two for the accented letter.
TEST(ConfigRead, EscapesInTexts) {
    auto c = AppConfig::deserialize(with_search(
        "(id:\"" + NIL + "\",name:\"\\\"\\'\\\\\\n\\r\\t\\0\\u{1F600}\\u{e9}\",query:\"a\",color:((1,2,3,4)),icon:'\\'',"
        "default:true)"));
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c->saved_searches[0].name, std::string("\"'\\\n\r\t\0\xf0\x9f\x98\x80\xc3\xa9", 13));
    EXPECT_EQ(c->saved_searches[0].icon, U'\'');
}

// Each malformed text must fail to parse, with an error message that contains the given part.
TEST(ConfigRead, Failures) {
    struct Case {
        const char* why;
        std::string text;
        const char* message;  // a part of the error message
    };
    // 100000 nested lists inside an unknown field must be rejected by a nesting limit, even though
    // the field itself would be skipped.
    const std::string deep = "(saved_searches:[],theme:Light,x:" + std::string(100000, '[') + std::string(100000, ']') + ")";
    const Case cases[] = {
        {"empty", "", "expected a value"},
        {"unterminated record", "(saved_searches:[],theme:Light", "expected ','"},
        {"missing theme", "(saved_searches:[])", "missing field `theme`"},
        {"missing saved_searches", "(theme:Light)", "missing field `saved_searches`"},
        {"empty record", "()", "missing field"},
        {"not a record", "[1]", "expected the record AppConfig"},
        {"field twice", "(saved_searches:[],theme:Light,theme:Light)", "duplicate field `theme`"},
        {"search field twice", with_search("(id:\"" + NIL + "\",name:\"n\",name:\"n\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "duplicate field `name`"},
        {"search without icon", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3,4)),default:true)"), "missing field `icon`"},
        {"unknown theme", "(saved_searches:[],theme:Blue)", "theme"},
        {"theme as text", "(saved_searches:[],theme:\"Light\")", "theme"},
        {"unknown column kind", column_set("(ty:Column,visible:true,is_default:false,name:\"x\")"), "ty"},
        {"custom without name", column_set("(ty:Custom,visible:true,is_default:false,name:\"x\")"), "ty"},
        {"unknown log type", column_set("(ty:Line,visible:true,is_default:false,name:\"x\",log_type:Pod)"), "log_type"},
        {"column without visible", column_set("(ty:Line,is_default:false,name:\"x\")"), "missing field `visible`"},
        {"set without column_data", "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"s\",regex:\"r\")}))", "missing field `column_data`"},
        {"proxy without url", "(saved_searches:[],theme:Light,proxy_config:Some((use_proxy:true)))", "missing field `proxy_url`"},
        {"bad query", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"(a\",color:((1,2,3,4)),icon:'x',default:true)"), "missing )"},
        {"version too big", "(version:Some(2147483648),saved_searches:[],theme:Light)", "out of range"},
        {"version too small", "(version:Some(-2147483649),saved_searches:[],theme:Light)", "out of range"},
        {"version beyond 64 bits", "(version:Some(99999999999999999999999),saved_searches:[],theme:Light)", "out of range"},
        {"version not an option", "(version:1,saved_searches:[],theme:Light)", "Some"},
        {"set version too big", column_set("", "version:65536,"), "out of range"},
        {"set version negative", column_set("", "version:-1,"), "out of range"},
        {"channel too big", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,256,4)),icon:'x',default:true)"), "out of range"},
        {"channel negative", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,-1,4)),icon:'x',default:true)"), "out of range"},
        {"three channels", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3)),icon:'x',default:true)"), "four"},
        {"five channels", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3,4,5)),icon:'x',default:true)"), "four"},
        {"flat colour", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:(1,2,3,4),icon:'x',default:true)"), "colour"},
        {"bad uuid", with_search("(id:\"nope\",name:\"n\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "UUID"},
        {"bad device id", "(saved_searches:[],theme:Light,device_id:Some(\"0000\"))", "UUID"},
        {"text after the record", "(saved_searches:[],theme:Light) x", "after the value"},
        {"second record", "(saved_searches:[],theme:Light)(saved_searches:[],theme:Light)", "after the value"},
        {"wrong record name", "Config(saved_searches:[],theme:Light)", "Config"},
        {"wrong nested name", with_search("ProxyConfig" + SEARCH), "ProxyConfig"},
        {"unknown escape", with_search("(id:\"" + NIL + "\",name:\"\\x41\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "unknown escape"},
        {"surrogate escape", with_search("(id:\"" + NIL + "\",name:\"\\u{D800}\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "not a character"},
        {"escape past U+10FFFF", with_search("(id:\"" + NIL + "\",name:\"\\u{110000}\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "not a character"},
        {"seven-digit escape", with_search("(id:\"" + NIL + "\",name:\"\\u{0000041}\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "six"},
        {"empty escape", with_search("(id:\"" + NIL + "\",name:\"\\u{}\",query:\"a\",color:((1,2,3,4)),icon:'x',default:true)"), "unicode escape"},
        {"two-character icon", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3,4)),icon:'ab',default:true)"), "one character"},
        {"empty icon", with_search("(id:\"" + NIL + "\",name:\"n\",query:\"a\",color:((1,2,3,4)),icon:'',default:true)"), "one character"},
        {"unterminated text", "(saved_searches:[],theme:Light,context:Some(\"abc))", "unterminated text"},
        {"unterminated comment", "(saved_searches:[],theme:Light) /* /* */", "unterminated block comment"},
        {"empty Some", "(saved_searches:[],theme:Light,context:Some())", "exactly one"},
        {"map key not a text", "(saved_searches:[],theme:Light,custom_column_config:Some({1:(name:\"s\",regex:\"r\",column_data:[])}))", "expected a text"},
        {"invalid UTF-8", "(saved_searches:[],theme:Light,context:Some(\"\xff\"))", "UTF-8"},
        {"surrogate as UTF-8", "(saved_searches:[],theme:Light,context:Some(\"\xed\xa0\x80\"))", "UTF-8"},
        {"deep nesting", deep, "nesting"},
        {"double comma", "(saved_searches:[],,theme:Light)", "field name"},
    };
    // ASSERT stops the test at the first text that parses, since the error of a successful result
    // is not there to read.
    for (const auto& c : cases) {
        auto r = AppConfig::deserialize(c.text);
        ASSERT_FALSE(r.ok()) << c.why;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.why << ": " << r.error().message;
    }
}

// upgrade sets the version to 1, and for any record not already at version 1, whether missing,
// None, 0 or 2, it sets the searches named exactly Errors and Warnings to the default colours.
// Ids, queries, icons and default flags stay, and "errors" in lower case is not matched.
TEST(ConfigUpgrade, Cases) {
    auto stored = [](const std::string& version) {
        auto text = "(" + version + "saved_searches:[" +
                    "(id:\"11111111-1111-4111-8111-111111111111\",name:\"Errors\",query:\"e\",color:((1,1,1,1)),icon:'e',default:false)," +
                    "(id:\"22222222-2222-4222-8222-222222222222\",name:\"Warnings\",query:\"w\",color:((2,2,2,2)),icon:'w',default:true)," +
                    "(id:\"33333333-3333-4333-8333-333333333333\",name:\"errors\",query:\"x\",color:((3,3,3,3)),icon:'x',default:false)" +
                    "],theme:Dark)";
        // Each stored text carries three searches whose colours differ from the defaults, so any
        // recolouring shows in the comparison.
        auto c = AppConfig::deserialize(text);
        EXPECT_TRUE(c.ok()) << c.error().message;
        return *c;
    };
    struct Case {
        const char* version;
        std::optional<std::int32_t> read;
        bool recoloured;
    };
    const Case cases[] = {{"", std::nullopt, true}, {"version:Some(2),", 2, true}, {"version:Some(0),", 0, true},
                          {"version:None,", std::nullopt, true}, {"version:Some(1),", 1, false}};
    for (const auto& c : cases) {
        AppConfig cfg = stored(c.version);
        EXPECT_EQ(cfg.version, c.read) << c.version;
        AppConfig before = cfg;
        cfg.upgrade();
        EXPECT_EQ(cfg.version, std::optional<std::int32_t>(1));
        auto expected = before;
        expected.version = 1;
        if (c.recoloured) {
            expected.saved_searches[0].color = Color32{233, 64, 64, 255};
            expected.saved_searches[1].color = Color32{255, 136, 68, 255};
        }
        EXPECT_EQ(cfg, expected) << c.version;  // ids, queries, icons and flags stay; "errors" is another name
    }
    // A default search missing from the list is not added.
    AppConfig only;
    only.saved_searches.push_back(search("Mine", "m"));
    only.upgrade();
    EXPECT_EQ(only.saved_searches.size(), 1u);
    EXPECT_EQ(only.saved_searches[0].color, (Color32{1, 2, 3, 255}));
}

}  // namespace
