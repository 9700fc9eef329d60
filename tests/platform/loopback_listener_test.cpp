/*
 * Exercises the loopback listening socket and the calls on its connections with real sockets. One
 * test asks the kernel where the listener is bound and tries to take its port a second time.
 * Another connects a client and checks that reading with nothing there, and writing to a closed
 * peer, return errors instead of waiting or raising a signal. The last ends an accept from another
 * thread.
 */
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string_view>
#include <thread>

#include "platform/descriptor_calls.h"

namespace {

// Takes the port in host byte order. Returns an empty handle if the socket or the connection
// fails, so callers test the handle.
platform::files::UniqueFd connect_to(std::uint16_t port) {
  platform::files::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

TEST(LoopbackListener, ServesOnlyLoopbackAndRefusesAPortInUse) {
  // Port 0 lets the system choose a free port, so tests running side by side do not collide; the
  // listener reports the port it got.
  auto listener = platform::listen_on_loopback(0, 4);
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_NE(listener->port, 0);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ASSERT_EQ(::getsockname(listener->fd.get(), reinterpret_cast<sockaddr*>(&bound), &size), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(bound.sin_port), listener->port);

  // The first listener is still open here, which is what makes the port taken.
  auto again = platform::listen_on_loopback(listener->port, 4);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), EADDRINUSE);
}

TEST(LoopbackListener, ConnectionsNeverBlockAReadOrSignalAWrite) {
  auto listener = platform::listen_on_loopback(0, 4);
  ASSERT_TRUE(listener);
  platform::files::UniqueFd client = connect_to(listener->port);
  ASSERT_TRUE(client);
  platform::files::UniqueFd served(platform::accept_connection(listener->fd.get()));
  ASSERT_TRUE(served);

  char buffer[16];
  // The client has sent nothing yet, so a blocking read would hang here.
  EXPECT_EQ(platform::receive_available(served.get(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  constexpr std::string_view kHello = "hello";
  ASSERT_EQ(::write(client.get(), kHello.data(), kHello.size()), static_cast<ssize_t>(kHello.size()));
  // Waits up to ten seconds for the bytes to arrive, since the read that follows does not wait.
  ASSERT_GT(platform::files::poll_readable(served.get(), 10'000), 0);
  ssize_t got = platform::receive_available(served.get(), buffer, sizeof buffer);
  ASSERT_EQ(got, static_cast<ssize_t>(kHello.size()));
  EXPECT_EQ(std::string_view(buffer, kHello.size()), kHello);

  // A peer that is gone: the writes fail with an error value, and the test
  // process is not killed by SIGPIPE.
  client = platform::files::UniqueFd();
  ssize_t sent = 0;
  // The first write after the close may still succeed, as the kernel learns of the closed peer
  // from the answer to it. So it tries up to 200 times, 10 ms apart, about two seconds. No sleep
  // follows a failure, so errno is still that of the failed write.
  for (int tries = 0; tries < 200 && sent >= 0; ++tries) {
    sent = platform::send_no_signal(served.get(), "x", 1);
    if (sent >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sent, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET);
}

TEST(LoopbackListener, ShuttingDownWakesABlockedAccept) {
  auto listener = platform::listen_on_loopback(0, 4);
  ASSERT_TRUE(listener);
  // Just the number goes to the thread. The listener keeps the descriptor open until the accept
  // has ended, so the number cannot come to mean another file meanwhile.
  const int fd = listener->fd.get();
  auto accepted = std::async(std::launch::async, [fd] { return platform::accept_connection(fd); });
  // Whether the thread is already waiting or not, the shut-down socket ends
  // its accept with an error.
  platform::shut_down_socket(fd);
  ASSERT_EQ(accepted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(accepted.get(), -1);
}

}  // namespace
