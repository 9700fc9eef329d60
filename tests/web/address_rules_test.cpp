// Which hosts and addresses the web tools refuse as local, and the address
// check every fetch and redirect target passes.
#include <gtest/gtest.h>

#include <string>

#include "platform/url.h"
#include "web/address_rules.h"
#include "web/check_url.h"
#include "web/reach.h"
#include "scripted_resolver.h"
#include "support/loopback_http_server.h"

namespace {

using platform::IpAddress;

// Reads an address literal for the tests. A mistyped literal fails the test with its text and goes
// on with a default address, instead of reading a value that is not there.
IpAddress ip(std::string_view text) {
  auto parsed = IpAddress::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(IpAddress{});
}

TEST(WebAddressRules, LocalHostNames) {
  // The comparison ignores letter case. An empty host counts as local, and so does a suffix with
  // nothing before its dot.
  for (std::string_view host : {"", "localhost", "LocalHost", "printer.local", "NAS.LOCAL", ".local", "db.internal",
                                "metadata.google.Internal"}) {
    EXPECT_TRUE(web::is_local_hostname(host)) << host;
  }
  // Suffixes need their dot, so "local" and "notlocal" pass; "localhost" counts only as the whole
  // name, so "api.localhost" passes as well.
  for (std::string_view host : {"localhost.example.com", "api.localhost", "example.com", "local", "internal.example",
                                "notlocal"}) {
    EXPECT_FALSE(web::is_local_hostname(host)) << host;
  }
}

TEST(WebAddressRules, PrivateAndReservedAddresses) {
  for (std::string_view text : {"0.1.2.3", "10.1.2.3", "100.64.0.1", "100.127.255.255", "127.0.0.1", "127.255.0.9",
                                "169.254.169.254", "172.16.0.1", "172.31.255.255", "192.168.1.1", "::", "::1",
                                "fc00::1", "fdff::1", "fe80::1", "febf::1", "::ffff:192.168.1.1", "::ffff:127.0.0.1",
                                "192.0.0.8", "198.18.0.1", "198.19.255.255", "240.0.0.1", "255.255.255.255",
                                "fec0::1", "feff::1", "64:ff9b::7f00:1", "64:ff9b::a00:5", "64:ff9b:1::808:808",
                                "2002:7f00:1::", "2002:c0a8:101::1"}) {
    EXPECT_TRUE(web::is_private_address(ip(text))) << text;
  }
  for (std::string_view text : {"100.63.255.255", "100.128.0.0", "172.32.0.1", "172.15.255.255", "8.8.8.8",
                                "224.0.0.1", "192.0.2.1", "192.0.1.1", "198.17.255.255", "198.20.0.0",
                                "239.255.255.255", "2001:db8::1", "ff02::1", "::ffff:8.8.8.8", "::2",
                                "64:ff9b::808:808", "2002:808:808::1"}) {
    EXPECT_FALSE(web::is_private_address(ip(text))) << text;
  }
}

TEST(WebCheckUrl, RefusalsInOrder) {
  struct Case {
    std::string url;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"https://example.com/" + std::string(2040, 'a'), "blocked: that URL is too long to fetch."},
      {"http://exa mple.com/", "bad URL (Bad hostname)"},
      {"ftp://example.com/", "web_fetch needs an http(s) URL."},
      {"http://user@example.com/", "blocked: credentials in a URL are refused."},
      {"http://user:@example.com/", "blocked: credentials in a URL are refused."},
      {"http://:secret@example.com/", "blocked: credentials in a URL are refused."},
      {"http://localhost/", "blocked host: localhost — web_fetch reaches the public internet only."},
      {"http://LOCALHOST:8080/x", "blocked host: localhost — web_fetch reaches the public internet only."},
      {"https://Printer.Local/", "blocked host: printer.local — web_fetch reaches the public internet only."},
      {"https://db.internal/", "blocked host: db.internal — web_fetch reaches the public internet only."},
      {"http://127.0.0.1/", "blocked: 127.0.0.1 is a private/reserved address."},
      {"http://[::1]:8080/", "blocked: ::1 is a private/reserved address."},
      {"http://10.1.2.3/", "blocked: 10.1.2.3 is a private/reserved address."},
      {"http://[::ffff:192.168.1.1]/", "blocked: ::ffff:192.168.1.1 is a private/reserved address."},
      // Numeric forms of loopback are read as the address they stand for.
      {"http://2130706433/", "blocked: 127.0.0.1 is a private/reserved address."},
      {"http://0x7f000001/", "blocked: 127.0.0.1 is a private/reserved address."},
      {"http://127.1/", "blocked: 127.0.0.1 is a private/reserved address."},
      // Escapes in a numeric host are judged as the address the sent text reads as.
      {"http://2130706%3433/", "blocked: 127.0.0.1 is a private/reserved address."},
      {"http://0x7f00%30001/", "blocked: 127.0.0.1 is a private/reserved address."},
      {"http://100.64.0.1/", "blocked: 100.64.0.1 is a private/reserved address."},
      {"http://172.31.255.255/", "blocked: 172.31.255.255 is a private/reserved address."},
  };
  for (const Case& c : cases) {
    // The check gets the text alone and no resolver, so it judges what the URL spells out. What a
    // name resolves to is the business of resolve_public_only.
    auto checked = web::check_url(c.url);
    ASSERT_FALSE(checked) << c.url;
    EXPECT_EQ(checked.error(), c.sentence) << c.url;
  }
  // A user or a password alone is refused above, but ":@" with both empty carries no credentials
  // and passes.
  for (std::string_view url : {"http://100.63.255.255/", "http://172.32.0.1/", "https://localhost.example.com/",
                               "http://:@example.com/", "https://example.com/" }) {
    EXPECT_TRUE(web::check_url(url)) << url;
  }
  EXPECT_TRUE(web::check_url("https://example.com/" + std::string(2028, 'a')));  // exactly 2048
}

