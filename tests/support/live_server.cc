#include "support/live_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

extern char** environ;

namespace qelvu::test {
namespace {

// Starts ffmpeg with `arguments`, its output on a pipe; returns its pid and sets `output`, or -1.
pid_t StartFfmpeg(const std::vector<std::string>& arguments, int& output) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel",
                                    "error",  "-nostdin",     "-re"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back("pipe:1");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The engine's network sockets live in this process too, not all of them closed on exec: a
  // copy held by ffmpeg would keep a connection open that the engine closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (pid < 0) {
    ::close(pipe_ends[0]);
    return -1;
  }
  output = pipe_ends[0];
  return pid;
}

}  // namespace

TLiveServer::TLiveServer()
    : acceptor_(16, [this](int client) { return [this, client] { Answer(client); }; }) {}

void TLiveServer::Serve(const std::string& path, std::string content_type,
                        std::vector<std::string> arguments) {
  streams_[path] = {std::move(content_type), std::move(arguments)};
}

std::vector<TLiveServer::TRequest> TLiveServer::Requests() {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void TLiveServer::Answer(int client) {
  const std::string head = ReceiveRequestHead(client, acceptor_.Stopping());
  TRequest request;
  const size_t blank = head.find(' ');
  if (blank != std::string::npos) {
    request.path = head.substr(blank + 1, head.find_first_of(" ?", blank + 1) - blank - 1);
  }
  request.user_agent = HeaderValue(head, "user-agent");
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const auto stream = streams_.find(request.path);
  int output = -1;
  const pid_t ffmpeg =
      stream == streams_.end() ? -1 : StartFfmpeg(stream->second.arguments, output);
  if (ffmpeg < 0) {
    const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    SendAll(client, missing);
    ::close(client);
    return;
  }
  ++sending_;
  char buffer[64 * 1024];
  // No length and no chunks: the body runs until the connection closes, as gateways send it.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + stream->second.content_type +
                             "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  bool open = SendAll(client, answer);
  while (open && !acceptor_.Stopping()) {
    pollfd watched[2] = {{output, POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(watched, 2, 50) < 0) break;
    // The client sends nothing more: anything readable there is its leaving.
    if (watched[1].revents != 0 && ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) break;
    if (watched[0].revents == 0) continue;
    const ssize_t count = ::read(output, buffer, sizeof buffer);
    open = count > 0 && SendAll(client, std::string_view(buffer, static_cast<size_t>(count)));
  }
  ::kill(ffmpeg, SIGKILL);
  ::waitpid(ffmpeg, nullptr, 0);
  ::close(output);
  ::close(client);
  --sending_;
}

std::vector<std::string> LoopedSource(const std::filesystem::path& source, const char* format) {
  return {"-stream_loop", "-1", "-i", source.string(), "-c", "copy", "-f", format};
}

}  // namespace qelvu::test
