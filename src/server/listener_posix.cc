#ifdef _WIN32
#error "POSIX only; Windows builds listener_windows.cc"
#endif

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include "server/internal/listener_detail.h"

namespace dormel::server {

const std::chrono::milliseconds kWakeSlice{std::numeric_limits<int>::max()};

void CloseOnExec(SocketHandle fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

void ShutdownBoth(SocketHandle fd) { ::shutdown(fd, SHUT_RDWR); }

void ClaimPort(boost::asio::ip::tcp::acceptor& acceptor) {
  // Connections of an earlier run left in TIME_WAIT must not block a restart.
  boost::system::error_code ec;
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

bool WaitReady(SocketHandle fd, bool in, std::chrono::milliseconds wait, boost::system::error_code& ec) {
  pollfd p{fd, static_cast<short>(in ? POLLIN : POLLOUT), 0};
  int r = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (r < 0 && errno != EINTR) ec = boost::system::error_code(errno, boost::asio::error::get_system_category());
  return r > 0;
}

}  // namespace dormel::server
