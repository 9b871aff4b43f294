// Provider accounts: a server address, a user name and a password for the `player_api.php`
// interface most paid providers hand their customers. Here only what is pure: recognising an
// account in a pasted address (`…/get.php?username=U&password=P…` or `…/player_api.php?…`), the
// interface's addresses, and reading its JSON answers (the account's state; live categories and
// streams) into a list's categories and channels.
//
// The interface's answers are loose: numbers come as numbers, strings, empty strings or null, and
// every such field is read whatever form it takes. The password is part of the stream addresses
// by the interface's design, never of the account's key (what a list's channels record as their
// source) nor of any failure's text.
//
// Pure but for the time zone database (a panel's zone), keeps no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channels/playlist.h"

namespace qelvu {

// The User-Agent an account's requests carry unless the user gives another: a common media
// player's, which panels that turn unknown clients away accept.
inline constexpr char kProviderUserAgent[] = "VLC/3.0.20 LibVLC/3.0.20";

struct TProviderAccount {
  // "http://host:port" (or https), with any path before the interface's file, never a final '/'.
  std::string server;
  std::string user;
  std::string password;
  // The User-Agent the user chose for this panel; empty for kProviderUserAgent.
  std::string user_agent{};

  // The User-Agent its requests, the channels' streams among them, carry.
  std::string UserAgent() const { return user_agent.empty() ? kProviderUserAgent : user_agent; }

  friend bool operator==(const TProviderAccount&, const TProviderAccount&) = default;
};

// The account a pasted address names: an http or https `get.php` or `player_api.php` address
// with `username` and `password` in its query (percent-decoded); nullopt for any other address.
std::optional<TProviderAccount> ProviderAccountFromAddress(std::string_view address);

// The account the user typed into a form: `server` trimmed, "http://" where no scheme was typed,
// any `get.php` or `player_api.php` part and final '/' dropped; a User-Agent equal to the
// default is none of the user's own. nullopt when the server is no http or https address, or
// the user name or password is empty.
std::optional<TProviderAccount> ProviderAccountFromFields(std::string_view server,
                                                          std::string_view user,
                                                          std::string_view password,
                                                          std::string_view user_agent);

// What the account's channels record as their source: its interface address with the user name
// and without the password.
std::string ProviderAccountKey(const TProviderAccount& account);

// How the user knows the account: "user@host:port" (the server's path left out).
std::string ProviderAccountName(const TProviderAccount& account);

// `player_api.php?username=U&password=P` (percent-encoded), with `&action=ACTION` when given.
std::string ProviderApiAddress(const TProviderAccount& account, std::string_view action = {});
// The account's XMLTV guide, `xmltv.php?username=U&password=P`.
std::string ProviderGuideAddress(const TProviderAccount& account);
// What the account's guide is known by (its list names it, the guide store keeps it): its
// address without the password, which is added only as it is fetched.
std::string ProviderGuideKey(const TProviderAccount& account);

// `text` with `password` (as it stands and percent-encoded) replaced by "***", for a failure's
// text that may quote an address.
std::string HideProviderPassword(std::string text, std::string_view password);

// The panel refused the account, or the account is not active. No text of these failures holds
// the password, and each says enough for the window to word it.
class EProviderRefused : public std::runtime_error {
 public:
  enum class TReason { Credentials, NotActive };
  // `status` and `expires` as the panel gave them (NotActive).
  explicit EProviderRefused(TReason reason, std::string status = {}, int64_t expires = 0);
  TReason Reason() const { return reason_; }
  const std::string& Status() const { return status_; }
  int64_t Expires() const { return expires_; }

 private:
  TReason reason_;
  std::string status_;
  int64_t expires_;
};

// The panel answered with something other than the interface's JSON: an HTML page (`Html`) or
// anything else.
class EProviderAnswer : public std::runtime_error {
 public:
  EProviderAnswer(const std::string& what, bool html) : std::runtime_error(what), html_(html) {}
  bool Html() const { return html_; }

 private:
  bool html_;
};

// The panel turned the program's requests away before it looked at the account (HTTP 403, 884
// and alike): often a client it does not know, which another User-Agent may mend.
class EProviderBlocked : public std::runtime_error {
 public:
  explicit EProviderBlocked(int status);
  int Status() const { return status_; }

 private:
  int status_;
};

// What the panel says of the account (`user_info`, `server_info`).
struct TProviderAccountInfo {
  // "Active", "Expired", "Banned", "Disabled"…; empty when the panel says nothing.
  std::string status;
  // Unix seconds; 0 for none (an account without end).
  int64_t expires = 0;
  int max_connections = 0;
  // The output formats the account may use ("m3u8", "ts", "rtmp").
  std::vector<std::string> formats;
  // The panel's time zone ("Europe/Berlin"); empty for none.
  std::string time_zone;
  // That zone's offset from UTC, in seconds, at the time the panel gives (else now): catch-up
  // addresses name the panel's local time. 0 for UTC or a zone this machine does not know.
  int utc_offset = 0;

  friend bool operator==(const TProviderAccountInfo&, const TProviderAccountInfo&) = default;
};

// Reads the answer to the account's first question. Throws EProviderRefused for an account the
// panel refuses (`auth` 0) or that is not active (the text names the status and the expiry),
// EProviderAnswer for an answer that is no such object (HTML, garbage).
TProviderAccountInfo ReadProviderAccountInfo(std::string_view json);

// Reads `get_live_categories` and `get_live_streams` into `sink`: categories in the panel's
// order (a stream whose category is missing or unknown goes to the uncategorised one, made
// only when needed), channels in the panel's order within them, each with its icon as its logo,
// `epg_channel_id` as its `tvg-id`, `tv_archive`/`tv_archive_duration` as `xc` catch-up (corrected
// by the panel's offset from UTC), the account's User-Agent as its own, and its address
// `SERVER/live/U/P/ID.m3u8` when the account may use m3u8, else `.ts`. Bounded as a playlist is.
// Throws EProviderAnswer for answers that are not arrays.
void ReadProviderLiveStreams(std::string_view categories_json, std::string_view streams_json,
                             const TProviderAccount& account, const TProviderAccountInfo& info,
                             TPlaylistSink& sink);

}  // namespace qelvu