// A host name that cannot become punycode: the parser's failed conversion
// hands back a text all the same, which must be freed (the sanitized build's
// leak check runs at the end of this program).
TEST(WebCheckUrl, AHostThatCannotBecomePunycodeIsReadAsWritten) {
  // The literal is split because a hex escape swallows every hex digit after it, and "30706433"
  // would become part of \xcc. The two bytes are not valid UTF-8.
  auto url = platform::parse_url("http://\xce\xcc" "30706433:8080/x");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->host, "\xce\xcc" "30706433");
  EXPECT_EQ(url->port, 8080);
}

TEST(WebResolvePublicOnly, RefusesLocalNamesAndAnyPrivateAnswer) {
  web_testing::ScriptedResolver resolver;
  // The outer list holds one entry per lookup, the inner one the addresses of that answer.
  // "empty.test" therefore resolves successfully to no addresses, unlike a name without a script.
  resolver.answer("public.test", {{ip("93.184.216.34"), ip("2606:2800::1")}});
  resolver.answer("mixed.test", {{ip("93.184.216.34"), ip("10.0.0.7")}});
  resolver.answer("mapped.test", {{ip("::ffff:169.254.169.254")}});
  resolver.answer("empty.test", {{}});
  web::Reach reach{&resolver, &web::is_private_address};

  auto ok = web::resolve_public_only("public.test:443", reach);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 2u);

  // One private address condemns the name even when a public one comes before it.
  EXPECT_EQ(web::resolve_public_only("mixed.test:80", reach).error(),
            "mixed.test resolves to a blocked address (10.0.0.7)");
  EXPECT_EQ(web::resolve_public_only("mapped.test:80", reach).error(),
            "mapped.test resolves to a blocked address (::ffff:169.254.169.254)");
  EXPECT_EQ(web::resolve_public_only("empty.test:80", reach).error(), "no addresses for empty.test");
  EXPECT_EQ(web::resolve_public_only("[Box.Local]:80", reach).error(), "blocked host: Box.Local");
  // A local name is refused before the resolver is asked. The brackets are dropped for the test,
  // while the sentence keeps the caller's letter case.
  EXPECT_EQ(resolver.lookups("Box.Local"), 0);
  // The resolver's own failure text is passed on unchanged.
  EXPECT_EQ(web::resolve_public_only("nowhere.test:80", reach).error(),
            "failed to lookup address information: Name or service not known");
}

}  // namespace
