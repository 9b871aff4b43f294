/*
 * Serves files from a folder over loopback HTTP and builds the ffmpeg-made media that the tests
 * serve. Serve reads one request head, splits out the path, query and five headers, asks Answer
 * for the whole reply, then sends it at once, in paced pieces, or not at all (a stall) before
 * closing. Answer records the request under the mutex and applies the rules in a fixed order:
 * stall, 403 header checks, query check, redirect, file lookup, then byte range. The Make
 * functions run ffmpeg through the shell and throw when a command fails. TSlidingPlaylist rewrites
 * slide.m3u8 from a background thread to imitate a live channel.
 */
#include "support/media_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/loopback_socket.h"

namespace qelvu::test {
namespace {

// Matches the lowercased extension against a fixed list; any extension not listed, or no
// extension, is sent as application/octet-stream.
const char* MediaType(const std::filesystem::path& file) {
  const std::string extension = Lower(file.extension().string());
  if (extension == ".m3u8") return "application/vnd.apple.mpegurl";
  if (extension == ".ts") return "video/mp2t";
  if (extension == ".mp4") return "video/mp4";
  if (extension == ".m4s") return "video/iso.segment";
  if (extension == ".mpd") return "application/dash+xml";
  if (extension == ".aac") return "audio/aac";
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// A bodiless reply: Content-Length is always 0 and the connection is announced as closing,
// matching Serve closing every socket after one answer.
std::string Status(int code, const char* reason) {
  return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: 0\r\n" +
         "Connection: close\r\n\r\n";
}

}  // namespace

// The acceptor gets a factory that turns each accepted client descriptor into a task calling
// Serve; it is built last, after root_, so no task can run before the other members exist.
TMediaServer::TMediaServer(std::filesystem::path root)
    : root_(std::move(root)),
      acceptor_(64, [this](int client) { return [this, client] { Serve(client); }; }) {}

// Writes the map without taking mutex_, whereas Answer changes the same entry under the lock; it
// is therefore set up before requests arrive.
void TMediaServer::Stall(const std::string& path, int times, int milliseconds) {
  stalls_[path] = {times, milliseconds};
}

// Returns a copy taken under the lock, so the caller can read it while worker threads keep
// appending.
std::vector<TMediaServer::TRequest> TMediaServer::Requests() {
  const std::lock_guard lock(mutex_);
  return requests_;
}

// Runs on the acceptor's worker thread for one connection and always closes the descriptor itself,
// on every path.
void TMediaServer::Serve(int client) {
  // An empty head means nothing usable arrived, so the socket is closed with no reply.
  const std::string head = ReceiveRequestHead(client, acceptor_.Stopping());
  if (head.empty()) {
    ::close(client);
    return;
  }
  // Only the request line is parsed: e.g. "GET /hls/index.m3u8?t=5 HTTP/1.1" gives method "GET"
  // and path "/hls/index.m3u8?t=5" before the query is split off.
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method;
  TRequest request;
  line >> method >> request.path;
  // "/a.m3u8?t=5" becomes path "/a.m3u8" and query "t=5"; all the rules and file lookups use the
  // path without its query.
  if (const size_t query = request.path.find('?'); query != std::string::npos) {
    request.query = request.path.substr(query + 1);
    request.path.resize(query);
  }
  // Headers that are absent come back as empty strings, which a set Require rule then treats as a
  // mismatch.
  request.user_agent = HeaderValue(head, "user-agent");
  request.referer = HeaderValue(head, "referer");
  request.origin = HeaderValue(head, "origin");
  request.cookie = HeaderValue(head, "cookie");
  request.range = HeaderValue(head, "range");
  // Answer sets this only when it returns an empty answer for a stalled path.
  int stall_ms = 0;
  const std::string answer = Answer(request, stall_ms);
  // A stall holds the connection open and sends nothing, checking every 20 ms so that a stopping
  // acceptor ends the wait early.
  if (stall_ms > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stall_ms);
    while (!acceptor_.Stopping() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else if (pace_ > 0) {
    // A tenth of a second's worth at a time, as a server on a slow line sends.
    const size_t piece = std::max<size_t>(1, pace_ / 10);
    // E.g. pace_ 50000 gives 5000-byte pieces every 100 ms, so a 1 MB answer takes about 20 s; a
    // failed send ends the loop, and the final piece may be shorter.
    for (size_t sent = 0; sent < answer.size() && !acceptor_.Stopping(); sent += piece) {
      if (!SendAll(client, std::string_view(answer).substr(sent, piece))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } else if (!answer.empty()) {
    // The unpaced path sends the whole answer in one call.
    SendAll(client, answer);
  }
  ::close(client);
}

// Builds the full HTTP reply text, head and body together; an empty return signals a stall, with
// stall_ms set.
std::string TMediaServer::Answer(const TRequest& request, int& stall_ms) {
  {
    const std::lock_guard lock(mutex_);
    // Every request is recorded before any rule is applied, so stalled, refused and redirected
    // requests appear in Requests too.
    if (keep_requests_) requests_.push_back(request);
    // Each stalled request uses up one of the path's count: Stall("/a", 2, 500) holds the first
    // two requests for 500 ms each, and the third is answered normally.
    if (auto stall = stalls_.find(request.path);
        stall != stalls_.end() && stall->second.times > 0) {
      --stall->second.times;
      stall_ms = stall->second.milliseconds;
      return {};
    }
  }
  // Each header rule is active only when set to a non-empty value, and then needs an exact,
  // case-sensitive match.
  if ((!user_agent_.empty() && request.user_agent != user_agent_) ||
      (!referer_.empty() && request.referer != referer_) ||
      (!origin_.empty() && request.origin != origin_) ||
      (!cookie_.empty() && request.cookie != cookie_)) {
    return Status(403, "Forbidden");
  }
  // A path with a required query gets 404 for any other query, including none; paths without a
  // rule accept any query.
  if (auto query = queries_.find(request.path);
      query != queries_.end() && query->second != request.query) {
    return Status(404, "Not Found");
  }
  // The redirect is checked before the filesystem, so the path does not need to exist under root_.
  if (auto redirect = redirects_.find(request.path); redirect != redirects_.end()) {
    return "HTTP/1.1 302 Found\r\nLocation: " + redirect->second +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  // relative_path drops the leading '/', since joining an absolute path would replace root_:
  // "/hls/a.ts" becomes root_/hls/a.ts.
  const std::filesystem::path file = root_ / std::filesystem::path(request.path).relative_path();
  std::ifstream in(file, std::ios::binary);
  // A path containing ".." anywhere, a directory, a missing file or one that cannot be opened all
  // get 404.
  if (request.path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file) ||
      !in) {
    return Status(404, "Not Found");
  }
  // The whole file is read into memory even when only a range is asked for.
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t first = 0;
  // Range defaults cover the whole body; for an empty file both are 0, and length is forced to 0
  // below.
  size_t last = body.empty() ? 0 : body.size() - 1;
  std::string status = "200 OK";
  std::string range_header;
  // Only "bytes=" ranges on a non-empty file are honoured; without that, or after IgnoreRanges,
  // the reply is a 200 with the whole file.
  if (!ignore_ranges_ && request.range.rfind("bytes=", 0) == 0 && !body.empty()) {
    const std::string bytes = request.range.substr(6);
    const size_t dash = bytes.find('-');
    // For "bytes=900-" on a 1000-byte body, first is 900 and, since nothing follows the dash, last
    // stays 999.
    first = std::strtoull(bytes.c_str(), nullptr, 10);
    // An end past the file is clamped to its last byte: "bytes=0-5000" on 1000 bytes sends 0-999.
    if (dash + 1 < bytes.size())
      last = std::min<size_t>(last, std::strtoull(bytes.c_str() + dash + 1, nullptr, 10));
    // E.g. "bytes=1500-" on a 1000-byte body: first 1500 exceeds last 999, so the reply is a 416
    // with no body.
    if (first > last) return Status(416, "Range Not Satisfiable");
    status = "206 Partial Content";
    range_header = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                   "/" + std::to_string(body.size()) + "\r\n";
  }
  // "bytes=900-" on 1000 bytes gives length 100 and the header "Content-Range: bytes
  // 900-999/1000".
  const size_t length = body.empty() ? 0 : last - first + 1;
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + MediaType(file) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n" +
         range_header + "Connection: close\r\n\r\n" + body.substr(first, length);
}

namespace {

// Runs the command through the shell and throws with the full command text when its status is
// non-zero.
void RunCommand(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

// Calls the program named by QELVU_MAKE_MEDIA with the folder and duration as arguments, quoting
// the folder for the shell.
void MakeTestMedia(const std::filesystem::path& folder, int seconds) {
  RunCommand(std::string("'") + QELVU_MAKE_MEDIA + "' '" + folder.string() + "' " +
             std::to_string(seconds));
}

// Written without +faststart, so the mp4 muxer places its index after the media data; 8 s at 6
// Mbit/s gives the file its size of a few megabytes.
void MakeIndexAtEndMp4(const std::filesystem::path& file) {
  RunCommand(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=8"
      " -f lavfi -i sine=duration=8 -c:v libx264 -preset ultrafast -b:v 6M -pix_fmt yuv420p"
      " -c:a aac -f mp4 '" +
      file.string() + "'");
}

// Runs six ffmpeg commands in turn from the same synthetic picture and tone sources; the first
// failure throws and leaves the later forms unmade.
void MakeStreamForms(const std::filesystem::path& folder, int seconds) {
  const std::string length = std::to_string(seconds);
  const std::string picture = " -f lavfi -i testsrc=size=640x360:rate=25:duration=" + length;
  // A tone that rises and falls, so a level read from it moves.
  const std::string sound =
      " -f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" + length +
      "\" -af \"volume='0.2+0.8*abs(sin(2*PI*t))':eval=frame\"";
  const std::string run = "ffmpeg -hide_banner -loglevel error -y";
  // At 25 fps, -g 25 with -keyint_min 25 and scene-cut detection off puts a keyframe exactly every
  // second, so each 1 s segment starts on one.
  const std::string h264 =
      " -c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p -g 25 -keyint_min 25"
      " -sc_threshold 0";
  // The output folders are made first, since the commands write into them.
  for (const char* form : {"audio", "dash", "hevc"})
    std::filesystem::create_directories(folder / form);
  // Sound alone: only the tone input is given, so the HLS segments carry no video.
  RunCommand(run + sound +
             " -c:a aac -b:a 96k -f hls -hls_time 1 -hls_playlist_type vod"
             " -hls_segment_filename '" +
             (folder / "audio" / "seg%03d.ts").string() + "' '" +
             (folder / "audio" / "index.m3u8").string() + "'");
  // The same H.264 settings as the HLS forms, so each 1 s DASH segment also starts on a keyframe.
  RunCommand(run + picture + sound + h264 +
             " -c:a aac -b:a 96k -seg_duration 1 -use_template 1"
             " -use_timeline 0 -f dash '" +
             (folder / "dash" / "index.mpd").string() + "'");
  // hvc1 tagging and fMP4 segments, with a master playlist that lists the codecs; init.mp4 carries
  // the setup every segment needs.
  RunCommand(run + picture + sound +
             " -c:v libx265 -preset ultrafast -pix_fmt yuv420p -tag:v hvc1 -x265-params "
             "log-level=none -g 25"
             " -c:a aac -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_type fmp4"
             " -master_pl_name master.m3u8 -hls_fmp4_init_filename init.mp4"
             " -hls_segment_filename '" +
             (folder / "hevc" / "seg%03d.m4s").string() + "' '" +
             (folder / "hevc" / "index.m3u8").string() + "'");
  // The TS variant omits -tag:v hvc1 and any master playlist, so its media playlist names no
  // codecs.
  RunCommand(run + picture + sound +
             " -c:v libx265 -preset ultrafast -pix_fmt yuv420p -x265-params log-level=none -g 25 "
             "-c:a aac -f hls"
             " -hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
             (folder / "hevc" / "ts%03d.ts").string() + "' '" +
             (folder / "hevc" / "ts.m3u8").string() + "'");
  RunCommand(
      run + picture + sound +
      " -c:v libx265 -preset ultrafast -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=none"
      " -g 25 -c:a aac -seg_duration 1 -f dash '" +
      (folder / "hevc" / "index.mpd").string() + "'");
  // With +faststart the index is moved ahead of the media, unlike MakeIndexAtEndMp4.
  RunCommand(
      run + picture + sound +
      " -c:v libx265 -preset ultrafast -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=none"
      " -c:a aac -movflags +faststart -f mp4 '" +
      (folder / "hevc" / "clip.mp4").string() + "'");
}

// Two tones of 440 and 880 Hz become the two audio tracks alongside one video track, written once
// as HLS renditions and once as a single MPEG-TS file.
void MakeTwoLanguageStream(const std::filesystem::path& folder, int seconds) {
  const std::string length = std::to_string(seconds);
  // Shared inputs and encoders for both outputs: input 0 is the picture and inputs 1 and 2 the
  // tones, each mapped as its own stream.
  const std::string sources =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=" +
      length + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + length +
      " -f lavfi -i sine=frequency=880:sample_rate=44100:duration=" + length +
      " -map 0:v -map 1:a -map 2:a -c:v libx264 -preset veryfast -profile:v baseline"
      " -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -c:a aac -b:a 64k";
  // The HLS output goes into its own subfolder, with one playlist and segment set per variant
  // named by %v.
  const std::filesystem::path dual = folder / "dual";
  std::filesystem::create_directories(dual);
  RunCommand(sources +
             " -f hls -hls_time 1 -hls_playlist_type vod -master_pl_name master.m3u8"
             " -var_stream_map 'v:0,agroup:aud a:0,agroup:aud,language:yue,name:yue,default:yes"
             " a:1,agroup:aud,language:cmn,name:cmn' -hls_segment_filename '" +
             (dual / "%v_%03d.ts").string() + "' '" + (dual / "%v.m3u8").string() + "'");
  // The muxer names every rendition "audio_N": the first gets a name of its own.
  std::ifstream in(dual / "master.m3u8");
  // Reads the master playlist ffmpeg just wrote, so that one rendition name can be changed.
  const std::string master((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing name throws instead of leaving a playlist the tests do not expect.
  const size_t at = master.find("NAME=\"audio_1\"");
  if (at == std::string::npos) throw std::runtime_error("no audio_1 in the master playlist");
  // 14 is the length of NAME="audio_1", so the replacement removes exactly the matched text and
  // keeps everything after it.
  std::ofstream(dual / "master.m3u8")
      << master.substr(0, at) + "NAME=\"粤语\"" + master.substr(at + 14);
  // The same streams re-encoded into one TS file, with each audio stream's language set in its
  // metadata.
  RunCommand(sources + " -metadata:s:a:0 language=yue -metadata:s:a:1 language=cmn -f mpegts '" +
             (folder / "dual.ts").string() + "'");
}

// Collects the stream's segment lines, publishes the first window at once, then starts the thread
// that advances it.
TSlidingPlaylist::TSlidingPlaylist(std::filesystem::path folder, const std::string& stream)
    : folder_(std::move(folder)) {
  // Segment names in the playlist are relative to the playlist, so they get its folder: stream
  // "hls/index.m3u8" turns "seg000.ts" into "hls/seg000.ts", relative to folder_.
  const std::string prefix = std::filesystem::path(stream).parent_path().string() + "/";
  for (std::ifstream in(folder_ / stream); !in.eof();) {
    std::string line;
    std::getline(in, line);
    if (line.ends_with(".ts")) segments_.push_back(prefix + line);
  }
  // Five segments make one window, so a shorter stream cannot slide at all.
  if (segments_.size() < 5) throw std::runtime_error("Too short to slide: " + stream);
  // Window 0..4 is on disk before the constructor returns, so a test may request slide.m3u8
  // immediately.
  Publish(4);
  // Advances the window by one segment roughly every second until the last segment is in, then
  // exits and leaves the final window in place.
  sliding_ = std::thread([this] {
    for (size_t last = 5; last < segments_.size() && !done_; ++last) {
      // The second is spent in ten 100 ms steps so that done_ is noticed within about 100 ms.
      for (int i = 0; i < 10 && !done_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      Publish(last);
    }
  });
}

// Setting done_ before join lets the thread finish its current 100 ms sleep and exit instead of
// sliding to the end.
TSlidingPlaylist::~TSlidingPlaylist() {
  done_ = true;
  sliding_.join();
}

// Writes the five-segment window that ends at index last; callers pass last >= 4.
void TSlidingPlaylist::Publish(size_t last) {
  // No EXT-X-ENDLIST is written, so the playlist reads as live; the media sequence is the window's
  // first index, e.g. last 7 gives sequence 3 and segments 3 through 7.
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                     std::to_string(last - 4) + "\n";
  for (size_t i = last - 4; i <= last; ++i) text += "#EXTINF:1.000000,\n" + segments_[i] + "\n";
  // Renamed into place: the server never serves half a playlist.
  std::ofstream(folder_ / "slide.part") << text;
  // The complete text is written to slide.part first, and the rename then replaces slide.m3u8 in
  // one step.
  std::filesystem::rename(folder_ / "slide.part", folder_ / "slide.m3u8");
}

}  // namespace qelvu::test
