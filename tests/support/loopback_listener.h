#pragma once
// A listening TCP socket on 127.0.0.1, on a port the system chooses, for the
// test servers: accept() hands over connections one at a time until wake()
// is called. After wake() the wake pipe stays readable, so every other wait
// a server makes that also polls wake_fd() ends as well.
#include <cstdint>
#include <string_view>

namespace testing_support {

class LoopbackListener {
 public:
  // Throws std::runtime_error("<who>: cannot listen") when the socket or the
  // wake pipe cannot be set up.
  LoopbackListener(std::string_view who, int backlog);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  // The next connection (close-on-exec), or -1 once woken.
  int accept();
  // Ends accept() and every wait on wake_fd(), now and later.
  void wake();
  int wake_fd() const { return wake_[0]; }
  // Stops listening, so a later connection is refused; only after the
  // threads that accept or wait have ended.
  void close();

 private:
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
};

// Sends all of `bytes`; false when the peer is gone.
bool send_all_bytes(int fd, std::string_view bytes);

}  // namespace testing_support
