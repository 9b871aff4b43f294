/*
 * Plays an MP3 file on a loop as an endless radio stream, one thread per listener, with optional
 * ICY title blocks between pieces of sound. Answer logs the request, writes a header, then keeps
 * sending whatever the clock says is due: two seconds' worth at once, then rate_ bytes per elapsed
 * second, checking every 100 ms. The title is shared under mutex_, so SetTitle from any thread
 * affects the next block each listener sends.
 */
#include "support/radio_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qelvu::test {

namespace {

// One ICY title block: its length in 16-byte units, then the text padded with zeros.
std::string TitleBlock(const std::string& title) {
  // E.g. title "Hi" gives "StreamTitle='Hi';", 17 bytes, padded with zeros to 32.
  std::string text = "StreamTitle='" + title + "';";
  text.resize((text.size() + 15) / 16 * 16, '\0');
  // The leading byte counts 16-byte units: 32 bytes of text give the byte 2.
  return static_cast<char>(text.size() / 16) + text;
}

}  // namespace

// The acceptor wraps each accepted client in a task calling Answer; it is built last, so sound_
// and the rest exist before any listener is served.
TRadioServer::TRadioServer(const std::filesystem::path& mp3, int bytes_per_second, bool shoutcast)
    : rate_(bytes_per_second),
      shoutcast_(shoutcast),
      acceptor_(16, [this](int client) { return [this, client] { Answer(client); }; }) {
  // A file that is missing or unreadable also yields an empty sound_, and both cases throw below,
  // which Answer needs since it takes positions modulo sound_.size().
  std::ifstream in(mp3, std::ios::binary);
  sound_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (sound_.empty()) throw std::runtime_error("no sound in " + mp3.string());
}

void TRadioServer::SetTitle(std::string title) {
  const std::lock_guard lock(mutex_);
  title_ = std::move(title);
}

std::string TRadioServer::Title() {
  const std::lock_guard lock(mutex_);
  return title_;
}

std::vector<TRadioServer::TRequest> TRadioServer::Requests() {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void TRadioServer::Answer(int client) {
  // An empty head means nothing usable arrived, and the socket is closed with no reply.
  const std::string head = ReceiveRequestHead(client, acceptor_.Stopping());
  if (head.empty()) {
    ::close(client);
    return;
  }
  TRequest request;
  // The first extraction reads the method into path and the second overwrites it with the path:
  // "GET /live HTTP/1.1" leaves "/live".
  std::istringstream(head.substr(0, head.find("\r\n"))) >> request.path >> request.path;
  // Matching on the lowercased head accepts any case of the header name, but only with exactly one
  // space before "1" and only when it is not the first line.
  request.icy = Lower(head).find("\r\nicy-metadata: 1\r\n") != std::string::npos;
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  std::string answer =
      std::string(shoutcast_ ? "ICY 200 OK" : "HTTP/1.0 200 OK") +
      "\r\nContent-Type: audio/mpeg\r\nicy-name: Qelvu Test Radio\r\nCache-Control: no-cache\r\n";
  // The interval is announced only to clients that asked for titles; the rest get plain sound with
  // no blocks.
  if (request.icy) answer += "icy-metaint: " + std::to_string(kMetaInterval) + "\r\n";
  answer += "\r\n";
  bool open = SendAll(client, answer);

  // Sound goes out in tenths of a second, paced by the clock; a title block after every
  // kMetaInterval bytes of it.
  const auto start = std::chrono::steady_clock::now();
  // Two seconds of sound are due at once: at 8000 bytes/s, 16000 bytes go out before any waiting.
  const size_t burst = static_cast<size_t>(rate_) * 2;
  size_t sent = 0;
  size_t at = 0;
  size_t until_block = kMetaInterval;
  // Stops on a failed send, on the acceptor stopping, or once kMaxSeconds have passed.
  while (open && !acceptor_.Stopping()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::seconds(kMaxSeconds)) break;
    // Sound due since the start: at 8000 bytes/s, after 500 ms due is 16000 + 4000 = 20000 bytes,
    // whatever the delays in the sleeps.
    const size_t due =
        burst +
        static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() *
                            rate_ / 1000);
    std::string piece;
    while (sent < due) {
      // Each step stops at the due total, the end of the file (to wrap), or, for title listeners,
      // the next title position, so a block always lands exactly kMetaInterval bytes after the
      // previous one.
      const size_t take =
          std::min({due - sent, sound_.size() - at, request.icy ? until_block : due - sent});
      piece.append(sound_, at, take);
      sent += take;
      // Wrapping to the file's start makes the loop an endless repetition of the same bytes.
      at = (at + take) % sound_.size();
      // The countdown carries over between outer rounds, so blocks keep to kMetaInterval spacing
      // across pieces.
      if (request.icy && (until_block -= take) == 0) {
        piece += TitleBlock(Title());
        until_block = kMetaInterval;
      }
    }
    // Sound and title blocks of one round go out in a single send.
    if (!piece.empty()) open = SendAll(client, piece);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(client);
}

// A mono tone at 64 kbit/s whose loudness follows the same formula as the HLS tone; Xing and ID3v2
// headers are turned off so the file is only audio frames.
void MakeRadioMp3(const std::filesystem::path& file, int seconds) {
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=330:sample_rate=44100:"
      "duration=" +
      std::to_string(seconds) +
      "\" -af \"volume='0.2+0.8*abs(sin(2*PI*t))':eval=frame\" -c:a libmp3lame -b:a 64k -ac 1"
      " -write_xing 0 -id3v2_version 0 -f mp3 '" +
      file.string() + "'";
  // Throws with the full command text when ffmpeg fails.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace qelvu::test
