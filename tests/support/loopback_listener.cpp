/*
 * Opens a loopback TCP socket together with a pipe, and waits on both so that another thread can
 * end a blocked accept. Waking writes a byte that is not read here, which is why the wake lasts.
 * Closing comes last, after the waiting threads have ended.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testing_support {

LoopbackListener::LoopbackListener(std::string_view who, int backlog) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname() writes it
  // back into address.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, backlog) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    // A constructor that throws gets no destructor call, so whatever was opened is released here.
    close();
    throw std::runtime_error(std::string(who) + ": cannot listen");
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { close(); }

int LoopbackListener::accept() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so a wake wins over a connection that is also pending.
    if (fds[1].revents != 0) return -1;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
  }
}

void LoopbackListener::wake() { (void)!::write(wake_[1], "x", 1); }

void LoopbackListener::close() {
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    // Resetting to -1 lets close() run again, as the destructor does after an explicit call.
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool send_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, and the loop continues with the rest. MSG_NOSIGNAL
    // turns a vanished peer into an error return instead of a SIGPIPE that would end the process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace testing_support
