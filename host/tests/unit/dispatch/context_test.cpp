// The packaged context as data: the grants from host/config, the asset lookup chain and the reading of
// the generated sources.
#include "dispatch/context.hpp"
#include "dispatch/identity.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace morvo;

namespace {

// Binary mode matters for the icon, whose bytes must arrive unchanged. A file that cannot be
// opened gives an empty string here, so the failure shows up later, where the content is parsed or
// measured.
std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(MORVO_SOURCE_ROOT_FOR_TESTS) + "/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A capability file that is refused fails the calling test with its reason, and the empty Acl
// returned then lets that test run on without reading a missing value.
Acl shipped_acl() {
  auto acl = Acl::from_json(json::parse(read_source("host/config/capabilities/default.json")));
  EXPECT_TRUE(acl.has_value()) << acl.error();
  return acl ? *acl : Acl();
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  // Goes in as the room available and comes back as the number of bytes written, which is why the
  // buffer is cut to it afterwards.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

}  // namespace

TEST(Grants, ShippedCapabilityAdmitsExactlyTheListedCommands) {
  Acl acl = shipped_acl();
  // The total catches a grant that is added or dropped without appearing in the lists below, so a
  // change to the capability file has to change this number too.
  EXPECT_EQ(acl.granted_count(), 109u);
  const json none = json::object();
  for (const char* admitted : {"plugin:process|restart", "plugin:sql|execute", "plugin:sql|load", "plugin:sql|select",
                               "plugin:sql|close", "plugin:store|load", "plugin:store|write", "plugin:store|migrate",
                               "plugin:store|set_aside", "plugin:store|start_empty", "plugin:updater|download_and_install", "plugin:deep-link|get_current",
                               "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                               "plugin:event|listen", "plugin:app|version", "plugin:menu|set_as_help_menu_for_nsapp"}) {
    EXPECT_TRUE(acl.allows("main", true, admitted, none)) << admitted;
  }
  // Names must match exactly: another case, a trailing space, a missing command part or a missing
  // "plugin:" prefix is refused, just like a real command that was not granted.
  for (const char* refused : {"plugin:process|exit", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir",
                              "plugin:fs|read_file", "plugin:shell|execute", "plugin:window|close", "plugin:sql|LOAD",
                              "plugin:sql|load ", "plugin:sql", "sql|load", "plugin:|", "open_url"}) {
    EXPECT_FALSE(acl.allows("main", true, refused, none)) << refused;
  }
  // The grant is for the main window showing our own page only.
  EXPECT_FALSE(acl.allows("main", false, "plugin:process|restart", none));
  EXPECT_FALSE(acl.allows("other", true, "plugin:process|restart", none));
  EXPECT_EQ(Acl::refusal("plugin:process|exit"), "Command plugin:process|exit not allowed by ACL");
}

// The grant for this command also depends on its arguments: the url must be text that fits the
// permitted pattern.
TEST(Grants, OpenerAdmitsOnlyHttpsAddresses) {
  Acl acl = shipped_acl();
  struct Case {
    json args;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {{{"url", "https://example.com/path?q=1&r=%20#frag"}}, true},
      {{{"url", "https://"}}, true},
      {{{"url", "https://a b"}}, true},
      {{{"url", "http://example.com"}}, false},
      {{{"url", "HTTPS://example.com"}}, false},
      {{{"url", " https://example.com"}}, false},
      {{{"url", "mailto:a@b.c"}}, false},
      {{{"url", "tel:+441234"}}, false},
      {{{"url", "file:///etc/passwd"}}, false},
      {{{"url", ""}}, false},
      {{{"url", 5}}, false},
      {{{"href", "https://example.com"}}, false},
      {json::array({"https://example.com"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acl.allows("main", true, "plugin:opener|open_url", c.args), c.admitted) << c.args.dump();
  }
}

// A star stands for any run of characters, also an empty one, and the pattern must cover the whole
// text: "a*b*c" fails on "aXXbYY" because nothing at the end matches the c.
TEST(Grants, GlobAndMalformedCapabilities) {
  EXPECT_TRUE(glob_match("https://*", "https://x"));
  EXPECT_TRUE(glob_match("*.png", "a.b.png"));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_FALSE(glob_match("https://*", "http://x"));
  EXPECT_TRUE(glob_match("*", ""));
  // Commands given as text instead of a list, a scope given as an object, and a document that is
  // an array are each an error, not an empty set of grants.
  EXPECT_FALSE(Acl::from_json(json::parse(R"({"commands": {"sql": "load"}})")).has_value());
  EXPECT_FALSE(Acl::from_json(json::parse(R"({"commands": {}, "scopes": {"opener|open_url": {}}})")).has_value());
  EXPECT_FALSE(Acl::from_json(json::array()).has_value());
}

TEST(Assets, LookupChainEndsAtThePageShell) {
  const std::string shell = "<!doctype html><title>shell</title>", about = "<p>about</p>", guide = "<p>guide</p>";
  const std::string s = brotli(shell), a = brotli(about), g = brotli(guide), js = brotli("export {}");
  // The last number is the size before compression, 9 for "export {}". Decompression takes it as a
  // hint.
  const StoredAsset stored[] = {{"/index.html", s, shell.size()},
                                {"/about.html", a, about.size()},
                                {"/guide/index.html", g, guide.size()},
                                {"/assets/index-abc.js", js, 9}};
  AssetTable table(stored);
  struct Case {
    const char* request;
    const char* served;
  };
  // A query or fragment is ignored. The path is then served as it stands, with ".html" added, or
  // as a folder with its index.html, and whatever fits none of these gets the page shell. That
  // holds for a missing script too: it receives the shell, not an error.
  for (const Case& c : std::initializer_list<Case>{{"/index.html", "/index.html"},
                                                   {"/", "/index.html"},
                                                   {"", "/index.html"},
                                                   {"/about", "/about.html"},
                                                   {"/about.html", "/about.html"},
                                                   {"/guide", "/guide/index.html"},
                                                   {"/guide/", "/guide/index.html"},
                                                   {"/settings", "/index.html"},
                                                   {"/settings?tab=voice#top", "/index.html"},
                                                   {"/assets/index-abc.js", "/assets/index-abc.js"},
                                                   {"/assets/index-abc.js?v=1", "/assets/index-abc.js"},
                                                   {"/assets/missing.js", "/index.html"}}) {
    const StoredAsset* found = table.resolve(c.request);
    ASSERT_NE(found, nullptr) << c.request;
    EXPECT_EQ(found->path, c.served) << c.request;
  }
  auto served = brotli_decompress(table.resolve("/settings")->brotli, shell.size());
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(*served, shell);
  // A wrong size hint still decodes; damaged bytes fail instead of serving garbage.
  EXPECT_EQ(brotli_decompress(a, 3).value_or(""), about);
  EXPECT_FALSE(brotli_decompress("not brotli at all", 10).has_value());
  // Null is possible only when there is no shell to fall back on, as in an empty table.
  EXPECT_EQ(AssetTable().resolve("/index.html"), nullptr);
}

// The extension is read without regard to case and only from the last part of the path, so the dot
// in "/assets.d/file" does not count. Without a known extension the type is the generic binary
// one.
TEST(Assets, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-DL4.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-CSg.css"), "text/css");
  EXPECT_EQ(content_type_for("/favicon.png"), "image/png");
  EXPECT_EQ(content_type_for("/favicon.SVG"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/assets.d/file"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/noext"), "application/octet-stream");
}

TEST(ContextSourcesTest, ShippedConfigurationReadsAsTheApplication) {
  std::string config = read_source("host/config/morvo.conf.json");
  std::string capabilities = read_source("host/config/capabilities/default.json");
  std::string icon = read_source("host/config/icons/32x32.rgba");
  const std::string shell = "<!doctype html>";
  const std::string compressed = brotli(shell);
  const StoredAsset assets[] = {{"/index.html", compressed, shell.size()}};
  // The icon is passed as a view of the string's bytes, so icon has to stay alive and unchanged
  // while sources is in use.
  ContextSources sources{config, capabilities,
                         {reinterpret_cast<const unsigned char*>(icon.data()), icon.size()}, assets, "", ""};
  auto context = read_context(sources);
  ASSERT_TRUE(context.has_value()) << context.error();
  // Compared with the constants built into the host, so the configuration file and the code cannot
  // drift apart unnoticed.
  EXPECT_EQ(context->identifier, kAppIdentifier);
  EXPECT_EQ(context->product_name, kProductName);
  EXPECT_EQ(context->version, "0.1.0");
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.url, "index.html");
  EXPECT_EQ(context->window.title, "Morvo AI");
  EXPECT_EQ(std::make_pair(context->window.width, context->window.height), std::make_pair(1100, 760));
  EXPECT_EQ(std::make_pair(context->window.min_width, context->window.min_height), std::make_pair(800, 520));
  EXPECT_EQ(context->plugin_config["deep-link"]["desktop"]["schemes"], json::array({"vedadav-desktop"}));
  const auto& updater = context->plugin_config["updater"];
  // Exactly one endpoint, checked by its scheme and its path; the host name is left open and can
  // change without touching this test.
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/downloads/mac/latest.json"));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  // 32 by 32 pixels at 4 bytes each make 4,096 bytes.
  EXPECT_EQ(context->default_icon.size(), 4096u);

  // A broken build is reported, not run: a wrong icon, no page shell, unreadable configuration.
  ContextSources small_icon = sources;
  small_icon.default_icon = small_icon.default_icon.first(100);
  EXPECT_FALSE(read_context(small_icon).has_value());
  ContextSources no_shell = sources;
  no_shell.assets = {};
  EXPECT_FALSE(read_context(no_shell).has_value());
  ContextSources bad_config = sources;
  bad_config.config = "{";
  EXPECT_FALSE(read_context(bad_config).has_value());
}
