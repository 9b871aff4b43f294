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
// Pure, keeps no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channels/playlist.h"

namespace qelvu {

struct TProviderAccount {
  // "http://host:port" (or https), with any path before the interface's file, never a final '/'.
  std::string server;
  std::string user;
  std::string password;

  friend bool operator==(const TProviderAccount&, const TProviderAccount&) = default;
};

// The account a pasted address names: an http or https `get.php` or `player_api.php` address
// with `username` and `password` in its query (percent-decoded); nullopt for any other address.
std::optional<TProviderAccount> ProviderAccountFromAddress(std::string_view address);

// What the account's channels record as their source: its interface address with the user name
// and without the password.
std::string ProviderAccountKey(const TProviderAccount& account);

// `player_api.php?username=U&password=P` (percent-encoded), with `&action=ACTION` when given.
std::string ProviderApiAddress(const TProviderAccount& account, std::string_view action = {});
// The account's XMLTV guide, `xmltv.php?username=U&password=P`.
std::string ProviderGuideAddress(const TProviderAccount& account);

// `text` with `password` (as it stands and percent-encoded) replaced by "***", for a failure's
// text that may quote an address.
std::string HideProviderPassword(std::string text, std::string_view password);

// The panel refused the account, or its account is not active; the text never holds the
// password.
class EProviderRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
};

// Reads the answer to the account's first question. Throws EProviderRefused for an account the
// panel refuses (`auth` 0) or that is not active (the text names the status and the expiry),
// std::runtime_error for an answer that is no such object (HTML, garbage).
TProviderAccountInfo ReadProviderAccountInfo(std::string_view json);

// Reads `get_live_categories` and `get_live_streams` into `sink`: categories in the panel's
// order (a stream whose category is missing or unknown goes to the uncategorised one, made
// only when needed), channels in the panel's order within them, each with its icon as its logo,
// `epg_channel_id` as its `tvg-id`, `tv_archive`/`tv_archive_duration` as `xc` catch-up, and its
// address `SERVER/live/U/P/ID.m3u8` when the account may use m3u8, else `.ts`. Bounded as a
// playlist is. Throws std::runtime_error for answers that are not arrays.
void ReadProviderLiveStreams(std::string_view categories_json, std::string_view streams_json,
                             const TProviderAccount& account, const TProviderAccountInfo& info,
                             TPlaylistSink& sink);

}  // namespace qelvu
