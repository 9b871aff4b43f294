// qelvu-record [--for DURATION] [--user-agent UA] [--referer URL] [--channel NAME] -o FILE
// ADDRESS_OR_PLAYLIST: records a live stream into FILE with the program's own recorder (its HTTP
// client, the channel's request options), for cron jobs and timers.
//
// ADDRESS is the stream's http or https address (HLS, MPEG-TS or FLV); with --channel it is a
// playlist instead (a file or an http/https URL, read as the program reads its playlist
// sources), and the channel of that name is recorded (the same name first, else the one whose
// name compares equal the way guides and lists are matched), with the User-Agent, Referer,
// Origin and cookies the playlist gives it; --user-agent and --referer replace them. --proxy
// sends every request through a proxy, named as qelvu-fetch names one (http, socks4, socks4a or
// socks5).
//
// FILE's extension chooses its format (see record/recorder.h): .ts as recorded, .mkv or .mp4
// remuxed at the end by ffmpeg. The recording ends after DURATION (seconds, or HH:MM:SS), at
// SIGINT or SIGTERM, or when the stream ends. Progress goes to standard error when it is a
// terminal. Exit status: 0 with the recording in FILE; 1 when nothing was recorded (no answer, no
// stream, no such channel); 2 for a wrong command line; 3 when the recording was cut short by a
// failure (the stream broke off, the disk is full, the remux failed), what arrived kept in the
// file named.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "channels/channel_names.h"
#include "channels/channel_sources.h"
#include "channels/directory_client.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "http/proxy_address.h"
#include "record/recorder.h"

