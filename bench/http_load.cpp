// A small HTTP load generator and start-up timer for the helper benchmark
// (bench/helper_serve.sh), not a Google Benchmark program. It talks to
// 127.0.0.1 only, every loop is bounded by a request count and a time limit,
// and it stops by itself.
//
//   bench_http_load load PORT CONNECTIONS REQUESTS MAX_SECONDS REQUEST_FILE
//     Each of CONNECTIONS threads repeats: connect, send the request file's
//     bytes, read the reply to the end of the stream (the server closes),
//     close; until REQUESTS replies were read in all or MAX_SECONDS passed.
//     Prints "requests=N errors=N seconds=S rate=R" (rate: replies per second
//     whose status was 200).
//
//   bench_http_load first-health PORT MAX_SECONDS -- PROGRAM ARGS...
//     Starts the program and asks GET /health on 127.0.0.1:PORT as fast as it
//     can until a 200 comes back. Then waits for the process to go idle (its
//     CPU time unchanged for half a second, at most MAX_SECONDS) and prints
//     "first_health_ms=T idle_rss_kb=K", and ends the process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One request on a fresh connection; true when the reply's status is 200.
// `reply` is reused between calls.
bool one_exchange(std::uint16_t port, const std::string& request, std::string& reply, int timeout_ms) {
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  bool ok = send_all(fd, request);
  reply.clear();
  char buffer[16384];
  while (ok) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ok = false;
      break;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok && reply.starts_with("HTTP/1.1 200 ");
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int run_load(int argc, char** argv) {
  if (argc != 7) return 2;
  auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  int connections = std::atoi(argv[3]);
  long requests = std::atol(argv[4]);
  double max_seconds = std::atof(argv[5]);
  std::string request = read_file(argv[6]);
  if (port == 0 || connections < 1 || connections > 256 || requests < 1 || max_seconds <= 0 || request.empty()) {
    return 2;
  }
  std::atomic<long> started{0};
  std::atomic<long> good{0};
  std::atomic<long> bad{0};
  auto begin = Clock::now();
  auto until = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(max_seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      std::string reply;
      while (started.fetch_add(1) < requests && Clock::now() < until) {
        if (one_exchange(port, request, reply, 5000)) {
          good.fetch_add(1);
        } else if (bad.fetch_add(1) == 0) {
          std::string first = reply.substr(0, reply.find('\r'));
          std::fprintf(stderr, "first failure: %s\n", first.empty() ? std::strerror(errno) : first.c_str());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::printf("requests=%ld errors=%ld seconds=%.3f rate=%.0f\n", good.load() + bad.load(), bad.load(), seconds,
              static_cast<double>(good.load()) / seconds);
  return bad.load() == 0 ? 0 : 1;
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long cpu_ticks(pid_t pid) {
  std::string stat = read_file(("/proc/" + std::to_string(pid) + "/stat").c_str());
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Fields after the name: state is the 3rd of the whole line; utime the 14th.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::atol(field.c_str());
    if (index == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int run_first_health(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) return 2;
  auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  double max_seconds = std::atof(argv[3]);
  if (port == 0 || max_seconds <= 0) return 2;
  std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";

  auto begin = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(argv[5], argv + 5);
    ::_exit(127);
  }
  auto until = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(max_seconds));
  std::string reply;
  double first_ms = -1;
  while (Clock::now() < until) {
    if (one_exchange(port, request, reply, 1000)) {
      first_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      break;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::fputs("the program ended before answering\n", stderr);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Idle: no CPU time spent for half a second.
  long last = cpu_ticks(pid);
  auto quiet_since = Clock::now();
  while (Clock::now() < until && Clock::now() - quiet_since < std::chrono::milliseconds(500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    long now = cpu_ticks(pid);
    if (now != last) {
      last = now;
      quiet_since = Clock::now();
    }
  }
  long rss = rss_kb(pid);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (first_ms < 0) {
    std::fputs("no answer from /health in time\n", stderr);
    return 1;
  }
  std::printf("first_health_ms=%.1f idle_rss_kb=%ld\n", first_ms, rss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "load") == 0) return run_load(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "first-health") == 0) return run_first_health(argc, argv);
  std::fputs(
      "usage: bench_http_load load PORT CONNECTIONS REQUESTS MAX_SECONDS REQUEST_FILE\n"
      "       bench_http_load first-health PORT MAX_SECONDS -- PROGRAM ARGS...\n",
      stderr);
  return 2;
}
