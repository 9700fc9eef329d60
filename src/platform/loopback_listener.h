#pragma once
// A TCP server socket on 127.0.0.1 and the calls made on the connections it
// accepts: the helper's local HTTP server listens and talks through these.
// Each answers as its system call does (-1 with errno on failure, retrying
// an interrupted call is the caller's job), except where said otherwise.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>

#include "platform/beneath.h"

namespace platform {

struct LoopbackSocket {
  platform::files::UniqueFd fd;
  // The port actually bound (the system's choice when 0 was asked for).
  std::uint16_t port = 0;
};

// A listening socket on 127.0.0.1:<port> (close-on-exec, address reuse on,
// `backlog` pending connections): the errno of the first step that fails,
// the socket closed.
std::expected<LoopbackSocket, platform::files::Errno> listen_on_loopback(std::uint16_t port, int backlog);

// accept4(2) with SOCK_CLOEXEC: the connection's descriptor.
int accept_connection(int listener_fd);

// shutdown(2) of both directions: wakes a thread blocked in accept on it.
void shut_down_socket(int fd);

// recv(2) without waiting (MSG_DONTWAIT).
ssize_t receive_available(int fd, void* buffer, std::size_t size);

// send(2) with MSG_NOSIGNAL: a vanished peer is EPIPE, never a signal.
ssize_t send_no_signal(int fd, const void* bytes, std::size_t size);

}  // namespace platform
