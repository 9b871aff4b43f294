/*
 * Checks how TUri splits URL text into scheme, credentials, host, port, directory, resource, query
 * and fragment. It also checks three free functions that take a parsed Host: one tests whether a
 * bracketed host is well formed, one gives the form a socket connects to, and one gives the form
 * sent on the wire. ComposeUri must rebuild a URL from the fields under option flags, throwing
 * EURIException when a required field is empty, and ResolvePath must join a path onto a base
 * directory. Each table-driven loop builds a fresh TUri per case, and SCOPED_TRACE names the input
 * so a failure points at its row.
 */
#include "http/uri.h"

#include <gtest/gtest.h>

#include "http/net_exceptions.h"
#include "support/expect_throw.h"

namespace qelvu {
namespace {

// One expected split per input, with an empty string for each field the parser leaves empty.
// Directory keeps both slashes, Query keeps its '?', but Fragment loses its '#'.
struct ParseCase {
  const char* text;
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  const char* port;
  const char* directory;
  const char* resource;
  const char* query;
  const char* fragment;
};

// A bare host still gets Directory "/", and "b=c" without '?' puts "=c" in Query. A password with
// no user name is dropped, backslashes act as slashes, a relative text leaves scheme and host
// empty, and empty input leaves every field empty.
TEST(UriTest, ParsesEveryForm) {
  const ParseCase cases[] = {
      {"http://u:p@h:8080/a/b.htm?x=1#top", "http", "u", "p", "h", "8080", "/a/", "b.htm", "?x=1",
       "top"},
      {"http://h", "http", "", "", "h", "", "/", "", "", ""},
      {"http://h/", "http", "", "", "h", "", "/", "", "", ""},
      {"http://h/list.htm", "http", "", "", "h", "", "/", "list.htm", "", ""},
      {"http://h/a/b?c=d/e", "http", "", "", "h", "", "/a/", "b", "?c=d/e", ""},
      {"http://h/a/b=c", "http", "", "", "h", "", "/a/", "b", "=c", ""},
      {"http://h/a#top", "http", "", "", "h", "", "/", "a", "", "top"},
      {"http://user@h/", "http", "user", "", "h", "", "/", "", "", ""},
      {"http://:pw@h/", "http", "", "", "h", "", "/", "", "", ""},
      {"http:\\\\h\\x", "http", "", "", "h", "", "/", "x", "", ""},
      {"c.htm", "", "", "", "", "", "", "c.htm", "", ""},
      {"../x/c.htm?q#f", "", "", "", "", "", "../x/", "c.htm", "?q", "f"},
      // A GBK character whose trail byte is a backslash keeps it.
      {"http://h/\x95\\.htm", "http", "", "", "h", "", "/", "\x95\\.htm", "", ""},
      {"", "", "", "", "", "", "", "", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    TUri uri(c.text);
    EXPECT_EQ(uri.Scheme, c.scheme);
    EXPECT_EQ(uri.UserName, c.user);
    EXPECT_EQ(uri.Password, c.password);
    EXPECT_EQ(uri.Host, c.host);
    EXPECT_EQ(uri.Port, c.port);
    EXPECT_EQ(uri.Directory, c.directory);
    EXPECT_EQ(uri.Resource, c.resource);
    EXPECT_EQ(uri.Query, c.query);
    EXPECT_EQ(uri.Fragment, c.fragment);
  }
}

// An IPv6 host keeps its brackets in `Host`; the socket gets the address without them and with
// the zone, the wire the bracketed address without the zone.
TEST(UriTest, SplitsBracketedHosts) {
  // When well_formed is false, to_connect and on_wire expect Host back unchanged. The zone
  // "%25eth0" is decoded to "%eth0" for connecting and dropped from the wire form, while an empty
  // zone makes the host ill-formed. Port 99999 still passes, so the check judges the host alone.
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    bool well_formed;
    const char* to_connect;
    const char* on_wire;
  } cases[] = {
      {"http://[::1]:8080/a", "[::1]", "8080", true, "::1", "[::1]"},
      {"http://[::1]/a", "[::1]", "", true, "::1", "[::1]"},
      {"http://[::1]:/a", "[::1]", "", true, "::1", "[::1]"},
      {"http://[::1]", "[::1]", "", true, "::1", "[::1]"},
      {"http://u:p@[::1]:81/", "[::1]", "81", true, "::1", "[::1]"},
      {"http://[2409:8087:3869:8021:1001::e5]:6610/x.m3u8", "[2409:8087:3869:8021:1001::e5]",
       "6610", true, "2409:8087:3869:8021:1001::e5", "[2409:8087:3869:8021:1001::e5]"},
      {"http://[::FFFF:1.2.3.4]:99999/", "[::FFFF:1.2.3.4]", "99999", true, "::FFFF:1.2.3.4",
       "[::FFFF:1.2.3.4]"},
      // The zone as URLs encode it, and as people type it.
      {"http://[fe80::1%25eth0]:81/", "[fe80::1%25eth0]", "81", true, "fe80::1%eth0", "[fe80::1]"},
      {"http://[fe80::1%eth0]/", "[fe80::1%eth0]", "", true, "fe80::1%eth0", "[fe80::1]"},
      {"http://[fe80::1%25]/", "[fe80::1%25]", "", false, "[fe80::1%25]", "[fe80::1%25]"},
      {"http://[fe80::1%25a/b]/", "[fe80::1%25a", "", false, "[fe80::1%25a", "[fe80::1%25a"},
      {"http://[::1/a", "[::1", "", false, "[::1", "[::1"},
      {"http://[::1]x/a", "[::1]x", "", false, "[::1]x", "[::1]x"},
      {"http://[::1]x:80/a", "[::1]x:80", "", false, "[::1]x:80", "[::1]x:80"},
      {"http://[]:80/", "[]", "80", false, "[]", "[]"},
      {"http://[::g]/", "[::g]", "", false, "[::g]", "[::g]"},
      {"http://[1.2.3.4]/", "[1.2.3.4]", "", false, "[1.2.3.4]", "[1.2.3.4]"},
      {"http://h]:80/", "h]", "80", false, "h]", "h]"},
      {"http://h:80/", "h", "80", true, "h", "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TUri uri(c.text);
    EXPECT_EQ(uri.Host, c.host);
    EXPECT_EQ(uri.Port, c.port);
    EXPECT_EQ(IsWellFormedHost(uri.Host), c.well_formed);
    EXPECT_EQ(HostToConnect(uri.Host), c.to_connect);
    EXPECT_EQ(HostOnWire(uri.Host), c.on_wire);
  }
  // Composed again, the address keeps its brackets and its zone.
  TUri zoned("http://u@[fe80::1%25eth0]:81/a/b?c#d");
  // Host is stored with the zone still encoded as "%25", so composing with both flags returns the
  // input text exactly.
  EXPECT_EQ(zoned.ComposeUri(TUri::IncludeCredentials | TUri::IncludeFragment),
            "http://u@[fe80::1%25eth0]:81/a/b?c#d");
}

TEST(UriTest, ComposesWithOptionsAndRejectsMissingParts) {
  TUri uri("http://u:p@h:8080/a/b.htm?x=1#top");
  // Flags 0 leave out "u:p@" and "#top", matching what Uri() returns, while SourceText keeps the
  // input verbatim.
  EXPECT_EQ(uri.ComposeUri(0), "http://h:8080/a/b.htm?x=1");
  EXPECT_EQ(uri.ComposeUri(TUri::IncludeCredentials | TUri::IncludeFragment),
            "http://u:p@h:8080/a/b.htm?x=1#top");
  EXPECT_EQ(uri.Uri(), "http://h:8080/a/b.htm?x=1");
  EXPECT_EQ(uri.SourceText, "http://u:p@h:8080/a/b.htm?x=1#top");

  TUri relative("c.htm");
  // Scheme is checked before Host, so the host error only surfaces once Scheme has been filled in.
  auto no_scheme = test::ExpectThrow<EURIException>([&] { relative.ComposeUri(0); });
  ASSERT_TRUE(no_scheme);
  EXPECT_STREQ(no_scheme->what(), "Protocol field is empty");
  relative.Scheme = "http";
  auto no_host = test::ExpectThrow<EURIException>([&] { relative.ComposeUri(0); });
  ASSERT_TRUE(no_host);
  EXPECT_STREQ(no_host->what(), "Host field is empty");
}

// An absolute path replaces the base and an empty one keeps it. "../" climbs one level but never
// above "/", and "./" is appended unreduced. A base without a trailing slash still gets one before
// the path, doubled slashes collapse, and an empty base returns the path.
TEST(UriTest, ResolvesPaths) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/a/", "/x/", "/x/"},      {"/a/", "", "/a/"},        {"/a/b/", "../", "/a/"},
      {"/a/b/", "./", "/a/b/./"}, {"/a/b", "c/", "/a/b/c/"}, {"/a//b/", "c", "/a/b/c"},
      {"/a/", "../../../", "/"},  {"", "x/", "x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.path);
    EXPECT_EQ(ResolvePath(c.base, c.path), c.expected);
  }
}

}  // namespace
}  // namespace qelvu