namespace {

constexpr char kUsage[] =
    "usage: qelvu-record [--for DURATION] [--user-agent UA] [--referer URL] [--proxy URL]\n"
    "                    [--channel NAME] -o FILE ADDRESS_OR_PLAYLIST\n"
    "Records a live stream (HLS, MPEG-TS or FLV) into FILE through Qelvu's own HTTP client.\n"
    "  --for DURATION    stop after DURATION: seconds, or HH:MM:SS\n"
    "  --user-agent UA   send UA as the User-Agent\n"
    "  --referer URL     send URL as the Referer\n"
    "  --proxy URL       go through the proxy http://[USER:PASSWORD@]HOST[:PORT] (or\n"
    "                    socks4://, socks4a://, socks5://; port 1080 unless given)\n"
    "  --channel NAME    ADDRESS_OR_PLAYLIST is a playlist (file or URL): record its channel\n"
    "                    NAME with the request options the playlist gives it\n"
    "  -o FILE           the recording; .ts as recorded, .mkv or .mp4 remuxed by ffmpeg\n"
    "  -h, --help        print this text\n"
    "  --version         print the version\n"
    "Exit status: 0 recorded, 1 nothing recorded, 2 wrong usage, 3 cut short (file kept).\n";

// "90", "1:30" or "01:30:00"; nullopt for anything else or nothing.
std::optional<double> ParseDuration(std::string_view text) {
  double total = 0;
  int fields = 0;
  while (true) {
    const size_t colon = std::min(text.find(':'), text.size());
    const std::string_view field = text.substr(0, colon);
    if (field.empty() || field.size() > 9 ||
        field.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    total = total * 60 + std::atof(std::string(field).c_str());
    if (++fields > 3) return std::nullopt;
    if (colon == text.size()) break;
    text.remove_prefix(colon + 1);
  }
  if (total <= 0) return std::nullopt;
  return total;
}

struct TChosen {
  std::string url;
  qelvu::TRequestOptions options;
};

// The channel `name` of the playlist at `location`; raises with the reason when there is none.
TChosen ChannelOf(const std::string& location, const std::string& name) {
  qelvu::THttpPageSource pages;
  const qelvu::TChannelList list =
      qelvu::ReadChannelSource(qelvu::TChannelSource::Playlist(location), "", pages);
  const qelvu::TListChannel* match = nullptr;
  const std::string key = qelvu::NormalizeChannelName(name);
  for (const bool exact : {true, false}) {
    for (const qelvu::TListCategory& category : list) {
      for (const qelvu::TListChannel& channel : category.channels) {
        if (match != nullptr || !qelvu::IsPlaylistOptions(channel.options)) continue;
        const std::string channel_name = qelvu::GbkToUtf8(channel.name);
        if (exact ? channel_name == name : qelvu::NormalizeChannelName(channel_name) == key) {
          match = &channel;
        }
      }
    }
  }
  if (match == nullptr) throw std::runtime_error(location + ": no channel named " + name);
  return {qelvu::GbkToUtf8(match->target), qelvu::DecodeChannelOptions(match->options).request};
}

void ShowProgress(const qelvu::TRecordProgress& progress) {
  const long seconds = std::lround(progress.seconds);
  std::fprintf(stderr, "\rqelvu-record: %02ld:%02ld:%02ld  %.1f MB ", seconds / 3600,
               seconds / 60 % 60, seconds % 60, static_cast<double>(progress.bytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<double> duration;
  std::optional<std::string> user_agent;
  std::optional<std::string> referer;
  std::optional<std::string> channel;
  std::string proxy;
  std::string output;
  std::string address;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takes_value = arg == "--for" || arg == "--user-agent" || arg == "--referer" ||
                             arg == "--channel" || arg == "--proxy" || arg == "-o";
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!address.empty()) {
        std::fprintf(stderr, "qelvu-record: one address only\n%s", kUsage);
        return 2;
      }
      address = arg;
    } else if (arg == "--") {
      options_end = true;
    } else if (takes_value && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--for") {
        if (!(duration = ParseDuration(value))) {
          std::fprintf(stderr, "qelvu-record: --for needs seconds or HH:MM:SS: %s\n",
                       value.c_str());
          return 2;
        }
      } else if (arg == "--user-agent") {
        user_agent = value;
      } else if (arg == "--referer") {
        referer = value;
      } else if (arg == "--channel") {
        channel = value;
      } else if (arg == "--proxy") {
        std::string fault;
        if (!qelvu::ParseProxyUrl(value, fault)) {
          std::fprintf(stderr, "qelvu-record: invalid --proxy '%s': %s\n", value.c_str(),
                       fault.c_str());
          return 2;
        }
        proxy = value;
      } else {
        output = value;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("qelvu-record " QELVU_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "qelvu-record: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (address.empty() || output.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  qelvu::TRecordRequest request;
  request.url = address;
  if (channel) {
    try {
      const TChosen chosen = ChannelOf(address, *channel);
      request.url = chosen.url;
      request.options = chosen.options;
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "qelvu-record: %s\n", failure.what());
      return 1;
    }
  }
  if (user_agent) request.options.user_agent = *user_agent;
  if (referer) request.options.referer = *referer;
  request.proxy = proxy;
  request.path = output;
  request.seconds = duration.value_or(0);

  // A file size limit is a full disk to the recorder, not a reason to die.
  ::signal(SIGXFSZ, SIG_IGN);
  // The recorder's threads leave these to the waiting loop below, which stops the recording.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  qelvu::TRecorder recorder(request);
  const timespec moment{0, 200'000'000};
  while (!recorder.Finished()) {
    if (sigtimedwait(&stops, nullptr, &moment) > 0) recorder.Stop();
    if (terminal) ShowProgress(recorder.Progress());
  }
  const qelvu::TRecordOutcome outcome = recorder.Wait();
  if (terminal) {
    ShowProgress(outcome.progress);
    std::fputc('\n', stderr);
  }
  if (outcome.file.empty()) {
    const std::string reason = outcome.reason.empty() ? "nothing was recorded" : outcome.reason;
    std::fprintf(stderr, "qelvu-record: %s: %s\n", request.url.c_str(), reason.c_str());
    return 1;
  }
  if (!outcome.remux_failure.empty()) {
    std::fprintf(stderr, "qelvu-record: %s could not be made (%s); the recording is in %s\n",
                 output.c_str(), outcome.remux_failure.c_str(), outcome.file.c_str());
    return 3;
  }
  if (outcome.end == qelvu::TRecordEnd::kStreamFailed ||
      outcome.end == qelvu::TRecordEnd::kWriteFailed ||
      outcome.end == qelvu::TRecordEnd::kNotAStream) {
    std::fprintf(stderr, "qelvu-record: the recording was cut short: %s; what arrived is in %s\n",
                 outcome.reason.c_str(), outcome.file.c_str());
    return 3;
  }
  if (outcome.missed_segments > 0) {
    std::fprintf(stderr, "qelvu-record: %d segments of the stream could not be fetched\n",
                 outcome.missed_segments);
  }
  return 0;
}
