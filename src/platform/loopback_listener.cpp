/*
 * Opens a TCP listener bound to the loopback address, so other machines cannot connect to it, and
 * wraps the socket calls made on its connections with their flags fixed.
 */
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform {

std::expected<LoopbackSocket, platform::files::Errno> listen_on_loopback(std::uint16_t port, int backlog) {
  platform::files::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // On this and the later early returns errno is copied into the result before `fd` is destroyed,
  // so closing the socket cannot change the reported error.
  if (!fd) return std::unexpected(errno);
  int on = 1;
  // Must precede bind: it lets a restarted server take a port whose old connections are still in
  // TIME_WAIT.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return std::unexpected(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::unexpected(errno);
  if (::listen(fd.get(), backlog) != 0) return std::unexpected(errno);
  socklen_t size = sizeof address;
  // Overwrites `address` with the bound one, which turns a requested port 0 into the real number.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::unexpected(errno);
  return LoopbackSocket{std::move(fd), ntohs(address.sin_port)};
}

int accept_connection(int listener_fd) { return ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC); }

void shut_down_socket(int fd) { ::shutdown(fd, SHUT_RDWR); }

ssize_t receive_available(int fd, void* buffer, std::size_t size) { return ::recv(fd, buffer, size, MSG_DONTWAIT); }

ssize_t send_no_signal(int fd, const void* bytes, std::size_t size) { return ::send(fd, bytes, size, MSG_NOSIGNAL); }

}  // namespace platform
